// The pipe logger: sends each call-log line to a log server as one 512-byte record on a named pipe,
// stamped with the local time and the process id. Settings come from the current user's registry.
#pragma once

#include <windows.h>

#include "QL_Log_Defines.h"

class QL_Log {
public:
    explicit QL_Log(const char* serverName);
    ~QL_Log();

    QL_Log(const QL_Log&) = delete;
    QL_Log& operator=(const QL_Log&) = delete;

    void Init();
    void ReadSettings();
    unsigned SetFilter(unsigned filter);
    void CompleteFilter(unsigned& filter) const;
    int WriteLog(unsigned filter, const char* text);
    int WriteToPipe(const char* line);

private:
    bool OpenPipe();
    void ClosePipe();

    unsigned m_nFilter = 0;
    char m_szServerName[QLLOG_NAME_LENGTH] = {};
    char m_szDestinationName[QLLOG_NAME_LENGTH] = {};
    char m_szRegistryKey[QLLOG_NAME_LENGTH] = {};
    CRITICAL_SECTION m_Lock;
    int m_bLoggingDisabled = 0;
    int m_nOutputSizeLimit = -1;
    HANDLE m_hPipe = INVALID_HANDLE_VALUE;
    int m_bConnected = 0;
    char m_szPipePath[QLLOG_NAME_LENGTH] = {};
};

// The call log's entry to the pipe logger; the text is sent as it is, never used as a format.
int QLLogWrite(unsigned filter, const char* text);

extern QL_Log g_QLLog;
