// The interpolation exports on the simulated board: argument checks and refusals in their order, the
// map table they rely on, the status test and emergency interlock over a map's axes, their call-log
// lines and the homing flag.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <windows.h>
#include "platform/Format.h"
#include "win32/TestHooks.h"

#include "BoardTables.h"
#include "Brimlo.h"
#include "ExportFrame.h"
#include "KavrinEnvMgr.h"
#include "KavrinIxMgr.h"
#include "KavrinLmMgr.h"
#include "LoadedBoardTest.h"

namespace {

constexpr int kBoard = 0;
constexpr int kAbsentBoard = 5;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

class IxExports : public brimlo::testing::LoadedBoardTest {
protected:
    void SetUp() override
    {
        win32::test::ResetTestHooks();
        LoadedBoardTest::SetUp();
        for (int axis = 0; axis < 32; ++axis) {
            g_EnvMgr.SetEmergency(axis, 0);
            g_EnvMgr.SetUnitDist(kBoard, axis, 1.0);
        }
        g_Log.SetMode(LOG_MODE_DEBUGGER);
        g_Log.SetLevel(4);
        win32::test::TakeDebugOutput();
    }

    void TearDown() override
    {
        // The map table lives as long as the process: every test starts without maps.
        for (int map = 0; map < 16; ++map) g_IxMgr.RemoveMap(Device(), map);
        for (int list = 0; list < CKavrinLmMgr::kListCount; ++list) g_LmMgr.EndList(list);
        g_ListedMotionRunning = 0;
        g_Log.SetLevel(0);
        LoadedBoardTest::TearDown();
    }

    static int Device() { return g_DeviceOfBoard[kBoard]; }

    // The library's side of a binding alone.
    static void BindInTable(int map, unsigned mask) { ASSERT_EQ(g_IxMgr.AddMap(Device(), map, mask), 1); }

    static std::vector<std::string> Lines() { return win32::test::TakeDebugOutput(); }

    size_t DspCommands()
    {
        Card().Settle();
        return Card().CommandJournal().Lines().size();
    }

    void ServoOn(int axis)
    {
        ASSERT_EQ(Stepping([axis] { return GnSetServoOn(kBoard, axis, 1); }), 0);
        Lines();
    }

    void Alarm(int axis)
    {
        Faults().alarmCode[axis] = 0x16;
        Step(2);
    }
};

struct Refusal {
    const char* what;
    std::function<int()> call;
    int result;
    DWORD lastError;  // 0: left as it was
};

TEST_F(IxExports, RefusesBadArgumentsInTheirOrderBeforeSendingAnything)
{
    BindInTable(1, 0x3);
    BindInTable(2, 0x4);  // one axis
    int value = 0;
    double real = 0.0;
    const double values[] = {1.0, 2.0};
    const double point[] = {1.0, 1.0};
    const int helical[] = {1, 2, 3};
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
    const size_t commands = DspCommands();
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(GetLastError(), c.lastError);
    }
    EXPECT_EQ(DspCommands(), commands);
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

// The board switches an axis off when it raises an alarm: such an axis fails both tests, and the
// servo-off test, coming last, decides.
TEST_F(IxExports, StatusTestOfALineMarksEveryFailingAxisAndTheLastDecides)
{
    BindInTable(5, 0xA);  // axes 1 and 3
    ServoOn(3);
    Alarm(1);
    const double values[] = {10.0, -0.25};
    EXPECT_EQ(IxLine(kBoard, 5, values, 1), ERR_SERVO_OFF);
    ASSERT_EQ(Stepping([] { return GnSetServoOn(kBoard, 3, 0); }), 0);
    Lines();
    EXPECT_EQ(IxLineStart(kBoard, 5, values), ERR_SERVO_OFF);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"IxLineStart (a) -62 -62 - -\n"}));
}

TEST_F(IxExports, ArcsTestOnlyTheLowestAndHighestAxisOfTheirMap)
{
    BindInTable(1, 0x7);  // X is axis 0, Y axis 2; axis 1, switched off, takes no part
    ServoOn(0);
    ServoOn(2);
    Alarm(2);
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
    EXPECT_EQ(Lines().back(), "IxLineStart () -87 -87 - -\n");
}

}  // namespace
