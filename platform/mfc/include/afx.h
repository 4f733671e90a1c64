// The MFC subset the library uses: the base object, the counted string and file search.
#pragma once

#include <winsock2.h>  // before windows.h, which would bring the older winsock.h
#include <windows.h>

#include <string>

class CObject {
public:
    virtual ~CObject() = default;
};

// A counted string of 8-bit characters. Pass it to a printf-style function as (LPCSTR)s.
class CString {
public:
    CString() = default;
    CString(LPCSTR text) : m_text(text ? text : "") {}
    CString(LPCSTR text, int length) : m_text(text, static_cast<size_t>(length > 0 ? length : 0)) {}
    CString(char ch, int repeat = 1) : m_text(static_cast<size_t>(repeat > 0 ? repeat : 0), ch) {}

    operator LPCSTR() const { return m_text.c_str(); }
    LPCSTR GetString() const { return m_text.c_str(); }
    int GetLength() const { return static_cast<int>(m_text.size()); }
    BOOL IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    char GetAt(int index) const { return m_text.at(static_cast<size_t>(index)); }
    void SetAt(int index, char ch) { m_text.at(static_cast<size_t>(index)) = ch; }
    char operator[](int index) const { return GetAt(index); }

    CString& operator=(LPCSTR text)
    {
        m_text = text ? text : "";
        return *this;
    }
    CString& operator+=(const CString& other)
    {
        m_text += other.m_text;
        return *this;
    }
    CString& operator+=(LPCSTR text)
    {
        m_text += text ? text : "";
        return *this;
    }
    CString& operator+=(char ch)
    {
        m_text += ch;
        return *this;
    }
    friend CString operator+(const CString& a, const CString& b) { return CString(a) += b; }
    friend CString operator+(const CString& a, LPCSTR b) { return CString(a) += b; }
    friend CString operator+(LPCSTR a, const CString& b) { return CString(a) += b; }
    friend CString operator+(const CString& a, char b) { return CString(a) += b; }
    friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }
    friend bool operator==(const CString& a, LPCSTR b) { return a.m_text == (b ? b : ""); }
    friend bool operator<(const CString& a, const CString& b) { return a.m_text < b.m_text; }

    int Compare(LPCSTR other) const { return m_text.compare(other ? other : ""); }
    int CompareNoCase(LPCSTR other) const;
    // -1 when absent.
    int Find(char ch, int start = 0) const;
    int Find(LPCSTR text, int start = 0) const;
    int ReverseFind(char ch) const;
    CString Left(int count) const;
    CString Mid(int start) const;
    CString Mid(int start, int count) const;
    CString Right(int count) const;
    CString& MakeUpper();
    CString& MakeLower();
    CString& Trim();
    int Replace(LPCSTR from, LPCSTR to);

    // Formatting as the Windows runtime does it (%p: 16 upper-case hex digits).
    void Format(LPCSTR format, ...);
    void FormatV(LPCSTR format, va_list args);
    void AppendFormat(LPCSTR format, ...);

    // A writable buffer of at least minLength characters and a NUL; ReleaseBuffer(-1) takes the
    // length up to the first NUL.
    LPSTR GetBuffer(int minLength = 0);
    void ReleaseBuffer(int newLength = -1);

private:
    std::string m_text;
};

// Searches a directory: FindFile starts, each FindNextFile moves to the next match and says
// whether another follows it (the last match is still readable after it returned FALSE).
class CFileFind : public CObject {
public:
    CFileFind() = default;
    ~CFileFind() override { Close(); }
    CFileFind(const CFileFind&) = delete;
    CFileFind& operator=(const CFileFind&) = delete;

    // NULL searches "*.*" in the current directory.
    BOOL FindFile(LPCSTR name = nullptr, DWORD unused = 0);
    BOOL FindNextFile();
    void Close();

    CString GetFileName() const;
    CString GetFilePath() const;  // the searched directory as given, '\' and the name
    ULONGLONG GetLength() const;
    BOOL IsDirectory() const;
    BOOL IsDots() const;

private:
    HANDLE m_find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAA m_current{};
    WIN32_FIND_DATAA m_next{};
    bool m_hasNext = false;
    bool m_hasCurrent = false;
    std::string m_root;
};

#define ASSERT(f) ((void)sizeof(!(f)))
#define VERIFY(f) ((void)(f))
// The debugger output, formatted as CString::Format does.
void AfxTrace(LPCSTR format, ...);
#define TRACE AfxTrace
