// Fixed-capacity text built only by bounded appends: it holds at most N - 1 characters and a NUL,
// and anything beyond is cut. Formatting takes a literal format; built text is only ever appended.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>

template <size_t N>
class TextBuffer {
public:
    static constexpr size_t kMaxLength = N - 1;

    void Append(const char* text) { AppendChars(text, kMaxLength); }

    void AppendChars(const char* text, size_t count)
    {
        for (size_t i = 0; i < count && text[i] != '\0' && m_nLength < kMaxLength; ++i)
            m_szText[m_nLength++] = text[i];
        m_szText[m_nLength] = '\0';
    }

    void AppendFormatV(const char* format, va_list args)
    {
        const size_t room = N - m_nLength;
        const int written = _vsnprintf(m_szText + m_nLength, room, format, args);
        m_nLength = (written < 0 || static_cast<size_t>(written) >= room) ? kMaxLength : m_nLength + written;
        m_szText[m_nLength] = '\0';
    }

    __attribute__((format(printf, 2, 3))) void AppendFormat(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        AppendFormatV(format, args);
        va_end(args);
    }

    const char* Text() const { return m_szText; }
    size_t Length() const { return m_nLength; }

private:
    char m_szText[N] = {};
    size_t m_nLength = 0;
};
