// The interpolation exports on the simulated board: argument checks and refusals in their order, the
// map table they rely on, the status test and emergency interlock over a map's axes, their call-log
// lines and the homing flag.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <limits>
#include <string>
#include <vector>

#include <windows.h>
#include "platform/Format.h"

#include "BoardTables.h"
#include "Brimlo.h"
#include "ExportFrame.h"
#include "KavrinEnvMgr.h"
#include "KavrinIxMgr.h"
#include "KavrinLmMgr.h"
#include "KavrinWdmMgr.h"
#include "ExportTest.h"

namespace {

using brimlo::testing::Refusal;

// Not a number, used for speeds and angles. Each export given it refuses with -87 before sending
// anything.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

class IxExports : public brimlo::testing::ExportTest {
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        // Emergency marks and unit-distance factors outlive a test just as the map table does.
        // Later tests set them through g_EnvMgr, and their expected pulse counts assume cleared
        // marks and reset factors at the start.
        ClearEmergencies();
        ResetUnitDist();
    }

    void TearDown() override
    {
        // The map table lives as long as the process: every test starts without maps.
        for (int map = 0; map < 16; ++map) g_IxMgr.RemoveMap(Device(), map);
        // Lists started by LmxStart are ended here, and the running flag is cleared by hand. While
        // the flag reads 1, IxUnMapAxes queues into list 0 instead of sending command 92, which
        // would change later tests.
        for (int list = 0; list < CKavrinLmMgr::kListCount; ++list) g_LmMgr.EndList(list);
        g_ListedMotionRunning = 0;
        ExportTest::TearDown();
    }

    // The map table is keyed by the driver's device for the board, not by the board number the
    // exports take.
    static int Device() { return g_DeviceOfBoard[kBoard]; }

    // The library's side of a binding alone.
    static void BindInTable(int map, unsigned mask) { ASSERT_EQ(g_IxMgr.AddMap(Device(), map, mask), 1); }

    // The last DSP command with this id, as the journal shows it; empty when none was taken.
    std::string LastCommand(int command)
    {
        const auto lines = JournalLines();
        // The trailing space keeps id 9 from matching a line of command 90. Searching from the
        // back gives the latest match.
        const std::string head = std::to_string(command) + " ";
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->rfind(head, 0) == 0) return *it;
        return {};
    }

    size_t CommandCount(int command)
    {
        const std::string head = std::to_string(command) + " ";
        size_t count = 0;
        // Each prefix match adds 1, so a re-sent or rebound command is counted each time.
        for (const auto& line : JournalLines()) count += line.rfind(head, 0) == 0;
        return count;
    }

    // Lets the driver's start marks of a finished or stopped move age out.
    void Settle() { Step(20); }

    void Alarm(int axis)
    {
        // Two cycles let the board act on the alarm code. The status tests below then expect the
        // axis to fail with -62.
        Faults().alarmCode[axis] = 0x16;
        Step(2);
    }
};

