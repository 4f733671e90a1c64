/*
 * Writes the API call log. Each line first passes a level test against the global level, then
 * goes, under m_OutputLock, either to the pipe logger alone or to any of the debugger, the console
 * and a file. Levels live in a named memory block shared by the processes that construct a KVRLog:
 * byte 0 holds the global level and byte 1 + n the level of function n, so a level set in one
 * process is seen by all. The constructor maps the block before SetLevel writes into it, and
 * SetMode opens or closes outputs under the same lock that Write takes.
 */
#include "Log.h"

#include <cstring>

#include "TextBuffer.h"
#include "logsystem/QL_Log.h"

namespace {

constexpr unsigned kQlFilterInOut = 0x400;

// Sets every function number from first to last inclusive to level; {4, 6, 2} covers 4, 5 and 6.
struct LevelRange {
    int first;
    int last;
    BYTE level;
};

constexpr LevelRange kDefaultLevels[] = {
#define KVR_LEVELS(first, last, level) {first, last, level},
#include "LogTable.def"
};

}  // namespace

KVRLog::KVRLog(int mode, int level, const char* fileName)
{
    InitializeCriticalSection(&m_OutputLock);
    MapLevels();
    SetFileName(fileName);
    SetMode(mode);
    SetLevel(level);
}

KVRLog::~KVRLog()
{
    delete[] m_pszFileName;
    // The private block belongs to the object and is not a mapped view, so it is never unmapped.
    if (m_pView != m_PrivateBlock) UnmapViewOfFile(m_pView);
    if (m_hMapping != nullptr) CloseHandle(m_hMapping);
    CloseFileLocked();
    DeleteCriticalSection(&m_OutputLock);
}

void KVRLog::MapLevels()
{
    if (m_pView != nullptr) return;
    m_hMapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBlockSize, "LogLevel");
    if (m_hMapping != nullptr)
        m_pView = static_cast<BYTE*>(MapViewOfFile(m_hMapping, FILE_MAP_WRITE, 0, 0, 0));
    if (m_pView == nullptr) {
        m_pView = m_PrivateBlock;
        OutputDebugStringA("KVRLog: shared block LogLevel not available; log levels are private to this process\n");
    }
    // Each construction rewrites byte 0 and all function bytes with the defaults, which resets
    // levels another process set in the shared block.
    memset(m_pView, 0, 1 + kFuncCount);
    InitDefaultLevels();
    memcpy(m_pView + 1, m_DefaultLevel, kFuncCount);
}

void KVRLog::InitDefaultLevels()
{
    memset(m_DefaultLevel, 0, sizeof(m_DefaultLevel));
    // Later ranges win where ranges overlap; numbers that fall in no range keep level 0.
    for (const LevelRange& range : kDefaultLevels)
        for (int n = range.first; n <= range.last; ++n) m_DefaultLevel[n] = range.level;
}

void KVRLog::Print(int level, const char* format, ...)
{
    // The level is tested before formatting, so a dropped line costs no formatting.
    if (level > GetLevel()) return;
    TextBuffer<kLineSize> line;
    va_list args;
    va_start(args, format);
    line.AppendFormatV(format, args);
    va_end(args);
    Write(line.Text());
}

void KVRLog::PrintCall(int level, Tail tail, int result, const char* head, va_list args)
{
    if (level > GetLevel()) return;
    TextBuffer<kLineSize> line;
    if (tail == Tail::ListedExit) line.Append("[Listed Motion]");
    line.AppendFormatV(head, args);
    // With tail Exit and result 5, the line ends in " 5 5 - -".
    if (tail == Tail::Entry)
        line.Append(" - - + -");
    else
        line.AppendFormat(" %d %d - -", result, result);
    Write(line.Text());
}

void KVRLog::Write(const char* line)
{
    EnterCriticalSection(&m_OutputLock);
    WriteLocked(line);
    LeaveCriticalSection(&m_OutputLock);
}

void KVRLog::WriteLocked(const char* line)
{
    // With the pipe on, the line goes only there, and the other outputs are skipped even if their
    // bits are set.
    if (m_bPipeOn) {
        QLLogWrite(kQlFilterInOut, line);
        return;
    }
    if (m_bDebuggerOn || m_bConsoleOn) {
        TextBuffer<kLineSize + 1> shown;
        shown.Append(line);
        shown.Append("\n");
        if (m_bDebuggerOn) OutputDebugStringA(shown.Text());
        if (m_bConsoleOn) {
            DWORD written = 0;
            WriteConsoleA(GetStdHandle(STD_OUTPUT_HANDLE), shown.Text(), static_cast<DWORD>(shown.Length()),
                          &written, nullptr);
        }
    }
    if (m_bFileOn && m_hFile != INVALID_HANDLE_VALUE) {
        SYSTEMTIME now;
        // The stamp is UTC time and starts with the four-digit year.
        GetSystemTime(&now);
        TextBuffer<kFileRecordSize> record;
        record.AppendFormat("[%02d/%02d/%02d|%02d:%02d:%02d] ", now.wYear, now.wMonth, now.wDay, now.wHour,
                            now.wMinute, now.wSecond);
        // Keep room for the line end: a long line is cut, the record still ends in one "\n".
        record.AppendChars(line, TextBuffer<kFileRecordSize>::kMaxLength - 1 - record.Length());
        record.Append("\n");
        DWORD written = 0;
        WriteFile(m_hFile, record.Text(), static_cast<DWORD>(record.Length()), &written, nullptr);
    }
}

