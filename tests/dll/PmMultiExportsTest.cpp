// The pulse-output exports on several channels and on interpolation maps, on the simulated board:
// their own checks and codes, the values they send, the channels they check, the waits and the lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <windows.h>
#include "win32/TestHooks.h"

#include "KavrinWdmMgr.h"
#include "PmExportTest.h"
#include "PmMaskFrame.h"

namespace {

// The driver answers -1002 for this module. The map test uses it to show that a refused binding
// still changes the map record.
constexpr int kAbsentModule = 5;
// Placed in a value array to check that a value which is not a number is refused before anything
// is sent.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

class PmMultiExports : public brimlo::testing::PmExportTest {
protected:
    // Only the distance factor is reset, since no test in this file sets a speed factor. The map
    // record is zeroed so that only bindings made in the test are nonzero.
    void SetUp() override
    {
        PmExportTest::SetUp();
        if (HasFatalFailure()) return;
        ResetPmUnitDist();
        // The map record outlives a test as well.
        std::fill(std::begin(g_PmIxMapMask), std::end(g_PmIxMapMask), 0);
    }

    // Returns an empty string when the command has no journal line, so the comparison fails with a
    // message instead of calling back() on an empty vector.
    std::string LastOf(const std::string& command)
    {
        const std::vector<std::string> lines = Journal(command);
        return lines.empty() ? std::string() : lines.back();
    }

    // Reads the raw counter through the driver request rather than an export, so the value is in
    // pulses whatever the unit factor is. It returns 0 if the request fails.
    static int Counter(int channel)
    {
        int value = 0;
        EXPECT_EQ(MapDriverStatus(g_WdmMgr.SendRequest(0, DF_NETIO_PM_ST_GET_COUNT, kModule, channel, 0, &value)), 0);
        return value;
    }
};

// Unlike the shared Refusal, this one carries only the expected return code. Whether anything was
// sent is checked once for all cases through the DSP command count.
struct Refusal {
    const char* what;
    std::function<int()> call;
    int result;
};

TEST_F(PmMultiExports, RefusesArgumentsWithTheirCodesAndSendsNothing)
{
    double values[2] = {1.0, 1.0};
    double nan[2] = {kNaN, 1.0};
    int value = 0;
    double real = 0.0;
    // The same fault can give different codes per export: module 32 gives -10 for the starting and
    // absolute forms but -87 for the blocking relative move. A count or mask beyond two channels
    // gives -1010 from the done and wait checks, and a map number outside the record gives -1013.
    const std::vector<Refusal> cases = {
        {"board not loaded", [&] { return PmMxMoveStart(5, kModule, 1, 1, values); }, -1168},
        {"module 32", [&] { return PmMxMoveStart(kBoard, 32, 1, 1, values); }, -10},
        {"blocking move of module 32", [&] { return PmMxMove(kBoard, 32, 1, 1, values, 0); }, -87},
        {"blocking absolute move of module 32", [&] { return PmMxMoveTo(kBoard, 32, 1, 1, values, 0); }, -10},
        {"no value array", [] { return PmMxMoveToStart(kBoard, kModule, 1, 1, nullptr); }, -87},
        {"wait flag 2", [&] { return PmMxMove(kBoard, kModule, 1, 1, values, 2); }, -87},
        {"three values", [&] { return PmMxMoveStart(kBoard, kModule, 3, 3, values); }, -87},
        {"value not a number", [&] { return PmMxMoveStart(kBoard, kModule, 1, 1, nan); }, -87},
        {"stop mode 2", [] { return PmMxStop(kBoard, kModule, 2, 3, 2); }, -87},
        {"done count 3", [&] { return PmMxIsDone(kBoard, kModule, 3, 3, &value); }, -1010},
        {"done count -1", [&] { return PmMxIsDone(kBoard, kModule, -1, 3, &value); }, -1010},
        {"done mask 4", [&] { return PmMxIsDone(kBoard, kModule, 1, 4, &value); }, -1010},
        {"done into null", [] { return PmMxIsDone(kBoard, kModule, 1, 1, nullptr); }, -10},
        {"wait count 3", [] { return PmMxWaitDone(kBoard, kModule, 3, 3); }, -1010},
        {"wait mask 4", [] { return PmMxWaitDone(kBoard, kModule, 1, 4); }, -1010},
        {"servo off", [&] { return PmMxVMoveStart(kBoard, kModule, 2, 3, 0); }, ERR_SERVO_OFF},
        {"map done of map 18", [&] { return PmIxIsDone(kBoard, kModule, 18, &value); }, -1013},
        {"map wait of map -1", [] { return PmIxWaitDone(kBoard, kModule, -1); }, -1013},
        {"map done into null", [] { return PmIxIsDone(kBoard, kModule, 0, nullptr); }, -10},
        {"selector 2", [] { return PmIxSetSpeedPattern(kBoard, kModule, 0, 2, 0, 1, 1, 1); }, -10},
        {"pattern mode 3", [] { return PmIxSetSpeedPattern(kBoard, kModule, 0, 0, 3, 1, 1, 1); }, -87},
        {"speed beyond a whole number", [] { return PmIxSetSpeedPattern(kBoard, kModule, 0, 0, 0, 1e12, 1, 1); }, -87},
        {"acceleration time 0", [] { return PmIxSetSpeedPattern_T(kBoard, kModule, 0, 0, 0, 100, 0.0, 1); }, -87},
        {"correction into null", [&] { return PmIxGetVelCorrMode(kBoard, kModule, 0, &value, nullptr); }, -10},
        {"deceleration into null",
         [&] { return PmIxGetSpeedPattern(kBoard, kModule, 0, &value, &value, &real, &real, nullptr); }, -10},
        {"line without values", [] { return PmIxLineStart(kBoard, kModule, 0, nullptr); }, -10},
        {"arc on module -1", [] { return PmIxArcAStart(kBoard, -1, 0, 1, 1, 1); }, -10},
    };
    // The DSP command count is taken before and after all cases. Any case that reached the DSP
    // fails the test, including those the driver answers with -1010.
    const size_t before = DspCommands();
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.result);
    }
    EXPECT_EQ(DspCommands(), before);
}

