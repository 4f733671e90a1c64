// Device I/O control with the I/O manager's METHOD_BUFFERED semantics, on handles that CreateFileA
// opened on a device interface path (setupapi.h) or a "\\.\" device name.
#pragma once

#include "win32/Files.h"

// TRUE when the dispatch routine succeeded; FALSE with ERROR_IO_PENDING when it pended (the
// OVERLAPPED's event is signalled at completion); else FALSE with its status as a Win32 error.
// The output is copied whenever the request completes without an error status.
BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                            LPDWORD returned, LPOVERLAPPED overlapped);
BOOL WINAPI GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait);
