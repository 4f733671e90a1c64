/*
 * Emulates the registry with files under the session directory. HKEY_CURRENT_USER maps to an hkcu
 * directory, and any key opened here can serve as a root in turn. RegOpenKeyExA and
 * RegCreateKeyExA turn each part of a subkey path into an escaped directory name and return a
 * RegistryKey handle. The value calls read or replace one file per value in that key's directory.
 */
#include <windows.h>

#include "HandleTable.h"
#include "Paths.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace win32 {
namespace {

// A key is a directory, a value a file holding its type (4 bytes) and its data. Names are stored
// in lower case with every other character than letters, digits, '_' and '-' escaped.
struct RegistryKey : KernelObject {
    explicit RegistryKey(std::string d) : directory(std::move(d)) {}
    const std::string directory;
};

std::string Escape(const std::string& name)
{
    std::string out;
    for (const unsigned char c : name) {
        if (isalnum(c) || c == '_' || c == '-') {
            out.push_back(static_cast<char>(tolower(c)));
        } else {
            char escaped[4];
            // A byte outside the kept set becomes '%' and two uppercase hex digits, so "a b" is
            // stored as "a%20b"; the four-byte buffer holds those three characters and the
            // terminator.
            snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

std::string RootOf(HKEY key)
{
    if (key == HKEY_CURRENT_USER) return SessionDirectory("registry") + "/hkcu";
    // Any other key must be a handle opened here; otherwise the root is "" and callers report
    // ERROR_INVALID_HANDLE.
    const auto opened = Lookup<RegistryKey>(reinterpret_cast<HANDLE>(key));
    return opened ? opened->directory : "";
}

// The directory of a subkey path ("Software\Vendor\Product"); "" for an empty part.
std::string KeyDirectory(const std::string& root, LPCSTR subKey)
{
    std::string directory = root;
    std::string path = subKey ? subKey : "";
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        // A leading backslash or two in a row give an empty part. A single trailing backslash just
        // ends the loop, and a null or empty subKey leaves the root itself.
        if (end == start) return "";
        directory += '/';
        directory += Escape(path.substr(start, end - start));
        start = end + 1;
    }
    return directory;
}

std::string ValueFile(const RegistryKey& key, LPCSTR name)
{
    // The unnamed default value is stored as "@.value"; Escape never produces that name, because
    // it escapes '@'.
    return key.directory + "/" + (name && *name ? Escape(name) : std::string("@")) + ".value";
}

bool IsDirectory(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

LONG OpenKey(const std::string& directory, PHKEY result)
{
    *result = reinterpret_cast<HKEY>(InsertHandle(std::make_shared<RegistryKey>(directory)));
    return ERROR_SUCCESS;
}

}  // namespace
}  // namespace win32

using namespace win32;

LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result)
{
    const std::string root = RootOf(key);
    if (root.empty() || !result) return ERROR_INVALID_HANDLE;
    const std::string directory = KeyDirectory(root, subKey);
    // Opening never creates a key: a missing directory is ERROR_FILE_NOT_FOUND.
    if (directory.empty() || !IsDirectory(directory)) return ERROR_FILE_NOT_FOUND;
    return OpenKey(directory, result);
}

LONG WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY result,
                            LPDWORD disposition)
{
    const std::string root = RootOf(key);
    if (root.empty() || !result) return ERROR_INVALID_HANDLE;
    const std::string directory = KeyDirectory(root, subKey);
    if (directory.empty()) return ERROR_INVALID_PARAMETER;
    const bool existed = IsDirectory(directory);
    if (!existed && !MakeDirectories(directory)) return ERROR_ACCESS_DENIED;
    // existed is taken before MakeDirectories runs, so the disposition tells a new key from an
    // opened one.
    if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    return OpenKey(directory, result);
}

LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size)
{
    const auto opened = Lookup<RegistryKey>(reinterpret_cast<HANDLE>(key));
    if (!opened) return ERROR_INVALID_HANDLE;
    if (data && !size) return ERROR_INVALID_PARAMETER;
    std::ifstream in(ValueFile(*opened, name), std::ios::binary);
    if (!in) return ERROR_FILE_NOT_FOUND;
    const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file too short to hold the type word counts as a missing value.
    if (stored.size() < sizeof(DWORD)) return ERROR_FILE_NOT_FOUND;
    DWORD storedType;
    memcpy(&storedType, stored.data(), sizeof storedType);
    const std::string value = stored.substr(sizeof storedType);
    if (type) *type = storedType;
    const DWORD available = size ? *size : 0;
    // The needed size is written back even when the buffer is too small, so a caller can retry
    // with it; with data null this is a size query.
    if (size) *size = static_cast<DWORD>(value.size());
    if (!data) return ERROR_SUCCESS;
    // Example: a 3-byte value with *size 2 returns ERROR_MORE_DATA, sets *size to 3 and copies
    // nothing.
    if (value.size() > available) return ERROR_MORE_DATA;
    memcpy(data, value.data(), value.size());
    return ERROR_SUCCESS;
}

LONG WINAPI RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    const auto opened = Lookup<RegistryKey>(reinterpret_cast<HANDLE>(key));
    if (!opened) return ERROR_INVALID_HANDLE;
    if ((type == REG_DWORD && size != sizeof(DWORD)) || (size && !data)) return ERROR_INVALID_PARAMETER;
    std::string stored(reinterpret_cast<const char*>(&type), sizeof type);
    if (size) stored.append(reinterpret_cast<const char*>(data), size);
    // Written aside and renamed, so that another process never reads half a value.
    const std::string file = ValueFile(*opened, name);
    // The thread id keeps concurrent writers of one value apart, since gettid ids are unique
    // across live processes; rename then replaces the value file in one step.
    const std::string temporary = file + "." + std::to_string(GetCurrentThreadId()) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(stored.data(), static_cast<std::streamsize>(stored.size()));
        if (!out) return ERROR_ACCESS_DENIED;
    }
    return rename(temporary.c_str(), file.c_str()) == 0 ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG WINAPI RegCloseKey(HKEY key)
{
    // The type check keeps RegCloseKey from closing handles of other kinds.
    if (!Lookup<RegistryKey>(reinterpret_cast<HANDLE>(key))) return ERROR_INVALID_HANDLE;
    CloseHandle(reinterpret_cast<HANDLE>(key));
    return ERROR_SUCCESS;
}
