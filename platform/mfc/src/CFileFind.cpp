/*
 * Walks a FindFirstFileA search one entry behind. FindFile loads the first match into m_next. Each
 * FindNextFile moves m_next into m_current, which the getters read, then fetches the following
 * match. So FindNextFile must run before the first entry can be read, and its FALSE marks the last
 * entry, which is still readable as current.
 */
#include <afx.h>

#include <cstring>

BOOL CFileFind::FindFile(LPCSTR name, DWORD)
{
    Close();
    const std::string pattern = name ? name : "*.*";
    const size_t slash = pattern.find_last_of("\\/");
    // The directory part of the pattern: C:\d\*.txt gives C:\d, and a bare *.txt gives the current
    // directory.
    m_root = slash == std::string::npos ? "." : pattern.substr(0, slash);
    m_find = FindFirstFileA(pattern.c_str(), &m_next);
    m_hasNext = m_find != INVALID_HANDLE_VALUE;
    return m_hasNext;
}

BOOL CFileFind::FindNextFile()
{
    if (!m_hasNext) return FALSE;
    m_current = m_next;
    m_hasCurrent = true;
    m_hasNext = ::FindNextFileA(m_find, &m_next) != FALSE;
    return m_hasNext;
}

void CFileFind::Close()
{
    if (m_find != INVALID_HANDLE_VALUE) FindClose(m_find);
    m_find = INVALID_HANDLE_VALUE;
    m_hasNext = m_hasCurrent = false;
}

CString CFileFind::GetFileName() const { return m_hasCurrent ? CString(m_current.cFileName) : CString(); }

CString CFileFind::GetFilePath() const
{
    return m_hasCurrent ? CString(m_root.c_str()) + "\\" + m_current.cFileName : CString();
}

ULONGLONG CFileFind::GetLength() const
{
    return m_hasCurrent ? (ULONGLONG{m_current.nFileSizeHigh} << 32 | m_current.nFileSizeLow) : 0;
}

BOOL CFileFind::IsDirectory() const { return m_hasCurrent && (m_current.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY); }

BOOL CFileFind::IsDots() const
{
    return IsDirectory() && (strcmp(m_current.cFileName, ".") == 0 || strcmp(m_current.cFileName, "..") == 0);
}