// Cases that break two rules show which check wins. Selector 2 and IxStop's wait flag 2 are judged
// before the binding, but IxWaitDone looks up the binding before its wait mode. A null point in
// IxArc3P is refused before the absent board is noticed. A rate of -0.5 passes while -1 is
// refused, and 2147483648.0, one past the 32-bit maximum, is refused.
TEST_F(IxExports, RefusesBadArgumentsInTheirOrderBeforeSendingAnything)
{
    BindInTable(1, 0x3);
    BindInTable(2, 0x4);  // one axis
    int value = 0;
    double real = 0.0;
    const double values[] = {1.0, 2.0};
    const double point[] = {1.0, 1.0};
    const int helical[] = {1, 2, 3};
    // Map 1 holds axes 0 and 1. Map 2 holds only axis 2, too few for an arc, and map 7 is never
    // bound. Each case's last value goes to ExpectRefused with the result; it is 0 for the
    // null-point and unbound-spline cases.
    const std::vector<Refusal> cases = {
        {"IxMapAxes board not loaded", [] { return IxMapAxes(kAbsentBoard, 0, 0x1, 0); }, -1168, 1168},
        {"IxUnMapAxes map 16", [] { return IxUnMapAxes(kBoard, 16); }, -87, 87},
        {"IxGetMapIndex axis 32", [&] { return IxGetMapIndex(kBoard, 32, &value); }, -87, 87},
        {"IxGetMapIndex null", [] { return IxGetMapIndex(kBoard, 0, nullptr); }, -87, 87},
        {"IxGetMapIndex axis in no map", [&] { return IxGetMapIndex(kBoard, 5, &value); }, -1168, 1168},
        {"IxSetSpeedPattern selector 2, map not bound",
         [] { return IxSetSpeedPattern(kBoard, 7, 2, 0, 0, 0, 10, 1, 1); }, -87, 87},
        {"IxSetSpeedPattern mode 3", [] { return IxSetSpeedPattern(kBoard, 1, 0, 3, 0, 0, 10, 1, 1); }, -87, 87},
        {"IxSetSpeedPattern rate -1", [] { return IxSetSpeedPattern(kBoard, 1, 0, 0, 0, 0, 10, -1, 1); }, -87, 87},
        {"IxSetSpeedPattern beyond 32 bits",
         [] { return IxSetSpeedPattern(kBoard, 1, 0, 0, 0, 0, 2147483648.0, 1, 1); }, -87, 87},
        {"IxSetSpeedPattern not a number", [] { return IxSetSpeedPattern(kBoard, 1, 0, 0, kNaN, 0, 10, 1, 1); }, -87,
         87},
        {"IxSetSpeedPattern rate -0.5 passes, map not bound",
         [] { return IxSetSpeedPattern(kBoard, 7, 0, 0, 0, 0, 10, -0.5, 1); }, -1168, 1168},
        {"IxSetSpeedPattern_T time 0", [] { return IxSetSpeedPattern_T(kBoard, 1, 0, 0, 0, 5, 10, 1, 0.0); }, -87, 87},
        {"IxSetSpeedPattern_T time 0, no speed change",
         [] { return IxSetSpeedPattern_T(kBoard, 1, 0, 0, 0, 10, 10, 1, 0.0); }, -87, 87},
        {"IxGetSpeedPattern null", [&] {
             return IxGetSpeedPattern(kBoard, 1, &value, &value, &real, &real, &real, &real, nullptr);
         }, -87, 87},
        {"IxGetSpeedPattern_T map not bound", [&] {
             return IxGetSpeedPattern_T(kBoard, 7, &value, &value, &real, &real, &real, &real, &real);
         }, -1168, 1168},
        {"IxLine map 16", [&] { return IxLine(kBoard, 16, values, 0); }, -87, 87},
        {"IxLine null values", [] { return IxLine(kBoard, 1, nullptr, 0); }, -87, 87},
        {"IxLine wait mode 2", [&] { return IxLine(kBoard, 1, values, 2); }, -87, 87},
        {"IxLineTo map not bound", [&] { return IxLineTo(kBoard, 7, values, 0); }, -1168, 1168},
        {"IxLineStart board not loaded", [&] { return IxLineStart(kAbsentBoard, 1, values); }, -1168, 1168},
        {"IxIsDone null", [] { return IxIsDone(kBoard, 1, nullptr); }, -87, 87},
        {"IxIsDone map not bound", [&] { return IxIsDone(kBoard, 7, &value); }, -1168, 1168},
        {"IxWaitDone wait mode 2, map not bound", [] { return IxWaitDone(kBoard, 7, 2); }, -1168, 1168},
        {"IxWaitDone wait mode 2", [] { return IxWaitDone(kBoard, 1, 2); }, -87, 87},
        {"IxStop wait for done 2, map not bound", [] { return IxStop(kBoard, 7, 2, 0); }, -87, 87},
        {"IxStop map not bound", [] { return IxStop(kBoard, 7, 0, 0); }, -1168, 1168},
        {"IxStopEmg map 16", [] { return IxStopEmg(kBoard, 16); }, -87, 87},
        {"IxArcA wait mode 2", [] { return IxArcA(kBoard, 1, 0, 0, 90, 2); }, -87, 87},
        {"IxArcAStart map of one axis", [] { return IxArcAStart(kBoard, 2, 0, 0, 90); }, -87, 87},
        {"IxArcATo map not bound", [] { return IxArcATo(kBoard, 7, 0, 0, 90, 0); }, -1168, 1168},
        {"IxArcP direction 2 before wait mode", [] { return IxArcP(kBoard, 1, 0, 0, 1, 1, 2, 0); }, -87, 87},
        {"IxArcPToStart map 16", [] { return IxArcPToStart(kBoard, 16, 0, 0, 1, 1, 0); }, -87, 87},
        {"IxArc3P null point, board not loaded", [&] { return IxArc3P(kAbsentBoard, 1, point, nullptr, 1, 0); }, -87,
         0},
        {"IxArc3PToStart null point", [&] { return IxArc3PToStart(kBoard, 1, nullptr, point, 1); }, -87, 0},
        {"IxHelOnceStart map 16", [&] { return IxHelOnceStart(kBoard, 16, helical, 0); }, -87, 87},
        {"IxHelOnceStart null values", [] { return IxHelOnceStart(kBoard, 1, nullptr, 0); }, -87, 87},
        {"IxSplineStart 21 points", [&] { return IxSplineStart(kBoard, 1, point, 21, 0); }, -87, 87},
        {"IxSplineStart null points", [] { return IxSplineStart(kBoard, 1, nullptr, 3, 0); }, -87, 87},
        {"IxSplineStart map not bound", [&] { return IxSplineStart(kBoard, 7, point, 1, 0); }, -1, 0},
    };
    ExpectRefused(cases);
    // The refusals leave map 1's binding in the library's table.
    EXPECT_EQ(g_IxMgr.IsMapped(Device(), 1), 1);
}

