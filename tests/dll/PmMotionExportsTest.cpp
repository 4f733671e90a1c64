// The pulse-output homing, single-channel option, override and latch exports on the simulated board:
// their own checks and codes, the scaling both ways, the starts' checks and the call-log lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "PmExportTest.h"

namespace {

using brimlo::testing::Refusal;

// Each test starts from the unit factors that ResetPmUnitDist and ResetPmUnitSpeed restore, so a
// distance or speed factor set by an earlier test cannot leak into the scaled values expected
// here.
class PmMotionExports : public brimlo::testing::PmExportTest {
protected:
    void SetUp() override
    {
        PmExportTest::SetUp();
        // Stops after a fatal failure in the base setup, so the factor resets below do not run on
        // top of that failure.
        if (HasFatalFailure()) return;
        ResetPmUnitDist();
        ResetPmUnitSpeed();
    }
};

TEST_F(PmMotionExports, RefusesOutOfRangeArgumentsWithTheirCodesAndSendsNothing)
{
    int value = 0, other = 0;
    double real = 0.0;
    // Each case keeps all arguments valid except the one its label names. For example, the
    // direction case passes mode 12 so that only direction 2 is out of range. Channel 1 is refused
    // as servo-off because this fixture turns no servo on, and mask 2 names channel 1 alone. Count
    // 16 is refused by the driver while count 15 is accepted in the configuration test below.
    const std::vector<Refusal> cases = {
        {"board not loaded", [] { return PmHomeMoveStart(5, kModule, 0); }, -1168, 1168},
        {"module 32", [] { return PmHomeSetSuccess(kBoard, 32, 0, 1); }, -10, 0},
        {"module -1", [&] { return PmOverrideSpeedSetAll(kBoard, -1, 3); }, -10, 0},
        {"homing channel 2", [] { return PmHomeSetConfig(kBoard, kModule, 2, 0, 0, 0, 0, 0.0); }, -10, 0},
        {"homing mode 13", [] { return PmHomeSetConfig(kBoard, kModule, 0, 13, 0, 0, 0, 0.0); }, -10, 0},
        {"homing direction 2", [] { return PmHomeSetConfig(kBoard, kModule, 0, 12, 2, 0, 0, 0.0); }, -10, 0},
        {"homing configuration into null",
         [&] { return PmHomeGetConfig(kBoard, kModule, 0, &value, &value, &value, &value, nullptr); }, -10, 0},
        {"homing pattern mode 3", [] { return PmHomeSetSpeedPattern(kBoard, kModule, 0, 3, 1, 1, 1, 1); }, -87, 87},
        {"homing acceleration time 0", [] { return PmHomeSetSpeedPattern_T(kBoard, kModule, 0, 0, 1, 0.0, 1, 1); },
         -87, 87},
        {"homing start of channel 2", [] { return PmHomeMoveStart(kBoard, kModule, 2); }, -10, 0},
        {"homing start of a servo-off channel", [] { return PmHomeMoveStart(kBoard, kModule, 1); }, ERR_SERVO_OFF, 0},
        {"mask homing with a servo-off channel", [] { return PmHomeMoveAllStart(kBoard, kModule, 0, 2); },
         ERR_SERVO_OFF, 0},
        {"success into null", [] { return PmHomeGetSuccess(kBoard, kModule, 0, nullptr); }, -10, 0},
        {"initial speed of channel 2", [] { return PmSxSetOptIniSpeed(kBoard, kModule, 2, 1.0); }, -87, 87},
        {"correction read of channel -1",
         [&] { return PmSxGetCorrection(kBoard, kModule, -1, &value, &real, &real, &other); }, -87, 87},
        {"target of channel 2", [&] { return PmSxGetTargetPos(kBoard, kModule, 2, &real); }, -10, 0},
        {"speed ratio into null", [&] { return PmSxGetSpeedRatio(kBoard, kModule, 0, &value, &value, nullptr, &value); },
         -10, 0},
        {"override of 0.4 pulses", [&] { return PmOverrideMove(kBoard, kModule, 0, 0.4, 0, &value); }, -87, 87},
        {"override target of channel 2", [&] { return PmOverrideMoveTo(kBoard, kModule, 2, 5.0, 0, &value); }, -10, 0},
        {"latch of channel 2", [&] { return PmLtcReadLatch(kBoard, kModule, 2, 0, &real); }, -10, 0},
        {"latched flag into null", [] { return PmLtcIsLatched(kBoard, kModule, 0, nullptr); }, -10, 0},
        // The driver's words: the request goes out and is refused before the DSP.
        {"homing count 16", [] { return PmHomeSetConfig(kBoard, kModule, 0, 12, 1, 16, 0, 0.0); }, -1011, 87},
        {"timed homing pattern mode 3", [] { return PmHomeSetSpeedPattern_T(kBoard, kModule, 0, 3, 1, 1, 1, 1); },
         -1011, 87},
        {"mask homing of mask 4", [] { return PmHomeMoveAllStart(kBoard, kModule, 0, 4); }, -1010, 87},
        {"correction amount 4096", [] { return PmSxSetCorrection(kBoard, kModule, 0, 0, 4096.0, 0.0, 0); }, -1011, 87},
        {"speed override of mask 5", [] { return PmOverrideSpeedSetAll(kBoard, kModule, 5); }, -1010, 87},
        {"sync output of channel 2", [] { return PmSxSetOptSyncOut(kBoard, kModule, 2, 0, 0, 0); }, -1010, 87},
        {"homing of no node", [] { return PmHomeSetSuccess(kBoard, 5, 0, 1); }, -1002, 87},
    };
    ExpectRefused(cases);
}

TEST_F(PmMotionExports, HomingConfigurationScalesByTheDistanceFactor)
{
    // Channel 0 is configured while its factor is still the reset one, so its values reach the
    // board before the factor changes, and the later read divides them by the new factor.
    ASSERT_EQ(PmHomeSetConfig(kBoard, kModule, 0, 4, 1, 2, 7, 7.0), 0);
    for (const int channel : {0, 1}) ASSERT_EQ(PmCfgSetUnitDist(kBoard, kModule, channel, 2.0), 0);
    // Drains the call log, so the list compared at the end starts with the next configuration
    // call.
    Lines();
    // With factor 2.0 the journal shows mode c (12), direction 0 and count f (15) unscaled, while
    // the two distances are multiplied: 3 becomes 6 and 2.5 becomes 5.
    ASSERT_EQ(PmHomeSetConfig(kBoard, kModule, 1, 12, 0, 15, 3, 2.5), 0);
    EXPECT_EQ(Journal("338").back(), "338 4 1 c 0 f 6 5 -> 50000001");

    int mode = -1, direction = -1, count = -1, first = -1;
    double second = 0;
    // The read divides the stored pulses by the current factor, 7 / 2.0 = 3.5. The int output
    // truncates this to 3 and the double output keeps 3.5.
    ASSERT_EQ(PmHomeGetConfig(kBoard, kModule, 0, &mode, &direction, &count, &first, &second), 0);
    EXPECT_EQ(mode, 4);
    EXPECT_EQ(direction, 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(first, 3);  // 7 pulses at 2.0, truncated
    EXPECT_EQ(second, 3.5);

    int clear = -1;
    ASSERT_EQ(PmHomeSetPosClrMode(kBoard, kModule, 0, 2), 0);
    ASSERT_EQ(PmHomeGetPosClrMode(kBoard, kModule, 0, &clear), 0);
    EXPECT_EQ(clear, 2);
    // Clear mode 3 passes the export's own checks and is refused by the driver with -1011, so it
    // still writes both log lines, unlike the earlier refusals that send nothing.
    EXPECT_EQ(PmHomeSetPosClrMode(kBoard, kModule, 0, 3), -1011);
    // Each call logs an entry line, with outputs printed as addresses, then an exit line that
    // prints the return code twice and shows the values read in place of the addresses.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "PmHomeSetConfig (4,1,12,0,15,3,2.500000) - - + -\n",
                           "PmHomeSetConfig (4,1,12,0,15,3,2.500000) 0 0 - -\n",
                           "PmHomeGetConfig (4,0," + Address(&mode) + "," + Address(&direction) + "," + Address(&count) + "," +
                               Address(&first) + "," + Address(&second) + ") - - + -\n",
                           "PmHomeGetConfig (4,0,4,1,2,3,3.500000) 0 0 - -\n",
                           "PmHomeSetPosClrMode (4,0,2)- - + +\n",
                           "PmHomeSetPosClrMode (4,0,2) 0 0 - -\n",
                           "PmHomeGetPosClrMode (4,0," + Address(&clear) + ") - - + -\n",
                           "PmHomeGetPosClrMode (4,0,2) 0 0 - -\n",
                           "PmHomeSetPosClrMode (4,0,3)- - + +\n",
                           "PmHomeSetPosClrMode (4,0,3) -1011 -1011 - -\n",
                       }));
}

