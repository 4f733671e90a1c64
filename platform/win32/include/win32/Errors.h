// Win32 error codes the system uses, the per-thread last error, and structured exceptions, which
// are C++ exceptions here: RaiseException throws StructuredException, an export frame catches it.
#pragma once

#include "win32/Types.h"

// The numbers are the standard Win32 error codes, so values from GetLastError() or a registry call
// compare directly against them; ERROR_SUCCESS and NO_ERROR are both 0 and interchangeable.
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_BAD_FORMAT 11L
#define ERROR_INVALID_DATA 13L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_NOT_READY 21L
#define ERROR_BAD_COMMAND 22L
#define ERROR_GEN_FAILURE 31L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_HANDLE_EOF 38L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_DEV_NOT_EXIST 55L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_BROKEN_PIPE 109L
#define ERROR_OPEN_FAILED 110L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_NEGATIVE_SEEK 131L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_PIPE_BUSY 231L
#define ERROR_NO_DATA 232L
#define ERROR_MORE_DATA 234L
// WAIT_TIMEOUT is both a wait result and an error code, so the same 258 can come back from a wait
// function or from GetLastError().
#define WAIT_TIMEOUT 258L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_OPERATION_ABORTED 995L
#define ERROR_IO_INCOMPLETE 996L
// DeviceIoControl returns FALSE with this code when the request pended; this is not a failure, and
// the caller then waits on the OVERLAPPED event or calls GetOverlappedResult.
#define ERROR_IO_PENDING 997L
#define ERROR_NOACCESS 998L
#define ERROR_DLL_INIT_FAILED 1114L
#define ERROR_NOT_FOUND 1168L
#define ERROR_INVALID_USER_BUFFER 1784L
#define ERROR_CANCELLED 1223L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_INVALID_HOOK_HANDLE 1404L
#define ERROR_INVALID_THREAD_ID 1444L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_DEVICE_NOT_AVAILABLE 4319L

// EXCEPTION_NONCONTINUABLE is a bit in ExceptionFlags; the other two are the results a filter
// returns, 1 to run the handler and 0 to keep searching.
#define EXCEPTION_NONCONTINUABLE 0x1
#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
// This bounds ExceptionInformation; NumberParameters says how many leading entries hold data.
#define EXCEPTION_MAXIMUM_PARAMETERS 15

DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD error);

typedef struct _EXCEPTION_RECORD {
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    struct _EXCEPTION_RECORD* ExceptionRecord;
    PVOID ExceptionAddress;
    DWORD NumberParameters;
    ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
} EXCEPTION_RECORD, *PEXCEPTION_RECORD;

typedef struct _EXCEPTION_POINTERS {
    PEXCEPTION_RECORD ExceptionRecord;
    PVOID ContextRecord;
} EXCEPTION_POINTERS, *PEXCEPTION_POINTERS, *LPEXCEPTION_POINTERS;

// What RaiseException throws. Catch it by reference; Pointers() gives the filter's view of it.
class StructuredException {
public:
    StructuredException(DWORD code, DWORD flags, DWORD argc, const ULONG_PTR* argv);
    DWORD Code() const { return m_record.ExceptionCode; }
    DWORD Flags() const { return m_record.ExceptionFlags; }
    // Rebuilt on every call rather than in the constructor, because a thrown object may be copied,
    // and a copied m_pointers would still aim at the old object's m_record; ContextRecord is
    // always nullptr, since no register context exists.
    EXCEPTION_POINTERS* Pointers()
    {
        m_pointers = {&m_record, nullptr};
        return &m_pointers;
    }

private:
    // This record is what Code(), Flags() and the filter's view read.
    EXCEPTION_RECORD m_record;
    EXCEPTION_POINTERS m_pointers;
};

// Never returns: throws StructuredException carrying the code.
[[noreturn]] void WINAPI RaiseException(DWORD code, DWORD flags, DWORD argc, const ULONG_PTR* argv);
