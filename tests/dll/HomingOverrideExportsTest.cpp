// The homing and override exports on the simulated board: refusals in their order, unit conversion
// of the homing setup, homing that really ends at the home position, axis lists with emergency axes,
// overrides of running moves, and the call-log lines of each.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include <windows.h>
#include "platform/Format.h"

#include "BoardTables.h"
#include "Brimlo.h"
#include "ExportFrame.h"
#include "KavrinEnvMgr.h"
#include "ExportTest.h"

namespace {

using brimlo::testing::Refusal;

constexpr int kNotMoving = 0x50000013;  // the board's answer to an override of an axis at rest
// Cases below expect a not-a-number argument to be refused just like an out-of-range one.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

class HomingOverrideExports : public brimlo::testing::ExportTest {
protected:
    void SetUp() override
    {
        // The base setup runs first. Then the emergencies, the unit factors and the homing counter
        // are reset, because tests change them and the refusal test expects that no homing was
        // issued.
        ExportTest::SetUp();
        ClearEmergencies();
        ResetUnitDist();
        ResetUnitSpeed();
        g_HomingIssued = 0;
    }
};
TEST_F(HomingOverrideExports, RefusesBadArgumentsBeforeSendingAnything)
{
    int value = 0;
    double real = 0.0;
    int axes[] = {0, 3};
    int badAxes[] = {3, 40};
    // Axis 2 is put in the emergency state, so the cases run on it show that argument checks come
    // before the emergency interlock.
    g_EnvMgr.SetEmergency(2, 1);
    // Each case gives the call, its expected result and its expected last error. A servo-off
    // refusal leaves the last error at 0, while a board that is not loaded returns -1168 and sets
    // 1168.
    const std::vector<Refusal> cases = {
        {"HomeSetOffset board not loaded", [] { return HomeSetOffset(kAbsentBoard, 0, 1.0); }, -1168, 1168},
        {"HomeSetOffset axis 32", [] { return HomeSetOffset(kBoard, 32, 1.0); }, -87, 87},
        {"HomeSetOffset beyond 32 bits", [] { return HomeSetOffset(kBoard, 0, 3e9); }, -87, 87},
        {"HomeGetOffset null", [] { return HomeGetOffset(kBoard, 0, nullptr); }, -87, 87},
        {"HomeSetConfig item 4", [] { return HomeSetConfig(kBoard, 0, 4, 0); }, -87, 87},
        {"HomeSetConfig mode 5", [] { return HomeSetConfig(kBoard, 0, 0, 5); }, -87, 87},
        {"HomeSetConfig mode -1", [] { return HomeSetConfig(kBoard, 0, 0, -1); }, -87, 87},
        {"HomeSetConfig direction 2", [] { return HomeSetConfig(kBoard, 0, 1, 2); }, -87, 87},
        {"HomeSetConfig Z-phase count 16", [] { return HomeSetConfig(kBoard, 0, 3, 16); }, -87, 87},
        {"HomeGetConfig item -1", [&] { return HomeGetConfig(kBoard, 0, -1, &value); }, -87, 87},
        {"HomeGetConfig null", [] { return HomeGetConfig(kBoard, 0, 0, nullptr); }, -87, 87},
        {"HomeSetSpeedPattern index 3", [] { return HomeSetSpeedPattern(kBoard, 0, 3, 0, 10, 1, 1); }, -87, 87},
        {"HomeSetSpeedPattern mode 3", [] { return HomeSetSpeedPattern(kBoard, 0, 0, 3, 10, 1, 1); }, -87, 87},
        {"HomeSetSpeedPattern negative work", [] { return HomeSetSpeedPattern(kBoard, 0, 0, 0, -10, 1, 1); }, -87,
         87},
        {"HomeSetSpeedPattern decel not a number", [] { return HomeSetSpeedPattern(kBoard, 0, 0, 0, 10, 1, kNaN); },
         -87, 87},
        {"HomeSetSpeedPattern_T time 0", [] { return HomeSetSpeedPattern_T(kBoard, 0, 0, 0, 10, 0.0, 1); }, -87, 87},
        {"HomeSetSpeedPattern_T negative time", [] { return HomeSetSpeedPattern_T(kBoard, 0, 0, 0, 10, 1, -1); },
         -87, 87},
        {"HomeGetSpeedPattern index -1",
         [&] { return HomeGetSpeedPattern(kBoard, 0, -1, &value, &real, &real, &real); }, -87, 87},
        {"HomeGetSpeedPattern_T null",
         [&] { return HomeGetSpeedPattern_T(kBoard, 0, 0, &value, &real, &real, nullptr); }, -87, 87},
        {"HomeMove wait mode 2, even in the emergency state", [] { return HomeMove(kBoard, 2, 2); }, -87, 87},
        {"HomeMove servo off", [] { return HomeMove(kBoard, 0, 1); }, ERR_SERVO_OFF, 0},
        {"HomeMoveStart axis -1", [] { return HomeMoveStart(kBoard, -1); }, -87, 87},
        {"HomeMoveAll count 0", [&] { return HomeMoveAll(kBoard, 0, axes, 0); }, -87, 87},
        {"HomeMoveAll count 33", [&] { return HomeMoveAll(kBoard, 33, axes, 0); }, -87, 87},
        {"HomeMoveAll wait mode 2", [&] { return HomeMoveAll(kBoard, 2, axes, 2); }, -87, 87},
        {"HomeMoveAll axis 40", [&] { return HomeMoveAll(kBoard, 2, badAxes, 0); }, -87, 87},
        {"HomeMoveAllStart null axes", [] { return HomeMoveAllStart(kBoard, 2, nullptr); }, -87, 87},
        {"HomeMoveAllStart servo off", [&] { return HomeMoveAllStart(kBoard, 2, axes); }, ERR_SERVO_OFF, 0},
        {"HomeIsBusy null", [] { return HomeIsBusy(kBoard, 0, nullptr); }, -87, 87},
        {"HomeWaitDone wait mode -1", [] { return HomeWaitDone(kBoard, 0, -1); }, -87, 87},
        {"HomeSetSuccess 2", [] { return HomeSetSuccess(kBoard, 0, 2); }, -87, 87},
        {"HomeGetSuccess board not loaded", [&] { return HomeGetSuccess(kAbsentBoard, 0, &value); }, -1168, 1168},
        {"HomeSetPosClrMode checks nothing", [] { return HomeSetPosClrMode(kAbsentBoard, 99, 7); }, 0, 0},
        {"HomeGetPosClrMode checks nothing", [] { return HomeGetPosClrMode(kAbsentBoard, -1, nullptr); }, 0, 0},
        {"OverrideSpeedSet axis 32", [] { return OverrideSpeedSet(kBoard, 32); }, -87, 87},
        {"OverrideMove null, even in the emergency state", [] { return OverrideMove(kBoard, 2, 10.0, nullptr); }, -87,
         87},
        {"OverrideMove below a pulse", [&] { return OverrideMove(kBoard, 0, 0.4, &value); }, -87, 87},
        {"OverrideMove not a number", [&] { return OverrideMove(kBoard, 0, kNaN, &value); }, -87, 87},
        {"OverrideMoveTo board not loaded", [&] { return OverrideMoveTo(kAbsentBoard, 0, 1.0, &value); }, -1168, 1168},
    };
    // The count of journal lines is taken before the calls. If it is unchanged afterwards and no
    // homing was issued, every refusal happened before any command reached the board.
    const size_t commands = JournalLines().size();
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        // The last error is cleared so that a value left by an earlier case cannot pass the check.
        SetLastError(0);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(GetLastError(), c.lastError);
    }
    EXPECT_EQ(JournalLines().size(), commands);
    EXPECT_EQ(g_HomingIssued, 0);
}

