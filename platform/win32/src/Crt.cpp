/*
 * Implements the Microsoft C runtime's formatting and string-copy routines on top of plat::VFormat
 * and the host C library. Each formatter first renders the whole text into a std::string, then
 * copies into the caller's buffer as much as its own contract allows. The variadic forms only wrap
 * their va_list forms. The _s functions return errno codes or -1 and blank the destination when
 * the text does not fit.
 */
#include <windows.h>

#include "platform/Format.h"

#include <cerrno>
#include <cstring>
#include <strings.h>

namespace {

constexpr size_t kWsprintfLimit = 1024;

std::string Formatted(const char* format, va_list args) { return plat::VFormat(format, args); }

}  // namespace

int wvsprintfA(LPSTR out, LPCSTR format, va_list args)
{
    const std::string text = Formatted(format, args);
    // The caller's buffer is taken to hold kWsprintfLimit bytes: a 1500-character result is cut to
    // 1023 characters plus the NUL, and 1023 is returned.
    const size_t length = std::min(text.size(), kWsprintfLimit - 1);
    memcpy(out, text.data(), length);
    out[length] = '\0';
    return static_cast<int>(length);
}

int wsprintfA(LPSTR out, LPCSTR format, ...)
{
    va_list args;
    va_start(args, format);
    const int length = wvsprintfA(out, format, args);
    va_end(args);
    return length;
}

int _vsnprintf(char* out, size_t count, const char* format, va_list args)
{
    const std::string text = Formatted(format, args);
    // Text that fits with room for the NUL is copied whole. Otherwise the first count bytes are
    // copied with no terminator, and the result is count when the text exactly fills the buffer,
    // else -1. For example, with count 4, "abcd" gives 4 and "abcde" gives -1.
    if (text.size() < count) {
        memcpy(out, text.c_str(), text.size() + 1);
        return static_cast<int>(text.size());
    }
    memcpy(out, text.data(), count);
    return text.size() == count ? static_cast<int>(count) : -1;
}

int _snprintf(char* out, size_t count, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int length = _vsnprintf(out, count, format, args);
    va_end(args);
    return length;
}

int vsprintf_s(char* out, size_t size, const char* format, va_list args)
{
    const std::string text = Formatted(format, args);
    if (size == 0) return -1;
    // At most size - 1 characters fit; on overflow the destination becomes an empty string.
    if (text.size() >= size) {
        out[0] = '\0';
        return -1;
    }
    memcpy(out, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

int sprintf_s(char* out, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int length = vsprintf_s(out, size, format, args);
    va_end(args);
    return length;
}

int _snprintf_s(char* out, size_t size, size_t count, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = Formatted(format, args);
    va_end(args);
    if (size == 0) return -1;
    // The limit is count characters and never more than size - 1. Only count == _TRUNCATE allows
    // the text to be cut, and even then -1 reports the cut: size 5 with _TRUNCATE and "abcdefg"
    // leaves "abcd".
    const size_t limit = std::min(count, size - 1);
    if (text.size() <= limit) {
        memcpy(out, text.c_str(), text.size() + 1);
        return static_cast<int>(text.size());
    }
    if (count != _TRUNCATE) {
        out[0] = '\0';
        return -1;
    }
    memcpy(out, text.data(), limit);
    out[limit] = '\0';
    return -1;
}

int strcpy_s(char* dest, size_t size, const char* src) { return strncpy_s(dest, size, src, _TRUNCATE - 1); }

int strncpy_s(char* dest, size_t size, const char* src, size_t count)
{
    if (!dest || size == 0) return EINVAL;
    if (!src) {
        dest[0] = '\0';
        return EINVAL;
    }
    // strnlen stops at count, so no more than count characters of the source are ever copied.
    const size_t length = strnlen(src, count);
    if (length >= size) {
        dest[0] = '\0';
        return ERANGE;
    }
    memcpy(dest, src, length);
    dest[length] = '\0';
    return 0;
}

int strcat_s(char* dest, size_t size, const char* src)
{
    if (!dest || size == 0) return EINVAL;
    const size_t used = strnlen(dest, size);
    // used == size means dest holds no NUL within its size bytes.
    if (used == size) {
        dest[0] = '\0';
        return EINVAL;
    }
    // Appends by copying into the free tail; on any failure the whole destination is blanked and
    // ERANGE is returned.
    return strcpy_s(dest + used, size - used, src) == 0 ? 0 : (dest[0] = '\0', ERANGE);
}

int _stricmp(const char* a, const char* b) { return strcasecmp(a, b); }

int _strnicmp(const char* a, const char* b, size_t count) { return strncasecmp(a, b, count); }
