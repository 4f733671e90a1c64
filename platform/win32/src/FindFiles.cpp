/*
 * Emulates FindFirstFileA and FindNextFileA by reading the whole directory at the first call.
 * Names that match the last path component, ignoring case, are sorted, stat'ed into
 * WIN32_FIND_DATAA records and stored in a Search object behind the returned handle. FindNextFileA
 * hands out the stored records in order through the cursor next. Changes to the directory after
 * the first call are not seen by an open search.
 */
#include <windows.h>

#include "HandleTable.h"
#include "Paths.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace win32 {
namespace {

struct Search : KernelObject {
    std::vector<WIN32_FIND_DATAA> found;
    size_t next = 0;
};

WIN32_FIND_DATAA Describe(const std::string& directory, const std::string& name)
{
    WIN32_FIND_DATAA data{};
    struct stat st{};
    // A failed stat leaves st zeroed, so the entry reads as a normal file of size 0.
    stat((directory + "/" + name).c_str(), &st);
    data.dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    data.nFileSizeHigh = static_cast<DWORD>(uint64_t(st.st_size) >> 32);
    data.nFileSizeLow = static_cast<DWORD>(st.st_size);
    // Copies at most MAX_PATH - 1 bytes; the zeroed record keeps the last byte as the terminator.
    strncpy(data.cFileName, name.c_str(), MAX_PATH - 1);
    return data;
}

}  // namespace
}  // namespace win32

using namespace win32;

HANDLE WINAPI FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data)
{
    const std::string path = HostPath(pattern ? pattern : "");
    const size_t slash = path.rfind('/');
    // The pattern's directory is . for a bare name and / for a pattern directly under the root.
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string wildcard = slash == std::string::npos ? path : path.substr(slash + 1);
    if (wildcard == "*.*") wildcard = "*";  // Windows matches names without a dot too
    DIR* dir = opendir(directory.c_str());
    if (!dir) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto search = std::make_shared<Search>();
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir))
        if (fnmatch(wildcard.c_str(), entry->d_name, FNM_CASEFOLD) == 0) names.emplace_back(entry->d_name);
    closedir(dir);
    if (names.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // In the order of an NTFS directory: without regard to case.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const int order = strcasecmp(a.c_str(), b.c_str());
        // Names that differ only in case fall back to byte order, so A comes before a.
        return order != 0 ? order < 0 : a < b;
    });
    for (const auto& name : names) search->found.push_back(Describe(directory, name));
    *data = search->found[search->next++];
    return InsertHandle(search);
}

BOOL WINAPI FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data)
{
    const auto search = Lookup<Search>(find);
    if (!search) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (search->next == search->found.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *data = search->found[search->next++];
    return TRUE;
}

BOOL WINAPI FindClose(HANDLE find)
{
    // Only search handles are accepted; any other handle fails here without being closed.
    if (!Lookup<Search>(find)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(find);
}
