// The API call log: a global level and one level per log function number in the shared block
// "LogLevel", and four outputs (debugger, console, file, or the pipe logger alone).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdarg>

#include "Brimlo.h"

enum KvrLogFunc {
#define KVR_FUNC(exportName, number) LF_##exportName = number,
#include "LogTable.def"
};

class KVRLog {
public:
    static constexpr int kFuncCount = 600;
    static constexpr DWORD kBlockSize = 3005;
    static constexpr size_t kLineSize = 512;
    static constexpr size_t kFileRecordSize = 256;

    KVRLog(int mode, int level, const char* fileName);
    virtual ~KVRLog();

    // The shapes of a call-log line after its head (the export's name and arguments).
    enum class Tail { Entry, Exit, ListedExit };

    __attribute__((format(printf, 3, 4))) void Print(int level, const char* format, ...);
    // head formatted with args, then " - - + -" (Entry) or " %d %d - -" with result twice (Exit);
    // a ListedExit line starts with "[Listed Motion]".
    void PrintCall(int level, Tail tail, int result, const char* head, va_list args);
    void Write(const char* line);

    void SetMode(int mode);
    int GetMode() const { return m_nMode; }
    void SetLevel(int level);
    int GetLevel();
    void SetFuncLevel(int number, int level);
    void RestoreFuncLevel(int number);
    int GetFuncLevel(int number) const;

    void SetFileName(const char* fileName);
    void OpenFile();
    void CloseFile();

private:
    void MapLevels();
    void InitDefaultLevels();
    void WriteLocked(const char* line);
    void OpenFileLocked();
    void CloseFileLocked();
    // A byte of the level block; threads and processes change levels while others log.
    BYTE LoadLevelByte(int at) const;
    void StoreLevelByte(int at, BYTE level);

    bool m_bFileOn = false;
    bool m_bDebuggerOn = false;
    bool m_bConsoleOn = false;
    bool m_bPipeOn = false;
    std::atomic<int> m_nGlobalLevel = 0;
    BYTE m_DefaultLevel[kFuncCount] = {};
    int m_nMode = 0;
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    char* m_pszFileName = nullptr;
    HANDLE m_hMapping = nullptr;
    BYTE* m_pView = nullptr;
    // Used when "LogLevel" can be neither created nor mapped: the levels are then this process's own.
    BYTE m_PrivateBlock[kBlockSize] = {};
    // Switching outputs and writing a line exclude each other, so no line goes through a closed handle.
    CRITICAL_SECTION m_OutputLock;
};
