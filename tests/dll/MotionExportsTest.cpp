// The axis exports on the simulated board: argument checks and refusals in their order, the emergency
// interlock, the status test, the busy refusal, their call-log lines, and the listed form of a move.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <windows.h>
#include "platform/Format.h"

#include "BoardTables.h"
#include "Brimlo.h"
#include "ExportFrame.h"
#include "KavrinEnvMgr.h"
#include "KavrinLmMgr.h"
#include "KavrinWdmMgr.h"
#include "ExportTest.h"

namespace {

using brimlo::testing::Refusal;

// Non-finite values used below to check that move values and unit factors are refused.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

class MotionExports : public brimlo::testing::ExportTest {
protected:
    // Clearing emergencies and resetting the unit factors on top of ExportTest's setup makes every
    // test start with no axis in emergency and a unit distance factor of 1.0.
    void SetUp() override
    {
        ExportTest::SetUp();
        ClearEmergencies();
        ResetUnitDist();
        ResetUnitSpeed();
    }

    void TearDown() override
    {
        // Ending every list keeps listed motion started by one test from catching the moves of the
        // next.
        for (int list = 0; list < CKavrinLmMgr::kListCount; ++list) g_LmMgr.EndList(list);
        ExportTest::TearDown();
    }
};
// Each case gives its expected result and last error. Bad arguments give -87 with 87, an absent
// board -1168 with 1168, servo off ERR_SERVO_OFF with last error left at 0, and refused unit
// factors -10 with 0.
TEST_F(MotionExports, RefusesBadArgumentsBeforeSendingAnything)
{
    int value = 0;
    double real = 0.0;
    int axes[] = {0, 1};
    int badAxes[] = {0, 32};
    double values[] = {1.0, 2.0};
    const std::vector<Refusal> cases = {
        {"SxMove board not loaded", [] { return SxMove(kAbsentBoard, 0, 1.0, 0); }, -1168, 1168},
        {"SxMove axis 32", [] { return SxMove(kBoard, 32, 1.0, 0); }, -87, 87},
        {"SxMove axis -1", [] { return SxMove(kBoard, -1, 1.0, 0); }, -87, 87},
        {"SxMove wait mode 2", [] { return SxMove(kBoard, 0, 1.0, 2); }, -87, 87},
        {"SxMove not a number", [] { return SxMove(kBoard, 0, kNaN, 0); }, -87, 87},
        {"SxMoveTo beyond 32 bits", [] { return SxMoveTo(kBoard, 0, 3e9, 0); }, -87, 87},
        {"SxMoveStart infinite", [] { return SxMoveStart(kBoard, 0, -kInf); }, -87, 87},
        {"SxMoveStart servo off", [] { return SxMoveStart(kBoard, 0, 1.0); }, ERR_SERVO_OFF, 0},
        {"SxVMoveStart direction 2", [] { return SxVMoveStart(kBoard, 0, 2); }, -87, 87},
        {"SxIsDone null", [] { return SxIsDone(kBoard, 0, nullptr); }, -87, 87},
        {"SxWaitDone wait mode -1", [] { return SxWaitDone(kBoard, 0, -1); }, -87, 87},
        {"SxSetCorrection mode 3", [] { return SxSetCorrection(kBoard, 0, 3, 1.0, 1.0, 0); }, -87, 87},
        {"SxGetCorrection null", [&] { return SxGetCorrection(kBoard, 0, &value, &real, nullptr, &value); }, -87, 87},
        {"SxMoveStart_extended checks nothing", [] { return SxMoveStart_extended(9, 99, 0); }, 0, 0},
        {"MxMove count 0", [&] { return MxMove(kBoard, 0, axes, values, 0); }, -87, 87},
        {"MxMove count 33", [&] { return MxMove(kBoard, 33, axes, values, 0); }, -87, 87},
        {"MxMove axis 32", [&] { return MxMove(kBoard, 2, badAxes, values, 0); }, -87, 87},
        {"MxMoveTo null values", [&] { return MxMoveTo(kBoard, 2, axes, nullptr, 0); }, -87, 87},
        {"MxMoveStart servo off", [&] { return MxMoveStart(kBoard, 2, axes, values); }, ERR_SERVO_OFF, 0},
        {"MxVMoveStart null directions", [&] { return MxVMoveStart(kBoard, 2, axes, nullptr); }, -87, 87},
        {"MxStop axis 32", [&] { return MxStop(kBoard, 2, badAxes); }, -87, 87},
        {"MxIsDone null", [&] { return MxIsDone(kBoard, 2, axes, nullptr); }, -87, 87},
        {"MxWaitDone wait mode 2", [&] { return MxWaitDone(kBoard, 2, axes, 2); }, -87, 87},
        {"MxWaitDone board not loaded", [&] { return MxWaitDone(kAbsentBoard, 2, axes, 0); }, -1168, 1168},
        {"StGetCount null", [] { return StGetCount(kBoard, 0, 0, nullptr); }, -87, 87},
        {"StGetPosition axis 32", [&] { return StGetPosition(kBoard, 32, 0, &real); }, -87, 87},
        {"StIxReadMotionState map 16", [&] { return StIxReadMotionState(kBoard, 16, &value); }, -87, 87},
        {"StSetPosition beyond 32 bits", [] { return StSetPosition(kBoard, 0, 0, -3e9); }, -87, 87},
        // The refused device call sets its own error; the driver's word is the result.
        {"StReadMioStatuses no node", [&] { return StReadMioStatuses(kBoard, 10, &value); }, ERR_NO_NODE, 87},
        {"CfgSetMioProperty 11", [] { return CfgSetMioProperty(kBoard, 0, 11, 0); }, -87, 87},
        {"CfgSetUnitDist 0.0", [] { return CfgSetUnitDist(kBoard, 0, 0.0); }, -10, 0},
        {"CfgSetUnitDist -0.0", [] { return CfgSetUnitDist(kBoard, 0, -0.0); }, -10, 0},
        {"CfgSetUnitSpeed not a number", [] { return CfgSetUnitSpeed(kBoard, 0, kNaN); }, -10, 0},
        {"CfgSetSpeedPattern mode 3", [] { return CfgSetSpeedPattern(kBoard, 0, 3, 10, 1, 1, 0, 0); }, -87, 87},
        {"CfgSetSpeedPattern work below a pulse", [] { return CfgSetSpeedPattern(kBoard, 0, 2, 0.5, 1, 1, 0, 0); },
         -87, 87},
        {"CfgSetSpeedPattern negative rate", [] { return CfgSetSpeedPattern(kBoard, 0, 2, 10, -1, 1, 0, 0); }, -87,
         87},
        {"CfgSetSpeedPattern_T time 0", [] { return CfgSetSpeedPattern_T(kBoard, 0, 2, 10, 0.0, 1, 0, 0); }, -87, 87},
        {"CfgGetSpeedPattern_T null", [&] {
             // Only the sixth pointer is null; the others share value and real.
             return CfgGetSpeedPattern_T(kBoard, 0, &value, &real, &real, &real, &real, nullptr);
         }, -87, 87},
        {"CfgSetSoftLimit enable 2", [] { return CfgSetSoftLimit(kBoard, 0, 2, -1, 1); }, -87, 87},
        {"CfgSetSoftLimit P below N", [] { return CfgSetSoftLimit(kBoard, 0, 1, 5, 1); }, -87, 87},
        {"CfgSetSoftLimit counter outside", [] { return CfgSetSoftLimit(kBoard, 0, 1, 10, 20); }, -87, 87},
        {"CfgSetVelCorrRatio 100.1", [] { return CfgSetVelCorrRatio(kBoard, 0, 100.1); }, -87, 87},
        {"CfgSetVelCorrRatio not a number", [] { return CfgSetVelCorrRatio(kBoard, 0, kNaN); }, -87, 87},
        {"CfgGetRingCntr null", [&] { return CfgGetRingCntr(kBoard, 0, &value, nullptr, &value); }, -87, 87},
        {"GnSetServoOn 2", [] { return GnSetServoOn(kBoard, 0, 2); }, -87, 87},
        {"GnGetServoOn null", [] { return GnGetServoOn(kBoard, 0, nullptr); }, -87, 87},
        {"GnGetServoOn board not loaded", [&] { return GnGetServoOn(kAbsentBoard, 0, &value); }, -1168, 1168},
    };
    // Comparing the DSP command count before and after the loop shows that no refusal, including
    // the servo-off ones, sent anything to the board.
    const size_t commands = DspCommands();
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing last error before each call lets the servo-off and unit-factor cases prove they
        // leave it at 0.
        SetLastError(0);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(GetLastError(), c.lastError);
    }
    EXPECT_EQ(DspCommands(), commands);
    double factor = 0.0;
    // The two refused CfgSetUnitDist calls left the factor at its reset value of 1.0.
    EXPECT_EQ(CfgGetUnitDist(kBoard, 0, &factor), 0);
    EXPECT_EQ(factor, 1.0);
}