TEST_F(PmMotionExports, HomingSpeedPatternTimedFormsUseTimesFromTheGivenSpeed)
{
    // The timed form turns each time into a rate from the speed's magnitude: 1000 / 0.5 = 2000
    // (7d0) and 1000 / 0.25 = 4000 (fa0). The speed goes out as -1000 and the last value as 30
    // (1e), all unscaled at the reset factor.
    ASSERT_EQ(PmHomeSetSpeedPattern_T(kBoard, kModule, 0, 1, -1000.0, 0.5, 0.25, 30.0), 0);
    EXPECT_EQ(Journal("346").back(), "346 4 0 1 fffffc18 7d0 fa0 1e -> 50000001");
    // Changing the speed factor after the set rescales every value on the next read: -1000 / 4 =
    // -250, 2000 / 4 = 500, 4000 / 4 = 1000 and 30 / 4 = 7.5.
    ASSERT_EQ(PmCfgSetUnitSpeed(kBoard, kModule, 0, 4.0), 0);
    int mode = -1;
    double work = 0, accel = 0, decel = 0, fourth = 0;
    ASSERT_EQ(PmHomeGetSpeedPattern(kBoard, kModule, 0, &mode, &work, &accel, &decel, &fourth), 0);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(work, -250.0);
    EXPECT_EQ(accel, 500.0);
    EXPECT_EQ(decel, 1000.0);
    EXPECT_EQ(fourth, 7.5);
    // The timed read divides the speed's magnitude by each rate: 250 / 500 = 0.5 and 250 / 1000 =
    // 0.25. The times survive the factor change because the speed and the rates scale alike.
    ASSERT_EQ(PmHomeGetSpeedPattern_T(kBoard, kModule, 0, &mode, &work, &accel, &decel, &fourth), 0);
    EXPECT_EQ(accel, 0.5);
    EXPECT_EQ(decel, 0.25);

    Lines();
    // At factor 4.0 the speed 8 goes out as 32 (20), the rates 8 / 2 = 4 and 8 / 4 = 2 go out as
    // 16 (10) and 8, and the last value 1 goes out as 4. Both log lines carry the untimed name.
    ASSERT_EQ(PmHomeSetSpeedPattern_T(kBoard, kModule, 0, 2, 8.0, 2.0, 4.0, 1.0), 0);
    EXPECT_EQ(Journal("346").back(), "346 4 0 2 20 10 8 4 -> 50000001");
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "PmHomeSetSpeedPattern (4,0,2,8.000000,2.000000,4.000000,1.000000) - - + -\n",
                           "PmHomeSetSpeedPattern (4,0,2,8.000000,2.000000,4.000000,1.000000) 0 0 - -\n",
                       }));
}

