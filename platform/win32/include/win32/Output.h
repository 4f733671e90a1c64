// What a process shows a person: debugger output, a console, beeps and message boxes. Nothing
// reaches a screen; tests read each through win32/TestHooks.h.
#pragma once

#include "win32/Types.h"

void WINAPI OutputDebugStringA(LPCSTR text);
#define OutputDebugString OutputDebugStringA

#define STD_INPUT_HANDLE ((DWORD)-10)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)

// FALSE with ERROR_ACCESS_DENIED when the process has a console already.
BOOL WINAPI AllocConsole();
BOOL WINAPI FreeConsole();
HANDLE WINAPI GetStdHandle(DWORD which);
// Writes to the console while the process has one; FALSE with ERROR_INVALID_HANDLE otherwise.
BOOL WINAPI WriteConsoleA(HANDLE console, const void* buffer, DWORD length, LPDWORD written, LPVOID reserved);
#define WriteConsole WriteConsoleA

BOOL WINAPI Beep(DWORD frequency, DWORD duration);

#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_YESNO 0x00000004L
#define MB_ICONERROR 0x00000010L
#define MB_ICONWARNING 0x00000030L
#define MB_ICONINFORMATION 0x00000040L
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
#define MessageBox MessageBoxA