TEST_F(PmMultiExports, MoveSendsTruncatedPulsesAndLogsItsEntryTwice)
{
    PmServoOn(0);
    PmServoOn(1);
    double values[2] = {1.9, -1.9};
    // Both channels must be on for mask 3. Values are truncated toward zero, so 1.9 goes out as 1
    // and -1.9 as -1 (ffffffff).
    ASSERT_EQ(PmMxMoveStart(kBoard, kModule, 2, 3, values), 0);
    EXPECT_EQ(LastOf("396"), "396 4 2 3 1 ffffffff -> 50000001");
    // A successful start logs its entry line twice before its exit line.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "PmMxMoveStart (4,2,0x00000003,[1.900000,-1.900000]) - - + -\n",
                           "PmMxMoveStart (4,2,0x00000003,[1.900000,-1.900000]) - - + -\n",
                           "PmMxMoveStart (4,2,0x00000003,[1.900000,-1.900000]) 0 0 - -\n",
                       }));
    // A count of neither one nor two writes no line; the board finds no channel to move.
    EXPECT_NE(PmMxMoveStart(kBoard, kModule, 0, 3, values), 0);
    EXPECT_EQ(LastOf("396"), "396 4 0 3 0 0 -> 50000011");
    EXPECT_TRUE(Lines().empty());
    // One counted value for two masked channels: only the first channel's value is read and sent.
    double one[1] = {7.0};
    ASSERT_EQ(PmMxMoveStart(kBoard, kModule, 1, 3, one), 0);
    // The second value slot goes out as 0, since no second value was read.
    EXPECT_EQ(LastOf("396"), "396 4 1 3 7 0 -> 50000001");
    EXPECT_EQ(Lines().back(), "PmMxMoveStart (4,1,0x00000003,[7.000000]) 0 0 - -\n");
}