// Number formats differ by path: SxMove prints 0.5 when the servo is off but 0.500 when the axis
// is refused. A null pointer appears as sixteen zeros.
TEST_F(MotionExports, WritesTheLinesOfItsFailures)
{
    int axes[] = {0, 3};
    double values[] = {10.0, 0.5};
    EXPECT_EQ(SxMove(kBoard, 0, 0.5, 0), ERR_SERVO_OFF);
    EXPECT_EQ(SxMove(kBoard, 32, 0.5, 0), -87);
    EXPECT_EQ(SxMoveTo(kBoard, 1, -2.0, 1), ERR_SERVO_OFF);
    EXPECT_EQ(SxVMoveStart(kBoard, 2, 1), ERR_SERVO_OFF);
    EXPECT_EQ(MxMove(kBoard, 2, axes, values, 0), ERR_SERVO_OFF);
    EXPECT_EQ(StGetCount(kBoard, 1, 0, nullptr), -87);
    EXPECT_EQ(StGetMotionMode(kAbsentBoard, 1, nullptr), -1168);
    EXPECT_EQ(CfgSetUnitDist(kBoard, 1, 0.0), -10);
    // SxMove, SxMoveTo, SxVMoveStart and StGetCount write only an exit line. MxMove,
    // StGetMotionMode and CfgSetUnitDist write an entry line first. MxMove's exit line is short
    // and StGetMotionMode's separates its codes with a comma.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "SxMove (0,0.5,0) -62 -62 - -\n",
                           "SxMove (32,0.500,0) -87 -87 - -\n",
                           "SxMoveTo (1,-2.0,1) -62 -62 - -\n",
                           "SxVMoveStart (2,1) -62 -62 - -\n",
                           "MxMove (2,[0,3],[10.0,0.500],0) - - + -\n",
                           "MxMove (9) -62 -62 - -\n",
                           "StGetCount (1,0,0000000000000000) -87 -87 - -\n",
                           "StGetMotionMode (1, 0000000000000000) - - + -\n",
                           "StGetMotionMode (1,0000000000000000) -1168, -1168 - -\n",
                           "CfgSetUnitDist (0,1,0.000) - - + -\n",
                           "CfgSetUnitDist (0,1,0.000) -10 -10 - -\n",
                       }));
}

