/*
 * Tests thread message queues, window dispatch and keyboard hooks. Each thread's queue is separate
 * and first in, first out, a window procedure may pump messages from inside a dispatch, and
 * keyboard hooks run newest first when the receiving thread pumps.
 */
#include <windows.h>

#include "win32/TestHooks.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class Messages : public ::testing::Test {
protected:
    void SetUp() override
    {
        win32::test::ResetTestHooks();
        MSG msg;
        // Removes anything an earlier test left in this thread's queue.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {}
    }
};

// Zero min and max remove every message, and the ids come back in the order they were taken.
std::vector<UINT> Drain(HWND window = nullptr, UINT min = 0, UINT max = 0)
{
    std::vector<UINT> seen;
    MSG msg;
    while (PeekMessageA(&msg, window, min, max, PM_REMOVE | PM_NOYIELD)) seen.push_back(msg.message);
    return seen;
}

TEST_F(Messages, EachThreadHasItsOwnFifoQueue)
{
    const DWORD me = GetCurrentThreadId();
    EXPECT_TRUE(PostThreadMessageA(me, WM_USER + 1, 10, 20));
    EXPECT_TRUE(PostThreadMessageA(me, WM_APP, 0, 0));
    EXPECT_TRUE(PostThreadMessageA(me, WM_USER + 2, 0, 0));
    // Another thread sees an empty queue.
    std::thread([] { EXPECT_TRUE(Drain().empty()); }).join();

    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, UINT{WM_USER + 1});
    EXPECT_EQ(msg.wParam, 10u);
    EXPECT_EQ(msg.lParam, 20);
    // A range filter takes WM_APP from the middle, and the other messages keep their order.
    EXPECT_EQ(Drain(nullptr, WM_APP, WM_APP), std::vector<UINT>{WM_APP});
    EXPECT_EQ(Drain(), (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));

    EXPECT_FALSE(PostThreadMessageA(0x7FFFFFF0, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_THREAD_ID});
}

// The window procedure re-enters the pump, as a library export called from it would.
int g_calls = 0;
LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    ++g_calls;
    // Only wParam 1 re-enters, so the nested dispatch of wParam 2 returns without recursing; the
    // result is wParam times 100, which is 100 for the outer call.
    if (message == WM_USER && wParam == 1) {
        PostMessageA(window, WM_USER, 2, 0);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    return static_cast<LRESULT>(wParam * 100);
}

TEST_F(Messages, DispatchCallsTheWindowProcedureWhichMayReenter)
{
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = Procedure;
    windowClass.lpszClassName = "TestWindow";
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    // The class is found under a different case from the one it was registered with.
    const HWND window = CreateWindowExA(0, "testwindow", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);

    g_calls = 0;
    EXPECT_TRUE(PostMessageA(window, WM_USER, 1, 0));
    EXPECT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 0, 0));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(DispatchMessageA(&msg), 100);
    EXPECT_EQ(g_calls, 2);  // the nested pump dispatched the posted message and WM_QUIT
    // The outer message, the nested WM_USER and WM_QUIT make three dispatches, though only two of
    // them reach Procedure.
    EXPECT_EQ(win32::test::DispatchCount(), 3u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));

    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(PostMessageA(window, WM_USER, 0, 0));
}

std::vector<std::string> g_hookCalls;
LRESULT g_swallow = 0;

LRESULT CALLBACK OlderHook(int code, WPARAM vk, LPARAM flags)
{
    g_hookCalls.push_back("older " + std::to_string(vk));
    // With g_swallow set to 1, this hook returns non-zero whenever the rest of the chain returns
    // zero.
    return CallNextHookEx(nullptr, code, vk, flags) + g_swallow;
}

LRESULT CALLBACK NewerHook(int code, WPARAM vk, LPARAM flags)
{
    // Bit 29 of the flags adds "alt" and bit 30 adds "up" to the log.
    const bool alt = flags & (1 << 29);
    const bool wasDown = flags & (1 << 30);
    g_hookCalls.push_back("newer " + std::to_string(vk) + (alt ? " alt" : "") + (wasDown ? " up" : ""));
    return CallNextHookEx(nullptr, code, vk, flags);
}

TEST_F(Messages, KeyboardHooksRunNewestFirstWhenTheThreadTakesTheKey)
{
    g_hookCalls.clear();
    g_swallow = 0;
    const HHOOK older = SetWindowsHookExA(WH_KEYBOARD, OlderHook, nullptr, GetCurrentThreadId());
    const HHOOK newer = SetWindowsHookExA(WH_KEYBOARD, NewerHook, nullptr, GetCurrentThreadId());
    ASSERT_NE(older, nullptr);
    ASSERT_NE(newer, nullptr);

    const DWORD me = GetCurrentThreadId();
    ASSERT_TRUE(win32::test::DeliverKey(me, VK_F11, win32::test::KeyFlags(true, true, true)));
    EXPECT_TRUE(g_hookCalls.empty()) << "nothing runs until the thread pumps";
    EXPECT_EQ(Drain(), std::vector<UINT>{WM_SYSKEYUP});
    // 122 is VK_F11; the newer hook runs first and passes the key on to the older one.
    EXPECT_EQ(g_hookCalls, (std::vector<std::string>{"newer 122 alt up", "older 122"}));

    // A hook that returns non-zero swallows the key.
    g_hookCalls.clear();
    g_swallow = 1;
    win32::test::DeliverKey(me, VK_F12, win32::test::KeyFlags(false, false, false));
    EXPECT_TRUE(Drain().empty());
    // Both hooks still ran before the key was swallowed.
    EXPECT_EQ(g_hookCalls.size(), 2u);

    EXPECT_TRUE(UnhookWindowsHookEx(newer));
    // A hook can be removed only once.
    EXPECT_FALSE(UnhookWindowsHookEx(newer));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HOOK_HANDLE});
    g_hookCalls.clear();
    g_swallow = 0;
    win32::test::DeliverKey(me, VK_F12, win32::test::KeyFlags(true, true, false));
    EXPECT_EQ(Drain(), std::vector<UINT>{WM_SYSKEYDOWN});
    // With the newer hook gone, only the older one runs, here for VK_F12, 123.
    EXPECT_EQ(g_hookCalls, std::vector<std::string>{"older 123"});

    // Keys of another thread never reach this thread's hooks.
    g_hookCalls.clear();
    std::thread([] {
        win32::test::DeliverKey(GetCurrentThreadId(), VK_F11, win32::test::KeyFlags(true, true, true));
        EXPECT_EQ(Drain(), std::vector<UINT>{WM_SYSKEYUP});
    }).join();
    EXPECT_TRUE(g_hookCalls.empty());
    EXPECT_TRUE(UnhookWindowsHookEx(older));
}

}  // namespace