TEST_F(PmMultiExports, SingleListedChannelTakesItsOwnFactorAndCheck)
{
    PmServoOn(1);
    // Only channel 1 is on and channel 0 is in alarm, so a move that lists only channel 1 must
    // still go through.
    Faults().pulseAlarms[kModule] = 1;  // channel 0 in alarm
    Step();
    ASSERT_EQ(PmCfgSetUnitDist(kBoard, kModule, 1, 4.0), 0);
    double value = 2.5;
    Lines();
    // With one value and mask 2, the single value belongs to channel 1 and takes its factor: 2.5 ×
    // 4.0 = 10 (a).
    EXPECT_EQ(PmMxMoveToStart(kBoard, kModule, 1, 2, &value), 0);
    EXPECT_EQ(LastOf("398"), "398 4 1 2 a 0 -> 50000001");
    EXPECT_EQ(Lines().back(), "PmMxMoveToStart (4,1,0x00000002,[2.500000]) 0 0 - -\n");
    // The alarm refuses a move that names channel 0, before anything is sent.
    double both[2] = {1, 1};
    // The relative start logs its entry before the alarm check, while the velocity start writes
    // only its error line. The empty journals show that neither call sends a request.
    EXPECT_EQ(PmMxMoveStart(kBoard, kModule, 2, 3, both), ERR_AXIS_ALARM);
    EXPECT_EQ(PmMxVMoveStart(kBoard, kModule, 2, 3, 1), ERR_AXIS_ALARM);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "PmMxMoveStart (4,2,0x00000003,[1.000000,1.000000]) - - + -\n",
                           "PmMxMoveStart (0,4,0) -61 -61 - -\n",
                           "PmMxVMoveStart (0,4,0x00000003,0x00000001) -61 -61 - -\n",
                       }));
    EXPECT_TRUE(Journal("396").empty());
    EXPECT_TRUE(Journal("400").empty());
}

TEST_F(PmMultiExports, BlockingMovesWaitForBothChannels)
{
    PmServoOn(0);
    PmServoOn(1);
    double distances[2] = {300, -400};
    // Wait flag 1 blocks until both channels finish, so right after the call the counters hold the
    // full distances at the reset factor.
    EXPECT_EQ(Stepping([&] { return PmMxMove(kBoard, kModule, 2, 3, distances, 1); }), 0);
    EXPECT_EQ(Counter(0), 300);
    EXPECT_EQ(Counter(1), -400);
    EXPECT_EQ(Lines().back(), "PmMxMove (4,2,0x00000003,[300.000000,-400.000000]) 0 0 - -\n");

    double target = 100;
    // The absolute move names channel 0 alone, so channel 1 stays at -400.
    EXPECT_EQ(Stepping([&] { return PmMxMoveTo(kBoard, kModule, 1, 1, &target, 0); }), 0);
    EXPECT_EQ(Counter(0), 100);
    EXPECT_EQ(Counter(1), -400);
    // Its exit line comes before the wait, with the wait flag, after an entry whose mask is not padded.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "PmMxMoveTo (4,1,0x       1,[100.000000],0) - - + -\n",
                           "PmMxMoveTo (4,1,0x       1,[100.000000],0) - - + -\n",
                           "PmMxMoveTo (4,1,0x00000001,[100.000000],0) 0 0 - -\n",
                       }));
    int done = -1;
    // Both channels read as done once the blocking moves have returned.
    EXPECT_EQ(PmMxIsDone(kBoard, kModule, 2, 3, &done), 0);
    EXPECT_EQ(done, 1);
}

