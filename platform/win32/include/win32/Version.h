// Version resources of module files (see VersionResource.h for how a module carries one).
#pragma once

#include "win32/Types.h"

#include "VersionResource.h"

#define VS_FFI_SIGNATURE 0xFEEF04BDL

// 0 with ERROR_RESOURCE_TYPE_NOT_FOUND for a file without a version resource.
DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle);
BOOL WINAPI GetFileVersionInfoA(LPCSTR file, DWORD handle, DWORD size, LPVOID data);
// Only the root block "\", which gives the VS_FIXEDFILEINFO.
BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, PUINT length);
#define GetFileVersionInfoSize GetFileVersionInfoSizeA
#define GetFileVersionInfo GetFileVersionInfoA
#define VerQueryValue VerQueryValueA