void KVRLog::SetMode(int mode)
{
    EnterCriticalSection(&m_OutputLock);
    m_nMode = mode;
    m_bDebuggerOn = (mode & LOG_MODE_DEBUGGER) != 0;
    // The file is opened only on the switch from off to on; the console likewise is allocated once
    // and freed when its bit clears.
    if (mode & LOG_MODE_FILE) {
        if (!m_bFileOn) OpenFileLocked();
    } else {
        CloseFileLocked();
        m_bFileOn = false;
    }
    if (mode & LOG_MODE_CONSOLE) {
        if (!m_bConsoleOn) {
            AllocConsole();
            m_bConsoleOn = true;
        }
    } else if (m_bConsoleOn) {
        FreeConsole();
        m_bConsoleOn = false;
    }
    m_bPipeOn = (mode & LOG_MODE_PIPE) != 0;
    LeaveCriticalSection(&m_OutputLock);
}

void KVRLog::SetLevel(int level)
{
    // Only the low byte is kept, so 300 is stored as 44.
    StoreLevelByte(0, static_cast<BYTE>(level));
    m_nGlobalLevel = LoadLevelByte(0);
}

int KVRLog::GetLevel()
{
    // Reread on every call, so a change made in another process applies from the next line.
    m_nGlobalLevel = LoadLevelByte(0);
    return m_nGlobalLevel;
}

void KVRLog::SetFuncLevel(int number, int level)
{
    StoreLevelByte(1 + number, static_cast<BYTE>(level));
}

void KVRLog::RestoreFuncLevel(int number)
{
    StoreLevelByte(1 + number, m_DefaultLevel[number]);
}

int KVRLog::GetFuncLevel(int number) const
{
    const BYTE stored = LoadLevelByte(1 + number);
    // A stored 255 reads back as -1, so SetFuncLevel(n, -1) round-trips.
    return stored == 255 ? -1 : stored;
}

BYTE KVRLog::LoadLevelByte(int at) const
{
    // Relaxed order is enough here: each level byte stands alone and only has to be read or
    // written whole.
    return std::atomic_ref<BYTE>(m_pView[at]).load(std::memory_order_relaxed);
}

void KVRLog::StoreLevelByte(int at, BYTE level)
{
    std::atomic_ref<BYTE>(m_pView[at]).store(level, std::memory_order_relaxed);
}

void KVRLog::SetFileName(const char* fileName)
{
    EnterCriticalSection(&m_OutputLock);
    CloseFileLocked();
    delete[] m_pszFileName;
    m_pszFileName = nullptr;
    if (fileName != nullptr) {
        m_pszFileName = new char[strlen(fileName) + 1];
        strcpy(m_pszFileName, fileName);
    }
    // With file output on, the file is reopened under the new name at once.
    if (m_bFileOn) OpenFileLocked();
    LeaveCriticalSection(&m_OutputLock);
}

void KVRLog::OpenFile()
{
    EnterCriticalSection(&m_OutputLock);
    OpenFileLocked();
    LeaveCriticalSection(&m_OutputLock);
}

void KVRLog::CloseFile()
{
    EnterCriticalSection(&m_OutputLock);
    CloseFileLocked();
    LeaveCriticalSection(&m_OutputLock);
}

void KVRLog::OpenFileLocked()
{
    m_bFileOn = true;
    // OPEN_ALWAYS creates a missing file and otherwise keeps its contents; with no name set,
    // CreateFileA is not called.
    if (m_pszFileName != nullptr)
        m_hFile = CreateFileA(m_pszFileName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_hFile == INVALID_HANDLE_VALUE) {
        // On failure, file output is switched off and debugger output on, so the error line below
        // is seen.
        m_bDebuggerOn = true;
        m_bFileOn = false;
        // Level 0 always passes, so this is written to whatever outputs are on now.
        TextBuffer<kLineSize> line;
        line.AppendFormat("Error opening log file %s\n", m_pszFileName != nullptr ? m_pszFileName : "(null)");
        WriteLocked(line.Text());
        return;
    }
    // New records go after the existing ones.
    SetFilePointer(m_hFile, 0, nullptr, FILE_END);
}

void KVRLog::CloseFileLocked()
{
    if (m_hFile == INVALID_HANDLE_VALUE) return;
    CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
}
