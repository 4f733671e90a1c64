/*
 * Emulates a per-thread Windows message system in process memory, with all shared tables guarded
 * by one mutex. Window classes map to a window procedure, windows map to a procedure and the
 * thread that created them, and each thread owns a message queue and a keyboard hook chain.
 * PostMessageA and PostThreadMessageA append to the target thread's queue, and PeekMessageA scans
 * only the caller's queue. When PeekMessageA removes a key message it first runs the caller's
 * keyboard hooks, which may swallow the message. Hooks run on a thread-local frame stack, so
 * CallNextHookEx can advance along the chain. DispatchMessageA calls the window procedure after
 * the lock is released.
 */
#include <windows.h>

#include "Knobs.h"
#include "win32/TestHooks.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace {

struct Hook {
    HHOOK id;
    HOOKPROC proc;
};

struct ThreadState {
    std::deque<MSG> queue;
    std::vector<Hook> hooks;  // newest first, as the system calls them
};

struct Window {
    WNDPROC proc;
    DWORD thread;
};

std::mutex g_lock;
std::map<DWORD, ThreadState> g_threads;
std::map<std::string, WNDPROC> g_classes;  // by lower-case name
std::map<HWND, Window> g_windows;
// Windows and hooks draw from one counter stepped by 8, so the first handle is 0x1008 and an HWND
// never equals an HHOOK.
uintptr_t g_nextId = 0x1000;
// Atomic because DispatchMessageA counts without taking g_lock.
std::atomic<unsigned> g_dispatchCount{0};

// The hook chain a thread is running: CallNextHookEx goes on from here.
struct HookFrame {
    std::vector<Hook> chain;
    // Index of the hook now running; CallNextHookEx raises it for the nested call and restores it
    // afterwards.
    size_t current;
};
// A stack, so frames nest when a hook procedure's own calls reach RunKeyboardHooks again;
// CallNextHookEx works on the innermost frame.
thread_local std::vector<HookFrame> t_hookFrames;

// Drops the thread's queue and hooks when it ends; thread ids are reused.
struct ThreadExit {
    ~ThreadExit()
    {
        std::lock_guard lk(g_lock);
        g_threads.erase(GetCurrentThreadId());
    }
};

ThreadState& StateOfCurrentThread()
{
    // Constructing this thread_local on a thread's first call arranges for its destructor to run
    // when that thread exits.
    thread_local ThreadExit exitGuard;
    (void)exitGuard;
    // operator[] creates an empty state on first use; the caller must hold g_lock.
    return g_threads[GetCurrentThreadId()];
}

bool IsThreadOfProcess(DWORD threadId)
{
    return access(("/proc/self/task/" + std::to_string(threadId)).c_str(), F_OK) == 0;
}

std::string Lower(const char* name)
{
    std::string s = name ? name : "";
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
    return s;
}

bool Post(DWORD threadId, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!IsThreadOfProcess(threadId)) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return false;
    }
    std::lock_guard lk(g_lock);
    // Posting creates the target thread's state even if that thread has never read messages; the
    // point is left zeroed.
    g_threads[threadId].queue.push_back(MSG{window, message, wParam, lParam, GetTickCount(), {}});
    return true;
}

bool IsKeyMessage(UINT message) { return message >= WM_KEYDOWN && message <= WM_SYSKEYUP; }

LRESULT CallHook(HookFrame& frame, int code, WPARAM wParam, LPARAM lParam)
{
    // Running past the last hook yields 0, which means "not swallowed".
    if (frame.current >= frame.chain.size()) return 0;
    return frame.chain[frame.current].proc(code, wParam, lParam);
}

// True when a hook swallowed the key.
bool RunKeyboardHooks(WPARAM vk, LPARAM flags)
{
    std::vector<Hook> chain;
    {
        std::lock_guard lk(g_lock);
        // The chain is copied so that hook procedures run without g_lock held and can install or
        // remove hooks; std::mutex is not recursive.
        chain = StateOfCurrentThread().hooks;
    }
    if (chain.empty()) return false;
    t_hookFrames.push_back({std::move(chain), 0});
    const LRESULT result = CallHook(t_hookFrames.back(), HC_ACTION, vk, flags);
    t_hookFrames.pop_back();
    return result != 0;
}