TEST_F(HomingOverrideExports, ConfigItemsAndOffsetScaleByTheDistanceFactor)
{
    int value = 0;
    // Item 0 of axis 1 reads back the driver's start value.
    ASSERT_EQ(HomeGetConfig(kBoard, 1, 0, &value), 0);
    EXPECT_EQ(value, 1) << "the driver's start value";

    g_EnvMgr.SetUnitDist(kBoard, 1, 1000.0);
    // Item 2 is scaled by the distance factor: 10 × 1000 = 10000. It is sent as 2710 in hex and
    // logged as 10000.
    EXPECT_EQ(HomeSetConfig(kBoard, 1, 2, 10), 0);
    EXPECT_EQ(LastJournal(), "124 1 2 2710 -> 50000001");
    // Item 3 is sent unscaled. 15 is its highest accepted value, since 16 is refused above.
    EXPECT_EQ(HomeSetConfig(kBoard, 1, 3, 15), 0);

    g_EnvMgr.SetUnitDist(kBoard, 1, 100.0);
    // The offset is stored as config item 2: 2.5 × 100 = 250. HomeGetConfig reads back the raw
    // 250, and HomeGetOffset divides it back to 2.5.
    EXPECT_EQ(HomeSetOffset(kBoard, 1, 2.5), 0);
    EXPECT_EQ(HomeGetConfig(kBoard, 1, 2, &value), 0);
    EXPECT_EQ(value, 250);
    double offset = 0.0;
    EXPECT_EQ(HomeGetOffset(kBoard, 1, &offset), 0);
    EXPECT_EQ(offset, 2.5);
    EXPECT_EQ(HomeGetOffset(kBoard, 32, &offset), -87);

    // Getters log an entry line that shows their pointer arguments as addresses, then an exit line
    // with the values read. The setters here log only their exit line, and a refused getter logs
    // both lines.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           plat::Format("HomeGetConfig (1,0,%p,) - - + -\n", &value),
                           "HomeGetConfig (1,0,1) 0 0 - -\n",
                           "HomeSetConfig  (1,2,10000) 0 0 - -\n",
                           "HomeSetConfig  (1,3,15) 0 0 - -\n",
                           "HomeSetOffset  (1, 2.5) 0 0 - -\n",
                           plat::Format("HomeGetConfig (1,2,%p,) - - + -\n", &value),
                           "HomeGetConfig (1,2,250) 0 0 - -\n",
                           plat::Format("HomeGetOffset (1,%p) - - + -\n", &offset),
                           "HomeGetOffset (1,2.5) 0 0 - -\n",
                           plat::Format("HomeGetOffset (32,%p) - - + -\n", &offset),
                           plat::Format("HomeGetOffset (32,%p) -87 -87 - -\n", &offset),
                       }));
}

