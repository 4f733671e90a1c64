// The error model: how a raised code becomes an export's result, its last error and its exit line.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include <windows.h>
#include "win32/TestHooks.h"

#include "BoardTables.h"
#include "ExportFrame.h"

namespace {

constexpr int kTestFunc = 300;  // a log function number with default level 0
// Written as the last error before each call, so a code that leaves the last error alone reads
// back as 12345.
constexpr DWORD kUntouched = 12345;

// Raises the given code inside RunExport; ERROR_NOT_ENOUGH_MEMORY is thrown as std::bad_alloc
// instead, to check how RunExport handles that exception.
int RaisingExport(DWORD code)
{
    const ApiCall call("RaisingExport", kTestFunc, "RaisingExport (%d)", static_cast<int>(code));
    return RunExport(call, [&] {
        if (code == ERROR_NOT_ENOUGH_MEMORY) throw std::bad_alloc();
        RaiseApiError(code);
        return 0;
    });
}

// Returns the device index that CheckBoard finds for the board, but only after the axis check
// passes.
int BoardExport(int boardId, int axis)
{
    const ApiCall call("BoardExport", kTestFunc, "BoardExport (%d)", axis);
    return RunExport(call, [&] {
        const int device = CheckBoard(boardId);
        CheckArg(axis >= 0 && axis < 32);
        return device;
    });
}

class ExportFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        win32::test::ResetTestHooks();
        // Debugger mode sends the log to the output that TakeDebugOutput reads.
        g_Log.SetMode(LOG_MODE_DEBUGGER);
        g_Log.SetLevel(1);
        // Restores the default level of 0 for kTestFunc, undoing what
        // FunctionLevelAlwaysAndNeverOverrideTheErrorLevel sets.
        g_Log.RestoreFuncLevel(kTestFunc);
    }
    void TearDown() override
    {
        g_Log.SetLevel(0);
        g_Log.RestoreFuncLevel(kTestFunc);
        // BoardCheckComesBeforeArgumentChecks fills the board tables, and a count of 0 keeps them
        // from reaching later tests.
        g_BoardCount = 0;
    }
};

// The Windows codes listed first are negated into the result and also set as the last error.
// ERROR_GEN_FAILURE gives -31 and bad_alloc gives -8, and neither touches the last error; any
// other code, such as 97, is negated. 0xFFFFFFF6 is -10 as an int and gives -10 with the last
// error left alone.
TEST(ExportFrameFilter, MapsRaisedCodesToResultsAndLastError)
{
    struct Case {
        DWORD code;
        int result;
        DWORD lastError;
    };
    const Case cases[] = {
        {ERROR_INVALID_HANDLE, -6, 6},       {ERROR_NOT_READY, -21, 21},
        {ERROR_BAD_COMMAND, -22, 22},        {ERROR_DEV_NOT_EXIST, -55, 55},
        {ERROR_INVALID_PARAMETER, -87, 87},  {ERROR_OPEN_FAILED, -110, 110},
        {ERROR_ALREADY_EXISTS, -183, 183},   {ERROR_NOT_FOUND, -1168, 1168},
        {ERROR_CANCELLED, -1223, 1223},      {ERROR_DEVICE_NOT_AVAILABLE, -4319, 4319},
        {ERROR_GEN_FAILURE, -31, kUntouched}, {ERROR_NOT_ENOUGH_MEMORY, -8, kUntouched},
        {97, -97, kUntouched},               {0xFFFFFFF6u, -10, kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        SetLastError(kUntouched);
        EXPECT_EQ(RaisingExport(c.code), c.result);
        EXPECT_EQ(GetLastError(), c.lastError);
    }
}

TEST_F(ExportFrame, CancelledCodeLeavesItsTraceOnTheDebuggerOutput)
{
    g_Log.SetLevel(0);
    RaisingExport(ERROR_CANCELLED);
    // The cancelled trace is written even at level 0, and it is the only line written.
    EXPECT_EQ(win32::test::TakeDebugOutput(), std::vector<std::string>{"KavrinDLL:ERROR_CANCELLED\n"});
}

TEST_F(ExportFrame, FailureExitLineNeedsGlobalLevelOne)
{
    g_Log.SetLevel(0);
    RaisingExport(ERROR_INVALID_PARAMETER);
    // At level 0 a failure writes no exit line.
    EXPECT_TRUE(win32::test::TakeDebugOutput().empty());

    g_Log.SetLevel(1);
    RaisingExport(ERROR_INVALID_PARAMETER);
    // The exit line holds the call's text, then the result twice, then "- -".
    EXPECT_EQ(win32::test::TakeDebugOutput(), std::vector<std::string>{"RaisingExport (87) -87 -87 - -\n"});

    RaisingExport(0xFFFFFFF6u);
    // The code is printed with %d, so 0xFFFFFFF6 shows as -10.
    EXPECT_EQ(win32::test::TakeDebugOutput(), std::vector<std::string>{"RaisingExport (-10) -10 -10 - -\n"});
}

TEST_F(ExportFrame, FunctionLevelAlwaysAndNeverOverrideTheErrorLevel)
{
    g_Log.SetLevel(0);
    // A function level of -1 writes the line even though the global level is 0.
    g_Log.SetFuncLevel(kTestFunc, -1);
    RaisingExport(ERROR_INVALID_PARAMETER);
    EXPECT_EQ(win32::test::TakeDebugOutput().size(), 1u);

    g_Log.SetLevel(4);
    // Level 5 for the function hides the line even at global level 4.
    g_Log.SetFuncLevel(kTestFunc, 5);
    RaisingExport(ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(win32::test::TakeDebugOutput().empty());
}

TEST_F(ExportFrame, BoardCheckComesBeforeArgumentChecks)
{
    // Boards 3 and 1 map to devices 0 and 1, so the result of BoardExport shows which device was
    // found.
    g_BoardIdOfDevice[0] = 3;
    g_BoardIdOfDevice[1] = 1;
    g_DeviceOfBoard[3] = 0;
    g_DeviceOfBoard[1] = 1;
    g_BoardCount = 2;

    EXPECT_EQ(BoardExport(1, 0), 1);
    EXPECT_EQ(BoardExport(3, 31), 0);
    // Board 3 is loaded, so axis 32 is refused with -87.
    EXPECT_EQ(BoardExport(3, 32), -87);
    // Board 2 is not loaded, so the result is -1168 even though axis 32 is also bad.
    EXPECT_EQ(BoardExport(2, 32), -1168);
    EXPECT_EQ(BoardExport(-1, 0), -1168);
    // A board number outside the tables, like -1 above, is also not found.
    EXPECT_EQ(BoardExport(16, 0), -1168);
    // The last error comes from the final call, board 16.
    EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);

    g_BoardCount = 0;
    // With a count of 0 no board is loaded, even though the tables still map board 3.
    EXPECT_EQ(BoardExport(3, 0), -1168);
}

}  // namespace