// Successful settings write an entry line and an exit line. Getters show their pointers on entry
// and the values read on exit, in the same formats as the setter lines.
TEST_F(MotionExports, WritesTheLinesOfItsSettings)
{
    int value = 0;
    int mode = 0;
    double real = 0.0, work = 0.0, accel = 0.0, decel = 0.0, init = 0.0, end = 0.0;
    ASSERT_EQ(CfgSetMioProperty(kBoard, 1, 7, 12), 0);
    ASSERT_EQ(CfgSetUnitDist(kBoard, 1, 1000.0), 0);
    ASSERT_EQ(CfgGetUnitDist(kBoard, 1, &real), 0);
    ASSERT_EQ(CfgSetUnitSpeed(kBoard, 1, 0.5), 0);
    ASSERT_EQ(CfgSetSpeedPattern(kBoard, 1, 2, 500.0, 1000.0, 2000.0, 0.0, 0.0), 0);
    ASSERT_EQ(CfgGetSpeedPattern(kBoard, 1, &mode, &work, &accel, &decel, &init, &end), 0);
    ASSERT_EQ(CfgSetSoftLimit(kBoard, 1, 0, -1.0, 1.0), 0);  // disabled: no entry line
    ASSERT_EQ(CfgSetVelCorrRatio(kBoard, 1, 55.9), 0);
    ASSERT_EQ(CfgSetRingCntr(kBoard, 1, 1, -5, 5), 0);
    ASSERT_EQ(SxSetCorrection(kBoard, 1, 1, 2.0, 10.0, 5), 0);
    ASSERT_EQ(StGetMotionMode(kBoard, 1, &value), 0);
    ASSERT_EQ(StSetMultiRevCnt(kBoard, 1, 3), 0);
    ASSERT_EQ(GnGetServoOn(kBoard, 1, &value), 0);
    ASSERT_EQ(StGetPosition(kBoard, 1, 0, &real), 0);  // logs nothing
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "CfgSetMioProperty (1,7,12) - - + -\n",
                           "CfgSetMioProperty (1,7,12) 0 0 - -\n",
                           "CfgSetUnitDist (0,1,1000.0) - - + -\n",
                           "CfgSetUnitDist (0,1,1000.0) 0 0 - -\n",
                           plat::Format("CfgGetUnitDist (0,1,%p) - - + -\n", &real),
                           "CfgGetUnitDist (0,1,1000.0) 0 0 - -\n",
                           "CfgSetUnitSpeed (0,1,0.500) - - + -\n",
                           "CfgSetUnitSpeed (0,1,0.500) 0 0 - -\n",
                           "CfgSetSpeedPattern (1,2,500.0,1000.0,2000.0,0.0,0.0) - - + -\n",
                           "CfgSetSpeedPattern (1,2,500.0,1000.0,2000.0,0.0,0.0) 0 0 - -\n",
                           plat::Format("CfgGetSpeedPattern (1,%p,%p,%p,%p,%p,%p) - - + -\n", &mode, &work, &accel,
                                        &decel, &init, &end),
                           "CfgGetSpeedPattern (1,2,500.0,1000.0,2000.0,0.0,0.0) 0 0 - -\n",
                           "CfgSetSoftLimit (1,0,-1.000,1.000) 0 0 - -\n",
                           "CfgSetVelCorrRatio (0,1,55.9) - - + -\n",
                           "CfgSetVelCorrRatio (0,1,55.9) 0 0 - -\n",
                           "CfgSetRingCntr (0, 1, 1, -5, 5) - - + -\n",
                           "CfgSetRingCntr (0, 1, 1, -5, 5) 0 0 - -\n",
                           "SxSetCorrection (1,1,2.00,10.00,5) - - + -\n",
                           "SxSetCorrection (1,1,2.00,10.00,5) 0 0 - -\n",
                           plat::Format("StGetMotionMode (1, %p) - - + -\n", &value),
                           "StGetMotionMode (1,0) 0, 0 - -\n",
                           "StSetMultiRevCnt (1,3) - - + -\n",
                           "StSetMultiRevCnt (1,3) 0 0 - -\n",
                           plat::Format("GnGetServoOn (1,%p) - - + -\n", &value),
                           "GnGetServoOn (1,0) 0 0 - -\n",
                       }));
}

