#include <windows.h>

#include "Paths.h"

#include <cstring>
#include <unistd.h>

namespace {

// Windows' contract for directory queries: the length without the NUL when it fits, else the
// size needed with the NUL and nothing written.
UINT Answer(const std::string& text, LPSTR buffer, UINT size)
{
    if (!buffer || text.size() >= size) return static_cast<UINT>(text.size() + 1);
    memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<UINT>(text.size());
}

UINT DriveDirectory(const char* windowsPath, LPSTR buffer, UINT size)
{
    win32::MakeDirectories(win32::HostPath(windowsPath));
    return Answer(windowsPath, buffer, size);
}

}  // namespace

UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) { return DriveDirectory("C:\\Windows", buffer, size); }

UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size)
{
    return DriveDirectory("C:\\Windows\\System32", buffer, size);
}

DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer)
{
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) {
        SetLastError(win32::ErrorFromErrno(errno));
        return 0;
    }
    return Answer(cwd, buffer, size);
}
