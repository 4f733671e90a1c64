// Axis settings end to end: what a setter sends in pulses reads back in user units.
#include "LoadedBoardTest.h"

namespace {

constexpr int kBoard = 0;

class AxisConfig : public brimlo::testing::LoadedBoardTest {
protected:
    void SetUp() override
    {
        LoadedBoardTest::SetUp();
        // Only axis 0 gets 1000 pulses per user unit and a speed factor of 10, and the readers
        // below must undo both.
        ASSERT_EQ(CfgSetUnitDist(kBoard, 0, 1000.0), 0);
        ASSERT_EQ(CfgSetUnitSpeed(kBoard, 0, 10.0), 0);
    }
};

TEST_F(AxisConfig, SpeedPatternReadsBackInUserUnitsAndAsTimes)
{
    int mode = 0;
    double work = 0, accel = 0, decel = 0, init = 0, end = 0;
    ASSERT_EQ(CfgSetSpeedPattern(kBoard, 0, 1, 500.0, 2000.0, 1000.0, 10.0, 20.0), 0);
    ASSERT_EQ(CfgGetSpeedPattern(kBoard, 0, &mode, &work, &accel, &decel, &init, &end), 0);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(work, 500.0);
    EXPECT_EQ(accel, 2000.0);
    EXPECT_EQ(decel, 1000.0);
    EXPECT_EQ(init, 10.0);
    EXPECT_EQ(end, 20.0);

    // The time form gives acceleration and deceleration as times: with work speed 500, start 0 and
    // end 100, 0.25 up gives (500 - 0) / 0.25 = 2000 and 0.5 down gives (500 - 100) / 0.5 = 800,
    // as the rate reader shows next.
    ASSERT_EQ(CfgSetSpeedPattern_T(kBoard, 0, 2, 500.0, 0.25, 0.5, 0.0, 100.0), 0);
    ASSERT_EQ(CfgGetSpeedPattern(kBoard, 0, &mode, &work, &accel, &decel, &init, &end), 0);
    EXPECT_EQ(accel, 2000.0);
    EXPECT_EQ(decel, 800.0);
    // The time reader turns the stored rates back into the times that were given.
    ASSERT_EQ(CfgGetSpeedPattern_T(kBoard, 0, &mode, &work, &accel, &decel, &init, &end), 0);
    EXPECT_EQ(accel, 0.25);
    EXPECT_EQ(decel, 0.5);
}

TEST_F(AxisConfig, LimitsRingCounterAndCorrectionReadBack)
{
    int enable = 0;
    double negative = 0.0;
    double positive = 0.0;
    ASSERT_EQ(CfgSetSoftLimit(kBoard, 0, 1, -10.0, 10.5), 0);
    ASSERT_EQ(CfgGetSoftLimit(kBoard, 0, &enable, &negative, &positive), 0);
    EXPECT_EQ(enable, 1);
    EXPECT_EQ(negative, -10.0);
    EXPECT_EQ(positive, 10.5);

    int minimum = 0;
    int maximum = 0;
    ASSERT_EQ(CfgSetRingCntr(kBoard, 0, 1, -5, 7), 0);
    ASSERT_EQ(CfgGetRingCntr(kBoard, 0, &enable, &minimum, &maximum), 0);
    EXPECT_EQ(minimum, -5);
    EXPECT_EQ(maximum, 7);

    double ratio = 0.0;
    ASSERT_EQ(CfgSetVelCorrRatio(kBoard, 0, 55.9), 0);
    ASSERT_EQ(CfgGetVelCorrRatio(kBoard, 0, &ratio), 0);
    // 55.9 reads back as 55.0: only the whole part of the ratio is kept.
    EXPECT_EQ(ratio, 55.0);

    int mode = 0;
    int last = 0;
    double amount = 0.0;
    double velocity = 0.0;
    ASSERT_EQ(SxSetCorrection(kBoard, 0, 1, 2.0, 10.0, 5), 0);
    ASSERT_EQ(SxGetCorrection(kBoard, 0, &mode, &amount, &velocity, &last), 0);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(amount, 2.0);
    EXPECT_EQ(velocity, 10.0);
    EXPECT_EQ(last, 5);

    int value = 0;
    ASSERT_EQ(CfgSetMioProperty(kBoard, 0, 7, 1234), 0);
    ASSERT_EQ(CfgGetMioProperty(kBoard, 0, 7, &value), 0);
    EXPECT_EQ(value, 1234);
}

TEST_F(AxisConfig, CountersAndPositionsShareTheCounter)
{
    ASSERT_EQ(StSetPosition(kBoard, 1, 0, 2.9), 0);  // factor 1.0: truncated to 2 pulses
    ASSERT_EQ(StSetPosition(kBoard, 0, 0, -1.5), 0);
    Step(2);
    int count = 0;
    ASSERT_EQ(StGetCount(kBoard, 1, 0, &count), 0);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(StGetCount(kBoard, 0, 0, &count), 0);
    // At 1000 pulses per unit, -1.5 is stored as -1500 pulses, and the position reader divides
    // back to -1.5.
    EXPECT_EQ(count, -1500);
    double position = 0.0;
    ASSERT_EQ(StGetPosition(kBoard, 0, 0, &position), 0);
    EXPECT_EQ(position, -1.5);
}

}  // namespace
