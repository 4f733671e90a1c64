// File versions of the library and the driver as read from their version resources on disk.
#include <afx.h>
#include <windows.h>

#include <new>

#include "Brimlo.h"
#include "ExportFrame.h"
#include "TextBuffer.h"

namespace {

constexpr UINT kDirectoryBytes = 1024;
constexpr size_t kPathBytes = kDirectoryBytes + 32;
constexpr char kLibraryFile[] = "Brimlo.dll";
constexpr char kDriverFile[] = "Brimlo.sys";

// major << 24 | minor << 16 | build << 8 | revision, unmasked, so that a part above 255 overlaps the
// part to its left. -1 without a version resource, 0 when it cannot be read.
int GetFileVersionPacked(const char* path)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (size == 0) return -1;
    BYTE* block = new (std::nothrow) BYTE[size];
    if (block == nullptr) return 0;
    int packed = 0;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (GetFileVersionInfoA(path, handle, size, block) &&
        VerQueryValueA(block, "\\", reinterpret_cast<LPVOID*>(&info), &length)) {
        const DWORD major = HIWORD(info->dwFileVersionMS);
        const DWORD minor = LOWORD(info->dwFileVersionMS);
        const DWORD build = HIWORD(info->dwFileVersionLS);
        const DWORD revision = LOWORD(info->dwFileVersionLS);
        packed = static_cast<int>(major << 24 | minor << 16 | build << 8 | revision);
    }
    delete[] block;
    return packed;
}

// The packed value split into two words of two 16-bit halves: major and minor, build and revision,
// each part taken from its byte of the packed value.
void SplitVersion(int packed, unsigned int* first, unsigned int* second)
{
    const auto value = static_cast<unsigned int>(packed);
    *first = (value >> 24 & 0xFF) | (value >> 16 & 0xFF) << 16;
    *second = (value >> 8 & 0xFF) | (value & 0xFF) << 16;
}

// The library found in the current directory, else the one in the system directory.
TextBuffer<kPathBytes> LibraryPath()
{
    char directory[kDirectoryBytes] = {};
    CFileFind finder;
    if (finder.FindFile(kLibraryFile))
        GetCurrentDirectoryA(kDirectoryBytes, directory);
    else
        GetSystemDirectoryA(directory, kDirectoryBytes);
    TextBuffer<kPathBytes> path;
    path.AppendFormat("%s\\%s", directory, kLibraryFile);
    return path;
}

TextBuffer<kPathBytes> DriverPath()
{
    char directory[kDirectoryBytes] = {};
    GetSystemDirectoryA(directory, kDirectoryBytes);
    TextBuffer<kPathBytes> path;
    path.AppendFormat("%s\\Drivers\\%s", directory, kDriverFile);
    return path;
}

}  // namespace

extern "C" BRIMLO_API int AdvDllGetVersion(unsigned int* first, unsigned int* second)
{
    const ApiCall call("AdvDllGetVersion", LF_AdvDllGetVersion, "AdvDllGetVersion (%p,%p)", first, second);
    return RunExport(call, [&] {
        CheckArg(first != nullptr && second != nullptr);
        call.Entry();
        SplitVersion(GetFileVersionPacked(LibraryPath().Text()), first, second);
        LOG_EXIT_WITH(LF_AdvDllGetVersion, 0, "AdvDllGetVersion (0x%08x,0x%08x)", *first, *second);
        return 0;
    });
}

extern "C" BRIMLO_API int AdvDrvGetVersion(unsigned int* first, unsigned int* second)
{
    const ApiCall call("AdvDrvGetVersion", LF_AdvDrvGetVersion, "AdvDrvGetVersion (%p,%p)", first, second);
    return RunExport(call, [&] {
        CheckArg(first != nullptr && second != nullptr);
        call.Entry();
        SplitVersion(GetFileVersionPacked(DriverPath().Text()), first, second);
        LOG_EXIT_WITH(LF_AdvDrvGetVersion, 0, "AdvDrvGetVersion (0x%08x,0x%08x)", *first, *second);
        return 0;
    });
}