TEST_F(IxExports, WritesTheLinesOfItsFailures)
{
    BindInTable(1, 0x3);
    int value = 0;
    double real = 0.0;
    const double values[] = {1.0, 2.0};
    const double point[] = {1.0, 1.0};
    EXPECT_EQ(IxSetSpeedPattern(kBoard, 16, 0, 0, 0, 0, 10.5, 1, 1), -87);
    EXPECT_EQ(IxSetSpeedPattern(kBoard, 1, 0, 0, 100, 0, 99.5, 1, 1), ERR_SPEED_PATTERN_ORDER);
    EXPECT_EQ(IxGetSpeedPattern(kBoard, 7, &value, &value, &real, &real, &real, &real, &real), -1168);
    EXPECT_EQ(IxLine(kBoard, 1, values, 2), -87);
    EXPECT_EQ(IxLineToStart(kBoard, 1, nullptr), -87);
    EXPECT_EQ(IxIsDone(kBoard, 7, &value), -1168);
    EXPECT_EQ(IxArcA(kBoard, 1, 1.25, -0.5, 90.0, 2), -87);
    EXPECT_EQ(IxArc3P(kBoard, 1, point, nullptr, 1, 0), -87);
    EXPECT_EQ(IxArc3PStart(kBoard, 16, point, point, 359.9), -87);
    EXPECT_EQ(IxGetMapIndex(kBoard, 32, &value), -87);
    EXPECT_EQ(IxUnMapAxes(kBoard, 16), -87);
    EXPECT_EQ(IxSplineStart(kBoard, 7, point, 1, 0), -1);
    EXPECT_EQ(IxHelOnceStart(kBoard, 16, nullptr, 0), -87);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "IxSetSpeedPattern (16,0,0,0.000,0.000,10.500,1.000,1.000) - - + -\n",
                           "IxSetSpeedPattern (16,0,0,0.000,0.000,10.500,1.000,1.000) -87 -87 - -\n",
                           // An order refusal writes no exit line.
                           "IxSetSpeedPattern (1,0,0,100.000,0.000,99.500,1.000,1.000) - - + -\n",
                           plat::Format("IxGetSpeedPattern (7,%p,%p,%p,%p,%p,%p,%p) - - + -\n", &value, &value, &real,
                                        &real, &real, &real, &real),
                           plat::Format("IxGetSpeedPattern (7,%p,%p,%p,%p,%p,%p,%p) -1168 -1168 - -\n", &value, &value,
                                        &real, &real, &real, &real, &real),
                           "IxLine () -87 -87 - -\n",
                           "IxLineToStart () -87 -87 - -\n",
                           plat::Format("IxIsDone (7,%p) - - + -\n", &value),
                           plat::Format("IxIsDone (7,%p) -1168 -1168 - -\n", &value),
                           "IxArcA (1,1.2,-0.5,90.0,2) - - + -\n",
                           "IxArcA (1,1.2,-0.5,90.0,2) -87 -87 - -\n",
                           "IxArc3PStart (16,1.0,1.0,1.0,1.0,359) - - + -\n",
                           "IxArc3PStart (16,1.0,1.0,1.0,1.0,359) -87 -87 - -\n",
                           plat::Format("IxGetMapIndex (32,%p) - - + -\n", &value),
                           plat::Format("IxGetMapIndex (32,%p) -87 -87 - -\n", &value),
                           "IxUnMapAxes (16) - - + -\n",
                           "IxUnMapAxes (16) -87 -87 - -\n",
                       }));
}

TEST_F(IxExports, RebindingAMapReplacesItsMaskAndMovesItToTheEnd)
{
    // Rebinding map 3 from axes 0-1 to axes 2-3 sends command 90 a second time, with mask c and
    // option 1. Axis 0 then belongs to no map.
    EXPECT_EQ(IxMapAxes(kBoard, 3, 0x3, 0), 0);
    EXPECT_EQ(IxMapAxes(kBoard, 3, 0xC, 1), 0);
    EXPECT_EQ(CommandCount(90), 2u);
    EXPECT_EQ(LastCommand(90), "90 3 c 1 -> 50000001");
    // Starting at -1 shows that the refused lookup leaves the output alone.
    int map = -1;
    EXPECT_EQ(IxGetMapIndex(kBoard, 0, &map), -1168);
    EXPECT_EQ(map, -1);
    EXPECT_EQ(IxGetMapIndex(kBoard, 2, &map), 0);
    EXPECT_EQ(map, 3);

    // Maps 1 (axes 0, 1) and 2 (axes 1, 2) both hold axis 1, and the lookup answers the one bound
    // first. Rebinding map 1, even with the same mask, moves it behind map 2, so axis 1 then
    // answers 2.
    ASSERT_EQ(IxMapAxes(kBoard, 1, 0x3, 0), 0);
    ASSERT_EQ(IxMapAxes(kBoard, 2, 0x6, 0), 0);
    EXPECT_EQ(IxGetMapIndex(kBoard, 1, &map), 0);
    EXPECT_EQ(map, 1);
    ASSERT_EQ(IxMapAxes(kBoard, 1, 0x3, 0), 0);
    EXPECT_EQ(IxGetMapIndex(kBoard, 1, &map), 0);
    EXPECT_EQ(map, 2);
    const auto lines = Lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "IxMapAxes (3,0x3,0) - - + -\n");
    EXPECT_EQ(lines[1], "IxMapAxes (3,0x3,0) 0 0 - -\n");
    EXPECT_EQ(lines.back(), "IxGetMapIndex (1,2) 0 0 - -\n");
}

TEST_F(IxExports, MapRefusalsLeaveTableAndBoardAlone)
{
    // The default machine has servo axes 0-3; node 4 is an I/O node.
    for (const auto& [mask, option] : {std::pair{0u, 0}, std::pair{0x10u, 0}, std::pair{0x3u, 4}}) {
        SCOPED_TRACE(mask);
        EXPECT_EQ(IxMapAxes(kBoard, 6, mask, option), -87);
        EXPECT_EQ(g_IxMgr.IsMapped(Device(), 6), 0);
    }
    EXPECT_EQ(CommandCount(90), 0u);

    // Unbinding what this process never bound still reaches the board, then fails.
    EXPECT_EQ(IxUnMapAxes(kBoard, 9), -1168);
    EXPECT_EQ(LastCommand(92), "92 9 -> 50000001");
    // This board failure writes both its entry and exit lines.
    const auto lines = Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "IxUnMapAxes (9) - - + -\n");
    EXPECT_EQ(lines.back(), "IxUnMapAxes (9) -1168 -1168 - -\n");
}