TEST_F(HomingOverrideExports, SpeedPatternsScaleByTheSpeedFactorAndTurnTimesIntoRates)
{
    g_EnvMgr.SetUnitSpeed(kBoard, 1, 10.0);
    int mode = 0;
    double work = 0.0, accel = 0.0, decel = 0.0;
    // Pattern 1 is read while the speed factor is 10.
    ASSERT_EQ(HomeGetSpeedPattern(kBoard, 1, 1, &mode, &work, &accel, &decel), 0);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(work, 2000.0);
    EXPECT_EQ(accel, 2000.0);
    EXPECT_EQ(decel, 2000.0);

    // Times are turned into rates. The working speed is 100 × 10 = 1000 (3e8 in hex), then 1000 /
    // 0.5 = 2000 (7d0) and 1000 / 0.25 = 4000 (fa0). The getter divides back to the times given.
    ASSERT_EQ(HomeSetSpeedPattern_T(kBoard, 1, 0, 1, 100.0, 0.5, 0.25), 0);
    EXPECT_EQ(LastJournal(), "132 1 0 1 3e8 7d0 fa0 -> 50000001");
    ASSERT_EQ(HomeGetSpeedPattern_T(kBoard, 1, 0, &mode, &work, &accel, &decel), 0);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(work, 100.0);
    EXPECT_EQ(accel, 0.5);
    EXPECT_EQ(decel, 0.25);
    // The _T setter logs under the plain HomeSetSpeedPattern name and shows the times.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           plat::Format("HomeGetSpeedPattern (1,1,%p,%p,%p,%p) - - + -\n", &mode, &work, &accel,
                                        &decel),
                           "HomeGetSpeedPattern (1,1,2,2000.000,2000.000,2000.000) 0 0 - -\n",
                           "HomeSetSpeedPattern (1,0,1,100.000,0.500,0.250) - - + -\n",
                           "HomeSetSpeedPattern (1,0,1,100.000,0.500,0.250) 0 0 - -\n",
                           plat::Format("HomeGetSpeedPattern (1,0,%p,%p,%p,%p) - - + -\n", &mode, &work, &accel,
                                        &decel),
                           "HomeGetSpeedPattern (1,0,1,100.000,0.500,0.250) 0 0 - -\n",
                       }));

    // A stored rate of 0 gives no time: refused once the working speed is out.
    ASSERT_EQ(HomeSetSpeedPattern(kBoard, 1, 2, 0, 5.0, 0.0, 1.0), 0);
    // -1 is a marker: it shows the refused call leaves accel unwritten, even though it has already
    // filled in work.
    accel = -1.0;
    EXPECT_EQ(HomeGetSpeedPattern_T(kBoard, 1, 2, &mode, &work, &accel, &decel), -87);
    EXPECT_EQ(work, 5.0);
    EXPECT_EQ(accel, -1.0);
    EXPECT_EQ(Lines().back(),
              plat::Format("HomeGetSpeedPattern (1,2,%p,%p,%p,%p) -87 -87 - -\n", &mode, &work, &accel, &decel));
}

