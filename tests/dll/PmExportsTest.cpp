// The pulse-output channel exports on the simulated board: the frame's checks and their codes, the
// unit conversions, the servo switch, the checks before a start, the waits and the call-log lines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <windows.h>
#include "win32/TestHooks.h"

#include "PmExportTest.h"

namespace {

using brimlo::testing::Refusal;

// Used to check that a working speed that is not a number is refused like one below a pulse.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

class PmExports : public brimlo::testing::PmExportTest {
protected:
    void SetUp() override
    {
        PmExportTest::SetUp();
        // If the base fixture failed fatally, the board is not set up, so the unit factors are not
        // touched.
        if (HasFatalFailure()) return;
        // The factors live in a block shared across tests. Resetting them to 1.0 makes every
        // scaled value below start from pulses.
        ResetPmUnitDist();
        ResetPmUnitSpeed();
    }

    // Counts the sleeps of a call by length.
    void CountSleeps()
    {
        // Counts each Sleep by its length in milliseconds. Reading a length never slept through
        // operator[] gives 0, and that read inserts the key.
        win32::test::SetSleepObserver([this](DWORD ms) { ++sleeps[ms]; });
    }
    // Sleep counts keyed by milliseconds, filled only after CountSleeps has been called in the
    // test.
    std::map<DWORD, int> sleeps;
};

TEST_F(PmExports, RefusesOutOfRangeArgumentsWithTheirCodesAndSendsNothing)
{
    int value = 0;
    double real = 0.0;
    // Cases cover an unloaded board, modules outside 0..31, flags other than 0 and 1, null
    // outputs, channels past the node's two, a zero unit factor, bad speed-pattern values, crossed
    // limits, a ring-counter enable of 2, and moves of a servo-off channel. Each pairs the
    // expected return with a second expected number.
    const std::vector<Refusal> cases = {
        {"board not loaded", [] { return PmGnSetServoOn(5, kModule, 0, 1); }, -1168, 1168},
        {"module 32", [] { return PmGnSetServoOn(kBoard, 32, 0, 1); }, -10, 0},
        {"module -1", [&] { return PmCfgGetFilter(kBoard, -1, 0, &value); }, -10, 0},
        {"servo on 2", [] { return PmGnSetServoOn(kBoard, kModule, 0, 2); }, -87, 87},
        {"reset flag 2", [] { return PmGnAlarmReset(kBoard, kModule, 0, 2); }, -87, 87},
        {"servo state into null", [] { return PmGnGetServoOn(kBoard, kModule, 0, nullptr); }, -10, 0},
        {"filter into null", [] { return PmCfgGetInMode(kBoard, kModule, 0, nullptr, nullptr); }, -10, 0},
        {"unit factor of channel 2", [] { return PmCfgSetUnitDist(kBoard, kModule, 2, 2.0); }, -1010, 0},
        {"unit factor 0.0", [] { return PmCfgSetUnitSpeed(kBoard, kModule, 0, 0.0); }, -10, 0},
        {"unit factor read of channel 2", [&] { return PmCfgGetUnitDist(kBoard, kModule, 2, &real); },
         -1010, 0},
        {"unit factor into null", [] { return PmCfgGetUnitSpeed(kBoard, kModule, 0, nullptr); }, -10, 0},
        {"pattern channel 2", [] { return PmCfgSetSpeedPattern(kBoard, kModule, 2, 0, 10, 1, 1); }, -10, 0},
        {"pattern mode 3", [] { return PmCfgSetSpeedPattern(kBoard, kModule, 0, 3, 10, 1, 1); }, -87, 87},
        {"working speed below a pulse", [] { return PmCfgSetSpeedPattern(kBoard, kModule, 0, 0, 0.5, 1, 1); }, -87, 87},
        {"working speed not a number", [] { return PmCfgSetSpeedPattern(kBoard, kModule, 0, 0, kNaN, 1, 1); }, -87, 87},
        {"acceleration time 0", [] { return PmCfgSetSpeedPattern_T(kBoard, kModule, 0, 0, 10, 0.0, 1); }, -87, 87},
        {"limits crossed", [] { return PmCfgSetSoftLimit(kBoard, kModule, 0, 1, 10.0, -10.0); }, -87, 87},
        {"ring counter enable 2", [] { return PmCfgSetRingCntr(kBoard, kModule, 0, 0, 2, 5); }, -87, 87},
        {"ring counter into null", [&] { return PmCfgGetRingCntr(kBoard, kModule, 0, 0, &value, nullptr); }, -10, 0},
        {"move of channel 2", [] { return PmSxMoveStart(kBoard, kModule, 2, 1.0); }, -10, 0},
        {"move of a servo-off channel", [] { return PmSxMove(kBoard, kModule, 0, 1.0, 0); }, ERR_SERVO_OFF, 0},
        {"done into null", [] { return PmSxIsDone(kBoard, kModule, 0, nullptr); }, -10, 0},
        {"position of channel 2", [&] { return PmStGetPosition(kBoard, kModule, 2, 0, &real); }, -10, 0},
        {"position set on channel -1", [] { return PmStSetPosition(kBoard, kModule, -1, 0, 1.0); }, -10, 0},
        {"count into null", [] { return PmStGetCount(kBoard, kModule, 0, 0, nullptr); }, -10, 0},
        {"count index 4", [&] { return PmStGetCount(kBoard, kModule, 0, 4, &value); }, -1011, 87},
        // The driver's words: the request goes out and is refused before the DSP.
        {"filter of channel 2", [] { return PmCfgSetFilter(kBoard, kModule, 2, 0); }, -1010, 87},
        {"stop of channel 2", [] { return PmSxStop(kBoard, kModule, 2, 0); }, -1010, 87},
        {"sequence mode of a servo", [&] { return PmCfgGetSeqMode(kBoard, 0, &value); }, -1001, 87},
        {"sequence mode of no node", [&] { return PmCfgGetSeqMode(kBoard, 5, &value); }, -1002, 87},
    };
    ExpectRefused(cases);
}

TEST_F(PmExports, WritesEntryAndExitLinesWithTheValuesRead)
{
    int filter = -1;
    ASSERT_EQ(PmCfgSetFilter(kBoard, kModule, 1, 1), 0);
    // Stepping lets the read complete, so the exit line can show the value read instead of the
    // pointer.
    ASSERT_EQ(Stepping([&] { return PmCfgGetFilter(kBoard, kModule, 1, &filter); }), 0);
    EXPECT_EQ(filter, 1);
    EXPECT_EQ(PmCfgSetMioProperty(kBoard, kModule, 0, 30, 0), -1011);
    EXPECT_EQ(PmCfgSetFilter(kBoard, kModule, 2, 0), -1010);
    EXPECT_EQ(PmCfgGetFilter(kBoard, 40, 0, &filter), -10);
    EXPECT_EQ(PmCfgSetVelCorrRatio(kBoard, kModule, 0, 3), 0);
    // Entry lines show an output argument as its address, exit lines as the value read. The -10
    // refusal logs only an exit line, the -1010 filter refusal only an entry line, and -1011 both.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "PmCfgSetFilter (4,1,1) - - + -\n",
                           "PmCfgSetFilter (4,1,1) 0 0 - -\n",
                           "PmCfgGetFilter (4,1," + plat::Format("%p", static_cast<void*>(&filter)) + ") - - + -\n",
                           "PmCfgGetFilter (4,1,1) 0 0 - -\n",
                           "PmCfgSetMioProperty (4,0,30,0) - - + -\n",
                           "PmCfgSetMioProperty (4,0,30,0) -1011 -1011 - -\n",
                           "PmCfgSetFilter (4,2,0) - - + -\n",
                           "PmCfgGetFilter (40,0," + plat::Format("%p", static_cast<void*>(&filter)) + ") -10 -10 - -\n",
                           "PmCfgSetVelCorrRatio (4,0,3) - - + +\n",
                           "PmCfgSetVelCorrRatio (4,0,3) 0 0 - -\n",
                       }));
}