// Moves of an emergency axis return 0 without sending a DSP command or changing the counter.
// Argument checks still come first, so a bad direction is refused, and its line is the only one
// written.
TEST_F(MotionExports, EmergencyAxisMovesNothingAndReturnsItsLastError)
{
    g_EnvMgr.SetEmergency(1, 1);
    const size_t commands = DspCommands();
    EXPECT_EQ(SxMove(kBoard, 1, 5.0, 7), 0);  // the wait mode is not looked at
    EXPECT_EQ(SxMoveStart(kBoard, 1, 5.0), 0);
    EXPECT_EQ(SxVMoveStart(kBoard, 1, 1), 0);
    EXPECT_EQ(SxVMoveStart(kBoard, 1, 2), -87);  // the direction is checked first
    EXPECT_EQ(DspCommands(), commands);
    EXPECT_EQ(Lines(), std::vector<std::string>{"SxVMoveStart (1,2) -87 -87 - -\n"});
    EXPECT_EQ(Card().Axis(1).counter0, 0);
}

// The emergency axis's distance is set to 0 in the caller's array before the entry line is
// written, so both lines show 0.000. Axis 1 still moves its 5 pulses at a unit factor of 1.
TEST_F(MotionExports, EmergencyAxisTakesPartInAMultiAxisMoveWithoutMoving)
{
    ServoOn(1);
    ServoOn(2);
    g_EnvMgr.SetEmergency(2, 1);
    int axes[] = {1, 2};
    double distances[] = {5.0, 7.0};
    EXPECT_EQ(Stepping([&] { return MxMove(kBoard, 2, axes, distances, 1); }), 0);
    EXPECT_EQ(distances[1], 0.0);
    EXPECT_EQ(Card().Axis(1).counter0, 5);
    EXPECT_EQ(Card().Axis(2).counter0, 0);
    const auto lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "MxMove (2,[1,2],[5.0,0.000],1) - - + -\n");
    EXPECT_EQ(lines.back(), "MxMove (2,[1,2],[5.0,0.000],1) 0 0 - -\n");
}

