// Board loading and the request layer against the real driver on the simulated machine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>
#include <mmsystem.h>
#include "platform/Clock.h"
#include "platform/Format.h"
#include "win32/TestHooks.h"

#include "BoardTables.h"
#include "Brimlo.h"
#include "ExportFrame.h"
#include "KavrinEnvMgr.h"
#include "KavrinWdmMgr.h"
#include "MachineTest.h"

namespace {

constexpr int kDspBadParameter = 0x50000011;  // the DSP's answer to an index it cannot take

// A request as an export sends it: the result after the export frame.
int Request(int device, ULONG requestId, int* out = nullptr)
{
    // Runs the request inside the export frame so its result is mapped the way an export's is. A
    // null out pointer is passed on as 0.
    const ApiCall call("Request");
    return RunExport(call, [&] {
        return out != nullptr ? g_WdmMgr.SendRequest(device, requestId, out) : g_WdmMgr.SendRequest(device, requestId, 0);
    });
}

// Returns the device index found for a board id, or -1168 for an unknown id, through the same
// frame.
int BoardCheck(int boardId)
{
    const ApiCall call("BoardCheck");
    return RunExport(call, [&] { return CheckBoard(boardId); });
}

class BoardLoading : public brimlo::testing::MachineTest {
protected:
    void SetUp() override
    {
        // The hooks are reset before the base SetUp, so no injected failure from another test
        // reaches board setup.
        win32::test::ResetTestHooks();
        MachineTest::SetUp();
        // Log lines go to the debugger output at level 1, where TakeDebugOutput collects them.
        g_Log.SetMode(LOG_MODE_DEBUGGER);
        g_Log.SetLevel(1);
    }
    void TearDown() override
    {
        // Unloads the boards and zeroes the board count, so the next test's GnLoadDevice
        // enumerates afresh instead of reusing a loaded table.
        GnUnloadDevice();
        g_BoardCount = 0;
        g_Log.SetLevel(0);
        MachineTest::TearDown();
        win32::test::ResetTestHooks();
    }
};

TEST_F(BoardLoading, DefaultMachineGivesOneBoardWithItsAxes)
{
    int count = 0;
    // Only ids[0] starts at -1; the rest start at 0.
    int ids[16] = {-1};
    int axes = 0;
    EXPECT_EQ(GnLoadDevice(&count, ids, &axes), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(axes, 4);
    EXPECT_EQ(g_BoardCount, 1);
    EXPECT_EQ(BoardCheck(0), 0);
    // The load asks once, from the calling thread, for ES_CONTINUOUS with ES_SYSTEM_REQUIRED and
    // ES_AWAYMODE_REQUIRED (0x80000000 | 0x40 | 0x1).
    EXPECT_EQ(win32::test::TakeExecutionStates(),
              (std::vector<win32::test::ExecutionStateCall>{{GetCurrentThreadId(), 0x80000041u}}));
    const auto last = Card().LastCommand();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->command, 202);  // the node table reload comes last
}

TEST_F(BoardLoading, NullOutputsAreSkipped)
{
    EXPECT_EQ(GnLoadDevice(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(g_BoardCount, 1);
}

TEST_F(BoardLoading, UnloadKeepsTheTablesButRequestsFindNoDevice)
{
    ASSERT_EQ(GnLoadDevice(nullptr, nullptr, nullptr), 0);
    int id = -1;
    EXPECT_EQ(Request(0, DF_GN_GET_BOARD_ID, &id), 0);
    EXPECT_EQ(id, 0);

    EXPECT_EQ(GnUnloadDevice(), 0);
    // Unloading leaves the board table in place, so the id check still finds device 0.
    EXPECT_EQ(BoardCheck(0), 0);
    SetLastError(0);
    // Requests fail with -4319, the negated ERROR_DEVICE_NOT_AVAILABLE, until the next load opens
    // the device again.
    EXPECT_EQ(Request(0, DF_GN_GET_BOARD_ID, &id), -4319);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_AVAILABLE));

    EXPECT_EQ(GnLoadDevice(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(Request(0, DF_GN_GET_BOARD_ID, &id), 0);
}

TEST_F(BoardLoading, SecondLoadWhileLoadedDoesNotEnumerateAgain)
{
    ASSERT_EQ(GnLoadDevice(nullptr, nullptr, nullptr), 0);
    // Enumeration is made to fail. The second load still returns 0 with a count of 1, so it did
    // not enumerate again.
    win32::test::FailClassDevs(ERROR_GEN_FAILURE);
    int count = 0;
    EXPECT_EQ(GnLoadDevice(&count, nullptr, nullptr), 0);
    EXPECT_EQ(count, 1);
}

TEST_F(BoardLoading, DriverRefusalAndCancellationBecomeTheStatus)
{
    ASSERT_EQ(GnLoadDevice(nullptr, nullptr, nullptr), 0);
    // The error channel: the driver's word is the status, not a failure of the call.
    EXPECT_EQ(Request(0, DF_GN_GET_BOARD_ID, nullptr), -1012);

    // A typed method hands over the reply words whatever the status: here the DSP's refusal of an axis
    // it does not have, in a deferred reply.
    int mode = -1;
    int status = 0;
    const ApiCall call("ControlMode");
    EXPECT_EQ(Stepping([&] {
        return RunExport(call, [&] { return g_WdmMgr.GnGetControlMode(0, 40, &mode, &status); });
    }), kDspBadParameter);
    EXPECT_EQ(status, kDspBadParameter);
    EXPECT_EQ(mode, 0);

    win32::test::FailDeviceIoControl(ERROR_OPERATION_ABORTED);
    // An aborted I/O is mapped to ERR_IO_ABORTED rather than to a negated Windows error.
    EXPECT_EQ(Request(0, DF_GN_GET_BOARD_ID), ERR_IO_ABORTED);
}

TEST_F(BoardLoading, FailedCallsAreRaisedWithTheirWindowsError)
{
    ASSERT_EQ(GnLoadDevice(nullptr, nullptr, nullptr), 0);
    for (DWORD error : {ERROR_GEN_FAILURE, ERROR_NOT_READY, ERROR_CANCELLED, ERROR_DEV_NOT_EXIST,
                        ERROR_INVALID_FUNCTION}) {
        SCOPED_TRACE(error);
        win32::test::FailDeviceIoControl(error);
        // Every other failed call returns its Windows error negated, for example -31 for
        // ERROR_GEN_FAILURE.
        EXPECT_EQ(Request(0, DF_GN_GET_BOARD_ID), -static_cast<int>(error));
    }
}

TEST_F(BoardLoading, DiscoveryTracesTheGuidAndReportsNoBoardWhenSetupFails)
{
    win32::test::FailClassDevs(ERROR_GEN_FAILURE);
    win32::test::TakeDebugOutput();
    int count = 77;
    // A setup failure gives -110 (ERROR_OPEN_FAILED) and leaves the caller's count at 77.
    EXPECT_EQ(GnLoadDevice(&count, nullptr, nullptr), -110);
    EXPECT_EQ(count, 77);
    // The GUID is traced in three pieces before the failure line. The 31 in that line is the
    // ERROR_GEN_FAILURE set by the hook.
    EXPECT_EQ(win32::test::TakeDebugOutput(),
              (std::vector<std::string>{
                  "\nGUID : [9385f41e]", " [269c]", " [40b3]\n", "SetupDiGetClassDevs failed, GetLastError() = 31",
                  "GnLoadDevice (" + plat::Format("%p", &count) + ",0000000000000000,0000000000000000) -110 -110 - -\n"}));
}

TEST_F(BoardLoading, InterfaceWithoutDetailKeepsItsIndexWithoutAHandle)
{
    win32::test::FailInterfaceDetail(0, win32::test::DetailCall::SizeQuery);
    win32::test::TakeDebugOutput();
    // The interface keeps its index but gets no handle, so the load fails with -6
    // (ERROR_INVALID_HANDLE) and no board is counted.
    EXPECT_EQ(GnLoadDevice(nullptr, nullptr, nullptr), -6);
    const auto lines = win32::test::TakeDebugOutput();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[3], "Error: couldn't get interface detail, (31)");
    EXPECT_EQ(g_BoardCount, 0);
}

TEST_F(BoardLoading, BusyRetryGivesUpFiveSecondsAfterTheFirstAttemptAcrossTheWrap)
{
    ASSERT_EQ(GnLoadDevice(nullptr, nullptr, nullptr), 0);
    DWORD offset = 0;
    for (DWORD startTick : {DWORD{1000}, DWORD{0xFFFFFFFFu - 2500}}) {
        SCOPED_TRACE(startTick);
        // Each 5 ms sleep also moves the millisecond counter on by 995 ms: attempts at 0, 1000, 2000,
        // 3000 and 4000 ms from the first, then the counter reads 5000 and the layer gives up. The
        // clock thread only lets the sleeps end; it adds about a millisecond per real millisecond.
        offset = startTick - (timeGetTime() - offset);
        win32::test::SetTickOffset(offset);
        std::vector<DWORD> sleeps;
        win32::test::SetSleepObserver([&](DWORD ms) {
            sleeps.push_back(ms);
            offset += 995;
            win32::test::SetTickOffset(offset);
        });
        std::atomic<bool> done{false};
        std::thread clock([&] {
            while (!done) {
                plat::Clock::Advance(1'000'000);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const int full = 1 << 20;
        // 2^20 queue-full answers are far more than five attempts can use, so only the time limit
        // can end the retry.
        Faults().queueFullCommands = full;
        const int status = g_WdmMgr.SendRequest(0, DF_NETIO_GN_GET_NODE_INFO_TO_DRIVER, 0);
        done = true;
        clock.join();
        EXPECT_EQ(static_cast<DWORD>(status), DSP_QUEUE_FULL);
        EXPECT_EQ(MapDriverStatus(status), ERR_BUSY_TIMEOUT);
        // Exactly five commands were sent, one per attempt, each followed by a 5 ms sleep.
        EXPECT_EQ(full - Faults().queueFullCommands, 5);
        EXPECT_EQ(sleeps, (std::vector<DWORD>(5, 5)));
        // Cleared so the second pass and later tests start without queue-full answers or a sleep
        // observer.
        Faults().queueFullCommands = 0;
        win32::test::SetSleepObserver(nullptr);
    }
}

TEST_F(BoardLoading, BusyRetryTakesTheFirstAnswerThatIsNotQueueFull)
{
    ASSERT_EQ(GnLoadDevice(nullptr, nullptr, nullptr), 0);
    std::atomic<bool> done{false};
    std::thread clock([&] {
        while (!done) {
            plat::Clock::Advance(1'000'000);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Two queue-full answers, then the third attempt gets a normal reply, which is returned, and
    // no queue-full answers are left over.
    Faults().queueFullCommands = 2;
    const int status = g_WdmMgr.SendRequest(0, DF_NETIO_GN_GET_NODE_INFO_TO_DRIVER, 0);
    done = true;
    clock.join();
    EXPECT_EQ(static_cast<DWORD>(status), DSP_REPLY_OK);
    EXPECT_EQ(Faults().queueFullCommands, 0);
}

TEST_F(BoardLoading, MioPropertyRequestsCarryAxisPropertyAndValue)
{
    ASSERT_EQ(GnLoadDevice(nullptr, nullptr, nullptr), 0);
    // The property request is command 46, with parameters axis, property and value.
    EXPECT_EQ(MapDriverStatus(g_EnvMgr.SetMioProperty(0, 2, 7, 1234)), 0);
    const auto last = Card().LastCommand();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->command, 46);
    EXPECT_EQ(last->params, (std::vector<uint32_t>{2, 7, 1234}));
    int value = 0;
    EXPECT_EQ(g_EnvMgr.GetMioProperty(0, 2, 7, &value), 0);
    EXPECT_EQ(value, 1234);
}

class TwoBoards : public BoardLoading {
protected:
    board::MachineDescription Description() const override
    {
        // Id 3 is discovered first and becomes device 0. The load still returns the ids sorted and
        // the axes summed, 16 + 8 = 24.
        return Describe("<machine><board id='3' axes='16'/><board id='1' axes='8'/></machine>");
    }
};

TEST_F(TwoBoards, IdsComeSortedAndEachIdFindsItsDevice)
{
    int count = 0;
    int ids[16] = {};
    int axes = 0;
    EXPECT_EQ(GnLoadDevice(&count, ids, &axes), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 3);
    EXPECT_EQ(axes, 24);
    EXPECT_EQ(g_DeviceOfBoard[3], 0);
    EXPECT_EQ(g_DeviceOfBoard[1], 1);
    EXPECT_EQ(BoardCheck(1), 1);
    EXPECT_EQ(BoardCheck(3), 0);
    // Id 2 belongs to no board.
    EXPECT_EQ(BoardCheck(2), -1168);
}

class DuplicateIds : public BoardLoading {
protected:
    // Two boards with one id, as real boards may be set.
    board::MachineDescription Description() const override
    {
        board::BoardDescription b;
        b.id = 2;
        b.axes = 1;
        // Both entries are one description, so both boards carry id 2.
        return board::MachineDescription{{b, b}};
    }
};

TEST_F(DuplicateIds, AreRefusedWithAllBoardsClosed)
{
    int count = 0;
    win32::test::TakeDebugOutput();
    // The duplicate gives -183 (ERROR_ALREADY_EXISTS), and every board is closed.
    EXPECT_EQ(GnLoadDevice(&count, nullptr, nullptr), -183);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    const auto lines = win32::test::TakeDebugOutput();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "GnLoadDevice (" + plat::Format("%p", &count) +
                                ",0000000000000000,0000000000000000) -183 -183 - -\n");
    // The id table still records device 1's id, yet the board count is 0 and no request finds a
    // device.
    EXPECT_EQ(g_BoardIdOfDevice[1], 2);
    EXPECT_EQ(g_BoardCount, 0);
    EXPECT_EQ(BoardCheck(2), -1168);
    EXPECT_EQ(Request(0, DF_GN_GET_BOARD_ID), -4319);
}

class NoBoards : public BoardLoading {
protected:
    board::MachineDescription Description() const override { return Describe("<machine/>"); }
};

TEST_F(NoBoards, LoadFailsWithOpenFailed)
{
    int count = 5;
    // With nothing to enumerate, the load fails with -110 and the caller's count is left at 5.
    EXPECT_EQ(GnLoadDevice(&count, nullptr, nullptr), -110);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPEN_FAILED));
}

class ThreeBoards : public BoardLoading {
protected:
    board::MachineDescription Description() const override
    {
        return Describe("<machine><board id='0' axes='1'/><board id='1' axes='1'/><board id='2' axes='1'/></machine>");
    }
};

TEST_F(ThreeBoards, InterfaceThatFailsToOpenFailsOnlyItsOwnRequests)
{
    // Only the second interface fails to open. The load reports -6 for it and counts no board.
    win32::test::FailDeviceOpen(1);
    EXPECT_EQ(GnLoadDevice(nullptr, nullptr, nullptr), -6);
    EXPECT_EQ(g_BoardCount, 0);
    int count = 0;
    // Discovery alone still finds all three interfaces. Devices 0 and 2 answer with their own ids,
    // and only device 1 fails with -6.
    EXPECT_TRUE(g_WdmMgr.OpenDevices(&count));
    EXPECT_EQ(count, 3);
    int id = -1;
    EXPECT_EQ(Request(0, DF_GN_GET_BOARD_ID, &id), 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(Request(1, DF_GN_GET_BOARD_ID, &id), -6);
    EXPECT_EQ(Request(2, DF_GN_GET_BOARD_ID, &id), 0);
    EXPECT_EQ(id, 2);
    // Until the boards are closed, loading fails the same way.
    EXPECT_EQ(GnLoadDevice(nullptr, nullptr, nullptr), -6);
}

class TwentyOneBoards : public BoardLoading {
protected:
    // More boards than ids: ids 0-15, then 0-4 again.
    board::MachineDescription Description() const override
    {
        board::MachineDescription m;
        for (unsigned i = 0; i < 21; ++i) {
            board::BoardDescription b;
            // Ids wrap at 16, so boards 16 to 20 repeat ids 0 to 4.
            b.id = i % 16;
            b.axes = 1;
            m.boards.push_back(b);
        }
        return m;
    }
};

TEST_F(TwentyOneBoards, DiscoveryKeepsTwentyInterfaces)
{
    int count = 0;
    EXPECT_TRUE(g_WdmMgr.OpenDevices(&count));
    // Only twenty of the twenty-one interfaces are kept.
    EXPECT_EQ(count, 20);
    int id = -1;
    EXPECT_EQ(Request(19, DF_GN_GET_BOARD_ID, &id), 0);
    // Interface 19 is the twentieth board, whose id is 19 % 16 = 3.
    EXPECT_EQ(id, 3);
}

}  // namespace