TEST_F(PmExports, SpeedRangeIsReadWithItsOwnRequest)
{
    int range = -1;
    ASSERT_EQ(PmCfgSetSpeedRange(kBoard, kModule, 0, 3), 0);
    ASSERT_EQ(PmCfgSetInOutRatio(kBoard, kModule, 0, 8), 0);
    EXPECT_EQ(PmCfgGetSpeedRange(kBoard, kModule, 0, &range), 0);
    EXPECT_EQ(range, 3);
    // Exactly one 316 request and no 304 request appear, although the in/out ratio was set in
    // between.
    EXPECT_EQ(Journal("316"), std::vector<std::string>{"316 4 0 -> 50000001 3"});
    EXPECT_TRUE(Journal("304").empty());
}

TEST_F(PmExports, UnitFactorsAreKeptPerChannelAndTheDistanceReadsWhole)
{
    double dist = 0.0, speed = 0.0;
    EXPECT_EQ(PmCfgSetUnitDist(kBoard, kModule, 1, 2.5), 0);
    EXPECT_EQ(PmCfgSetUnitSpeed(kBoard, kModule, 1, 2.5), 0);
    EXPECT_EQ(PmCfgGetUnitDist(kBoard, kModule, 1, &dist), 0);
    EXPECT_EQ(PmCfgGetUnitSpeed(kBoard, kModule, 1, &speed), 0);
    // The distance factor reads back whole: 2.5 comes back as 2.0. The speed factor keeps its
    // fraction.
    EXPECT_EQ(dist, 2.0);
    EXPECT_EQ(speed, 2.5);
    EXPECT_EQ(PmCfgSetUnitDist(kBoard, kModule, 2, 3.0), -1010);
    EXPECT_EQ(PmCfgGetUnitDist(kBoard, kModule, 0, &dist), 0);
    EXPECT_EQ(dist, 1.0);
    const auto lines = Lines();
    // 11 lines: four calls with an entry and exit each, then the refused set on channel 2 with
    // only its exit line at index 8, then the final read's two.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "PmCfgSetUnitDist (0,4,1,2.500000) - - + -\n");
    EXPECT_EQ(lines[1], "PmCfgSetUnitDist (0,4,1,2.500000) 0 0 - -\n");
    EXPECT_EQ(lines[5], "PmCfgGetUnitDist (0,4,1,2.000000) 0 0 - -\n");
    EXPECT_EQ(lines[8], "PmCfgSetUnitDist (0,4,2,3.000000) -1010 -1010 - -\n");
}