TEST_F(PmMotionExports, HomingStartHidesTheSuccessFlagUntilTheMarkPasses)
{
    // Only channel 0 is turned on; channel 1 stays servo-off for the mask start further down.
    PmServoOn(0);
    ASSERT_EQ(PmHomeSetSuccess(kBoard, kModule, 0, 1), 0);
    Step();
    int homed = -1;
    ASSERT_EQ(PmHomeGetSuccess(kBoard, kModule, 0, &homed), 0);
    EXPECT_EQ(homed, 1);
    Lines();
    // Starting homing clears the reported success flag at once: the read right after the start,
    // with no step in between, returns 0.
    ASSERT_EQ(PmHomeMoveStart(kBoard, kModule, 0), 0);
    EXPECT_EQ(PmHomeGetSuccess(kBoard, kModule, 0, &homed), 0);
    EXPECT_EQ(homed, 0);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "PmHomeMoveStart (4,0) - - + -\n",
                           "PmHomeMoveStart (4,0) 0 0 - -\n",
                           "PmHomeGetSuccess (4,0," + Address(&homed) + ") - - + -\n",
                           "PmHomeGetSuccess (4,0,0) 0 0 - -\n",
                       }));
    // The wait runs while the board is stepped; once it returns 0, the success flag reads 1 again.
    EXPECT_EQ(Stepping([] { return PmSxWaitDone(kBoard, kModule, 0); }), 0);
    EXPECT_EQ(PmHomeGetSuccess(kBoard, kModule, 0, &homed), 0);
    EXPECT_EQ(homed, 1);

    // The mask start checks each listed channel in turn; channel 1 is off.
    Lines();
    // Mask 3 covers channels 0 and 1. The servo-off refusal on channel 1 writes one line in its
    // own argument order and no entry line, so this check runs before the entry is logged.
    EXPECT_EQ(PmHomeMoveAllStart(kBoard, kModule, 1, 3), ERR_SERVO_OFF);
    EXPECT_EQ(Lines(), std::vector<std::string>{"PmHomeMoveAllStart (0,4,1) -62 -62 - -\n"});
    PmServoOn(1);
    // With channel 1 on, the same start is sent, and the journal shows the second argument 1 and
    // mask 3 as given.
    EXPECT_EQ(PmHomeMoveAllStart(kBoard, kModule, 1, 3), 0);
    EXPECT_EQ(Journal("352").back(), "352 4 1 3 -> 50000001");
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "PmHomeMoveAllStart (4,1,0x00000003) - - + -\n",
                           "PmHomeMoveAllStart (4,1,0x00000003) 0 0 - -\n",
                       }));
}

