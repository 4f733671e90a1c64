#include "KeyboardHook.h"

#include <afxwin.h>

#include "Brimlo.h"
#include "Log.h"

extern KVRLog g_Log;

namespace {

constexpr LPARAM kAltDown = LPARAM(1) << 29;
constexpr LPARAM kWasDown = LPARAM(1) << 30;
constexpr int kHotKeyLevel = 2;

struct Tone {
    DWORD frequency;
    DWORD duration;
};

constexpr Tone kRefused = {5000, 10};

struct HotKey {
    int& ownToggle;
    int& otherToggle;
    int mode;
    Tone on;
    Tone off;
};

// The beep comes first and returns when the tone ends; switching off leaves the level alone.
void Press(const HotKey& key)
{
    if (key.otherToggle == 1) {
        Beep(kRefused.frequency, kRefused.duration);
    } else if (key.ownToggle == 0) {
        Beep(key.on.frequency, key.on.duration);
        g_Log.SetLevel(kHotKeyLevel);
        g_Log.SetMode(key.mode);
        key.ownToggle = 1;
    } else {
        Beep(key.off.frequency, key.off.duration);
        g_Log.SetMode(0);
        key.ownToggle = 0;
    }
}

}  // namespace

LRESULT CALLBACK KeyboardHookProc(int code, WPARAM virtualKey, LPARAM keyFlags)
{
    // Acts on a key already down (its release or a repeat) with Alt held; a first press does nothing.
    if (code == HC_ACTION && (keyFlags & kWasDown) && (keyFlags & kAltDown)) {
        if (virtualKey == VK_F11)
            Press({g_ConsoleHotKeyOn, g_PipeHotKeyOn, LOG_MODE_CONSOLE, {10000, 50}, {3000, 50}});
        else if (virtualKey == VK_F12)
            Press({g_PipeHotKeyOn, g_ConsoleHotKeyOn, LOG_MODE_PIPE, {1000, 50}, {300, 50}});
    }
    return CallNextHookEx(g_KeyboardHook, code, virtualKey, keyFlags);
}

int InstallKeyboardHook()
{
    g_KeyboardHook = SetWindowsHookExA(WH_KEYBOARD, KeyboardHookProc, AfxGetInstanceHandle(), GetCurrentThreadId());
    return 1;
}

int RemoveKeyboardHook()
{
    if (g_KeyboardHook == nullptr) return 1;
    return UnhookWindowsHookEx(g_KeyboardHook);
}
