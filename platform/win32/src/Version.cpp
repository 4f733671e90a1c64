#include <windows.h>

#include "Paths.h"
#include "win32/TestHooks.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

using brimlo::VersionResource;

// The first marked block whose signature is right; the scanner's own marker constant is not one.
std::optional<VersionResource> FindResource(LPCSTR file)
{
    std::ifstream in(win32::HostPath(file ? file : ""), std::ios::binary);
    if (!in) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string_view marker(brimlo::kVersionMarker, sizeof brimlo::kVersionMarker);
    for (size_t at = bytes.find(marker); at != std::string::npos; at = bytes.find(marker, at + 1)) {
        if (bytes.size() - at < sizeof(VersionResource)) break;
        VersionResource resource;
        memcpy(&resource, bytes.data() + at, sizeof resource);
        if (resource.info.dwSignature == brimlo::kFixedFileInfoSignature) return resource;
    }
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return std::nullopt;
}

}  // namespace

DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle)
{
    if (handle) *handle = 0;
    return FindResource(file) ? sizeof(VersionResource) : 0;
}

BOOL WINAPI GetFileVersionInfoA(LPCSTR file, DWORD, DWORD size, LPVOID data)
{
    const auto resource = FindResource(file);
    if (!resource) return FALSE;
    if (!data || size < sizeof *resource) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(data, &*resource, sizeof *resource);
    return TRUE;
}

BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, PUINT length)
{
    const auto* resource = static_cast<const VersionResource*>(block);
    if (!resource || !subBlock || strcmp(subBlock, "\\") != 0 || !value ||
        memcmp(resource->marker, brimlo::kVersionMarker, sizeof resource->marker) != 0) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    *value = const_cast<VS_FIXEDFILEINFO*>(&resource->info);
    if (length) *length = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
}

std::string win32::test::VersionResourceBytes(WORD major, WORD minor, WORD build, WORD revision)
{
    const VersionResource resource = brimlo::MakeVersionResource(major, minor, build, revision);
    return std::string(reinterpret_cast<const char*>(&resource), sizeof resource);
}