TEST_F(IxExports, MapRefusedByTheBoardStaysInTheTable)
{
    // Both axes must be on for the far line to start, which keeps the map moving while it is
    // rebound.
    ServoOn(0);
    ServoOn(1);
    ASSERT_EQ(IxMapAxes(kBoard, 1, 0x3, 0), 0);
    const double far[] = {100000.0, 100000.0};
    ASSERT_EQ(IxLineStart(kBoard, 1, far), 0);
    Lines();
    // The board refuses to rebind a moving map; the library's entry is already replaced.
    const int refused = IxMapAxes(kBoard, 1, 0x1, 0);
    // Only a non-zero result is checked. The log shows an entry line and no exit line for this
    // failure.
    EXPECT_NE(refused, 0);
    EXPECT_EQ(Lines(), std::vector<std::string>{"IxMapAxes (1,0x1,0) - - + -\n"});
    unsigned mask = 0;
    // The table holds the new mask 0x1 even though the board refused the rebinding.
    EXPECT_EQ(g_IxMgr.GetMapMask(Device(), 1, &mask), 1);
    EXPECT_EQ(mask, 0x1u);
    // Ends the motion started here.
    EXPECT_EQ(IxStopEmg(kBoard, 1), 0);
}

TEST_F(IxExports, SpeedPatternTravelsAsTruncatedIntegersAndReadsBack)
{
    ASSERT_EQ(IxMapAxes(kBoard, 2, 0x3, 0), 0);
    int selector = -1, mode = -1;
    double init = -1, end = -1, work = -1, accel = -1, decel = -1;
    // A fresh binding reads back the default pattern: selector 0, mode 2, speeds 0, 0 and 400000,
    // and both rates 400000.
    ASSERT_EQ(IxGetSpeedPattern(kBoard, 2, &selector, &mode, &init, &end, &work, &accel, &decel), 0);
    EXPECT_EQ(std::vector<double>({double(selector), double(mode), init, end, work, accel, decel}),
              std::vector<double>({0, 2, 0, 0, 400000, 400000, 400000}));

    // Values are truncated toward zero before sending: 10.9 goes as 0xa (10), 1000.7 as 0x3e8
    // (1000) and 5000.2 as 0x1388 (5000). The decel rate -0.5 passes the check and goes as 0. The
    // read-back shows the same truncated numbers.
    EXPECT_EQ(IxSetSpeedPattern(kBoard, 2, 1, 1, 10.9, 0.0, 1000.7, 5000.2, -0.5), 0);
    EXPECT_EQ(LastCommand(94), "94 2 1 1 a 0 3e8 1388 0 -> 50000001");
    ASSERT_EQ(IxGetSpeedPattern(kBoard, 2, &selector, &mode, &init, &end, &work, &accel, &decel), 0);
    EXPECT_EQ(std::vector<double>({double(selector), double(mode), init, end, work, accel, decel}),
              std::vector<double>({1, 1, 10, 0, 1000, 5000, 0}));

    // Equal speeds pass; the order is judged on the truncated values.
    EXPECT_EQ(IxSetSpeedPattern(kBoard, 2, 0, 2, 100, 100, 100, 1, 1), 0);
    // 99.2, 0, 99.9 truncate to 99, 0, 99 and pass. Init 100 over work 99.5 leaves 100 above 99,
    // and end 100 is likewise above 99. Only the three accepted calls reach the board.
    EXPECT_EQ(IxSetSpeedPattern(kBoard, 2, 0, 2, 99.2, 0, 99.9, 1, 1), 0);
    EXPECT_EQ(IxSetSpeedPattern(kBoard, 2, 0, 2, 100, 0, 99.5, 1, 1), ERR_SPEED_PATTERN_ORDER);
    EXPECT_EQ(IxSetSpeedPattern(kBoard, 2, 0, 2, 0, 100, 99.5, 1, 1), ERR_SPEED_PATTERN_ORDER);
    EXPECT_EQ(CommandCount(94), 3u);
}

TEST_F(IxExports, TimedSpeedPatternReadsBackWholeTimes)
{
    ASSERT_EQ(IxMapAxes(kBoard, 2, 0x3, 0), 0);
    // Times become rates from the speed differences: (400000 - 0) / 0.1 = 4000000 for acceleration
    // and (400000 - 100000) / 2.0 = 150000 for deceleration.
    EXPECT_EQ(IxSetSpeedPattern_T(kBoard, 2, 0, 2, 0, 100000, 400000, 0.1, 2.0), 0);
    EXPECT_EQ(LastCommand(94), "94 2 0 2 0 186a0 61a80 3d0900 249f0 -> 50000001");  // 4000000 and 150000
    int selector = 0, mode = 0;
    double init = 0, end = 0, work = 0, accelTime = -1, decelTime = -1;
    // Reading back turns the rates into times again and keeps whole seconds, so 0.1 returns as 0
    // and 2.0 as 2.
    ASSERT_EQ(IxGetSpeedPattern_T(kBoard, 2, &selector, &mode, &init, &end, &work, &accelTime, &decelTime), 0);
    EXPECT_EQ(accelTime, 0.0);
    EXPECT_EQ(decelTime, 2.0);

    // A stored rate of 0 gives no time: refused, with what comes before it written.
    ASSERT_EQ(IxSetSpeedPattern(kBoard, 2, 1, 1, 0, 0, 500, 250, 0), 0);
    work = 0;
    accelTime = -1;
    decelTime = -1;
    Lines();
    // The acceleration time, 500 / 250 = 2, is written before the zero deceleration rate is
    // reached, so decelTime keeps -1.
    EXPECT_EQ(IxGetSpeedPattern_T(kBoard, 2, &selector, &mode, &init, &end, &work, &accelTime, &decelTime), -87);
    EXPECT_EQ(selector, 1);
    EXPECT_EQ(work, 500.0);
    EXPECT_EQ(accelTime, 2.0);
    EXPECT_EQ(decelTime, -1.0);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    // The exit line names the export IxGetSpeedPattern, without the _T.
    EXPECT_EQ(lines[1], plat::Format("IxGetSpeedPattern (2,%p,%p,%p,%p,%p,%p,%p) -87 -87 - -\n", &selector, &mode,
                                     &init, &end, &work, &accelTime, &decelTime));
}