// Axis 2 stands at 1001 pulses. With 1000 pulses per unit, the position written back into the
// caller's array is 1001 / 1000 = 1.001.
TEST_F(MotionExports, EmergencyAxisOfAnAbsoluteMoveKeepsItsOwnCounter)
{
    ServoOn(1);
    ServoOn(2);
    ASSERT_EQ(StSetCount(kBoard, 2, 0, 1001), 0);
    Step(2);
    ASSERT_EQ(CfgSetUnitDist(kBoard, 2, 1000.0), 0);
    g_EnvMgr.SetEmergency(2, 1);
    int axes[] = {1, 2};
    double positions[] = {3.0, 50.0};
    EXPECT_EQ(MxMoveToStart(kBoard, 2, axes, positions), 0);
    EXPECT_DOUBLE_EQ(positions[1], 1.001);
    const auto last = Card().LastCommand();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->command, 80);
    ASSERT_GE(last->params.size(), 4u);
    EXPECT_EQ(last->params[2], 3u);     // axis 1 goes to 3 pulses
    EXPECT_EQ(last->params[3], 1001u);  // axis 2 to where it stands, not 1000
}

// An axis in alarm gives ERR_AXIS_ALARM, written as -61, even with its servo on. Only every other
// log line is checked here.
TEST_F(MotionExports, StatusTestRefusesAlarmBeforeServoOff)
{
    ServoOn(1);
    Faults().alarmCode[1] = 0x16;
    Step(2);
    int axes[] = {1, 3};
    double values[] = {1.0, 1.0};
    EXPECT_EQ(SxMoveStart(kBoard, 1, 1.0), ERR_AXIS_ALARM);
    EXPECT_EQ(MxMoveStart(kBoard, 2, axes, values), ERR_SERVO_OFF);  // the last failing axis decides
    EXPECT_EQ(GnSetServoOn(kBoard, 1, 0), ERR_AXIS_ALARM);
    const auto lines = Lines();
    EXPECT_EQ(lines[0], "SxMoveStart (1,1.0) -61 -61 - -\n");
    EXPECT_EQ(lines[2], "MxMoveStart (a) -62 -62 - -\n");
    EXPECT_EQ(lines[4], "GnSetServoOn (1,0) -61 -61 - -\n");
}

