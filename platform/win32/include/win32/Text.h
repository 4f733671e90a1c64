// Code page conversions. The ANSI code page is UTF-8 here; bytes that are not valid UTF-8 become '?'.
#pragma once

#include "win32/Types.h"

#define CP_ACP 0
#define CP_UTF8 65001

// WCHAR holds one code point. Sizes count characters with the terminator when length is -1;
// with size 0 the size needed is returned.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR in, int length, LPWSTR out, int size);
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR in, int length, LPSTR out, int size,
                               LPCSTR defaultChar, LPBOOL usedDefault);
