/*
 * Converts between UTF-8 bytes and wide characters for the ANSI and UTF-8 code pages, treating
 * both as UTF-8. The multibyte path decodes the whole input with Decode, then casts each code
 * point into one WCHAR. The wide path encodes each unit with Encode, writing the default string
 * for U+FFFD, surrogates and values past 0x10FFFF. Both follow the Win32 sizing rule: a size of 0
 * returns the needed count, and too small a buffer fails with ERROR_INSUFFICIENT_BUFFER, writing
 * nothing.
 */
#include <windows.h>

#include <string>

namespace {

// Decodes UTF-8; a byte that does not start a valid sequence gives U+FFFD and is skipped.
std::u32string Decode(const char* in, size_t length)
{
    std::u32string out;
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    size_t i = 0;
    while (i < length) {
        const unsigned char lead = p[i];
        // extra is the number of continuation bytes the lead byte announces: 0xxxxxxx gives 0,
        // 110xxxxx 1, 1110xxxx 2, 11110xxx 3; a continuation byte or 0xF8 and above gives -1.
        int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
        char32_t cp = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
        bool valid = extra >= 0;
        for (int k = 1; valid && k <= extra; ++k) {
            // A sequence cut off by the end of input, or broken by a byte that is not 10xxxxxx, is
            // invalid.
            if (i + k >= length || (p[i + k] & 0xC0) != 0x80) valid = false;
            else cp = cp << 6 | (p[i + k] & 0x3F);
        }
        const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, values past 0x10FFFF and surrogates; the index guard keeps extra
        // -1 off minimum[-1]. Example: E0 80 80 decodes to 0, below 0x800, so it is invalid.
        if (valid && (cp < minimum[extra < 0 ? 0 : extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
        if (!valid) {
            out.push_back(0xFFFD);
            // Only the lead byte is consumed, so the next byte is read again as a lead: C0 80
            // gives two U+FFFD.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

// Writes 1 to 4 bytes by range without validating; the caller filters out surrogates and values
// past 0x10FFFF. Example: U+00E9 gives 0xC0|0x03 = C3, then 0x80|0x29 = A9.
void Encode(char32_t cp, std::string& out)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | cp >> 6));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | cp >> 12));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | cp >> 18));
        out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Any other code page fails with ERROR_INVALID_PARAMETER.
bool KnownCodePage(UINT codePage) { return codePage == CP_ACP || codePage == CP_UTF8; }

}  // namespace

int WINAPI MultiByteToWideChar(UINT codePage, DWORD, LPCSTR in, int length, LPWSTR out, int size)
{
    if (!KnownCodePage(codePage) || !in || size < 0 || (size > 0 && !out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative length means a NUL-terminated string; the terminator is converted too and counted
    // in the result.
    const size_t bytes = length < 0 ? strlen(in) + 1 : static_cast<size_t>(length);
    const std::u32string text = Decode(in, bytes);
    if (size == 0) return static_cast<int>(text.size());
    if (text.size() > static_cast<size_t>(size)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<WCHAR>(text[i]);
    return static_cast<int>(text.size());
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR in, int length, LPSTR out, int size, LPCSTR defaultChar,
                               LPBOOL usedDefault)
{
    if (!KnownCodePage(codePage) || !in || size < 0 || (size > 0 && !out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // As above, a negative length converts and counts the terminating NUL.
    const size_t count = length < 0 ? wcslen(in) + 1 : static_cast<size_t>(length);
    std::string text;
    bool substituted = false;
    for (size_t i = 0; i < count; ++i) {
        const auto cp = static_cast<char32_t>(in[i]);
        if (cp == 0xFFFD || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // The whole default string is appended, so one substitution may add several bytes.
            text += defaultChar ? defaultChar : "?";
            substituted = true;
        } else {
            Encode(cp, text);
        }
    }
    // Set before the size checks, so it is reported even for a size query or a failed call.
    if (usedDefault) *usedDefault = substituted;
    if (size == 0) return static_cast<int>(text.size());
    if (text.size() > static_cast<size_t>(size)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // No terminator is added beyond any that was in the input.
    memcpy(out, text.data(), text.size());
    return static_cast<int>(text.size());
}
