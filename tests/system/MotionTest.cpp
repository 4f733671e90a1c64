// Moves end to end: the exports, the driver and the board's servo plant, with positions, speeds and
// states read back in user units while the axes move.
#include <windows.h>

#include "LoadedBoardTest.h"

namespace {

constexpr int kBoard = 0;

class Motion : public brimlo::testing::LoadedBoardTest {
protected:
    // Axes 0 to 3 start at factor 1.0 with servo on; servo on waits on board time, so it runs
    // through Stepping while the machine is stepped.
    void SetUp() override
    {
        LoadedBoardTest::SetUp();
        for (int axis = 0; axis < 4; ++axis) {
            ASSERT_EQ(CfgSetUnitDist(kBoard, axis, 1.0), 0);
            ASSERT_EQ(CfgSetUnitSpeed(kBoard, axis, 1.0), 0);
            ASSERT_EQ(Stepping([axis] { return GnSetServoOn(kBoard, axis, 1); }), 0);
        }
    }

    double Position(int axis, int selector = 0)
    {
        double position = 0.0;
        EXPECT_EQ(StGetPosition(kBoard, axis, selector, &position), 0);
        return position;
    }
};

TEST_F(Motion, SingleAxisMovesInUserUnits)
{
    ASSERT_EQ(CfgSetUnitDist(kBoard, 0, 1000.0), 0);
    // At 1000 pulses per unit, 2.5 leaves the board counter at 2500 by the time the waiting form
    // returns.
    EXPECT_EQ(Stepping([] { return SxMove(kBoard, 0, 2.5, 1); }), 0);
    EXPECT_EQ(Card().Axis(0).counter0, 2500);
    EXPECT_EQ(Position(0), 2.5);
    // MoveTo is absolute: from 2.5 the axis ends at -1.0, which is -1000 pulses, not 2500 - 1000.
    EXPECT_EQ(Stepping([] { return SxMoveTo(kBoard, 0, -1.0, 0); }), 0);
    EXPECT_EQ(Card().Axis(0).counter0, -1000);
    int count = 0;
    EXPECT_EQ(StGetCount(kBoard, 0, 0, &count), 0);
    EXPECT_EQ(count, -1000);
}

TEST_F(Motion, ReadsPositionSpeedAndStateWhileTheAxisMoves)
{
    ASSERT_EQ(CfgSetUnitSpeed(kBoard, 1, 100.0), 0);
    // The start form returns at once; the 30 cycles below leave the move partway, and the reads
    // then check that.
    ASSERT_EQ(SxMoveStart(kBoard, 1, 40000.0), 0);
    Step(30);
    int state = 0;
    double speed = 0.0;
    int mio = 0;
    EXPECT_EQ(StSxReadMotionState(kBoard, 1, &state), 0);
    EXPECT_NE(state, 0);
    EXPECT_EQ(StGetSpeed(kBoard, 1, 0, &speed), 0);
    EXPECT_GT(speed, 0.0);
    // The speed reader divides the board speed by this axis's speed factor of 100.
    EXPECT_DOUBLE_EQ(speed, Card().Axis(1).speed / 100.0);
    const double midway = Position(1);
    EXPECT_GT(midway, 0.0);
    EXPECT_LT(midway, 40000.0);
    EXPECT_EQ(StReadMioStatuses(kBoard, 1, &mio), 0);
    EXPECT_EQ(mio & 0xA0, 0x80);  // servo on, no alarm

    int done = 1;
    EXPECT_EQ(SxIsDone(kBoard, 1, &done), 0);
    EXPECT_EQ(done, 0);
    // The wait needs board time, so it runs through Stepping until the move ends at 40000.
    EXPECT_EQ(Stepping([] { return SxWaitDone(kBoard, 1, 0); }), 0);
    EXPECT_EQ(StSxReadMotionState(kBoard, 1, &state), 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(Position(1), 40000.0);
    EXPECT_EQ(StGetSpeed(kBoard, 1, 0, &speed), 0);
    EXPECT_EQ(speed, 0.0);
}

TEST_F(Motion, ThreeAxesMoveTogetherAndBack)
{
    int axes[] = {0, 1, 2};
    double distances[] = {100.0, -50.0, 25.0};
    EXPECT_EQ(Stepping([&] { return MxMove(kBoard, 3, axes, distances, 1); }), 0);
    EXPECT_EQ(Position(0), 100.0);
    EXPECT_EQ(Position(1), -50.0);
    EXPECT_EQ(Position(2), 25.0);

    double home[] = {0.0, 0.0, 0.0};
    // Unlike MxMove, the start form returns before the axes arrive, so MxIsDone still reports 0.
    EXPECT_EQ(MxMoveToStart(kBoard, 3, axes, home), 0);
    int done = 1;
    EXPECT_EQ(MxIsDone(kBoard, 3, axes, &done), 0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(Stepping([&] { return MxWaitDone(kBoard, 3, axes, 1); }), 0);
    for (int axis : axes) EXPECT_EQ(Position(axis), 0.0) << axis;
    EXPECT_EQ(MxIsDone(kBoard, 3, axes, &done), 0);
    EXPECT_EQ(done, 1);
}

TEST_F(Motion, StopsEndVelocityMoves)
{
    // Velocity moves have no end point: each runs until it is stopped, here one by a plain stop
    // and two by an emergency stop, and the waits return once all three have stopped.
    ASSERT_EQ(SxVMoveStart(kBoard, 0, 1), 0);
    int axes[] = {2, 3};
    int directions[] = {1, 0};
    ASSERT_EQ(MxVMoveStart(kBoard, 2, axes, directions), 0);
    Step(50);
    EXPECT_EQ(SxStop(kBoard, 0), 0);
    EXPECT_EQ(MxStopEmg(kBoard, 2, axes), 0);
    EXPECT_EQ(Stepping([] { return SxWaitDone(kBoard, 0, 1); }), 0);
    EXPECT_EQ(Stepping([&] { return MxWaitDone(kBoard, 2, axes, 1); }), 0);
    EXPECT_NE(Position(0), 0.0);
    EXPECT_NE(Position(2), 0.0);
    EXPECT_EQ(Position(2) > 0.0, Position(3) < 0.0);  // the two directions differ
}

TEST_F(Motion, ServoOffRefusesMovesUntilItIsOnAgain)
{
    EXPECT_EQ(Stepping([] { return GnSetServoOn(kBoard, 3, 0); }), 0);
    int on = 1;
    EXPECT_EQ(GnGetServoOn(kBoard, 3, &on), 0);
    EXPECT_EQ(on, 0);
    // With servo off, the start form is refused with ERR_SERVO_OFF and needs no board time, so it
    // is not run through Stepping.
    EXPECT_EQ(SxMoveStart(kBoard, 3, 10.0), ERR_SERVO_OFF);
    EXPECT_EQ(Stepping([] { return GnSetServoOn(kBoard, 3, 1); }), 0);
    EXPECT_EQ(GnGetServoOn(kBoard, 3, &on), 0);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(Stepping([] { return SxMove(kBoard, 3, 10.0, 1); }), 0);
}

// The waiting forms run the calling thread's window procedures while they wait, unless told not to.
int g_nDispatched = 0;

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A window procedure cannot capture, so the count lives in a global that the test zeroes
    // before each move.
    if (message == WM_USER) ++g_nDispatched;
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(Motion, WaitModeZeroDispatchesWindowMessages)
{
    const auto dispatchedDuringMove = [](int waitMode) {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = CountingProc;
        windowClass.lpszClassName = "MotionTestWindow";
        // On the second run the class is already registered, so RegisterClassA fails and the first
        // registration stays in use.
        RegisterClassA(&windowClass);
        HWND window = CreateWindowExA(0, "MotionTestWindow", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        g_nDispatched = 0;
        // Both messages wait in this thread's queue, and only the move's wait can dispatch them
        // before the count is read, so wait mode 0 gives 2 and wait mode 1 gives 0.
        PostMessageA(window, WM_USER, 0, 0);
        PostMessageA(window, WM_USER, 0, 0);
        const int result = SxMove(kBoard, 0, 1000.0, waitMode);
        const int dispatched = g_nDispatched;
        DestroyWindow(window);
        // A failed move maps below any count, so a result of -3 returns -1003 and cannot pass as 0
        // or 2.
        return result == 0 ? dispatched : -1000 + result;
    };
    // Stepping runs the lambda on a thread of its own, so the window, its queue and the waiting
    // call all belong to that one thread.
    EXPECT_EQ(Stepping([&] { return dispatchedDuringMove(0); }), 2);
    EXPECT_EQ(Stepping([&] { return dispatchedDuringMove(1); }), 0);
}

}  // namespace