TEST_F(PmMultiExports, ErrorStateEndsTheBlockingMoveButFailsTheWait)
{
    PmServoOn(0);
    // The observer raises channel 0's alarm when a 10 ms sleep is seen, so the alarm arrives while
    // the 1e6 move is still running.
    win32::test::SetSleepObserver([this](DWORD ms) {
        if (ms == 10) Faults().pulseAlarms[kModule] = 1;
    });
    double distance = 1e6;
    // The blocking move still returns 0 once the error state stops it.
    EXPECT_EQ(Stepping([&] { return PmMxMove(kBoard, kModule, 1, 1, &distance, 1); }), 0);
    // Clears the observer so that later sleeps leave the alarm alone.
    win32::test::SetSleepObserver(nullptr);
    Lines();
    // The separate wait reports the error state with -1 and logs only its entry line.
    EXPECT_EQ(Stepping([] { return PmMxWaitDone(kBoard, kModule, 1, 1); }), -1);
    EXPECT_EQ(Lines(), std::vector<std::string>{"PmMxWaitDone (4,1,0x00000001) - - + -\n"});
    int done = -1;
    // A channel stopped by the error state does not read as done.
    EXPECT_EQ(PmMxIsDone(kBoard, kModule, 1, 1, &done), 0);
    EXPECT_EQ(done, 0);
}

TEST_F(PmMultiExports, VelocityMoveAndStopsGoAsTheyCome)
{
    PmServoOn(0);
    PmServoOn(1);
    // Direction word 2 runs channel 0 forward and channel 1 backward, as the signs of the counters
    // after 50 cycles show.
    ASSERT_EQ(PmMxVMoveStart(kBoard, kModule, 2, 3, 2), 0);
    EXPECT_EQ(LastOf("400"), "400 4 2 3 2 -> 50000001");
    Step(50);
    int done = -1;
    EXPECT_EQ(PmMxIsDone(kBoard, kModule, 2, 3, &done), 0);
    EXPECT_EQ(done, 0);
    EXPECT_GT(Counter(0), 0);
    EXPECT_LT(Counter(1), 0);
    // Stop mode 1 goes out as given, and the wait after it returns 0 once both channels have
    // stopped.
    ASSERT_EQ(PmMxStop(kBoard, kModule, 2, 3, 1), 0);
    EXPECT_EQ(LastOf("402"), "402 4 2 3 1 -> 50000001");
    EXPECT_EQ(Stepping([] { return PmMxWaitDone(kBoard, kModule, 2, 3); }), 0);
    ASSERT_EQ(PmMxStopEmg(kBoard, kModule, 2, 3), 0);
    // The driver compares the count with the node's channels.
    EXPECT_EQ(PmMxStopEmg(kBoard, kModule, 3, 3), -1010);
    const auto lines = Lines();
    // Only the first line and the last line are compared. The last is the refused emergency stop's
    // entry line, which has no exit line after it.
    EXPECT_EQ(lines[0], "PmMxVMoveStart (4,2,0x00000003,0x00000002) - - + -\n");
    EXPECT_EQ(lines.back(), "PmMxStopEmg (4,3,0x00000003) - - + -\n");
}