bool Matches(const MSG& msg, HWND window, UINT min, UINT max)
{
    // A filter of -1 selects only thread messages (null hwnd), null selects every message, and any
    // other handle selects that window's messages.
    if (window == reinterpret_cast<HWND>(-1) && msg.hwnd) return false;
    if (window && window != reinterpret_cast<HWND>(-1) && msg.hwnd != window) return false;
    // A range of 0..0 accepts any message; otherwise the bounds are inclusive.
    return (min == 0 && max == 0) || (msg.message >= min && msg.message <= max);
}

}  // namespace

ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass)
{
    if (!windowClass || !windowClass->lpfnWndProc || !windowClass->lpszClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard lk(g_lock);
    const auto [it, added] = g_classes.emplace(Lower(windowClass->lpszClassName), windowClass->lpfnWndProc);
    if (!added) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    // The atom comes from the class count, so the first class gets 0xC001.
    return static_cast<ATOM>(0xC000 + g_classes.size());
}

HWND WINAPI CreateWindowExA(DWORD, LPCSTR className, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID)
{
    std::lock_guard lk(g_lock);
    const auto it = g_classes.find(Lower(className));
    if (it == g_classes.end()) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    const auto window = reinterpret_cast<HWND>(g_nextId += 8);
    g_windows[window] = Window{it->second, GetCurrentThreadId()};
    return window;
}

BOOL WINAPI DestroyWindow(HWND window)
{
    std::lock_guard lk(g_lock);
    // Messages already queued for the window stay queued; DispatchMessageA later finds no window
    // and returns 0.
    if (g_windows.erase(window) == 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

LRESULT WINAPI DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD thread;
    {
        std::lock_guard lk(g_lock);
        const auto it = g_windows.find(window);
        if (it == g_windows.end()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        thread = it->second.thread;
    }
    // Post takes g_lock itself, so it is called only after the lock is released.
    return Post(thread, window, message, wParam, lParam);
}

BOOL WINAPI PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Post(threadId, nullptr, message, wParam, lParam);
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT min, UINT max, UINT flags)
{
    // Loops so that a key message swallowed by a hook is dropped and the next matching message is
    // looked for.
    for (;;) {
        {
            std::lock_guard lk(g_lock);
            auto& queue = StateOfCurrentThread().queue;
            const auto it = std::find_if(queue.begin(), queue.end(),
                                         [&](const MSG& m) { return Matches(m, window, min, max); });
            if (it == queue.end()) return FALSE;
            *msg = *it;
            // Without PM_REMOVE the message stays queued and no hooks run.
            if (!(flags & PM_REMOVE)) return TRUE;
            queue.erase(it);
        }
        // Hooks run outside the lock because they may call back into these functions.
        if (!IsKeyMessage(msg->message) || !RunKeyboardHooks(msg->wParam, msg->lParam)) return TRUE;
    }
}

BOOL WINAPI TranslateMessage(const MSG*) { return FALSE; }

LRESULT WINAPI DispatchMessageA(const MSG* msg)
{
    // Counts every call, including those with a null or thread message.
    ++g_dispatchCount;
    if (!msg || !msg->hwnd) return 0;
    WNDPROC proc;
    {
        std::lock_guard lk(g_lock);
        const auto it = g_windows.find(msg->hwnd);
        if (it == g_windows.end()) return 0;
        proc = it->second.proc;
    }
    // The procedure is called without the lock, so it may post, create or dispatch.
    return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

HHOOK WINAPI SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId)
{
    if (idHook != WH_KEYBOARD || !proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A thread id of 0 installs the hook on the calling thread.
    if (threadId == 0) threadId = GetCurrentThreadId();
    if (!IsThreadOfProcess(threadId)) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return nullptr;
    }
    std::lock_guard lk(g_lock);
    const auto hook = reinterpret_cast<HHOOK>(g_nextId += 8);
    // The current thread goes through StateOfCurrentThread, so its exit guard is armed.
    auto& hooks = threadId == GetCurrentThreadId() ? StateOfCurrentThread().hooks : g_threads[threadId].hooks;
    hooks.insert(hooks.begin(), Hook{hook, proc});
    return hook;
}

BOOL WINAPI UnhookWindowsHookEx(HHOOK hook)
{
    std::lock_guard lk(g_lock);
    // A hook handle does not record its thread, so every thread's chain is searched. A hook that
    // is running continues from its frame's copy.
    for (auto& [thread, state] : g_threads) {
        const auto it = std::find_if(state.hooks.begin(), state.hooks.end(), [&](const Hook& h) { return h.id == hook; });
        if (it != state.hooks.end()) {
            state.hooks.erase(it);
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
}

// As on Windows, the chain position comes from the running hook, not from the handle.
LRESULT WINAPI CallNextHookEx(HHOOK, int code, WPARAM wParam, LPARAM lParam)
{
    if (t_hookFrames.empty()) return 0;
    auto& frame = t_hookFrames.back();
    // Example: with chain [A, B], A calls this and B runs at index 1; when B calls it, index 2 is
    // past the end and 0 is returned.
    ++frame.current;
    const LRESULT result = CallHook(frame, code, wParam, lParam);
    --frame.current;
    return result;
}

namespace win32 {

// Only the dispatch counter is reset; queues, hooks, classes and windows remain.
void knobs::ResetMessages() { g_dispatchCount = 0; }

BOOL test::DeliverKey(DWORD threadId, WPARAM vk, LPARAM flags)
{
    const bool alt = flags & (LPARAM{1} << 29);
    const bool releasing = flags & (LPARAM{1} << 31);
    // Bit 29 (Alt held) picks the WM_SYS variants, and bit 31 (released) picks the up message.
    const UINT message = alt ? (releasing ? WM_SYSKEYUP : WM_SYSKEYDOWN) : (releasing ? WM_KEYUP : WM_KEYDOWN);
    return Post(threadId, nullptr, message, vk, flags);
}

LPARAM test::KeyFlags(bool alt, bool wasDown, bool releasing)
{
    // Bit 0 is a repeat count of 1. For example, KeyFlags(true, false, true) gives 0xA0000001,
    // which DeliverKey posts as WM_SYSKEYUP.
    return LPARAM{1} | LPARAM{alt} << 29 | LPARAM{wasDown} << 30 | LPARAM{releasing} << 31;
}

unsigned test::DispatchCount() { return g_dispatchCount; }

}  // namespace win32
