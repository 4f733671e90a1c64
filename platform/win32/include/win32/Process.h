// Processes and threads.
#pragma once

#include "win32/Types.h"

#define ES_SYSTEM_REQUIRED 0x00000001u
#define ES_DISPLAY_REQUIRED 0x00000002u
#define ES_AWAYMODE_REQUIRED 0x00000040u
#define ES_CONTINUOUS 0x80000000u
typedef DWORD EXECUTION_STATE;

DWORD WINAPI GetCurrentThreadId();
DWORD WINAPI GetCurrentProcessId();
// The pseudo handle of the current process (INVALID_HANDLE_VALUE, as on Windows).
HANDLE WINAPI GetCurrentProcess();

// Recorded for tests (win32/TestHooks.h); returns the thread's previous state.
EXECUTION_STATE WINAPI SetThreadExecutionState(EXECUTION_STATE flags);