TEST_F(IxExports, LineMovesTheMapsAxesByTheirOwnFactors)
{
    ServoOn(1);
    ServoOn(3);
    // Axis 1 scales by 100 and axis 3 by 1000. So 10.0 becomes 1000 pulses and -0.25 becomes -250,
    // sent as 0x3e8 and 0xffffff06.
    g_EnvMgr.SetUnitDist(kBoard, 1, 100.0);
    g_EnvMgr.SetUnitDist(kBoard, 3, 1000.0);
    ASSERT_EQ(IxMapAxes(kBoard, 5, 0xA, 0), 0);
    Lines();
    // Set beforehand so that the successful line is seen to clear it.
    g_HomingIssued = 1;
    const double values[] = {10.0, -0.25};
    // Wait mode 1 returns only once the map is done, so the call runs under Stepping.
    EXPECT_EQ(Stepping([&] { return IxLine(kBoard, 5, values, 1); }), 0);
    EXPECT_EQ(g_HomingIssued, 0);
    EXPECT_EQ(Card().Axis(1).counter0, 1000);
    EXPECT_EQ(Card().Axis(3).counter0, -250);
    // The map's two counts, then zeros.
    EXPECT_TRUE(std::regex_match(LastCommand(98), std::regex("98 5 3e8 ffffff06( 0)+ -> 50000001")));
    Settle();
    const double back[] = {0.5, 0.0};
    // IxLineTo takes positions: 0.5 on axis 1 is 50 pulses, and axis 3 returns to 0.
    EXPECT_EQ(Stepping([&] { return IxLineTo(kBoard, 5, back, 0); }), 0);
    EXPECT_EQ(Card().Axis(1).counter0, 50);
    EXPECT_EQ(Card().Axis(3).counter0, 0);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "IxLine (5,[10.0,-0.250],1) - - + -\n",
                           "IxLine (5,[10.0,-0.250],1) 0 0 - -\n",
                           "IxLineTo (5,[0.500,0.000],0) - - + -\n",
                           "IxLineTo (5,[0.500,0.000],0) 0 0 - -\n",
                       }));
}

