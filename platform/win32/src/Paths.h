// Where the stand-in keeps what Windows keeps in the file system and the session namespace.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace win32 {

// The namespace shared by the processes of one session: $ROOT/sessions/<BRIMLO_SESSION or user-<uid>>/<area>,
// created on demand.
std::string SessionDirectory(const std::string& area);
// "C:\Dir\Name" -> $ROOT/c/Dir/Name, each name being the existing entry that matches it without regard
// to case, else (a name to create) as given; other paths only swap '\' for '/'.
std::string HostPath(const std::string& windowsPath);
bool IsDrivePath(const std::string& windowsPath);
// mkdir -p; true when the directory exists afterwards.
bool MakeDirectories(const std::string& hostPath);
// Why hostPath is no directory: the first folder on its way that cannot be made, and the reason;
// nothing when it is one.
struct FolderFault {
    std::string folder;
    std::string reason;
};
std::optional<FolderFault> FindFolderFault(const std::string& hostPath);
// The Win32 error for an errno of a file operation.
DWORD ErrorFromErrno(int error);

}  // namespace win32
