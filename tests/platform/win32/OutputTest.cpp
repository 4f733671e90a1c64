/*
 * Checks that output calls are captured by the test hooks instead of reaching a real device:
 * debugger strings, console writes, beeps, message boxes, thread execution states and the
 * socket-startup failure knob. SetUp resets the hooks so each test sees only its own calls.
 */
#include <windows.h>
#include <winsock2.h>

#include "win32/TestHooks.h"

#include <gtest/gtest.h>

namespace {

class Output : public ::testing::Test {
protected:
    void SetUp() override { win32::test::ResetTestHooks(); }
};

TEST_F(Output, DebuggerOutputIsCapturedOneEntryPerCall)
{
    OutputDebugStringA("first\n");
    OutputDebugStringA("second");
    EXPECT_EQ(win32::test::TakeDebugOutput(), (std::vector<std::string>{"first\n", "second"}));
    // Taking the entries drains them, so a second take is empty.
    EXPECT_TRUE(win32::test::TakeDebugOutput().empty());
}

TEST_F(Output, ConsoleWritesNeedAnAllocatedConsole)
{
    DWORD written = 0;
    EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), nullptr);
    EXPECT_FALSE(WriteConsoleA(GetStdHandle(STD_OUTPUT_HANDLE), "lost\n", 5, &written, nullptr));

    ASSERT_TRUE(AllocConsole());
    // Only one console exists at a time: a second AllocConsole fails, and FreeConsole fails once
    // the console is gone.
    EXPECT_FALSE(AllocConsole());
    EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
    EXPECT_TRUE(WriteConsoleA(GetStdHandle(STD_OUTPUT_HANDLE), "line one\n", 9, &written, nullptr));
    EXPECT_EQ(written, 9u);
    EXPECT_TRUE(win32::test::HasConsole());

    EXPECT_TRUE(FreeConsole());
    EXPECT_FALSE(FreeConsole());
    EXPECT_FALSE(win32::test::HasConsole());
    // Console output stays captured after FreeConsole.
    EXPECT_EQ(win32::test::TakeConsoleOutput(), (std::vector<std::string>{"line one\n"}));
}

TEST_F(Output, BeepsAndMessageBoxesAreRecorded)
{
    EXPECT_TRUE(Beep(10000, 50));
    EXPECT_TRUE(Beep(3000, 50));
    EXPECT_EQ(win32::test::TakeBeeps(), (std::vector<win32::test::BeepCall>{{10000, 50}, {3000, 50}}));

    // With no answer set, a message box returns IDOK; a null caption is accepted and the box is
    // still recorded.
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OK), IDOK);
    win32::test::SetMessageBoxAnswer(IDCANCEL);
    EXPECT_EQ(MessageBoxA(nullptr, "second", nullptr, MB_OKCANCEL), IDCANCEL);
    const auto boxes = win32::test::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "text");
    EXPECT_EQ(boxes[0].caption, "caption");
    EXPECT_EQ(boxes[1].type, UINT{MB_OKCANCEL});
}

TEST_F(Output, ExecutionStatesAreRecordedWithTheirThread)
{
    SetThreadExecutionState(ES_CONTINUOUS | ES_AWAYMODE_REQUIRED | ES_SYSTEM_REQUIRED);
    // 0x80000041 is the bitwise OR of ES_CONTINUOUS, ES_AWAYMODE_REQUIRED and ES_SYSTEM_REQUIRED,
    // recorded with the calling thread's id.
    EXPECT_EQ(win32::test::TakeExecutionStates(),
              (std::vector<win32::test::ExecutionStateCall>{{GetCurrentThreadId(), 0x80000041u}}));
}

TEST_F(Output, SocketStartupFailsOnlyWhileTheKnobIsSet)
{
    WSADATA data;
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
    win32::test::FailSocketStartup(true);
    // Once the knob is set, startup returns WSASYSNOTREADY; only ResetTestHooks in the next SetUp
    // clears it.
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 1), &data), WSASYSNOTREADY);
}

}  // namespace