TEST_F(PmMotionExports, OptionsScaleBothWaysKeepingTheFraction)
{
    // Channel 1 gets a distance factor of 2.0 and a speed factor of 3.0. Each option value below
    // takes the factor of its kind.
    ASSERT_EQ(PmCfgSetUnitDist(kBoard, kModule, 1, 2.0), 0);
    ASSERT_EQ(PmCfgSetUnitSpeed(kBoard, kModule, 1, 3.0), 0);
    // The amount 3.7 × 2.0 = 7.4 goes out truncated to 7, and the speed 10 × 3.0 = 30 goes out as
    // 1e. Mode 2 and count 15 (f) go unscaled.
    ASSERT_EQ(PmSxSetCorrection(kBoard, kModule, 1, 2, 3.7, 10.0, 15), 0);
    EXPECT_EQ(Journal("384").back(), "384 4 1 2 7 1e f -> 50000001");
    // The initial speed goes out as 5.5 × 3.0 = 16.5, truncated to 16. It comes back as 16 / 3.0,
    // so the read keeps the fraction the division gives.
    ASSERT_EQ(PmSxSetOptIniSpeed(kBoard, kModule, 1, 5.5), 0);
    // The offset scales to -1.5 × 2.0 = -3 (fffffffd), which divides back to exactly -1.5.
    ASSERT_EQ(PmSxSetOptRdpOffset(kBoard, kModule, 1, -1.5), 0);
    EXPECT_EQ(Journal("380").back(), "380 4 1 fffffffd -> 50000001");

    int mode = -1, count = -1;
    double amount = 0, speed = 0, initial = 0, offset = 0;
    ASSERT_EQ(Stepping([&] { return PmSxGetCorrection(kBoard, kModule, 1, &mode, &amount, &speed, &count); }), 0);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(amount, 3.5);  // 7 pulses at 2.0
    EXPECT_EQ(speed, 10.0);
    EXPECT_EQ(count, 15);
    ASSERT_EQ(PmSxGetOptIniSpeed(kBoard, kModule, 1, &initial), 0);
    EXPECT_EQ(initial, 16.0 / 3.0);
    ASSERT_EQ(PmSxGetOptRdpOffset(kBoard, kModule, 1, &offset), 0);
    EXPECT_EQ(offset, -1.5);

    int a = -1, b = -1, c = -1, d = -1;
    // The speed ratio and the sync settings take no factor, so they round-trip as plain integers,
    // the negative -5 included.
    ASSERT_EQ(PmSxSetSpeedRatio(kBoard, kModule, 0, 1, 2, 3, 4), 0);
    ASSERT_EQ(PmSxGetSpeedRatio(kBoard, kModule, 0, &a, &b, &c, &d), 0);
    EXPECT_EQ((std::vector<int>{a, b, c, d}), (std::vector<int>{1, 2, 3, 4}));
    ASSERT_EQ(PmSxSetOptSyncMode(kBoard, kModule, 0, 2, -5, 8), 0);
    ASSERT_EQ(Stepping([&] { return PmSxGetOptSyncMode(kBoard, kModule, 0, &a, &b, &c); }), 0);
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{2, -5, 8}));
    ASSERT_EQ(PmSxSetOptSyncOut(kBoard, kModule, 0, 3, 9, 1), 0);
    Lines();
    ASSERT_EQ(Stepping([&] { return PmSxGetOptSyncOut(kBoard, kModule, 0, &a, &b, &c); }), 0);
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{3, 9, 1}));
    // A refused read leaves the reply words the typed request cleared.
    EXPECT_EQ(PmSxGetSpeedRatio(kBoard, kModule, 2, &a, &b, &c, &d), -1010);
    EXPECT_EQ((std::vector<int>{a, b, c, d}), (std::vector<int>{0, 0, 0, 0}));
    // Ratio word 3 passes the export and is refused by the driver with -1011.
    EXPECT_EQ(PmSxSetSpeedRatio(kBoard, kModule, 0, 3, 0, 0, 0), -1011);
    // The refused read's exit line prints the output addresses again rather than the zeros it
    // wrote. The refused set is expected to log only its entry line.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "PmSxGetOptSyncOut (4,0," + Address(&a) + "," + Address(&b) + "," + Address(&c) + ") - - + -\n",
                           "PmSxGetOptSyncOut (4,0,3,9,1) 0 0 - -\n",
                           "PmSxGetSpeedRatio (4,2," + Address(&a) + "," + Address(&b) + "," + Address(&c) + "," + Address(&d) +
                               ") - - + -\n",
                           "PmSxGetSpeedRatio (4,2," + Address(&a) + "," + Address(&b) + "," + Address(&c) + "," + Address(&d) +
                               ") -1010 -1010 - -\n",
                           "PmSxSetSpeedRatio (4,0,3,0,0,0) - - + +\n",
                       }));
}

