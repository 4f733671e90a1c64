/*
 * Drives simulated servo axes through host commands and checks what machine.Step writes back each
 * cycle: positions, speeds, status words, motion state and busy bits in dual-port memory.
 * ServoPlant turns the servo on for axes 0 to 3 before each test, so moves start at once.
 * ServoState starts from a fresh board and turns servos on itself. Readings taken without a Step
 * show what a command did at once; readings taken after a Step show what a cycle did.
 */
#include "BoardHost.h"

#include <cstdlib>

using namespace boardtest;

namespace {

// Reply when an axis cannot take a move or servo-on, here because its servo is off or it is in
// alarm.
constexpr uint32_t kAxisNotReady = 0x50000012;

class ServoPlant : public BoardTest {
protected:
    void SetUp() override
    {
        // ASSERT in SetUp stops the test if any axis refuses.
        for (uint32_t axis = 0; axis < 4; ++axis) ASSERT_EQ(host.Status(6, {axis, 1}), kReplyOk);
    }

    // Steps until the axis reports rest; returns the cycles taken (bounded).
    unsigned RunToRest(unsigned axis, unsigned limit = 5000)
    {
        unsigned cycles = 0;
        // The do-while steps at least once, so an axis already at rest still costs one cycle.
        // Reaching limit returns limit with the axis still moving.
        do {
            machine.Step();
            ++cycles;
        } while (host.MotionState(axis) != 0 && cycles < limit);
        return cycles;
    }
};

class ServoState : public BoardTest {};

// A command's effect on an axis's servo state is in its status word once the command is taken, with
// no cycle run since; motion shows from the next cycle on, as the host's start mark expects.
TEST_F(ServoState, ShowsInTheStatusWordOnceTheCommandIsTaken)
{
    // The knob is raised for one cycle only, and the alarm stays latched after it is cleared.
    card.FaultKnobs().alarmCode[1] = 0x16;
    machine.Step();
    card.FaultKnobs().alarmCode[1] = 0;
    ASSERT_EQ(host.ServoWord(1, 0), 0x20u) << "alarm";

    struct Case {
        uint16_t command;
        std::vector<uint32_t> params;
        uint32_t status;     // servo on 0x80, alarm 0x20, absolute home request 0x10000
        uint32_t alarmCode;  // byte at +30
    } const cases[] = {
        {30, {1}, 0, 0},           // alarm reset
        {6, {1, 1}, 0x80, 0},      // servo on
        {38, {1, 1}, 0x10080, 0},  // absolute encoder mode asks for a home
        {44, {1}, 0x80, 0},        // home set
        {6, {1, 0}, 0, 0},         // servo off
        {6, {1, 1}, 0x80, 0},
    };
    // The cases build on each other in order, and each command shows in the status word with no
    // cycle between.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(host.Status(c.command, c.params), kReplyOk);
        EXPECT_EQ(host.ServoWord(1, 0), c.status);
        // The alarm code is the byte at +30, that is, bits 16 to 23 of the word at +28.
        EXPECT_EQ((host.ServoWord(1, 28) >> 16) & 0xFF, c.alarmCode);
    }

    ASSERT_EQ(host.Status(62, {1, 1000, 0}), kReplyOk);
    EXPECT_EQ(host.MotionState(1), 0u) << "the start is not reported before a cycle";
    machine.Step();
    EXPECT_EQ(host.MotionState(1), 1u);
}

