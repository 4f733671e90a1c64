/*
 * Translates Windows drive paths into host paths under the session root and creates per-session
 * directories. HostPath tries the exact converted path first. Only when that path is missing does
 * it rebuild the path component by component, using EntryName's case-insensitive lookup.
 * MakeDirectories and FindFolderFault walk the same sequence of path prefixes; the second reports
 * the first folder that cannot be made, and why. ErrorFromErrno translates errno values into Win32
 * error codes.
 */
#include "Paths.h"

#include "session/Root.h"
#include "win32/TestHooks.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32 {
namespace {

// The entry of the directory that is name without regard to case: name itself when it exists, else
// the first such entry in byte order; name when there is none (what a create makes).
std::string EntryName(const std::string& directory, const std::string& name)
{
    struct stat st{};
    // lstat is used, so an exact name that is a symbolic link still wins.
    if (lstat((directory + "/" + name).c_str(), &st) == 0) return name;
    DIR* dir = opendir(directory.c_str());
    if (!dir) return name;
    std::string found;
    while (const dirent* entry = readdir(dir)) {
        // Among case-insensitive matches the smallest in byte order is kept, e.g. "LOG" over "Log"
        // when "log" is missing.
        if (strcasecmp(entry->d_name, name.c_str()) == 0 && (found.empty() || found > entry->d_name))
            found = entry->d_name;
    }
    closedir(dir);
    return found.empty() ? name : found;
}

// Why folder is no directory once an attempt to make it is over (an errno value); 0 when it is one.
int FolderError(const std::string& folder)
{
    struct stat st{};
    // A path that exists but is not a directory gives ENOTDIR.
    if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT) return errno;
    // EEXIST counts as success, since the folder may have been made between the stat and the
    // mkdir.
    return mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST ? 0 : errno;
}

}  // namespace

std::string SessionDirectory(const std::string& area)
{
    std::string session;
    if (const char* name = getenv("BRIMLO_SESSION"); name && *name) session = name;
    else session = "user-" + std::to_string(getuid());
    // Slashes become underscores so the session stays one path component, e.g. "a/b" becomes
    // "a_b".
    std::replace_if(session.begin(), session.end(), [](char c) { return c == '/' || c == '\\'; }, '_');
    // "." and ".." would name the sessions directory or its parent, so they are prefixed.
    if (session == "." || session == "..") session = "_" + session;
    const std::string dir = session::RootDirectory() + "/sessions/" + session + "/" + area;
    MakeDirectories(dir);
    return dir;
}

bool IsDrivePath(const std::string& path)
{
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

std::string HostPath(const std::string& windowsPath)
{
    std::string path = windowsPath;
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!IsDrivePath(path)) return path;
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
    const std::string drive = session::RootDirectory() + "/" + letter;
    // A slash is inserted when the drive letter is not followed by one, so "C:x" and "C:\x" both
    // become <root>/c/x.
    const std::string exact = drive + (path.size() > 2 && path[2] == '/' ? "" : "/") + path.substr(2);
    struct stat st{};
    // An exact match skips the per-component case search.
    if (lstat(exact.c_str(), &st) == 0) return exact;
    std::string host = drive;
    for (size_t start = 2; start < path.size();) {
        const size_t end = std::min(path.find('/', start), path.size());
        // Empty components from doubled or trailing slashes are skipped.
        if (end > start) {
            const std::string entry = EntryName(host, path.substr(start, end - start));
            host += '/';
            host += entry;
        }
        start = end + 1;
    }
    return host;
}

bool MakeDirectories(const std::string& hostPath)
{
    // The search starts at index 1 so that the leading slash of an absolute path does not produce
    // an empty prefix. The last pass uses npos, so the prefix is the whole path. mkdir failures
    // are ignored; only the final stat decides the result.
    for (size_t slash = hostPath.find('/', 1); ; slash = hostPath.find('/', slash + 1)) {
        const std::string prefix = hostPath.substr(0, slash);
        if (!prefix.empty()) mkdir(prefix.c_str(), 0777);
        if (slash == std::string::npos) break;
    }
    struct stat st{};
    return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<FolderFault> FindFolderFault(const std::string& hostPath)
{
    for (size_t slash = hostPath.find('/', 1); ; slash = hostPath.find('/', slash + 1)) {
        const std::string prefix = hostPath.substr(0, slash);
        // The first prefix that is not a directory, and cannot be made into one, is reported with
        // its strerror text.
        if (const int error = prefix.empty() ? 0 : FolderError(prefix)) return FolderFault{prefix, std::strerror(error)};
        if (slash == std::string::npos) return std::nullopt;
    }
}

DWORD ErrorFromErrno(int error)
{
    switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EPIPE: return ERROR_NO_DATA;
    // Any errno not listed becomes ERROR_GEN_FAILURE.
    default: return ERROR_GEN_FAILURE;
    }
}

}  // namespace win32

std::string win32::test::HostPath(const std::string& windowsPath) { return win32::HostPath(windowsPath); }
