// GnInitFromFile on the simulated machine: which Device and Axis elements of a file are used, what each
// axis receives through the configuration exports, and files that do not load.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <windows.h>
#include "win32/TestHooks.h"

#include "Brimlo.h"
#include "ExportFrame.h"
#include "KavrinEnvMgr.h"
#include "LoadedBoardTest.h"

namespace {

constexpr int kBoard = 0;  // the default machine: servo axes 0-3, an I/O node at 4
// The loops below check exactly these four servo axes, 0 to 3.
constexpr int kAxes = 4;
// Every test writes the file at this simulated path; WriteConfig maps it to a host file.
const char* kConfigPath = "C:\\cfg\\device.xml";

// Wraps the given child elements in an Axis element; for example, Axis(1, "<X/>") gives <Axis
// ID="1"><X/></Axis>.
std::string Axis(int id, const std::string& children)
{
    return "<Axis ID=\"" + std::to_string(id) + "\">" + children + "</Axis>";
}

// The no MotionInfo case below leaves axis 0 at 1.0, so the empty MotionInfo element written here
// is needed for the axes to be used.
std::string Device(const std::string& attributes, const std::string& axes)
{
    return "<Device " + attributes + "><Motions><Motion><MotionInfo/><AxisInfo>" + axes +
           "</AxisInfo></Motion></Motions></Device>";
}

// Builds the document that board 0 accepts: one SSCNET3 Device with ID 0 under Devices and Motion.
std::string Config(const std::string& axes)
{
    return "<Devices><Motion>" + Device("Type=\"SSCNET3\" ID=\"0\"", axes) + "</Motion></Devices>";
}

// std::to_string prints six decimals, so 2.0 is written as 2.000000, and ParseConfigReal reads
// that back as 2.
std::string UnitDistance(double value) { return "<UnitDistance>" + std::to_string(value) + "</UnitDistance>"; }

// SpeedPattern reads this group back as {1, 1000, 8000, 6000, 100, 50} in the field order of
// Pattern.
const std::string kFullSpeed =
    "<Speed_Mode>1</Speed_Mode><Speed_Work>1000</Speed_Work><Speed_Accel>8000</Speed_Accel>"
    "<Speed_Decel>6000</Speed_Decel><Speed_Init>100</Speed_Init><Speed_End>50</Speed_End>";

// Runs every export through the base class's Stepping and reads each setting back through its own
// getter, which must return 0.
class DeviceConfigOnBoard : public brimlo::testing::LoadedBoardTest {
protected:
    void SetUp() override
    {
        LoadedBoardTest::SetUp();
        // The unit factors live in the session's shared block and outlive a test.
        for (int axis = 0; axis < 32; ++axis) {
            // Both factors go back to 1.0, so a factor of 1.0 in a test means that no element set
            // it.
            g_EnvMgr.SetUnitDist(kBoard, axis, 1.0);
            g_EnvMgr.SetUnitSpeed(kBoard, axis, 1.0);
        }
    }

    void TearDown() override
    {
        // ControlModeIsSetOnlyWhenItDiffers raises the level to 4; resetting it keeps that logging
        // out of later tests.
        g_Log.SetLevel(0);
        LoadedBoardTest::TearDown();
    }

    static void WriteConfig(const std::string& text)
    {
        char windows[MAX_PATH];
        GetWindowsDirectoryA(windows, sizeof windows);  // creates C:
        // The result is ignored, since the directory may already exist from an earlier test.
        CreateDirectoryA("C:\\cfg", nullptr);
        // Writes through HostPath to the host file behind the simulated path; binary mode keeps
        // the text byte for byte.
        std::ofstream(win32::test::HostPath(kConfigPath), std::ios::binary) << text;
    }

    int InitFrom(const std::string& text)
    {
        WriteConfig(text);
        // Writes the file first, because GnInitFromFile reads it during the call.
        return Stepping([] { return GnInitFromFile(kBoard, kConfigPath); });
    }

    int Run(const std::function<int()>& call) { return Stepping(call); }

    double UnitDist(int axis)
    {
        // The 0.0 start is returned if the getter fails, which no factor set in these tests
        // equals.
        double factor = 0.0;
        EXPECT_EQ(Run([&] { return CfgGetUnitDist(kBoard, axis, &factor); }), 0);
        return factor;
    }