TEST_F(PmExports, SpeedPatternScalesBothWaysAndTheTimedFormsUseTimes)
{
    ASSERT_EQ(PmCfgSetSpeedPattern_T(kBoard, kModule, 0, 1, 1000.0, 0.5, 0.25), 0);
    // The timed form sends rates: working speed 1000 = 0x3e8, 1000 / 0.5 = 2000 = 0x7d0 and 1000 /
    // 0.25 = 4000 = 0xfa0.
    EXPECT_EQ(Journal("318"), std::vector<std::string>{"318 4 0 1 3e8 7d0 fa0 -> 50000001"});
    ASSERT_EQ(PmCfgSetSpeedPattern(kBoard, kModule, 0, 2, 1500.0, 3000.0, 6000.0), 0);
    // The speed factor is changed after the pattern is set, so the read below divides the stored
    // pulse values by 1000.
    ASSERT_EQ(PmCfgSetUnitSpeed(kBoard, kModule, 0, 1000.0), 0);

    int mode = -1;
    double work = 0, accel = 0, decel = 0;
    ASSERT_EQ(PmCfgGetSpeedPattern(kBoard, kModule, 0, &mode, &work, &accel, &decel), 0);
    EXPECT_EQ(mode, 2);
    // 3000 / 1000 and 6000 / 1000 give 3 and 6, but the working speed reads 1.0, not 1.5.
    EXPECT_EQ(work, 1.0);
    EXPECT_EQ(accel, 3.0);
    EXPECT_EQ(decel, 6.0);
    ASSERT_EQ(PmCfgGetSpeedPattern_T(kBoard, kModule, 0, &mode, &work, &accel, &decel), 0);
    // The timed read ignores the factor: 1500 pulses, with times 1500 / 3000 = 0.5 and 1500 / 6000
    // = 0.25.
    EXPECT_EQ(work, 1.5);
    EXPECT_EQ(accel, 0.5);
    EXPECT_EQ(decel, 0.25);
    // The timed setter leaves the mode to the driver.
    EXPECT_EQ(PmCfgSetSpeedPattern_T(kBoard, kModule, 0, 3, 1.0, 1.0, 1.0), -1011);
}

