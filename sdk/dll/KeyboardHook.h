// The debug hot keys on the thread that loaded the library: Alt+F11 switches console logging and
// Alt+F12 pipe logging, each at global level 2, each refused while the other is on.
#pragma once

#include <windows.h>

extern HHOOK g_KeyboardHook;
// What the hot keys themselves last did, not the log mode.
extern int g_ConsoleHotKeyOn;
extern int g_PipeHotKeyOn;

LRESULT CALLBACK KeyboardHookProc(int code, WPARAM virtualKey, LPARAM keyFlags);
// Returns 1 whether or not the hook could be installed.
int InstallKeyboardHook();
int RemoveKeyboardHook();