TEST_F(IxExports, StartedLineIsPolledWaitedForAndStopped)
{
    ServoOn(0);
    ServoOn(1);
    ASSERT_EQ(IxMapAxes(kBoard, 1, 0x3, 0), 0);
    Lines();
    const double values[] = {2000.0, 1000.0};
    // The start returns at once with the map still moving, so IsDone reads 0 and a second start is
    // refused.
    ASSERT_EQ(IxLineStart(kBoard, 1, values), 0);
    int done = -1;
    EXPECT_EQ(IxIsDone(kBoard, 1, &done), 0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(IxLineStart(kBoard, 1, values), ERR_IO_ABORTED);  // the map is busy
    EXPECT_EQ(Stepping([] { return IxWaitDone(kBoard, 1, 0); }), 0);
    EXPECT_EQ(IxIsDone(kBoard, 1, &done), 0);
    EXPECT_EQ(done, 1);
    // With the factors reset in SetUp, 2000.0 arrives as 2000 pulses.
    EXPECT_EQ(Card().Axis(0).counter0, 2000);
    Settle();

    // The stop's call takes cycles to arrive, more on a busy machine: the line is longer than the default
    // pattern covers in Stepping's bound, so it cannot end first.
    const double far[] = {1e8, 1e8};
    ASSERT_EQ(IxLineToStart(kBoard, 1, far), 0);
    Step(5);
    EXPECT_EQ(Stepping([] { return IxStop(kBoard, 1, 1, 1); }), 0);
    // The counter ends short of 1e8, so the stop, not the end of the line, finished the move.
    EXPECT_LT(Card().Axis(0).counter0, far[0]);
    const auto lines = Lines();
    EXPECT_EQ(lines[0], "IxLineStart (1,[2000.0,1000.0]) - - + -\n");
    EXPECT_EQ(lines[1], "IxLineStart (1,[2000.0,1000.0]) 0 0 - -\n");
    EXPECT_EQ(lines[2], plat::Format("IxIsDone (1,%p) - - + -\n", &done));
    EXPECT_EQ(lines[3], "IxIsDone (1,0) 0 0 - -\n");
    EXPECT_EQ(lines[4], "IxLineStart (1,[2000.0,1000.0]) - - + -\n");  // a refused start: no exit line
    EXPECT_EQ(lines[5], "IxWaitDone (1,0) - - + -\n");
    EXPECT_EQ(lines.back(), "IxStop (1,1,1) 0 0 - -\n");
}

TEST_F(IxExports, ArcsSendTheirValuesInThePlaneOfTheMapsOuterAxes)
{
    for (int axis = 0; axis < 3; ++axis) ServoOn(axis);
    g_EnvMgr.SetUnitDist(kBoard, 0, 1000.0);
    g_EnvMgr.SetUnitDist(kBoard, 1, 7.0);  // the middle axis's factor is not used
    g_EnvMgr.SetUnitDist(kBoard, 2, 10.0);
    ASSERT_EQ(IxMapAxes(kBoard, 4, 0x7, 0), 0);

    // X takes the factor of the map's lowest axis and Y that of its highest. On axis 0, 1.5 and
    // 3.0 give 1500 (0x5dc) and 3000 (0xbb8). On axis 2, 2.0 gives 20 (0x14), and -0.25 gives
    // -2.5, truncated toward zero to -2 (0xfffffffe).
    EXPECT_EQ(IxArcPToStart(kBoard, 4, 1.5, 2.0, 3.0, -0.25, 1), 0);
    EXPECT_EQ(LastCommand(108), "108 4 5dc 14 bb8 fffffffe 1 0 -> 50000001");
    // Each started arc is stopped and settled so the next start finds the map idle.
    EXPECT_EQ(IxStopEmg(kBoard, 4), 0);
    Settle();
    // 0.5 becomes 500 (0x1f4) on axis 0, and -0.5 becomes -5 (0xfffffffb) on axis 2.
    EXPECT_EQ(IxArcAStart(kBoard, 4, 0.5, -0.5, 90.0), 0);
    EXPECT_EQ(LastCommand(102), "102 4 1f4 fffffffb 42b40000 0 -> 50000001");
    EXPECT_EQ(IxStopEmg(kBoard, 4), 0);
    Settle();
    const double p2[] = {0.001, 0.1};
    const double p3[] = {0.002, 0.0};
    // 0.001 and 0.002 on axis 0 become 1 and 2 pulses, and 0.1 on axis 2 becomes 1. The angle -0.5
    // truncates to 0.
    EXPECT_EQ(IxArc3PToStart(kBoard, 4, p2, p3, -0.5), 0);
    EXPECT_EQ(LastCommand(112), "112 4 1 1 2 0 0 0 -> 50000001");
    EXPECT_EQ(IxStopEmg(kBoard, 4), 0);
    Settle();
    // The three-point start sends its angle as a whole number: 359.9 goes as 0x167, that is 359.
    EXPECT_EQ(IxArc3PStart(kBoard, 4, p2, p3, 359.9), 0);
    EXPECT_EQ(LastCommand(110), "110 4 1 1 2 0 167 0 -> 50000001");
    EXPECT_EQ(IxStopEmg(kBoard, 4), 0);
    Settle();
    // Angles that no 32-bit value can carry are refused, and nothing is sent.
    Lines();
    EXPECT_EQ(IxArcAStart(kBoard, 4, 0.0, 0.0, kNaN), -87);
    EXPECT_EQ(IxArcAStart(kBoard, 4, 0.0, 0.0, 1e39), -87);
    EXPECT_EQ(IxArc3PStart(kBoard, 4, p2, p3, 3e9), -87);
    EXPECT_EQ(CommandCount(102), 1u);
    EXPECT_EQ(CommandCount(110), 1u);
    // The refused three-point start still writes its exit line.
    EXPECT_EQ(Lines().back(), "IxArc3PStart (4,0.0,0.1,0.0,0.0,0) -87 -87 - -\n");

    // A waiting arc returns when the map is done.
    g_EnvMgr.SetUnitDist(kBoard, 0, 1.0);
    g_EnvMgr.SetUnitDist(kBoard, 2, 1.0);
    g_HomingIssued = 1;
    Lines();
    EXPECT_EQ(Stepping([] { return IxArcA(kBoard, 4, 1000.0, 0.0, 90.0, 1); }), 0);
    EXPECT_EQ(g_HomingIssued, 0);
    int done = 0;
    EXPECT_EQ(IxIsDone(kBoard, 4, &done), 0);
    EXPECT_EQ(done, 1);
    const auto lines = Lines();
    EXPECT_EQ(lines[0], "IxArcA (4,1000.0,0.0,90.0,1) - - + -\n");
    EXPECT_EQ(lines[1], "IxArcA (4,1000.0,0.0,90.0,1) 0 0 - -\n");
}

TEST_F(IxExports, HelicalStartReturnsTheDriversAnswer)
{
    for (int axis = 0; axis < 3; ++axis) ServoOn(axis);
    ASSERT_EQ(IxMapAxes(kBoard, 1, 0x7, 0), 0);
    // Helical values are whole numbers and go out as given: 1000, 0 and 500 become 0x3e8, 0 and
    // 0x1f4.
    const int values[] = {1000, 0, 500};
    g_HomingIssued = 1;
    EXPECT_EQ(IxHelOnceStart(kBoard, 1, values, 0), 0);
    EXPECT_EQ(g_HomingIssued, 0);
    EXPECT_EQ(LastCommand(114), "114 1 3e8 0 1f4 0 -> 50000001");
    // A busy map is refused by the driver, and the caller hears of it.
    g_HomingIssued = 1;
    EXPECT_EQ(IxHelOnceStart(kBoard, 1, values, 0), ERR_IO_ABORTED);
    // A start the driver refuses leaves the homing flag set.
    EXPECT_EQ(g_HomingIssued, 1);
    EXPECT_EQ(IxStopEmg(kBoard, 1), 0);
    Settle();
    Lines();

    // Without the process's own binding the status test is skipped; an emergency axis does not stop it.
    g_IxMgr.RemoveMap(Device(), 1);
    g_EnvMgr.SetEmergency(1, 1);
    // The command is sent despite the emergency, and nothing at all is logged, not even an entry
    // line.
    EXPECT_EQ(IxHelOnceStart(kBoard, 1, values, 0), 0);
    EXPECT_EQ(CommandCount(114), 2u);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(IxExports, SplineSendsItsPointsTruncatedWithoutFactors)
{
    ServoOn(0);
    ServoOn(1);
    // Axis 0's factor of 1000 is not applied. Its values 1.9, 2.5 and -0.5 become 1, 2 and 0. Axis
    // 1's values -1.9, 0.0 and 7.99 become -1 (0xffffffff), 0 and 7.
    g_EnvMgr.SetUnitDist(kBoard, 0, 1000.0);
    ASSERT_EQ(IxMapAxes(kBoard, 3, 0x3, 0), 0);
    const double points[] = {1.9, -1.9, 2.5, 0.0, -0.5, 7.99};
    EXPECT_EQ(IxSplineStart(kBoard, 3, points, 3, 9), 0);
    // The 20-point list: three points, 34 zeros; then the count and the fifth value.
    EXPECT_TRUE(
        std::regex_match(LastCommand(116), std::regex("116 3 1 ffffffff 2 0 0 7( 0){34} 3 9 -> 50000001")));
    EXPECT_EQ(IxStopEmg(kBoard, 3), 0);
    Settle();
    const double beyond[] = {3e9, 0.0};
    // 3e9 does not fit in 32 bits, so the start is refused and command 116 is not sent again.
    EXPECT_EQ(IxSplineStart(kBoard, 3, beyond, 1, 0), -87);
    EXPECT_EQ(CommandCount(116), 1u);
}

TEST_F(IxExports, WaitingFormsOfListedAxesAreQueuedAndReplayed)
{
    ServoOn(1);
    ServoOn(2);
    ASSERT_EQ(IxMapAxes(kBoard, 2, 0x6, 0), 0);
    // List 3 is started with mask 0x2, axis 1, which is one of map 2's axes. The queue check below
    // reads list 3.
    ASSERT_EQ(LmxStart(kBoard, 3, 0, 0x2), 0);
    Lines();
    // The listed forms return once queued, without polling the map.
    const double values[] = {30.0, 40.0};
    EXPECT_EQ(IxSetSpeedPattern(kBoard, 2, 0, 2, 0, 0, 1000, 100000, 100000), 0);
    EXPECT_EQ(IxLine(kBoard, 2, values, 0), 0);
    int items = 0;
    // Both calls wait in list 3 and axis 1 has not moved, yet each logged its entry and exit line.
    ASSERT_EQ(g_WdmMgr.SendRequest(Device(), DF_LM_GET_STATES, 3, 5, &items), 0);
    EXPECT_EQ(items, 2);
    EXPECT_EQ(Card().Axis(1).counter0, 0);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "IxSetSpeedPattern (2,0,2,0.000,0.000,1000.000,100000.000,100000.000) - - + -\n",
                           "IxSetSpeedPattern (2,0,2,0.000,0.000,1000.000,100000.000,100000.000) 0 0 - -\n",
                           "IxLine (2,[30.0,40.0],0) - - + -\n",
                           "IxLine (2,[30.0,40.0],0) 0 0 - -\n",
                       }));

    // The driver's worker replays them in order: the pattern, then the line.
    EXPECT_TRUE(StepUntil([this] { return Card().Axis(2).counter0 == 40; }, 20000));
    EXPECT_EQ(Stepping([] { return IxWaitDone(kBoard, 2, 1); }), 0);
    EXPECT_EQ(Card().Axis(1).counter0, 30);
    // The replayed pattern arrives truncated: 1000 as 0x3e8 and both rates of 100000 as 0x186a0.
    EXPECT_EQ(LastCommand(94), "94 2 0 2 0 0 3e8 186a0 186a0 -> 50000001");
    Settle();
    // The listed map's arc is queued the same way; its command shows up only after steps, with
    // radius 10 as 0xa.
    EXPECT_EQ(IxArcA(kBoard, 2, 10.0, 0.0, 360.0, 0), 0);
    EXPECT_TRUE(StepUntil([this] { return !LastCommand(102).empty(); }, 20000));
    EXPECT_EQ(LastCommand(102), "102 2 a 0 43b40000 0 -> 50000001");
    EXPECT_EQ(Stepping([] { return IxWaitDone(kBoard, 2, 1); }), 0);
    ASSERT_EQ(LmxEnd(kBoard, 3), 0);
}