TEST_F(HomingOverrideExports, HomeMoveWaitsUntilTheAxisIsHome)
{
    // Only the servo of axis 1 is turned on. HomeMove on an axis whose servo is off is refused.
    ServoOn(1);
    // The counter is set away from 0, so homing has to move the axis to get back.
    ASSERT_EQ(StSetCount(kBoard, 1, 2, 5000), 0);
    // The log is drained so that the check below sees only the homing calls.
    Lines();
    EXPECT_EQ(Stepping([] { return HomeMove(kBoard, 1, 0); }), 0);
    EXPECT_EQ(g_HomingIssued, 1);
    int value = -1;
    EXPECT_EQ(HomeIsBusy(kBoard, 1, &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(HomeGetSuccess(kBoard, 1, &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(Card().Axis(1).counter0, 0) << "the home position counts as 0";
    EXPECT_FALSE(Card().Axis(1).moving);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "HomeMove (1,0) - - + -\n",
                           "HomeMove (1,0) 0 0 - -\n",
                           plat::Format("HomeIsBusy (1,%p) - - + -\n", &value),
                           "HomeIsBusy (1,0) 0 0 - -\n",
                           plat::Format("HomeGetSuccess (1,%p) - - + -\n", &value),
                           "HomeGetSuccess (1,1) 0 0 - -\n",
                       }));

    // Started, then waited for; success cleared and set again by the application.
    ASSERT_EQ(HomeSetSuccess(kBoard, 1, 0), 0);
    // This time the start is negative, so homing runs from the other side.
    ASSERT_EQ(StSetCount(kBoard, 1, 2, -700), 0);
    ASSERT_EQ(HomeMoveStart(kBoard, 1), 0);
    // Right after the start the axis is busy, and its success flag, cleared just above, is still
    // 0.
    EXPECT_EQ(HomeIsBusy(kBoard, 1, &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(HomeGetSuccess(kBoard, 1, &value), 0);
    EXPECT_EQ(value, 0);
    // HomeWaitDone returns once the axis is home, and the success flag then reads 1.
    EXPECT_EQ(Stepping([] { return HomeWaitDone(kBoard, 1, 1); }), 0);
    EXPECT_EQ(HomeGetSuccess(kBoard, 1, &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(Card().Axis(1).counter0, 0);
}

TEST_F(HomingOverrideExports, HomeMoveOfAnAxisInTheEmergencyStateStartsNothing)
{
    ServoOn(3);
    g_EnvMgr.SetEmergency(3, 1);
    const size_t commands = JournalLines().size();
    EXPECT_EQ(HomeMove(kBoard, 3, 1), 0) << "the axis's last error";
    EXPECT_EQ(HomeMoveStart(kBoard, 3), 0);
    // No command was sent and no homing was issued. The log holds only entry lines and no exit
    // lines.
    EXPECT_EQ(JournalLines().size(), commands);
    EXPECT_EQ(g_HomingIssued, 0);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"HomeMove (3,1) - - + -\n", "HomeMoveStart (3) - - + -\n"}));
}

TEST_F(HomingOverrideExports, HomeMoveAllLeavesOutEmergencyAxesAndWaitsForTheRest)
{
    ServoOn(1);
    ServoOn(2);
    g_EnvMgr.SetEmergency(2, 1);
    int axes[] = {1, 2};
    // Axis 2 is left out of what is sent. The journal carries a count of 1 and so does the exit
    // log line, while the entry line keeps the list as given.
    EXPECT_EQ(Stepping([&] { return HomeMoveAll(kBoard, 2, axes, 1); }), 0);
    EXPECT_EQ(LastJournal(), "138 1 2 -> 50000001");
    EXPECT_EQ(g_HomingIssued, 1);
    int success = 0;
    ASSERT_EQ(HomeGetSuccess(kBoard, 1, &success), 0);
    EXPECT_EQ(success, 1);
    ASSERT_EQ(HomeGetSuccess(kBoard, 2, &success), 0);
    // The axis that was left out never homes, so its success flag stays 0.
    EXPECT_EQ(success, 0);
    const std::vector<std::string> lines = Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "HomeMoveAll (2,[1,2],[2,2],1) - - + -\n");
    EXPECT_EQ(lines[1], "HomeMoveAll (1,[1,2],[2,2],1) 0 0 - -\n");

    // Every listed axis in the emergency state: a start of nothing, sent all the same.
    g_EnvMgr.SetEmergency(1, 1);
    EXPECT_EQ(HomeMoveAllStart(kBoard, 2, axes), 0);
    // Both the count and the list sent are 0.
    EXPECT_EQ(LastJournal(), "138 0 0 -> 50000001");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"HomeMoveAllStart (2,[1,2],[2,2]) - - + -\n",
                                                  "HomeMoveAllStart (0,[1,2],[2,2]) 0 0 - -\n"}));
}

