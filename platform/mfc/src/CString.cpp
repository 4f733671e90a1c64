/*
 * Implements CString operations over its std::string m_text. Searches return an int position or
 * -1, and substring calls clamp their arguments instead of failing. Every formatting call goes
 * through VFormat, which on Windows measures with _vscprintf and then prints with _vsnprintf.
 * GetBuffer and ReleaseBuffer bracket a C routine that writes straight into the string's storage,
 * and ReleaseBuffer sets the final length.
 */
#include <afx.h>

#include <algorithm>
#include <cctype>
#include <cstring>

// The runtime's formatting: Windows' own, or the stand-in's that matches it.
#ifdef _WIN32
#include <cstdio>

namespace {

// Measuring consumes its va_list, so it gets a copy and args stays intact for the print. A zero or
// negative length, meaning empty output or a format error, yields an empty string.
std::string VFormat(LPCSTR format, va_list args)
{
    va_list measure;
    va_copy(measure, args);
    const int length = _vscprintf(format, measure);
    va_end(measure);
    if (length <= 0) return {};
    std::string text(static_cast<size_t>(length) + 1, '\0');
    _vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(length));
    return text;
}

}  // namespace
#else
#include "platform/Format.h"
using plat::VFormat;
#endif

int CString::CompareNoCase(LPCSTR other) const { return _stricmp(m_text.c_str(), other ? other : ""); }

int CString::Find(char ch, int start) const
{
    // A start equal to the length already fails here. The text overload below accepts it, so an
    // empty pattern matches at the very end.
    if (start < 0 || static_cast<size_t>(start) >= m_text.size()) return -1;
    const size_t at = m_text.find(ch, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(LPCSTR text, int start) const
{
    if (!text || start < 0 || static_cast<size_t>(start) > m_text.size()) return -1;
    const size_t at = m_text.find(text, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(char ch) const
{
    const size_t at = m_text.rfind(ch);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

CString CString::Left(int count) const
{
    const size_t n = static_cast<size_t>(std::clamp(count, 0, GetLength()));
    return CString(m_text.substr(0, n).c_str(), static_cast<int>(n));
}

CString CString::Mid(int start) const { return Mid(start, GetLength()); }

CString CString::Mid(int start, int count) const
{
    start = std::clamp(start, 0, GetLength());
    // E.g. Mid(3, 10) on "hello": start stays 3, count is clamped to 5 - 3 = 2, and the result is
    // "lo".
    count = std::clamp(count, 0, GetLength() - start);
    return CString(m_text.data() + start, count);
}

CString CString::Right(int count) const
{
    count = std::clamp(count, 0, GetLength());
    return CString(m_text.data() + GetLength() - count, count);
}

CString& CString::MakeUpper()
{
    std::transform(m_text.begin(), m_text.end(), m_text.begin(), [](unsigned char c) { return static_cast<char>(toupper(c)); });
    return *this;
}

CString& CString::MakeLower()
{
    std::transform(m_text.begin(), m_text.end(), m_text.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
    return *this;
}

CString& CString::Trim()
{
    const auto space = [](unsigned char c) { return isspace(c) != 0; };
    m_text.erase(m_text.begin(), std::find_if_not(m_text.begin(), m_text.end(), space));
    m_text.erase(std::find_if_not(m_text.rbegin(), m_text.rend(), space).base(), m_text.end());
    return *this;
}

int CString::Replace(LPCSTR from, LPCSTR to)
{
    if (!from || !*from) return 0;
    const std::string replacement = to ? to : "";
    const size_t length = strlen(from);
    int count = 0;
    // The search resumes after the inserted text, so a replacement containing the pattern is not
    // rescanned: replacing "a" by "aa" in "aa" gives "aaaa" and returns 2.
    for (size_t at = m_text.find(from); at != std::string::npos; at = m_text.find(from, at + replacement.size())) {
        m_text.replace(at, length, replacement);
        ++count;
    }
    return count;
}

void CString::FormatV(LPCSTR format, va_list args) { m_text = VFormat(format, args); }

void CString::Format(LPCSTR format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::AppendFormat(LPCSTR format, ...)
{
    va_list args;
    va_start(args, format);
    m_text += VFormat(format, args);
    va_end(args);
}

LPSTR CString::GetBuffer(int minLength)
{
    // This only grows the string; the new bytes are NUL, and the pointer is valid until the string
    // next changes.
    if (minLength > GetLength()) m_text.resize(static_cast<size_t>(minLength));
    return m_text.data();
}

void CString::ReleaseBuffer(int newLength)
{
    // A negative length cuts at the first NUL: a 260-byte buffer holding "abc" ends with length 3.
    m_text.resize(newLength < 0 ? strlen(m_text.c_str()) : static_cast<size_t>(newLength));
}

void AfxTrace(LPCSTR format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = VFormat(format, args);
    va_end(args);
    OutputDebugStringA(text.c_str());
}
