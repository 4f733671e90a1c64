// The Windows C runtime's formatting and string functions the system uses. Formatting goes through
// plat::VFormat: %p prints 16 upper-case hex digits.
#pragma once

#include "win32/Types.h"

#include <cstdarg>
#include <cstring>

#define _TRUNCATE ((size_t)-1)

// At most 1024 characters with the NUL, as Windows cuts them.
int wsprintfA(LPSTR out, LPCSTR format, ...);
int wvsprintfA(LPSTR out, LPCSTR format, va_list args);
#define wsprintf wsprintfA
#define wvsprintf wvsprintfA

// -1 and no terminator when the text does not fit (the text is cut at count bytes).
int _snprintf(char* out, size_t count, const char* format, ...);
int _vsnprintf(char* out, size_t count, const char* format, va_list args);
// Always terminated; -1 and an empty buffer when the text does not fit.
int sprintf_s(char* out, size_t size, const char* format, ...);
int vsprintf_s(char* out, size_t size, const char* format, va_list args);
// count _TRUNCATE: cut to fit and return -1.
int _snprintf_s(char* out, size_t size, size_t count, const char* format, ...);

// 0 on success; on overflow the destination becomes "" and an error number is returned.
int strcpy_s(char* dest, size_t size, const char* src);
int strcat_s(char* dest, size_t size, const char* src);
int strncpy_s(char* dest, size_t size, const char* src, size_t count);
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t count);

#define ZeroMemory(dest, length) memset((dest), 0, (length))
#define FillMemory(dest, length, fill) memset((dest), (fill), (length))
#define CopyMemory(dest, src, length) memcpy((dest), (src), (length))
#define MoveMemory(dest, src, length) memmove((dest), (src), (length))