// Servo on is refused for an axis in emergency, but servo off is still carried out and reads back
// as 0.
TEST_F(MotionExports, ServoOnRefusesAnEmergencyAxisButSwitchesItOff)
{
    ServoOn(0);
    g_EnvMgr.SetEmergency(0, 1);
    EXPECT_EQ(GnSetServoOn(kBoard, 0, 1), ERR_AXIS_EMERGENCY);
    EXPECT_EQ(Stepping([] { return GnSetServoOn(kBoard, 0, 0); }), 0);
    int on = 1;
    EXPECT_EQ(GnGetServoOn(kBoard, 0, &on), 0);
    EXPECT_EQ(on, 0);
}

// A 100000-pulse move keeps axis 0 busy, so a second start is refused with -60 and writes one exit
// line. The emergency stop ends the move before the test finishes.
TEST_F(MotionExports, BusyAxisIsRefusedWith60)
{
    ServoOn(0);
    ASSERT_EQ(SxMoveStart(kBoard, 0, 100000.0), 0);
    Lines();
    EXPECT_EQ(SxMoveStart(kBoard, 0, 1.0), -60);
    EXPECT_EQ(Lines(), std::vector<std::string>{"SxMoveStart (0,1.000) -60 -60 - -\n"});
    EXPECT_EQ(SxStopEmg(kBoard, 0), 0);
}

// Reported full for 1 << 30 commands, the queue never drains during the call, so the move gives
// ERR_BUSY_TIMEOUT, written as -6. The count is put back to 0 afterwards.
TEST_F(MotionExports, DspQueueStillFullAfterFiveSecondsGives6)
{
    ServoOn(0);
    Faults().queueFullCommands = 1 << 30;
    EXPECT_EQ(Stepping([] { return SxMoveStart(kBoard, 0, 1.0); }), ERR_BUSY_TIMEOUT);
    EXPECT_EQ(Lines(), std::vector<std::string>{"SxMoveStart (0,1.000) -6 -6 - -\n"});
    Faults().queueFullCommands = 0;
}

// g_HomingIssued stays set through a refused move and a stop, and only the move that succeeds
// clears it.
TEST_F(MotionExports, OnlyASuccessfulMoveClearsTheHomingFlag)
{
    g_HomingIssued = 1;
    EXPECT_EQ(SxMoveStart(kBoard, 0, 1.0), ERR_SERVO_OFF);
    EXPECT_EQ(g_HomingIssued, 1);
    ServoOn(0);
    EXPECT_EQ(SxStop(kBoard, 0), 0);  // stops leave it alone
    EXPECT_EQ(g_HomingIssued, 1);
    EXPECT_EQ(Stepping([] { return SxMove(kBoard, 0, 1.0, 1); }), 0);
    EXPECT_EQ(g_HomingIssued, 0);
}

