// The client end of named pipes: CreateFileA("\\.\pipe\<name>") connects to a free instance that
// a server (win32/PipeServer.h) listens with; WriteFile sends, FlushFileBuffers waits until the
// server has read everything, CloseHandle disconnects.
#pragma once

#include "win32/Types.h"

#define NMPWAIT_USE_DEFAULT_WAIT 0x00000000
#define NMPWAIT_WAIT_FOREVER 0xFFFFFFFF

// TRUE as soon as the pipe has a free instance; FALSE with ERROR_SEM_TIMEOUT after the time-out
// (NMPWAIT_USE_DEFAULT_WAIT: the servers' default of 50 ms), ERROR_FILE_NOT_FOUND without a server.
BOOL WINAPI WaitNamedPipeA(LPCSTR name, DWORD timeout);
#define WaitNamedPipe WaitNamedPipeA

#define ERROR_SEM_TIMEOUT 121L
