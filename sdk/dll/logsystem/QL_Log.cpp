/*
 * Sends log lines to a named pipe under settings kept in the current user's registry. Init sets
 * the defaults, reads or creates the registry values, applies the default filter, builds the pipe
 * path and tries to open the pipe. WriteLog merges the caller's filter with the stored one and
 * drops lines without the debug bit. It stamps the rest with local time and process id and sends
 * them under a critical section. A failed wait on the pipe closes the handle, and a later write
 * reopens it.
 */
#include "QL_Log.h"

#include <cstring>

#include "../TextBuffer.h"

namespace {

void CopyName(char (&target)[QLLOG_NAME_LENGTH], const char* source)
{
    TextBuffer<QLLOG_NAME_LENGTH> name;
    name.Append(source);
    // Copying the length plus one brings the terminating null along.
    memcpy(target, name.Text(), name.Length() + 1);
}

bool ReadDword(HKEY key, const char* name, DWORD& value)
{
    DWORD size = sizeof(value);
    return RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS;
}

void WriteDword(HKEY key, const char* name, DWORD value)
{
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

}  // namespace

QL_Log::QL_Log(const char* serverName)
{
    Init();
    CopyName(m_szServerName, serverName);
}

QL_Log::~QL_Log()
{
    DeleteCriticalSection(&m_Lock);
    ClosePipe();
}

void QL_Log::Init()
{
    InitializeCriticalSection(&m_Lock);
    // These defaults hold unless ReadSettings finds stored values for the disabled flag, the
    // destination or the size limit.
    m_bLoggingDisabled = 0;
    CopyName(m_szServerName, QLLOG_SERVER_NAME);
    m_nOutputSizeLimit = -1;

    TextBuffer<QLLOG_NAME_LENGTH> key;
    key.Append(QLLOG_REGISTRY_WORD "\\" QLLOG_REGISTRY_WORD);
    CopyName(m_szRegistryKey, key.Text());

    ReadSettings();
    SetFilter(QLLOG_DEFAULT_FILTER);

    TextBuffer<QLLOG_NAME_LENGTH> path;
    path.AppendFormat("\\\\.\\pipe\\%s", m_szServerName);
    CopyName(m_szPipePath, path.Text());

    // The pipe state is reset before OpenPipe. If the open fails, m_bConnected stays 0, and
    // WriteToPipe tries again on the next line.
    m_bConnected = 0;
    m_hPipe = INVALID_HANDLE_VALUE;
    OpenPipe();
}

void QL_Log::ReadSettings()
{
    TextBuffer<QLLOG_NAME_LENGTH + 16> path;
    path.Append("Software\\");
    path.Append(m_szRegistryKey);

    HKEY key = nullptr;
    // The key is opened, or created when missing, so that the defaults written below are there for
    // the next run.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.Text(), 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) {
        DWORD disposition = 0;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, path.Text(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &key, &disposition) != ERROR_SUCCESS)
            return;
    }

    DWORD disabled = 0;
    // A value that is present is used as read; a missing one is written back as 0.
    if (ReadDword(key, "LoggingDisabled", disabled))
        m_bLoggingDisabled = static_cast<int>(disabled);
    else
        WriteDword(key, "LoggingDisabled", 0);

    char destination[QLLOG_NAME_LENGTH] = {};
    DWORD size = sizeof(destination);
    if (RegQueryValueExA(key, "DestinationName", nullptr, nullptr, reinterpret_cast<BYTE*>(destination), &size) ==
        ERROR_SUCCESS) {
        // Registry strings need not end in a null, so the last byte is forced to one.
        destination[QLLOG_NAME_LENGTH - 1] = '\0';
        CopyName(m_szDestinationName, destination);
    } else {
        RegSetValueExA(key, "DestinationName", 0, REG_SZ, reinterpret_cast<const BYTE*>(QLLOG_DEFAULT_DESTINATION),
                       sizeof(QLLOG_DEFAULT_DESTINATION));
    }

    DWORD limitKb = 0;
    if (ReadDword(key, "OutputSizeLimitKB", limitKb))
        m_nOutputSizeLimit = static_cast<int>(limitKb) == -1 ? -1 : static_cast<int>(limitKb * 1020);
    else
        WriteDword(key, "OutputSizeLimitKB", 0);

    RegCloseKey(key);
}