TEST_F(HomingOverrideExports, HomeMoveAllTestsEveryAxisAndTheLastFailureWins)
{
    ServoOn(1);
    // Axis 1 is given an alarm code and two steps, while axes 2 and 3 keep their servos off. Every
    // axis is checked, the error from the last one becomes the result, and nothing is sent.
    Faults().alarmCode[1] = 0x16;
    Step(2);
    int axes[] = {1, 2, 3};
    const size_t commands = JournalLines().size();
    EXPECT_EQ(HomeMoveAll(kBoard, 2, axes, 0), ERR_SERVO_OFF);
    EXPECT_EQ(JournalLines().size(), commands);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"HomeMoveAll (2,[1,2],[2,2],0) - - + -\n",
                                                  "HomeMoveAll (6) -62 -62 - -\n"}));
    int bad[] = {3, 40};
    // The bad list is refused as a whole. The log gets only an exit line, with an empty list.
    EXPECT_EQ(HomeMoveAllStart(kBoard, 2, bad), -87);
    EXPECT_EQ(Lines(), std::vector<std::string>{"HomeMoveAllStart () -87 -87 - -\n"});
}

TEST_F(HomingOverrideExports, OverridesChangeARunningMoveAndLogOnlyRaisedFailures)
{
    ServoOn(1);
    // The reserved argument must come back unchanged.
    int reserved = 77;
    ASSERT_EQ(SxMoveStart(kBoard, 1, 100000.0), 0);
    Step(10);
    // The distance becomes 5000 (1388 in hex), so the axis stops at 5000 instead of 100000.
    EXPECT_EQ(OverrideMove(kBoard, 1, 5000.0, &reserved), 0);
    EXPECT_EQ(LastJournal(), "178 1 1388 -> 50000001");
    EXPECT_EQ(Stepping([] { return SxWaitDone(kBoard, 1, 1); }), 0);
    EXPECT_EQ(Card().Axis(1).counter0, 5000);
    EXPECT_EQ(reserved, 77);

    ASSERT_EQ(SxMoveStart(kBoard, 1, 100000.0), 0);
    Step(10);
    // Speed pattern 2 is given a working speed of 2000. OverrideSpeedSet applies it to the move
    // already running, as the speed checked after 30 steps shows.
    ASSERT_EQ(CfgSetSpeedPattern(kBoard, 1, 2, 2000.0, 100000.0, 100000.0, 0, 0), 0);
    EXPECT_EQ(OverrideSpeedSet(kBoard, 1), 0);
    g_EnvMgr.SetUnitDist(kBoard, 1, 2.0);
    // The target is scaled by the distance factor of 2: 2600 × 2 = 5200 (1450 in hex), which is
    // where the counter ends.
    EXPECT_EQ(OverrideMoveTo(kBoard, 1, 2600.0, &reserved), 0);
    EXPECT_EQ(LastJournal(), "180 1 1450 -> 50000001");
    Step(30);
    EXPECT_EQ(Card().Axis(1).speed, 2000);
    EXPECT_EQ(Stepping([] { return SxWaitDone(kBoard, 1, 1); }), 0);
    EXPECT_EQ(Card().Axis(1).counter0, 5200);
    Lines();

    // At rest: the board's answer is the result, with no line.
    EXPECT_EQ(OverrideMoveTo(kBoard, 1, 0.4, &reserved), kNotMoving);
    // 0.4 × 2 = 0.8 is sent as 0. Unlike OverrideMove further down, this target is not refused for
    // being below one pulse.
    EXPECT_EQ(LastJournal(), "180 1 0 -> 50000013");
    // The speed override has no interlock; the others answer with the axis's last error.
    g_EnvMgr.SetEmergency(1, 1);
    EXPECT_EQ(OverrideSpeedSet(kBoard, 1), kNotMoving);
    EXPECT_EQ(LastJournal(), "176 1 -> 50000013");
    // The call answers with the axis's last error and sends nothing: the journal still ends with
    // the speed override.
    EXPECT_EQ(OverrideMove(kBoard, 1, 10.0, &reserved), 0);
    EXPECT_EQ(LastJournal(), "176 1 -> 50000013");
    // Neither the board's answer nor a call stopped by the interlock writes a log line.
    EXPECT_TRUE(Lines().empty());

    g_EnvMgr.SetEmergency(1, 0);
    // Once the emergency is cleared, argument refusals are logged with only an exit line.
    EXPECT_EQ(OverrideMove(kBoard, 1, 0.4, &reserved), -87);
    EXPECT_EQ(OverrideSpeedSet(kBoard, -1), -87);
    EXPECT_EQ(OverrideMoveTo(kBoard, 1, 10.0, nullptr), -87);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           plat::Format("OverrideMove (1,0.400,%p) -87 -87 - -\n", &reserved),
                           "OverrideSpeedSet (-1) -87 -87 - -\n",
                           plat::Format("OverrideMoveTo (1,10.0,%p) -87 -87 - -\n", nullptr),
                       }));
}

}  // namespace