TEST_F(PmMultiExports, MapRecordIsKeptByMapNumberAloneAndBeforeTheDriverAnswers)
{
    PmServoOn(0);
    PmServoOn(1);
    // Another module's binding of map 0 replaces this module's in the record.
    ASSERT_EQ(PmIxMapAxes(kBoard, kModule, 0, 3), 0);
    EXPECT_EQ(PmIxMapAxes(kBoard, kAbsentModule, 0, 1), -1002);
    double values[2] = {10, 20};
    Lines();
    // The line start reads as many values as the recorded mask has channels. Mask 1 means one
    // value, so only 10 is sent and logged.
    EXPECT_EQ(PmIxLineStart(kBoard, kModule, 0, values), 0);
    EXPECT_EQ(LastOf("418"), "418 4 0 a 0 -> 50000001");
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "PmIxLineStart (4,0,[10.000000]) - - + -\n",
                           "PmIxLineStart (4,0,[10.000000]) 0 0 - -\n",
                       }));

    // A map number beyond the record is neither kept nor read.
    EXPECT_EQ(PmIxMapAxes(kBoard, kModule, 1000, 3), -1013);
    EXPECT_EQ(PmIxMapAxes(kBoard, kModule, -1, 3), -1013);
    // Only the map 0 entry is nonzero, so the two out-of-range numbers wrote nothing.
    EXPECT_EQ(std::count(std::begin(g_PmIxMapMask), std::end(g_PmIxMapMask), 0), kPmIxMapRecords - 1);
    EXPECT_EQ(PmIxLineStart(kBoard, kModule, 1000, values), -1013);
    // The out-of-range map number still writes an exit line with -1013.
    EXPECT_EQ(Lines().back(), "PmIxLineStart (4,1000,[10.000000]) -1013 -1013 - -\n");

    // Map 20 is recorded, then refused by the driver; a line on it checks its channels first.
    EXPECT_EQ(PmIxMapAxes(kBoard, kModule, 20, 3), -1013);
    EXPECT_EQ(PmIxLineStart(kBoard, kModule, 20, values), -1013);
    Faults().pulseAlarms[kModule] = 2;
    Step();
    // Alarm value 2 marks channel 1, one of map 20's recorded channels. The same call now fails
    // with ERR_AXIS_ALARM instead of the driver's -1013, and the error line names channel 1.
    EXPECT_EQ(PmIxLineStart(kBoard, kModule, 20, values), ERR_AXIS_ALARM);
    EXPECT_EQ(Lines().back(), "PmIxLineStart (0,4,1) -61 -61 - -\n");
}

TEST_F(PmMultiExports, LineOfTheSecondChannelUsesItsFactorInTheFirstSlot)
{
    PmServoOn(1);
    ASSERT_EQ(PmCfgSetUnitDist(kBoard, kModule, 1, 3.0), 0);
    // Map 1 binds channel 1 alone, whose factor is 3.0.
    ASSERT_EQ(PmIxMapAxes(kBoard, kModule, 1, 2), 0);
    double target = -5.5;
    Lines();
    // -5.5 × 3.0 = -16.5 is truncated toward zero to -16 (fffffff0) and sent in the first value
    // slot, since the map has one channel.
    EXPECT_EQ(PmIxLineToStart(kBoard, kModule, 1, &target), 0);
    EXPECT_EQ(LastOf("420"), "420 4 1 fffffff0 0 -> 50000001");
    EXPECT_EQ(Lines().front(), "PmIxLineToStart (4,1,[-5.500000]) - - + -\n");
    Step(2);  // the board shows the move from its next cycle
    EXPECT_EQ(Stepping([] { return PmIxWaitDone(kBoard, kModule, 1); }), 0);
    EXPECT_EQ(Counter(1), -16);
    // Channel 0 is not in the map, so its counter stays at 0.
    EXPECT_EQ(Counter(0), 0);
}