TEST_F(IxExports, UnmappingWhileAListedMotionRunsQueuesInList0)
{
    ASSERT_EQ(IxMapAxes(kBoard, 7, 0x8, 0), 0);
    ASSERT_EQ(LmxStart(kBoard, 5, 0, 0x1), 0);
    ASSERT_EQ(g_ListedMotionRunning, 1);
    // Map 7 holds only axis 3, and the listed motion started on list 5. Even so, the unbinding is
    // queued in list 0 rather than sent: one item waits there, the table entry goes at once, and
    // no command 92 reaches the board.
    EXPECT_EQ(IxUnMapAxes(kBoard, 7), 0);
    int items = 0;
    ASSERT_EQ(g_WdmMgr.SendRequest(Device(), DF_LM_GET_STATES, 0, 5, &items), 0);
    EXPECT_EQ(items, 1);
    EXPECT_EQ(g_IxMgr.IsMapped(Device(), 7), 0);
    EXPECT_EQ(CommandCount(92), 0u);
    ASSERT_EQ(LmxEnd(kBoard, 5), 0);
}

// The board switches an axis off when it raises an alarm: such an axis fails both tests, and the
// servo-off test, coming last, decides.
TEST_F(IxExports, StatusTestOfALineMarksEveryFailingAxisAndTheLastDecides)
{
    // Only the library knows map 5. Both refusals come before anything is sent, so the board needs
    // no binding.
    BindInTable(5, 0xA);  // axes 1 and 3
    ServoOn(3);
    Alarm(1);
    const double values[] = {10.0, -0.25};
    // Axis 1 is alarmed and axis 3 is on, so the refusal comes from the alarmed axis alone.
    EXPECT_EQ(IxLine(kBoard, 5, values, 1), ERR_SERVO_OFF);
    ASSERT_EQ(Stepping([] { return GnSetServoOn(kBoard, 3, 0); }), 0);
    Lines();
    // With both axes failing, the status line's mask is a, both bits, and no entry line precedes
    // it.
    EXPECT_EQ(IxLineStart(kBoard, 5, values), ERR_SERVO_OFF);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"IxLineStart (a) -62 -62 - -\n"}));
}

