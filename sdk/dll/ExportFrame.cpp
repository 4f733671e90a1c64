/*
 * Raises API failures and turns them into export results and call-log levels for the export frame.
 */
#include "ExportFrame.h"

void RaiseApiError(DWORD code)
{
    throw ApiFailure(code);
}

// The listed codes also set the thread's last error; a positive code gives its negative, so
// ERROR_INVALID_PARAMETER (87) gives -87, a code already negative as an int is kept, and code 0
// leaves *result as it was.
int ApiExceptionFilter(const char* /*exportName*/, EXCEPTION_POINTERS* exception, int* result)
{
    const DWORD code = exception->ExceptionRecord->ExceptionCode;
    switch (code) {
    case ERROR_INVALID_HANDLE:
    case ERROR_NOT_READY:
    case ERROR_BAD_COMMAND:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_INVALID_PARAMETER:
    case ERROR_OPEN_FAILED:
    case ERROR_ALREADY_EXISTS:
    case ERROR_NOT_FOUND:
    case ERROR_CANCELLED:
    case ERROR_DEVICE_NOT_AVAILABLE:
        SetLastError(code);
        *result = -static_cast<int>(code);
        if (code == ERROR_CANCELLED) OutputDebugStringA("KavrinDLL:ERROR_CANCELLED\n");
        break;
    default:
        // A code that is negative as an int (0xFFFFFFF6) is a failure result as it stands.
        if (static_cast<int>(code) > 0)
            *result = -static_cast<int>(code);
        else if (static_cast<int>(code) < 0)
            *result = static_cast<int>(code);
        break;
    }
    return EXCEPTION_EXECUTE_HANDLER;
}

// Function levels -1 and 5 are kept; any other level becomes 1.
int ErrorLogLevel(int funcNumber)
{
    const int level = g_Log.GetFuncLevel(funcNumber);
    if (level == -1) return -1;
    if (level == 5) return 5;
    return 1;
}

void LogCallLine(int level, KVRLog::Tail tail, int result, const char* head, ...)
{
    va_list args;
    va_start(args, head);
    g_Log.PrintCall(level, tail, result, head, args);
    va_end(args);
}