TEST_F(PmMotionExports, OverrideChangesTheRunningMoveAndItsTarget)
{
    PmServoOn(0);
    // Channel 0 is on with distance factor 2.0, so user values below correspond to twice as many
    // pulses.
    ASSERT_EQ(PmCfgSetUnitDist(kBoard, kModule, 0, 2.0), 0);
    int result = 99;
    // A mode the driver refuses: the reply word it cleared reaches the caller.
    EXPECT_EQ(PmOverrideMove(kBoard, kModule, 0, 10.0, 2, &result), -1011);
    EXPECT_EQ(result, 0);

    ASSERT_EQ(PmSxMoveStart(kBoard, kModule, 0, 100000.0), 0);
    Step(5);
    double target = 0;
    ASSERT_EQ(Stepping([&] { return PmSxGetTargetPos(kBoard, kModule, 0, &target); }), 0);
    // The target read returns the move's end in user units, here the distance that was given.
    EXPECT_EQ(target, 100000.0);
    EXPECT_EQ(PmOverrideSpeedSet(kBoard, kModule, 0), 0);
    Lines();
    // 60000.3 × 2.0 = 120000.6 goes out truncated to 120000 (1d4c0). The reply's second word, 1,
    // lands in result.
    ASSERT_EQ(Stepping([&] { return PmOverrideMove(kBoard, kModule, 0, 60000.3, 0, &result); }), 0);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Journal("442").back(), "442 4 0 1d4c0 0 -> 0 1");
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "PmOverrideMove (4,0,60000.300000,0," + Address(&result) + ") - - + -\n",
                           "PmOverrideMove (4,0,60000.300000,0,1) 0 0 - -\n",
                       }));
    ASSERT_EQ(Stepping([&] { return PmSxGetTargetPos(kBoard, kModule, 0, &target); }), 0);
    // The new target reads as 120000 / 2.0 = 60000, and the running move now ends there instead of
    // at 100000.
    EXPECT_EQ(target, 60000.0);
    EXPECT_EQ(Stepping([] { return PmSxWaitDone(kBoard, kModule, 0); }), 0);
    double position = 0;
    ASSERT_EQ(PmStGetPosition(kBoard, kModule, 0, 0, &position), 0);
    EXPECT_EQ(position, 60000.0);
}

TEST_F(PmMotionExports, LatchReadsTheCapturedCounterInUserUnits)
{
    // Channel 1 uses factor 4.0, and its counter is set to 10. No latch input is active yet, so
    // the flag reads 0 after a cycle.
    ASSERT_EQ(PmCfgSetUnitDist(kBoard, kModule, 1, 4.0), 0);
    ASSERT_EQ(PmStSetCount(kBoard, kModule, 1, 0, 10), 0);
    Step();
    int latched = -1;
    ASSERT_EQ(Stepping([&] { return PmLtcIsLatched(kBoard, kModule, 1, &latched); }), 0);
    EXPECT_EQ(latched, 0);
    // Latch-input value 2 marks channel 1, matching the masks elsewhere where 2 names channel 1
    // alone; a cycle later the flag reads 1.
    Faults().pulseLatchInputs[kModule] = 2;
    Step();
    ASSERT_EQ(Stepping([&] { return PmLtcIsLatched(kBoard, kModule, 1, &latched); }), 0);
    EXPECT_EQ(latched, 1);
    double position = 0;
    Lines();
    // The latched counter 10 is divided by the factor 4.0, giving 2.5 user units.
    ASSERT_EQ(Stepping([&] { return PmLtcReadLatch(kBoard, kModule, 1, 0, &position); }), 0);
    EXPECT_EQ(position, 2.5);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "PmLtcReadLatch (4,1,0," + Address(&position) + ") - - + -\n",
                           "PmLtcReadLatch (4,1,0,2.500000) 0 0 - -\n",
                       }));
}

}  // namespace