TEST_F(PmExports, LimitsAndRingCounterScaleByTheDistanceFactor)
{
    ASSERT_EQ(PmCfgSetUnitDist(kBoard, kModule, 1, 100.0), 0);
    ASSERT_EQ(PmCfgSetSoftLimit(kBoard, kModule, 1, 1, -10.0, 10.0), 0);
    // With factor 100, -10.0 becomes -1000 = 0xfffffc18 and 10.0 becomes 1000 = 0x3e8. The read
    // back divides again.
    EXPECT_EQ(Journal("322"), std::vector<std::string>{"322 4 1 1 fffffc18 3e8 -> 50000001"});
    int enable = -1;
    double low = 0, high = 0;
    ASSERT_EQ(PmCfgGetSoftLimit(kBoard, kModule, 1, &enable, &low, &high), 0);
    EXPECT_EQ(enable, 1);
    EXPECT_EQ(low, -10.0);
    EXPECT_EQ(high, 10.0);

    ASSERT_EQ(PmCfgSetUnitDist(kBoard, kModule, 1, 2.0), 0);
    ASSERT_EQ(PmCfgSetRingCntr(kBoard, kModule, 1, 1, 1, 7), 0);
    // With factor 2, a ring length of 7 is sent as 14 = 0xe, and the read gives 7 back.
    EXPECT_EQ(Journal("326"), std::vector<std::string>{"326 4 1 1 1 e -> 50000001"});
    int value = 0;
    ASSERT_EQ(Stepping([&] { return PmCfgGetRingCntr(kBoard, kModule, 1, 1, &enable, &value); }), 0);
    EXPECT_EQ(value, 7);
}

TEST_F(PmExports, ServoSwitchWaitsOnceWhenTheChannelFollows)
{
    CountSleeps();
    EXPECT_EQ(Stepping([] { return PmGnSetServoOn(kBoard, kModule, 1, 1); }), 0);
    // A channel that switches at once costs a single 50 ms wait and a single 272 request.
    EXPECT_EQ(sleeps[50], 1);
    EXPECT_EQ(Journal("272").size(), 1u);
    int on = -1;
    EXPECT_EQ(PmGnGetServoOn(kBoard, kModule, 1, &on), 0);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "PmGnSetServoOn (4,1,1) - - + -\n",
                           "PmGnSetServoOn (4,1,1) 0 0 - -\n",
                           "PmGnGetServoOn (4,1," + plat::Format("%p", static_cast<void*>(&on)) + ") - - + -\n",
                           "PmGnGetServoOn (4,1,1) 0 0 - -\n",
                       }));
}

TEST_F(PmExports, ServoSwitchThatDoesNotTakeTriesTwiceThenFails)
{
    PmServoOn(0);
    Faults().pulseServoStuck[kModule] = 1;
    CountSleeps();
    EXPECT_EQ(Stepping([] { return PmGnSetServoOn(kBoard, kModule, 0, 0); }), ERR_SERVO_OFF_FAILED);
    EXPECT_EQ(sleeps[50], 2);
    // The stuck channel gets two 50 ms waits before ERR_SERVO_OFF_FAILED.
    EXPECT_EQ(Journal("272").size(), 3u);  // the first switch, then two
    PmServoOn(1);
    // With the value changed from 1 to 2, channel 0 switches again and channel 1 is the one that
    // does not take.
    Faults().pulseServoStuck[kModule] = 2;
    PmServoOn(0);  // channel 0 follows again
    EXPECT_EQ(Stepping([] { return PmGnSetServoOn(kBoard, kModule, 1, 0); }), ERR_SERVO_OFF_FAILED);
}

TEST_F(PmExports, ChannelInAlarmIsNeitherSwitchedNorStarted)
{
    PmServoOn(0);
    Faults().pulseAlarms[kModule] = 1;
    // One step lets the library see the alarm before the calls.
    Step();
    const size_t before = DspCommands();
    EXPECT_EQ(PmGnSetServoOn(kBoard, kModule, 0, 1), ERR_AXIS_ALARM);
    EXPECT_EQ(PmSxMoveStart(kBoard, kModule, 0, 5.0), ERR_AXIS_ALARM);
    // Channel 1 was never switched on, so it reports servo off rather than the alarm.
    EXPECT_EQ(PmSxVMoveStart(kBoard, kModule, 1, 0), ERR_SERVO_OFF);
    // No DSP command was added: all three calls are turned down before a request.
    EXPECT_EQ(DspCommands(), before);
    // The refused servo switch logs entry and exit lines, while the two refused starts log only
    // exit lines.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "PmGnSetServoOn (4,0,1) - - + -\n",
                           "PmGnSetServoOn (4,0,1) -61 -61 - -\n",
                           "PmSxMoveStart (0,4,0) -61 -61 - -\n",
                           "PmSxVMoveStart (0,4,1) -62 -62 - -\n",
                       }));
}

