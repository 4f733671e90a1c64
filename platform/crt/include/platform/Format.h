// printf formatting as the Windows C runtime does it, where it differs from glibc:
// %p prints 16 upper-case hex digits without 0x. Everything else as vsnprintf. %n is refused.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace plat {

// Like vsnprintf: writes at most size bytes including the terminating NUL, returns the full length.
int VFormat(char* out, size_t size, const char* fmt, va_list ap);

std::string Format(const char* fmt, ...);
std::string VFormat(const char* fmt, va_list ap);

}  // namespace plat