unsigned QL_Log::SetFilter(unsigned filter)
{
    // The previous filter is returned so that a caller can restore it.
    const unsigned previous = m_nFilter;
    CompleteFilter(filter);
    m_nFilter = filter;
    return previous;
}

void QL_Log::CompleteFilter(unsigned& filter) const
{
    // Each group left at 0 in the new filter is taken from the stored one. A filter that sets only
    // output bits keeps the stored build and status bits.
    if ((filter & QLLOG_OUTPUT_MASK) == 0) filter |= m_nFilter & QLLOG_OUTPUT_MASK;
    if ((filter & QLLOG_BUILD_MASK) == 0) filter |= m_nFilter & QLLOG_BUILD_MASK;
    if ((filter & QLLOG_STATUS_MASK) == 0) filter |= m_nFilter & QLLOG_STATUS_MASK;
}

int QL_Log::WriteLog(unsigned filter, const char* text)
{
    // Returns before any formatting when logging is disabled.
    if (m_bLoggingDisabled) return QLLOG_NOT_WRITTEN;
    TextBuffer<QLLOG_MAX_MESSAGE_LENGTH> message;
    message.Append(text);
    CompleteFilter(filter);
    // The test is made after completion, so the debug bit can come from the stored filter.
    if ((filter & QLLOG_DEBUG) == 0) return QLLOG_NOT_WRITTEN;

    SYSTEMTIME utc;
    SYSTEMTIME local;
    GetSystemTime(&utc);
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    TextBuffer<32> stamp;
    stamp.AppendFormat("%04d-%02d-%02d %02d:%02d:%02d.%03d", local.wYear, local.wMonth, local.wDay, local.wHour,
                       local.wMinute, local.wSecond, local.wMilliseconds);

    TextBuffer<QLLOG_MAX_LINE_LENGTH> line;
    line.AppendFormat("%s %d %s", stamp.Text(), static_cast<int>(GetCurrentProcessId()), message.Text());

    // Only the pipe write is locked; the stamp and the line are built before, outside the lock.
    EnterCriticalSection(&m_Lock);
    const int result = WriteToPipe(line.Text());
    LeaveCriticalSection(&m_Lock);
    return result;
}

int QL_Log::WriteToPipe(const char* line)
{
    if (!m_bConnected && !OpenPipe()) return QLLOG_PIPE_UNAVAILABLE;
    // If the wait fails, the handle is closed so that the next write opens the pipe again.
    if (!WaitNamedPipeA(m_szPipePath, NMPWAIT_USE_DEFAULT_WAIT)) {
        ClosePipe();
        return QLLOG_PIPE_UNAVAILABLE;
    }
    // record starts zeroed and text.Length() bytes are copied without the terminator, so the zero
    // fill ends the string. The whole record is written each time.
    QLLogPipeMessage record = {};
    TextBuffer<QLLOG_PIPE_RECORD_SIZE> text;
    text.Append(line);
    memcpy(record.szLine, text.Text(), text.Length());
    DWORD written = 0;
    const int result =
        WriteFile(m_hPipe, &record, sizeof(record), &written, nullptr) ? QLLOG_OK : QLLOG_WRITE_FAILED;
    FlushFileBuffers(m_hPipe);
    return result;
}

bool QL_Log::OpenPipe()
{
    // OPEN_EXISTING makes the open fail unless the pipe already exists.
    m_hPipe = CreateFileA(m_szPipePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    m_bConnected = m_hPipe != INVALID_HANDLE_VALUE;
    return m_bConnected;
}

void QL_Log::ClosePipe()
{
    if (m_hPipe != INVALID_HANDLE_VALUE) CloseHandle(m_hPipe);
    m_hPipe = INVALID_HANDLE_VALUE;
    m_bConnected = 0;
}

int QLLogWrite(unsigned filter, const char* text)
{
    // Every caller goes through the one global logger.
    return g_QLLog.WriteLog(filter, text);
}