TEST_F(PmMultiExports, ArcsScaleXAndYByTheirChannelsAndTruncateTheRest)
{
    PmServoOn(0);
    PmServoOn(1);
    ASSERT_EQ(PmCfgSetUnitDist(kBoard, kModule, 0, 2.0), 0);
    ASSERT_EQ(PmCfgSetUnitDist(kBoard, kModule, 1, 4.0), 0);
    Lines();
    ASSERT_EQ(PmIxMapAxes(kBoard, kModule, 3, 3), 0);
    // X scales by channel 0's factor and Y by channel 1's: 10.5 × 2 = 21 (15) and 20.5 × 4 = 82
    // (52). The angle 90.9 is only truncated, to 90 (5a).
    EXPECT_EQ(PmIxArcAStart(kBoard, kModule, 3, 10.5, 20.5, 90.9), 0);
    EXPECT_EQ(LastOf("422"), "422 4 3 15 52 5a -> 50000001");
    EXPECT_EQ(PmIxStopEmg(kBoard, kModule, 3), 0);
    // The first four values alternate between the channels' factors: 1 × 2 = 2, 1 × 4 = 4, 2 × 2 =
    // 4 and 0 × 4 = 0. The last value, -7.9, is truncated to -7 (fffffff9) without a factor.
    EXPECT_EQ(PmIxArc3PToStart(kBoard, kModule, 3, 1.0, 1.0, 2.0, 0.0, -7.9), 0);
    EXPECT_EQ(LastOf("432"), "432 4 3 2 4 4 0 fffffff9 -> 50000001");
    EXPECT_EQ(PmIxStop(kBoard, kModule, 3), 0);
    // Arc mode 2 passes the export and is refused by the driver. Its entry line is the last line,
    // with no exit line after it.
    EXPECT_EQ(PmIxArcPStart(kBoard, kModule, 3, 0, 0, 0, 0, 2), -1011);
    const auto lines = Lines();
    EXPECT_EQ(lines[0], "PmIxMapAxes (4,3,0x00000003) - - + -\n");
    // Index 3 is the arc's exit line, after the binding's entry and exit lines and the arc's entry
    // line.
    EXPECT_EQ(lines[3], "PmIxArcAStart (4,3,10.500000,20.500000,90.900000) 0 0 - -\n");
    EXPECT_EQ(lines.back(), "PmIxArcPStart (4,3,0.000000,0.000000,0.000000,0.000000,2) - - + -\n");
}

TEST_F(PmMultiExports, InterpolatedMoveRunsAndIsDoneForBothChannelsOfTheModule)
{
    PmServoOn(0);
    PmServoOn(1);
    ASSERT_EQ(PmIxMapAxes(kBoard, kModule, 2, 3), 0);
    ASSERT_EQ(PmIxSetSpeedPattern(kBoard, kModule, 2, 0, 2, 100000, 1000000, 1000000), 0);
    double values[2] = {600, 800};
    ASSERT_EQ(PmIxLineStart(kBoard, kModule, 2, values), 0);
    Step(3);
    int done = -1;
    // Map 5 binds nothing, yet its done flag reads the module's two channels.
    EXPECT_EQ(PmIxIsDone(kBoard, kModule, 5, &done), 0);
    // Three cycles in, the move is still running, so the module's channels are not done.
    EXPECT_EQ(done, 0);
    EXPECT_EQ(Stepping([] { return PmIxWaitDone(kBoard, kModule, 2); }), 0);
    EXPECT_EQ(Counter(0), 600);
    EXPECT_EQ(Counter(1), 800);
    EXPECT_EQ(PmIxIsDone(kBoard, kModule, 5, &done), 0);
    EXPECT_EQ(done, 1);
    // The done read's exit line prints the flag value 1 in place of its address.
    EXPECT_EQ(Lines().back(), "PmIxIsDone (4,5,1) 0 0 - -\n");

    // An alarm while the map moves: the wait sees the error state.
    ASSERT_EQ(PmIxLineStart(kBoard, kModule, 2, values), 0);
    Step(3);
    // Alarm value 1 marks channel 0, one of map 2's channels, so the wait sees the error state and
    // returns -1.
    Faults().pulseAlarms[kModule] = 1;
    EXPECT_EQ(Stepping([] { return PmIxWaitDone(kBoard, kModule, 2); }), -1);
}