TEST_F(IxExports, ArcsTestOnlyTheLowestAndHighestAxisOfTheirMap)
{
    BindInTable(1, 0x7);  // X is axis 0, Y axis 2; axis 1, switched off, takes no part
    ServoOn(0);
    ServoOn(2);
    Alarm(2);
    // The status line carries the failing axis's mask, 4 for axis 2.
    EXPECT_EQ(IxArcAStart(kBoard, 1, 0, 0, 90), ERR_SERVO_OFF);
    const double p2[] = {1, 1};
    const double p3[] = {2, 0};
    EXPECT_EQ(IxArc3PTo(kBoard, 1, p2, p3, 10, 0), ERR_SERVO_OFF);
    EXPECT_EQ(IxArc3P(kBoard, 1, p2, p3, 10, 0), ERR_SERVO_OFF);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "IxArcAStart (1,0.0,0.0,90.0) - - + -\n",
                           "IxArcAStart (4) -62 -62 - -\n",
                           "IxArc3PTo (1,1.0,1.0,2.0,0.0,10,0) - - + -\n",  // and no status line
                           "IxArc3P (1,1.0,1.0,2.0,0.0,10,0) - - + -\n",
                           "IxArc3P (4) -62 -62 - -\n",
                       }));
}

TEST_F(IxExports, HelicalAndSplineStartsTestEveryAxisOfTheirMap)
{
    BindInTable(4, 0xF);
    for (int axis = 0; axis < 4; ++axis) ServoOn(axis);
    Alarm(3);
    const int helical[] = {1, 2, 3};
    const double points[] = {1.0, 1.0};
    // All four axes are tested. The alarmed axis 3 shows as mask 8, and neither export writes an
    // entry line before its status line.
    EXPECT_EQ(IxHelOnceStart(kBoard, 4, helical, 0), ERR_SERVO_OFF);
    EXPECT_EQ(IxSplineStart(kBoard, 4, points, 1, 0), ERR_SERVO_OFF);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "IxHelOnceStart (8) -62 -62 - -\n",
                           "IxSplineStart (8) -62 -62 - -\n",
                       }));
}

TEST_F(IxExports, EmergencyAxisOfTheMapMovesNothingAndReturnsItsLastError)
{
    BindInTable(3, 0x6);
    ServoOn(1);
    ServoOn(2);
    // Axis 2 of map 3 is in emergency. Each call below returns 0 without a DSP command and without
    // clearing the homing flag, which a successful line clears.
    g_EnvMgr.SetEmergency(2, 1);
    g_HomingIssued = 1;
    const size_t commands = DspCommands();
    const double values[] = {1.0, 2.0};
    const double points[] = {1.0, 1.0};
    EXPECT_EQ(IxLine(kBoard, 3, values, 0), 0);
    EXPECT_EQ(IxLineToStart(kBoard, 3, values), 0);
    EXPECT_EQ(IxArcP(kBoard, 3, 0, 0, 1, 1, 0, 1), 0);
    EXPECT_EQ(IxSplineStart(kBoard, 3, points, 1, 0), 0);
    EXPECT_EQ(DspCommands(), commands);
    EXPECT_EQ(g_HomingIssued, 1);
    // The line exports write nothing; the arc its entry line only.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"IxArcP (3,0.0,0.0,1.0,1.0,0,1) - - + -\n"}));
}

TEST_F(IxExports, RaisedFailureOfALineClearsTheHomingFlagButNotItsStatusRefusal)
{
    BindInTable(1, 0x3);
    const double values[] = {1.0, 2.0};
    const double beyond[] = {3e9, 1.0};
    const struct {
        const char* what;
        std::function<int()> call;
        int result;
        int homing;
    } cases[] = {
        {"IxLine status refused", [&] { return IxLine(kBoard, 1, values, 0); }, ERR_SERVO_OFF, 1},
        {"IxLine wait mode 2", [&] { return IxLine(kBoard, 1, values, 2); }, -87, 0},
        {"IxLineTo map not bound", [&] { return IxLineTo(kBoard, 7, values, 0); }, -1168, 0},
        {"IxLineStart null", [] { return IxLineStart(kBoard, 1, nullptr); }, -87, 0},
        {"IxLineToStart null", [] { return IxLineToStart(kBoard, 1, nullptr); }, -87, 1},
        {"IxArcA wait mode 2", [] { return IxArcA(kBoard, 1, 0, 0, 90, 2); }, -87, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_HomingIssued = 1;
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(g_HomingIssued, c.homing);
    }
    // A value beyond 32 bits of pulses is refused after the status test, with the failure exit line.
    ServoOn(0);
    ServoOn(1);
    EXPECT_EQ(IxLineStart(kBoard, 1, beyond), -87);
    // The exit line has empty arguments, as for IxLine's wait-mode refusal.
    EXPECT_EQ(Lines().back(), "IxLineStart () -87 -87 - -\n");
}

}  // namespace