TEST_F(PmExports, MovesSendTruncatedPulsesAndTheChannelArrives)
{
    PmServoOn(0);
    ASSERT_EQ(PmCfgSetUnitDist(kBoard, kModule, 0, 100.5), 0);
    ASSERT_EQ(PmSxMoveStart(kBoard, kModule, 0, 10.0), 0);
    // 10.0 × 100.5 = 1005 = 0x3ed pulses.
    EXPECT_EQ(Journal("362"), std::vector<std::string>{"362 4 0 3ed -> 50000001"});
    int done = -1;
    EXPECT_EQ(PmSxIsDone(kBoard, kModule, 0, &done), 0);
    EXPECT_EQ(done, 0);  // delivered, not yet reported by the board
    EXPECT_EQ(Stepping([] { return PmSxWaitDone(kBoard, kModule, 0); }), 0);

    ASSERT_EQ(PmCfgSetUnitDist(kBoard, kModule, 0, 1.0), 0);
    ASSERT_EQ(PmSxMoveStart(kBoard, kModule, 0, -0.99), 0);
    // -0.99 × 1.0 is cut toward zero, so the move is 0 pulses.
    EXPECT_EQ(Journal("362").back(), "362 4 0 0 -> 50000001");
    Lines();
    EXPECT_EQ(Stepping([] { return PmSxMoveTo(kBoard, kModule, 0, -250.0, 1); }), 0);
    // The absolute move uses request 364 instead of 362, with -250 pulses as 0xffffff06.
    EXPECT_EQ(Journal("364"), std::vector<std::string>{"364 4 0 ffffff06 -> 50000001"});
    const auto lines = Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "PmSxMoveTo (4,0,-250.000000,1) - - + -\n");
    EXPECT_EQ(lines[1], "PmSxMoveTo (4,0,-250.000000,1) 0 0 - -\n");
    done = -1;
    // After 41 steps the board reports the move done.
    Step(41);
    EXPECT_EQ(PmSxIsDone(kBoard, kModule, 0, &done), 0);
    EXPECT_EQ(done, 1);
}

TEST_F(PmExports, BlockingMoveDispatchesMessagesOnlyInWaitModeZero)
{
    PmServoOn(1);
    for (const int waitMode : {0, 5}) {
        SCOPED_TRACE(waitMode);
        const unsigned before = win32::test::DispatchCount();
        EXPECT_EQ(Stepping([waitMode] {
                      // One key message is queued on this thread before the call. Only wait mode 0
                      // takes it from the queue and dispatches it.
                      win32::test::DeliverKey(GetCurrentThreadId(), 'A', win32::test::KeyFlags(false, false, false));
                      return PmSxMove(kBoard, kModule, 1, 20.0, waitMode);
                  }),
                  0);
        EXPECT_EQ(win32::test::DispatchCount() - before, waitMode == 0 ? 1u : 0u);
    }
}

TEST_F(PmExports, MoveEndingInTheErrorStateEndsTheWaitButNotWaitDone)
{
    PmServoOn(0);
    // An alarm while the move runs cuts it short: the channel is left in its error state.
    win32::test::SetSleepObserver([this](DWORD ms) {
        if (ms == 10) Faults().pulseAlarms[kModule] = 1;
    });
    EXPECT_EQ(Stepping([] { return PmSxMove(kBoard, kModule, 0, 1e6, 1); }), 0);
    win32::test::SetSleepObserver(nullptr);
    Lines();
    // WaitDone returns -1 for the channel left in its error state and writes only its entry line.
    EXPECT_EQ(Stepping([] { return PmSxWaitDone(kBoard, kModule, 0); }), -1);
    EXPECT_EQ(Lines(), std::vector<std::string>{"PmSxWaitDone (4,0) - - + -\n"});
}

TEST_F(PmExports, PositionsAreCountersInUserUnits)
{
    ASSERT_EQ(PmCfgSetUnitDist(kBoard, kModule, 0, 2.0), 0);
    ASSERT_EQ(PmStSetPosition(kBoard, kModule, 0, 0, 2.5), 0);
    // 2.5 × 2.0 = 5 counts are sent, and the read gives 5 / 2.0 = 2.5.
    EXPECT_EQ(Journal("446"), std::vector<std::string>{"446 4 0 0 5 -> 50000001"});
    // Counter index 1 is set and read as a raw count, with no unit factor.
    ASSERT_EQ(PmStSetCount(kBoard, kModule, 0, 1, -3), 0);
    Step();
    double position = 0;
    int count = 0;
    EXPECT_EQ(PmStGetPosition(kBoard, kModule, 0, 0, &position), 0);
    EXPECT_EQ(position, 2.5);
    EXPECT_EQ(PmStGetCount(kBoard, kModule, 0, 1, &count), 0);
    EXPECT_EQ(count, -3);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "PmCfgSetUnitDist (0,4,0,2.000000) - - + -\n",
                           "PmCfgSetUnitDist (0,4,0,2.000000) 0 0 - -\n",
                           "PmStSetPosition (4,0,0,2.500000) - - + -\n",
                           "PmStSetPosition (4,0,0,2.500000) 0 0 - -\n",
                           "PmStSetCount (4,0,1,-3) - - + -\n",
                           "PmStSetCount (4,0,1,-3) 0 0 - -\n",
                           "PmStGetPosition (4,0,0," + plat::Format("%p", static_cast<void*>(&position)) + ") - - + -\n",
                           "PmStGetPosition (4,0,0,2.500000) 0 0 - -\n",
                           "PmStGetCount (4,0,1," + plat::Format("%p", static_cast<void*>(&count)) + ") - - + -\n",
                           "PmStGetCount (4,0,1,-3) 0 0 - -\n",
                       }));
}