    // Holds the six values of a speed pattern; the defaulted == compares every field, so one
    // EXPECT_EQ checks a whole pattern.
    struct Pattern {
        int mode;
        double work, accel, decel, init, end;
        bool operator==(const Pattern&) const = default;
    };
    Pattern SpeedPattern(int axis)
    {
        // Value-initialised, so fields the getter does not fill stay 0.
        Pattern p{};
        EXPECT_EQ(Run([&] {
                      return CfgGetSpeedPattern(kBoard, axis, &p.mode, &p.work, &p.accel, &p.decel, &p.init, &p.end);
                  }),
                  0);
        return p;
    }

    // Fills only mode, work, accel and decel, so init and end stay 0; this is why the expected
    // homing patterns end in 0, 0.
    Pattern HomeSpeedPattern(int axis, int index)
    {
        Pattern p{};
        EXPECT_EQ(Run([&] {
                      return HomeGetSpeedPattern(kBoard, axis, index, &p.mode, &p.work, &p.accel, &p.decel);
                  }),
                  0);
        return p;
    }

    int MasterOf(int axis)
    {
        // -2 is neither a valid axis nor the -1 that reports no master, so the check shows the
        // getter wrote the value.
        int master = -2;
        EXPECT_EQ(Run([&] { return MsGetMasterAxis(kBoard, axis, &master); }), 0);
        return master;
    }
};

// Axis 0 is given with no children so that the element for axis 1 comes second, in axis order.
TEST_F(DeviceConfigOnBoard, AppliesEveryGroupOfAnAxis)
{
    const std::string axis1 =
        "<UnitDistance>2.0</UnitDistance><UnitSpeed>4.0</UnitSpeed>" + kFullSpeed +
        "<HomeSpeed_Mode_1>2</HomeSpeed_Mode_1><HomeSpeed_Work_1>300</HomeSpeed_Work_1>"
        "<Home_Mode>3</Home_Mode><Home_Direction>1</Home_Direction><Home_Offset>10</Home_Offset>"
        "<Home_EzCount>5</Home_EzCount><Mode_Absolute>1</Mode_Absolute>"
        "<Torque_Limit_N>150</Torque_Limit_N><Torque_Limit_P>200</Torque_Limit_P>"
        "<RingCounter_Enable>1</RingCounter_Enable><RingCounter_Max>1000</RingCounter_Max>"
        "<RingCounter_Min>-1000</RingCounter_Min>"
        "<SoftLimit_Enable>1</SoftLimit_Enable><SoftLimit_N>-100.5</SoftLimit_N><SoftLimit_P>250.5</SoftLimit_P>"
        "<MasterSlave_Enable>1</MasterSlave_Enable><MasterSlave_MasterAxisID>0</MasterSlave_MasterAxisID>"
        "<EL_P_Logic>1</EL_P_Logic><EL_N_Logic>1</EL_N_Logic><EL_StopMode>1</EL_StopMode><ORG_Logic>1</ORG_Logic>"
        "<Inposition_Enable>1</Inposition_Enable>";
    // ASSERT stops the test here if the file is refused, since every read below depends on it.
    ASSERT_EQ(InitFrom(Config(Axis(0, "") + Axis(1, axis1))), 0);

    EXPECT_EQ(UnitDist(1), 2.0);
    double speedFactor = 0.0;
    EXPECT_EQ(Run([&] { return CfgGetUnitSpeed(kBoard, 1, &speedFactor); }), 0);
    EXPECT_EQ(speedFactor, 4.0);
    EXPECT_EQ(SpeedPattern(1), (Pattern{1, 1000.0, 8000.0, 6000.0, 100.0, 50.0}));

    // Homing patterns without elements of their own take the pattern read last.
    const Pattern homing[3] = {{1, 1000.0, 8000.0, 6000.0, 0, 0}, {2, 300.0, 8000.0, 6000.0, 0, 0},
                               {2, 300.0, 8000.0, 6000.0, 0, 0}};
    // Index 0 has no HomeSpeed element, so it takes the main speed pattern. Index 1 takes mode 2
    // and work 300 from its _1 elements, with accel and decel carried over. Index 2 has no
    // elements and repeats index 1.
    for (int index = 0; index < 3; ++index) EXPECT_EQ(HomeSpeedPattern(1, index), homing[index]) << index;
    // The order is mode, direction, offset and EzCount; Home_Offset 10 at UnitDistance 2.0 reads
    // back as 10 * 2.0 = 20.
    const int homeConfig[4] = {3, 1, 20, 5};  // the offset read back in pulses
    int value = 0;
    for (int item = 0; item < 4; ++item) {
        EXPECT_EQ(Run([&] { return HomeGetConfig(kBoard, 1, item, &value); }), 0);
        EXPECT_EQ(value, homeConfig[item]) << "item " << item;
    }
    EXPECT_EQ(Run([&] { return GnGetABSMode(kBoard, 1, &value); }), 0);
    EXPECT_EQ(value, 1);
    int limit = 0;
    // Index 0 reads Torque_Limit_N (150) and index 1 reads Torque_Limit_P (200).
    EXPECT_EQ(Run([&] { return StGetTorqueLimit(kBoard, 1, 0, &limit); }), 0);
    EXPECT_EQ(limit, 150);
    EXPECT_EQ(Run([&] { return StGetTorqueLimit(kBoard, 1, 1, &limit); }), 0);
    EXPECT_EQ(limit, 200);

    int enable = 0, minimum = 0, maximum = 0;
    // The outputs are enable, minimum and maximum in that order, which is the reverse of the
    // element order in the file.
    EXPECT_EQ(Run([&] { return CfgGetRingCntr(kBoard, 1, &enable, &minimum, &maximum); }), 0);
    EXPECT_EQ(enable, 1);
    EXPECT_EQ(minimum, -1000);
    EXPECT_EQ(maximum, 1000);
    double negative = 0.0, positive = 0.0;
    EXPECT_EQ(Run([&] { return CfgGetSoftLimit(kBoard, 1, &enable, &negative, &positive); }), 0);
    EXPECT_EQ(enable, 1);
    EXPECT_DOUBLE_EQ(negative, -100.5);
    EXPECT_DOUBLE_EQ(positive, 250.5);

    // MasterSlave_MasterAxisID 0 made axis 0 the master of axis 1.
    EXPECT_EQ(MasterOf(1), 0);
    // All five logic and enable elements are set to 1, so the loop checks that each property was
    // written, not which element feeds which property.
    for (int property : {0, 1, 2, 3, 4}) {
        EXPECT_EQ(Run([&] { return CfgGetMioProperty(kBoard, 1, property, &value); }), 0);
        EXPECT_EQ(value, 1) << "property " << property;
    }
}

// One speed pattern serves every axis of the call, while the ring counter, soft limit and master/slave
// groups start from nothing for every axis.
TEST_F(DeviceConfigOnBoard, SpeedCarriesOverOtherGroupsDoNot)
{
    const std::string axis0 = kFullSpeed +
                              "<RingCounter_Enable>1</RingCounter_Enable><RingCounter_Max>500</RingCounter_Max>"
                              "<SoftLimit_Enable>1</SoftLimit_Enable><SoftLimit_P>10</SoftLimit_P>"
                              "<MasterSlave_Enable>1</MasterSlave_Enable><MasterSlave_MasterAxisID>2"
                              "</MasterSlave_MasterAxisID>";
    // Axis 1 gives only Speed_Work, which shows what it inherits from axis 0 and what it does not.
    ASSERT_EQ(InitFrom(Config(Axis(0, axis0) + Axis(1, "<Speed_Work>2000</Speed_Work>"))), 0);

    EXPECT_EQ(SpeedPattern(0), (Pattern{1, 1000.0, 8000.0, 6000.0, 100.0, 50.0}));
    // Only work changes to 2000; the other five values carry over from axis 0.
    EXPECT_EQ(SpeedPattern(1), (Pattern{1, 2000.0, 8000.0, 6000.0, 100.0, 50.0}));
    EXPECT_EQ(MasterOf(0), 2);
    // -1 is the reply for an axis with no master, so axis 0's master/slave group did not reach
    // axis 1.
    EXPECT_EQ(MasterOf(1), -1);
    // The sentinels are -1, so a 0 afterwards shows the getter wrote "disabled" rather than
    // leaving the variable alone.
    int enable = -1, minimum = -1, maximum = -1;
    EXPECT_EQ(Run([&] { return CfgGetRingCntr(kBoard, 1, &enable, &minimum, &maximum); }), 0);
    EXPECT_EQ(enable, 0);
    double negative = -1.0, positive = -1.0;
    EXPECT_EQ(Run([&] { return CfgGetSoftLimit(kBoard, 1, &enable, &negative, &positive); }), 0);
    EXPECT_EQ(enable, 0);
}

// Which elements the walk reaches: the axis 0 unit factor tells whether the intended Device was used.
TEST_F(DeviceConfigOnBoard, WalkFindsTheFirstMatchingDevice)
{
    // The two factors differ, so UnitDist(0) tells which Device was applied: 2.0 for good, 5.0 for
    // bad, and 1.0 when none was.
    const std::string good = Axis(0, UnitDistance(2.0));
    const std::string bad = Axis(0, UnitDistance(5.0));
    const struct {
        const char* name;
        std::string document;
        double unitDist;
    } cases[] = {
        {"second device matches the board",
         "<Devices><Motion>" + Device("Type=\"SSCNET3\" ID=\"1\"", bad) + Device("Type=\"SSCNET3\" ID=\"0\"", good) +
             "</Motion></Devices>",
         2.0},
        {"other types are passed",
         "<Devices><Motion>" + Device("Type=\"Other\" ID=\"0\"", bad) + Device("Type=\"SSCNET3\" ID=\"0\"", good) +
             "</Motion></Devices>",
         2.0},
        {"only the first match is used",
         "<Devices><Motion>" + Device("Type=\"SSCNET3\" ID=\"0\"", good) + Device("Type=\"SSCNET3\" ID=\"0\"", bad) +
             "</Motion></Devices>",
         2.0},
        {"an absent ID reads as board 0",
         "<Devices><Motion>" + Device("Type=\"SSCNET3\"", good) + "</Motion></Devices>",
         2.0},
        {"devices right under the root", "<Devices>" + Device("Type=\"SSCNET3\" ID=\"0\"", good) + "</Devices>", 2.0},
        {"no MotionInfo",
         "<Devices><Motion><Device Type=\"SSCNET3\" ID=\"0\"><Motions><Motion><AxisInfo>" + bad +
             "</AxisInfo></Motion></Motions></Device></Motion></Devices>",
         1.0},
        {"no Devices root", "<Other>" + Device("Type=\"SSCNET3\" ID=\"0\"", bad) + "</Other>", 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The factor lives in the shared block, so it must be reset before each case; otherwise an
        // earlier 2.0 would hide a case that applied nothing.
        g_EnvMgr.SetUnitDist(kBoard, 0, 1.0);
        // Each document loads with result 0, including those that configure nothing.
        EXPECT_EQ(InitFrom(c.document), 0);
        EXPECT_EQ(UnitDist(0), c.unitDist);
    }
}

TEST_F(DeviceConfigOnBoard, AxisElementsMustComeInAxisOrder)
{
    // Axis 2 is left out on purpose.
    ASSERT_EQ(InitFrom(Config(Axis(0, UnitDistance(2.0)) + Axis(1, UnitDistance(3.0)) + Axis(3, UnitDistance(4.0)))),
              0);
    // The element for axis 3 met axis 2: the walk left the axis list, so axis 3 was not configured.
    const double expected[kAxes] = {2.0, 3.0, 1.0, 1.0};
    // Axis 2 keeps 1.0, and axis 3 does too because the walk stopped at the mismatched ID.
    for (int axis = 0; axis < kAxes; ++axis) EXPECT_EQ(UnitDist(axis), expected[axis]) << "axis " << axis;
}

// Node 2 is off the network when the boards are loaded: the axis map is 0, 1 and 3.
class DeviceConfigWithGap : public DeviceConfigOnBoard {
protected:
    void ApplyFault() override
    {
        // Bit 2 of the mask removes node 2.
        Faults().removedNodes = 1u << 2;
        // Steps the simulation once after marking the fault, before the test body runs.
        Step();
    }
};

TEST_F(DeviceConfigWithGap, AxesOffTheMapUseNoAxisElement)
{
    int mask = 0;
    ASSERT_EQ(GnGetAxisMap(kBoard, &mask), 0);
    // 0xB is bits 0, 1 and 3 (1 + 2 + 8 = 11), which is node 2 missing.
    ASSERT_EQ(mask, 0xB);
    ASSERT_EQ(InitFrom(Config(Axis(0, UnitDistance(2.0)) + Axis(1, UnitDistance(3.0)) + Axis(3, UnitDistance(4.0)))),
              0);
    // With axis 2 off the map, the next mapped axis is 3, so the Axis 3 element matches it and
    // applies 4.0.
    const double expected[kAxes] = {2.0, 3.0, 1.0, 4.0};
    for (int axis = 0; axis < kAxes; ++axis) EXPECT_EQ(UnitDist(axis), expected[axis]) << "axis " << axis;
}

TEST_F(DeviceConfigOnBoard, ElementsAreSearchedForwardOnly)
{
    // Each search starts after the element found last: one listed before it is passed.
    ASSERT_EQ(InitFrom(Config(Axis(0, "<UnitSpeed>4.0</UnitSpeed><UnitDistance>2.0</UnitDistance>"
                                      "<Home_Direction>1</Home_Direction><Home_Mode>3</Home_Mode>"))),
              0);
    int value = -1;
    // Home_Mode is searched before Home_Direction: mode 3 is found, then the search for direction
    // starts after it and misses the earlier element, leaving 0.
    EXPECT_EQ(Run([&] { return HomeGetConfig(kBoard, 0, 0, &value); }), 0);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(Run([&] { return HomeGetConfig(kBoard, 0, 1, &value); }), 0);
    EXPECT_EQ(value, 0);
    // UnitDistance is searched before UnitSpeed, so it is found while the UnitSpeed element listed
    // before it is passed.
    EXPECT_EQ(UnitDist(0), 2.0);
    double speedFactor = 0.0;
    EXPECT_EQ(Run([&] { return CfgGetUnitSpeed(kBoard, 0, &speedFactor); }), 0);
    EXPECT_EQ(speedFactor, 1.0);
}

TEST_F(DeviceConfigOnBoard, ControlModeIsSetOnlyWhenItDiffers)
{
    // Debugger output at level 4 logs the internal GnSetControlMode calls that the test counts.
    g_Log.SetMode(LOG_MODE_DEBUGGER);
    g_Log.SetLevel(4);
    // Discards output written so far, so the next take holds only the lines of this load.
    win32::test::TakeDebugOutput();
    ASSERT_EQ(InitFrom(Config(Axis(0, "<Mode_Control>0</Mode_Control>") + Axis(1, "<Mode_Control>1</Mode_Control>"))),
              0);
    const std::vector<std::string> lines = win32::test::TakeDebugOutput();
    std::vector<std::string> setLines;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(setLines),
                 [](const std::string& line) { return line.find("GnSetControlMode (") != std::string::npos; });
    // Exactly one set call: axis 0 asks for mode 0 and gets none, while axis 1 asks for mode 1 and
    // gets one.
    ASSERT_EQ(setLines.size(), 1u);
    EXPECT_NE(setLines[0].find("GnSetControlMode (1) (1)"), std::string::npos) << setLines[0];
    int mode = -1;
    EXPECT_EQ(Run([&] { return GnGetControlMode(kBoard, 1, &mode); }), 0);
    EXPECT_EQ(mode, 1);
    ASSERT_FALSE(lines.empty());
    // The first line is the entry line, ending "- - + -", and the last is the exit line, with
    // result 0 twice.
    EXPECT_NE(lines.front().find("GnInitFromFile (0, C:\\cfg\\device.xml) - - + -"), std::string::npos)
        << lines.front();
    EXPECT_NE(lines.back().find("GnInitFromFile (0, C:\\cfg\\device.xml) 0 0 - -"), std::string::npos)
        << lines.back();
}

TEST_F(DeviceConfigOnBoard, Refusals)
{
    // The Motion element is never closed, and this malformed file gives -80 just as a missing file
    // does.
    WriteConfig("<Devices><Motion></Devices>");
    // Called without Stepping, since a refused file does not get as far as configuring axes.
    EXPECT_EQ(GnInitFromFile(kBoard, kConfigPath), -80);
    EXPECT_EQ(GnInitFromFile(kBoard, "C:\\cfg\\missing.xml"), -80);
    // A null path gives -87, the negated ERROR_INVALID_PARAMETER.
    EXPECT_EQ(GnInitFromFile(kBoard, nullptr), -static_cast<int>(ERROR_INVALID_PARAMETER));
    // Board 5 is not loaded, so the board check fails with -1168, the negated ERROR_NOT_FOUND.
    EXPECT_EQ(GnInitFromFile(5, kConfigPath), -static_cast<int>(ERROR_NOT_FOUND));
}

}  // namespace