// Mask 0x6 has bits 1 and 2 set, matching the two axes given servo on. Their settings and moves
// join list 3 instead of running. The item id and parameter are set before anything is queued.
TEST_F(MotionExports, MovesOfListedAxesAreQueuedAndReplayed)
{
    ServoOn(1);
    ServoOn(2);
    ASSERT_EQ(LmxStart(kBoard, 3, 0, 0x6), 0);
    ASSERT_EQ(LmxSetNextItemId(kBoard, 3, 42), 0);
    ASSERT_EQ(LmxSetNextItemParam(kBoard, 3, 1, 7), 0);
    Lines();

    // The waiting forms return once the item is queued, whatever their wait mode.
    EXPECT_EQ(CfgSetSpeedPattern(kBoard, 1, 2, 1000, 1000, 1000, 0, 0), 0);
    EXPECT_EQ(SxMove(kBoard, 1, 100.0, 0), 0);
    int axes[] = {2};
    double distances[] = {50.0};
    EXPECT_EQ(MxMove(kBoard, 1, axes, distances, 0), 0);
    // Listed calls write one exit line marked [Listed Motion]; CfgSetSpeedPattern also keeps its
    // unmarked entry line. The MxMove lines carry no mark.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "CfgSetSpeedPattern (1,2,1000.0,1000.0,1000.0,0.0,0.0) - - + -\n",
                           "[Listed Motion]CfgSetSpeedPattern (1,2,1000.0,1000.0,1000.0,0.0,0.0) 0 0 - -\n",
                           "[Listed Motion]SxMove (1,100.0,0) 0 0 - -\n",
                           "MxMove (1,[2],[50.0],0) - - + -\n",
                           "MxMove (1,[2],[50.0],0) 0 0 - -\n",
                       }));
    int items = 0;
    // State 5 reports the number of queued items: the pattern and the two moves make 3. Nothing
    // has run yet, so axis 1's counter is still 0.
    ASSERT_EQ(LmxGetStates(kBoard, 3, 5, &items), 0);
    EXPECT_EQ(items, 3);
    EXPECT_EQ(Card().Axis(1).counter0, 0);

    // The driver's worker replays them in order: the pattern first, so the move runs at 1000 pulses/s.
    EXPECT_EQ(Stepping([] { return SxWaitDone(kBoard, 1, 1); }), 0);
    EXPECT_EQ(Stepping([] { return SxWaitDone(kBoard, 2, 1); }), 0);
    EXPECT_EQ(Card().Axis(1).counter0, 100);
    EXPECT_EQ(Card().Axis(2).counter0, 50);
    const auto journal = JournalLines();
    ASSERT_GE(journal.size(), 3u);
    // The journal prints values in hex: 3e8 is the 1000 of the speed pattern, and 64 is the
    // 100-pulse move.
    EXPECT_EQ(journal[journal.size() - 3], "50 1 2 3e8 3e8 3e8 0 0 -> 50000001");
    EXPECT_EQ(journal[journal.size() - 2], "62 1 64 2a -> 50000001");  // item id 42 rides along
    // The list's sequence id reads 42, the id set before queuing. Run item parameter 1 is the 7
    // that was set, and an unset index reads 0.
    int seqId = 0;
    ASSERT_EQ(LmxGetSeqId(kBoard, 3, &seqId), 0);
    EXPECT_EQ(seqId, 42);
    int param = 0;
    EXPECT_EQ(LmxGetRunItemParam(kBoard, 3, 1, &param), 0);
    EXPECT_EQ(param, 7);
    EXPECT_EQ(LmxGetRunItemParam(kBoard, 3, 0, &param), 0);
    EXPECT_EQ(param, 0);
    EXPECT_EQ(LmxGetRunItemParam(kBoard, 4, 1, &param), 0);
    EXPECT_EQ(param, -1);  // no parameters for what list 4 runs
}

TEST_F(MotionExports, ListedMoveWaitsForRoomBelow1000Items)
{
    ServoOn(2);
    // Mask 0x4 lists axis 2 alone. Calling CfgSetSpeedPattern kQueueRoom times fills the queue to
    // 1000 items.
    ASSERT_EQ(LmxStart(kBoard, 0, 0, 0x4), 0);
    // Without cycles the worker replays nothing: the items stay queued.
    for (int i = 0; i < CKavrinLmMgr::kQueueRoom; ++i)
        ASSERT_EQ(CfgSetSpeedPattern(kBoard, 2, 2, 1000 + i, 1000, 1000, 0, 0), 0) << i;
    int items = 0;
    ASSERT_EQ(LmxGetStates(kBoard, 0, 5, &items), 0);
    ASSERT_EQ(items, 1000);
    // The next one waits for the worker to make room, then queues: the driver never holds more.
    const size_t commands = DspCommands();
    EXPECT_EQ(Stepping([] { return SxMove(kBoard, 2, 10.0, 1); }), 0);
    EXPECT_GT(DspCommands(), commands);
    ASSERT_EQ(LmxGetStates(kBoard, 0, 5, &items), 0);
    EXPECT_LE(items, 1000);
}

}  // namespace