TEST_F(PmExports, StatusReadsFollowARunningMove)
{
    PmServoOn(1);
    // A speed factor of 10 turns the working speed of 10000 into 100000 pulses/s.
    ASSERT_EQ(PmCfgSetUnitSpeed(kBoard, kModule, 1, 10.0), 0);
    ASSERT_EQ(PmCfgSetSpeedPattern(kBoard, kModule, 1, 2, 10000.0, 100000.0, 100000.0), 0);
    ASSERT_EQ(PmSxVMoveStart(kBoard, kModule, 1, 0), 0);
    int state = -1, mio = -1;
    EXPECT_EQ(PmStReadMotionState(kBoard, kModule, 1, &state), 0);
    // The state right after the start differs from the state reached after 150 steps.
    EXPECT_EQ(state, 7);
    Step(150);
    double speed = 0;
    EXPECT_EQ(PmStReadMotionState(kBoard, kModule, 1, &state), 0);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(PmStGetSpeed(kBoard, kModule, 1, 0, &speed), 0);
    EXPECT_EQ(speed, 10000.0);  // 100000 pulses/s, which the board shows in hundreds
    EXPECT_EQ(PmStReadMIOStatus(kBoard, kModule, 1, &mio), 0);
    EXPECT_EQ(mio & 2, 0);
    EXPECT_EQ(PmSxStopEmg(kBoard, kModule, 1), 0);
    Step();
    // One step after the emergency stop, the channel reads state 0.
    EXPECT_EQ(PmStReadMotionState(kBoard, kModule, 1, &state), 0);
    EXPECT_EQ(state, 0);
}

TEST_F(PmExports, StartThatTheBoardDoesNotAnswerEndsWithoutWaiting)
{
    PmServoOn(0);
    Faults().noAcknowledge = true;
    CountSleeps();
    // The board never acknowledges the start, so the call ends with ERR_REPLY_TIMEOUT (-5 in the
    // log).
    EXPECT_EQ(Stepping([] { return PmSxMove(kBoard, kModule, 0, 10.0, 1); }), ERR_REPLY_TIMEOUT);
    // No 10 ms waits for the end of the move are made.
    EXPECT_EQ(sleeps[10], 0);
    Faults().noAcknowledge = false;
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "PmSxMove (4,0,10.000000,1) - - + -\n",
                           "PmSxMove (4,0,10.000000,1) -5 -5 - -\n",
                       }));
}

// A node with a single pulse-output channel.
class PmExportsOneChannel : public PmExports {
protected:
    board::MachineDescription Description() const override
    {
        // Board 0 has a node at index 4 with a digital-input module and a one-channel pulse
        // module, so channel 1 is missing there.
        return Describe(R"(<machine><board id="0" axes="4"><node index="4">
            <module kind="di"/><module kind="pulse" channels="1"/></node></board></machine>)");
    }
};

TEST_F(PmExportsOneChannel, MoveOfAMissingChannelStopsAtTheStatusRead)
{
    const size_t before = DspCommands();
    CountSleeps();
    // Channel 1 fails at the status read with -1010: no sleep, no log line and no DSP command.
    EXPECT_EQ(PmSxMove(kBoard, kModule, 1, 1.0, 0), -1010);
    EXPECT_TRUE(sleeps.empty());
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(DspCommands(), before);
    // A channel the library knows but the node lacks: the driver refuses it.
    EXPECT_EQ(PmCfgSetOutMode(kBoard, kModule, 1, 0), -1010);
}

}  // namespace