// The same for a pulse-output channel: channel 1 of the I/O node 4, half 1 of the node's first block.
TEST_F(ServoState, OfAPulseChannelShowsInItsBlockOnceTheCommandIsTaken)
{
    constexpr uint32_t kBlock = 300;  // node 4's data: four servo nodes of 56 bytes before it
    // Servo on is bit 15 of the block's first word, and channel 1's alarm is bit 1 of the next
    // word. The motion state is bits 4 to 7 of the first word.
    const auto servoOn = [&] { return host.Data(kBlock) >> 15 & 1; };
    const auto alarm = [&] { return host.Data(kBlock + 4) >> 1 & 1; };
    card.FaultKnobs().pulseAlarms[4] = 1u << 1;
    machine.Step();
    card.FaultKnobs().pulseAlarms[4] = 0;
    ASSERT_EQ(alarm(), 1u);

    struct Case {
        uint16_t command;
        std::vector<uint32_t> params;
        uint32_t servoOn;
        uint32_t alarm;
    } const cases[] = {
        {276, {4, 1, 1}, 0, 0},  // alarm reset
        {272, {4, 1, 1}, 1, 0},  // servo on
        {272, {4, 1, 0}, 0, 0},  // servo off
        {272, {4, 1, 1}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(host.Status(c.command, c.params), kReplyOk);
        EXPECT_EQ(servoOn(), c.servoOn);
        EXPECT_EQ(alarm(), c.alarm);
    }

    ASSERT_EQ(host.Status(362, {4, 1, 1000}), kReplyOk);
    EXPECT_EQ(host.Data(kBlock) >> 4 & 0xF, 0u) << "the start is not reported before a cycle";
    machine.Step();
    EXPECT_EQ(host.Data(kBlock) >> 4 & 0xF, 1u);
}

TEST_F(ServoPlant, RelativeMoveFollowsThePatternAndEndsExactlyOnTarget)
{
    // mode, acc, dec, working, start, end: 1e6 pulses/s^2 up to 100000 pulses/s.
    host.Send(50, {1, 2, 1000000, 1000000, 100000, 0, 0});
    ASSERT_EQ(host.Status(62, {1, 20000, 0}), kReplyOk);
    int32_t last = 0;
    unsigned cycles = 0;
    while (true) {
        machine.Step();
        ++cycles;
        const int32_t pos = host.Counter0(1);
        ASSERT_GE(pos, last) << "never moves backwards";
        ASSERT_LE(std::abs(int32_t(host.ServoWord(1, 16))), 100000) << "never faster than the working speed";
        last = pos;
        if (host.MotionState(1) == 0) break;
        // Bits 17 to 20 of the word at +4 hold the move mode.
        ASSERT_EQ((host.ServoWord(1, 4) >> 17) & 0xF, 1u) << "relative mode while moving";
        // Bounds the loop so that a move that never ends fails.
        ASSERT_LT(cycles, 1000u);
    }
    EXPECT_EQ(last, 20000);
    EXPECT_EQ(int32_t(host.ServoWord(1, 16)), 0);
    // 0.1 s to reach speed (5000 pulses), 0.1 s cruising (10000), 0.1 s down (5000): about 300 cycles.
    EXPECT_NEAR(double(cycles), 300.0, 15.0);
    EXPECT_EQ(card.Axis(1).counter0, 20000);
    EXPECT_EQ(host.Counter0(0), 0) << "other axes stay";
}

TEST_F(ServoPlant, AbsoluteAndNegativeMovesReachTheirTargets)
{
    host.Send(152, {0, 2, 500});
    // The counter is set to 500 and moved to an absolute -1500. The relative move of 1 afterwards
    // lands on -1499, which tells the two kinds apart.
    ASSERT_EQ(host.Status(64, {0, uint32_t(-1500), 0}), kReplyOk);
    RunToRest(0);
    EXPECT_EQ(host.Counter0(0), -1500);
    EXPECT_EQ(int32_t(host.ServoWord(0, 12)), -1500) << "feedback follows the command counter";
    ASSERT_EQ(host.Status(62, {0, 1, 0}), kReplyOk);
    RunToRest(0);
    EXPECT_EQ(host.Counter0(0), -1499);
}

TEST_F(ServoPlant, VelocityMoveRunsUntilStoppedThenDeceleratesToRest)
{
    host.Send(50, {2, 2, 1000000, 1000000, 50000, 0, 0});
    ASSERT_EQ(host.Status(66, {2, 1}), kReplyOk);
    machine.Step(200);
    // Direction 1 gives negative speed, at the working speed after 200 cycles.
    EXPECT_EQ(int32_t(host.ServoWord(2, 16)), -50000);
    EXPECT_NE(host.MotionState(2), 0u);
    const int32_t atStop = host.Counter0(2);
    ASSERT_EQ(host.Status(68, {2}), kReplyOk);
    const unsigned cycles = RunToRest(2);
    EXPECT_NEAR(double(cycles), 50.0, 3.0) << "50000 pulses/s at 1e6 pulses/s^2";
    EXPECT_LT(host.Counter0(2), atStop);
    // Slowing from 50000 pulses/s over 0.05 s covers about 50000 × 0.05 / 2 = 1250 pulses, inside
    // the 1400 bound.
    EXPECT_GT(host.Counter0(2), atStop - 1400);
}

TEST_F(ServoPlant, EmergencyStopHaltsAtOnce)
{
    host.Send(62, {3, 1000000, 0});
    machine.Step(100);
    ASSERT_NE(host.MotionState(3), 0u);
    ASSERT_EQ(host.Status(70, {3}), kReplyOk);
    // Read right after the command and before any cycle, so the check below shows that the next
    // cycle moved nothing.
    const int32_t at = card.Axis(3).counter0;
    machine.Step();
    EXPECT_EQ(host.MotionState(3), 0u);
    EXPECT_EQ(host.Counter0(3), at);
}

TEST_F(ServoPlant, MultiAxisMoveTakesValuesInAscendingAxisOrder)
{
    std::vector<uint32_t> block(35, 0);
    // Word 0 is the axis count and word 1 the mask. 0b1010 picks axes 1 and 3, which take words 2
    // and 3 in that order.
    block[0] = 2;
    block[1] = 0b1010;
    block[2] = 300;
    block[3] = uint32_t(-700);
    ASSERT_EQ(host.Status(78, block), kReplyOk);
    machine.Step(500);
    EXPECT_EQ(host.Counter0(1), 300);
    EXPECT_EQ(host.Counter0(3), -700);
    EXPECT_EQ(host.Counter0(0), 0);

    block[0] = 3;  // count does not match the mask
    // A count of three against two mask bits is refused.
    EXPECT_EQ(host.Status(78, block), 0x50000011u);
}

TEST_F(ServoPlant, MovesNeedAServoOnWithoutAlarm)
{
    ASSERT_EQ(host.Status(6, {0, 0}), kReplyOk);
    EXPECT_EQ(host.Status(62, {0, 100, 0}), kAxisNotReady);
    machine.Step(10);
    EXPECT_EQ(host.Counter0(0), 0);
    // Node 7 lies past this board's four servo axes.
    EXPECT_EQ(host.Status(62, {7, 100, 0}), 0x50000011u) << "node 7 is no servo axis";
}

TEST_F(ServoPlant, AlarmKnobTripsTheAxisUntilResetAfterTheCauseIsGone)
{
    host.Send(62, {1, 1000000, 0});
    machine.Step(10);
    card.FaultKnobs().alarmCode[1] = 0x16;
    machine.Step();
    EXPECT_EQ(host.ServoWord(1, 0) & 0xA0, 0x20u) << "alarm set, servo off";
    EXPECT_EQ((host.ServoWord(1, 28) >> 16) & 0xFF, 0x16u) << "alarm code at +30";
    EXPECT_EQ(host.MotionState(1), 0u);
    // Bits 21 to 28 of the word at +4 hold the last error.
    EXPECT_EQ((host.ServoWord(1, 4) >> 21) & 0xFF, 0xFFu) << "last error: the move was cut short";
    EXPECT_EQ(host.Status(6, {1, 1}), kAxisNotReady);

    host.Send(30, {1});
    machine.Step();
    // The reset changes nothing while the knob still holds the code.
    EXPECT_EQ(host.ServoWord(1, 0) & 0x20, 0x20u) << "the cause is still there";

    card.FaultKnobs().alarmCode[1] = 0;
    host.Send(30, {1});
    machine.Step();
    EXPECT_EQ(host.ServoWord(1, 0) & 0x20, 0u);
    EXPECT_EQ(host.Status(6, {1, 1}), kReplyOk);
    host.Send(62, {1, 10, 0});
    machine.Step();
    EXPECT_EQ((host.ServoWord(1, 4) >> 21) & 0xFF, 0u) << "a new start clears the last error";
}

TEST_F(ServoPlant, SettingsAreStoredAndReadBack)
{
    struct Case {
        uint16_t set;
        std::vector<uint32_t> setParams;
        uint16_t get;
        std::vector<uint32_t> getParams;
        std::vector<uint32_t> reply;
    };
    const Case cases[] = {
        {54, {1, 1, uint32_t(-5000), 5000}, 56, {1}, {kReplyOk, 1, uint32_t(-5000), 5000}},
        {58, {2, 10, 20}, 60, {2}, {kReplyOk, 10, 20}},
        {74, {3, 1, 2, 3, 4}, 76, {3}, {kReplyOk, 1, 2, 3, 4}},
        {486, {0, 77}, 488, {0}, {kReplyOk, 77}},
        {490, {0, 1, 0, 3600}, 492, {0}, {kReplyOk, 1, 0, 3600}},
        {464, {1}, 466, {0}, {kReplyOk, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(host.Status(c.set, c.setParams), kReplyOk);
        // The reply length comes from the expected vector, so each getter must return exactly that
        // many words.
        EXPECT_EQ(host.Send(c.get, c.getParams, c.reply.size()), c.reply);
    }
}

TEST_F(ServoPlant, StatusWordsCarryTorqueAndEncoderValues)
{
    host.Send(476, {0, uint32_t(-1)});
    host.Send(160, {0, uint32_t(-3)});
    host.Send(162, {0, 4096});
    machine.Step();
    // Torque -1 shows as 0xFFF in the low 12 bits. The value from 160 reads as a signed 16-bit -3
    // at +52, and the value from 162 as 4096 at +48.
    EXPECT_EQ(host.ServoWord(0, 4) & 0xFFF, 0xFFFu);
    EXPECT_EQ(int16_t(host.ServoWord(0, 52)), -3);
    EXPECT_EQ(host.ServoWord(0, 48), 4096u);
}

TEST_F(ServoPlant, TorqueMonitorTakesAnyCommandValue)
{
    const struct {
        int32_t torque;
        uint32_t monitor;  // tenths of the magnitude, at most 255
    } cases[] = {{555, 55}, {-555, 55}, {2560, 255}, {INT32_MAX, 255}, {INT32_MIN, 255}, {INT32_MIN + 1, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.torque);
        host.Send(476, {0, static_cast<uint32_t>(c.torque)});
        machine.Step();
        EXPECT_EQ(host.Data(1100) >> 16 & 0xFFFF, c.monitor);  // node 0's load monitors
    }
}

TEST_F(ServoPlant, ServoOnInAcknowledgeModeClearsItsBusyBitOnTheNextCycle)
{
    host.Send(464, {1});
    // Bits 1 and 2 of 524 are the busy bits of axes 1 and 2.
    card.Write32(kDpram, 524, 0b0110);
    host.Send(6, {2, 1});
    // The bit stays set until a cycle runs, even though the command has been taken.
    EXPECT_EQ(host.Dpram(524), 0b0110u);
    machine.Step();
    EXPECT_EQ(host.Dpram(524), 0b0010u);
}

TEST_F(ServoPlant, ServoOnBusyBitWaitsWhileTheHostHoldsTheCommandArea)
{
    host.Send(464, {1});
    card.Write32(kDpram, 524, 0b0100);
    host.Send(6, {2, 1});
    // The host holds the command-area semaphore, so the card leaves the bit set for three cycles.
    card.Write32(kRegs, kSemRequest, 0x04);
    machine.Step(3);
    EXPECT_EQ(host.Dpram(524), 0b0100u);
    card.Write32(kRegs, kSemRequest, 0);
    machine.Step();
    EXPECT_EQ(host.Dpram(524), 0u);
}

TEST_F(ServoPlant, RefusedServoOnStillClearsItsBusyBit)
{
    card.FaultKnobs().alarmCode[1] = 0x16;
    machine.Step();
    host.Send(464, {1});
    card.Write32(kDpram, 524, 0b0010);
    // Refused because the alarm is latched.
    EXPECT_EQ(host.Status(6, {1, 1}), kAxisNotReady);
    machine.Step();
    // Though the command was refused, the next cycle still clears its bit.
    EXPECT_EQ(host.Dpram(524), 0u);
}

}  // namespace