TEST_F(PmMultiExports, MapSettingsRoundTripAsWholeNumbers)
{
    // The correction settings go out as whole numbers and read back unchanged.
    ASSERT_EQ(PmIxSetVelCorrMode(kBoard, kModule, 4, 2, 1), 0);
    int first = -1, second = -1;
    ASSERT_EQ(Stepping([&] { return PmIxGetVelCorrMode(kBoard, kModule, 4, &first, &second); }), 0);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);
    // A refused read clears both settings and prints their addresses.
    EXPECT_EQ(PmIxGetVelCorrMode(kBoard, 0, 4, &first, &second), -1001);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    // Six lines in all: an entry and an exit line each for the set, the stepped read and the
    // refused read on module 0.
    const auto corrLines = Lines();
    ASSERT_EQ(corrLines.size(), 6u);
    EXPECT_EQ(corrLines[0], "PmIxSetVelCorrMode (4,4,2,1) - - + -\n");
    EXPECT_EQ(corrLines[3], "PmIxGetVelCorrMode (4,4,2,1) 0 0 - -\n");
    EXPECT_EQ(corrLines[5],
              "PmIxGetVelCorrMode (0,4," + Address(&first) + "," + Address(&second) + ") -1001 -1001 - -\n");

    // Every value is truncated toward zero before sending: 1000.9 to 1000 (3e8), 500.5 to 500
    // (1f4) and -0.5 to 0. The read returns those whole numbers as doubles.
    ASSERT_EQ(PmIxSetSpeedPattern(kBoard, kModule, 4, 1, 2, 1000.9, 500.5, -0.5), 0);
    EXPECT_EQ(LastOf("414"), "414 4 4 1 2 3e8 1f4 0 -> 50000001");
    int selector = -1, mode = -1;
    double speed = 0, acc = 0, dec = 0;
    ASSERT_EQ(Stepping([&] { return PmIxGetSpeedPattern(kBoard, kModule, 4, &selector, &mode, &speed, &acc, &dec); }),
              0);
    EXPECT_EQ(selector, 1);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(speed, 1000.0);
    EXPECT_EQ(acc, 500.0);
    EXPECT_EQ(dec, 0.0);
    // No rate of 0 to divide by.
    EXPECT_EQ(Stepping([&] { return PmIxGetSpeedPattern_T(kBoard, kModule, 4, &selector, &mode, &speed, &acc, &dec); }),
              -87);

    // The timed setter turns each time into a rate from the speed: 2000 / 0.5 = 4000 (fa0) and
    // 2000 / 0.25 = 8000 (1f40).
    ASSERT_EQ(PmIxSetSpeedPattern_T(kBoard, kModule, 4, 0, 1, 2000.0, 0.5, 0.25), 0);
    EXPECT_EQ(LastOf("414"), "414 4 4 0 1 7d0 fa0 1f40 -> 50000001");
    // The timed setter leaves the selector and mode to the driver.
    EXPECT_EQ(PmIxSetSpeedPattern_T(kBoard, kModule, 4, 2, 3, 1.0, 1.0, 1.0), -1011);
    // Rates 4000 and 2000 at speed 1000 read back as times, 1000 / 4000 = 0.25 and 1000 / 2000 =
    // 0.5. As the last line shows, the timed read logs under the untimed name.
    ASSERT_EQ(PmIxSetSpeedPattern(kBoard, kModule, 4, 0, 1, 1000, 4000, 2000), 0);
    ASSERT_EQ(Stepping([&] { return PmIxGetSpeedPattern_T(kBoard, kModule, 4, &selector, &mode, &speed, &acc, &dec); }),
              0);
    EXPECT_EQ(speed, 1000.0);
    EXPECT_EQ(acc, 0.25);
    EXPECT_EQ(dec, 0.5);
    const auto lines = Lines();
    EXPECT_EQ(lines[0], "PmIxSetSpeedPattern (4,4,1,2,1000.900000,500.500000,-0.500000) - - + -\n");
    EXPECT_EQ(lines.back(), "PmIxGetSpeedPattern (4,4,0,1,1000.000000,0.250000,0.500000) 0 0 - -\n");
}

}  // namespace
