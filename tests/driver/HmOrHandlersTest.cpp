/*
 * Covers the homing and override handlers. Homing config and three speed patterns per axis are
 * stored by the driver as it sends them, and reads are answered without the DSP. Truncated records
 * are refused before anything is sent. Homing runs are checked with their busy and success flags
 * and position clear modes, as are overrides of a running move. HomePattern reads four words
 * (kUntouched where unwritten), Status returns a reply's word 0, and RunToHomed polls the busy
 * flag to 0 within 20000 cycles.
 */
#include "HandlerTest.h"

#include "SharedRecords.h"

#include <wdm.h>

#include <string>

namespace {

// DSP reply codes seen in word 0 and in journal lines such as "-> 50000011".
constexpr uint32_t kBadParameter = 0x50000011;
constexpr uint32_t kAxisNotReady = 0x50000012;
constexpr uint32_t kNotMoving = 0x50000013;
constexpr uint32_t kAxisBusy = 0x50000014;
// Together with kZPhasePitch, this gives the counter expected at home in position clear mode 1.
constexpr int32_t kHomeSensor = 10000;  // the default machine's
constexpr int32_t kZPhasePitch = 1000;

class HmOrHandlers : public HandlerTest {
protected:
    struct Pattern {
        int32_t mode = kUntouched, work = kUntouched, accel = kUntouched, decel = kUntouched;
        bool operator==(const Pattern&) const = default;
    };

    Pattern HomePattern(uint32_t axis, uint32_t index, Sent* sent = nullptr)
    {
        Pattern p;
        const Sent s = Call({DF_HM_GET_SPEEDPATTERN, axis, index, Ptr(&p.mode), Ptr(&p.work), Ptr(&p.accel),
                             Ptr(&p.decel)});
        if (sent) *sent = s;
        return p;
    }

    uint32_t Status(std::initializer_list<uint64_t> slots) { return static_cast<uint32_t>(Call(slots).Word(0)); }

    bool RunToHomed(uint32_t axis) { return StepUntil([&] { return Get(DF_HM_IS_BUSY, axis) == 0; }, 20000); }
};

TEST_F(HmOrHandlers, HomingConfigIsKeptByTheDriverAndReadWithoutTheDsp)
{
    // Axis 2's defaults are 1 for item 0 and 0 for item 3; item 4 and an axis past the table still
    // get 0 written.
    EXPECT_EQ(GetWith(DF_HM_GET_CONFIG, 2, 0), 1);
    EXPECT_EQ(GetWith(DF_HM_GET_CONFIG, 2, 3), 0);
    Sent sent;
    EXPECT_EQ(GetWith(DF_HM_GET_CONFIG, 2, 4, &sent), 0);
    EXPECT_EQ(sent.dispatch, STATUS_SUCCESS);
    EXPECT_EQ(GetWith(DF_HM_GET_CONFIG, kOutOfTable, 0), 0);

    EXPECT_EQ(Status({DF_HM_SET_CONFIG, 1, 2, 250}), DSP_REPLY_OK);
    EXPECT_EQ(LastJournal(), "124 1 2 fa -> 50000001");
    // The journal length is taken so the read below can be shown to send nothing.
    const size_t commands = JournalLines().size();
    EXPECT_EQ(GetWith(DF_HM_GET_CONFIG, 1, 2), 250);
    EXPECT_EQ(JournalLines().size(), commands);

    // What was sent stays, whatever the DSP answered.
    Card().FaultKnobs().queueFullCommands = 1;
    EXPECT_EQ(Status({DF_HM_SET_CONFIG, 1, 3, 7}), DSP_QUEUE_FULL);
    EXPECT_EQ(GetWith(DF_HM_GET_CONFIG, 1, 3), 7);

    // Outside the table: sent all the same, stored nowhere.
    EXPECT_EQ(Status({DF_HM_SET_CONFIG, 1, 4, 9}), kBadParameter);
    EXPECT_EQ(Status({DF_HM_SET_CONFIG, kOutOfTable, 0, 9}), kBadParameter);
    EXPECT_EQ(LastJournal(), "124 28 0 9 -> 50000011");
    // Axis 0 keeps its defaults, item 0 at 1 and the rest 0, so neither refused write landed in
    // its row.
    for (uint32_t item = 0; item < 4; ++item) EXPECT_EQ(GetWith(DF_HM_GET_CONFIG, 0, item), item == 0 ? 1 : 0);

    ExpectRefused(Call({DF_HM_GET_CONFIG, 1, 2, 0}), ERR_NULL_POINTER);
}

TEST_F(HmOrHandlers, HomingSpeedPatternsHoldThreeOfTheirOwnPerAxis)
{
    // Defaults per index: 0 is {2, 400000 x3}, 1 is {2, 20000 x3}, 2 is {2, 2000 x3}.
    EXPECT_EQ(HomePattern(3, 0), (Pattern{2, 400000, 400000, 400000}));
    EXPECT_EQ(HomePattern(3, 1), (Pattern{2, 20000, 20000, 20000}));
    EXPECT_EQ(HomePattern(3, 2), (Pattern{2, 2000, 2000, 2000}));

    EXPECT_EQ(Status({DF_HM_SET_SPEEDPATTERN, 3, 1, 0, 5000, 6000, 7000}), DSP_REPLY_OK);
    // 5000, 6000 and 7000 appear in the journal as 1388, 1770 and 1b58; only index 1 of axis 3
    // changes.
    EXPECT_EQ(LastJournal(), "132 3 1 0 1388 1770 1b58 -> 50000001");
    EXPECT_EQ(HomePattern(3, 1), (Pattern{0, 5000, 6000, 7000}));
    EXPECT_EQ(HomePattern(3, 0), (Pattern{2, 400000, 400000, 400000}));
    EXPECT_EQ(HomePattern(2, 1), (Pattern{2, 20000, 20000, 20000}));

    // An index past the three patterns is sent but neither stored nor read.
    EXPECT_EQ(Status({DF_HM_SET_SPEEDPATTERN, 3, 3, 1, 1, 1, 1}), kBadParameter);
    Sent sent;
    // Pattern{} is four kUntouched words, so nothing was written, yet the read succeeded.
    EXPECT_EQ(HomePattern(3, 3, &sent), Pattern{});
    EXPECT_EQ(sent.dispatch, STATUS_SUCCESS);
    EXPECT_EQ(HomePattern(3, static_cast<uint32_t>(-1)), Pattern{});
    EXPECT_EQ(HomePattern(kOutOfTable, 0), Pattern{});
    EXPECT_EQ(HomePattern(3, 2), (Pattern{2, 2000, 2000, 2000}));

    int32_t value = 0;
    // One null among the four pointers refuses the whole read.
    ExpectRefused(Call({DF_HM_GET_SPEEDPATTERN, 3, 0, Ptr(&value), Ptr(&value), 0, Ptr(&value)}), ERR_NULL_POINTER);
}

TEST_F(HmOrHandlers, RecordsShortOfTheirSlotsAreRefusedAndSendNothing)
{
    int32_t value = kUntouched;
    const uint64_t out = Ptr(&value);
    const size_t commands = JournalLines().size();
    // Each input length stops one slot short of the slots listed, for example 24 bytes for the
    // four slots of SET_CONFIG.
    const struct {
        std::initializer_list<uint64_t> slots;
        uint32_t inputBytes;
    } cases[] = {
        {{DF_HM_SET_CONFIG, 1, 2, 3}, 24},
        {{DF_HM_GET_CONFIG, 1, 2, out}, 24},
        {{DF_HM_SET_SPEEDPATTERN, 1, 0, 2, 5, 5, 5}, 48},
        {{DF_HM_GET_SPEEDPATTERN, 1, 0, out, out, out, out}, 48},
        {{DF_HM_IS_BUSY, 1, out}, 16},
        {{DF_HM_MOVE_ALL_START, 1, 0x2}, 16},
        {{DF_OR_MOVE, 1, 5}, 16},
        {{DF_OR_MOVE_TO, 1, 5}, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.slots.begin());
        ExpectRefused(Send(file, IOCTL_KAVRIN, Record(c.slots), 4, c.inputBytes), ERR_OUT_OF_RANGE);
    }
    // Nothing was written to value and nothing was journaled.
    EXPECT_EQ(value, kUntouched);
    EXPECT_EQ(JournalLines().size(), commands);
}

TEST_F(HmOrHandlers, HomingEndsAtTheHomePositionWithSuccess)
{
    // Position clear mode 0 counts the home position as 0; another mode keeps the counters.
    const struct {
        uint32_t axis;
        uint32_t clearMode;
        int32_t counterAtHome;
    } cases[] = {{1, 0, 0}, {2, 1, kHomeSensor + 2 * kZPhasePitch + 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clearMode);
        ServoOn(c.axis);
        Call({DF_HM_SET_CONFIG, c.axis, 2, 500});
        Call({DF_HM_SET_CONFIG, c.axis, 3, 2});
        EXPECT_EQ(Status({DF_HM_SET_POSCLRMODE, c.axis, c.clearMode}), DSP_REPLY_OK);
        // The mode comes back in word 1 of an 8-byte reply.
        const Sent mode = Call({DF_HM_GET_POSCLRMODE, c.axis, 0}, 8);
        EXPECT_EQ(mode.Word(1), static_cast<int32_t>(c.clearMode));

        EXPECT_EQ(Status({DF_HM_MOVE_START, c.axis}), DSP_REPLY_OK);
        EXPECT_EQ(LastJournal(), "136 " + std::to_string(c.axis) + " -> 50000001");
        EXPECT_EQ(Get(DF_HM_IS_BUSY, c.axis), 1);
        EXPECT_EQ(Get(DF_HM_GET_SUCCESS, c.axis), 0);
        // After 20 cycles the axis is still homing and has moved in the positive direction.
        Machine().Step(20);
        EXPECT_EQ(Get(DF_HM_IS_BUSY, c.axis), 1);
        EXPECT_GT(GetWith(DF_ST_GET_COUNT, c.axis, 0), 0);
        ASSERT_TRUE(RunToHomed(c.axis));
        EXPECT_EQ(Get(DF_HM_GET_SUCCESS, c.axis), 1);
        EXPECT_EQ(Get(DF_SX_IS_DONE, c.axis), 1);
        EXPECT_EQ(GetWith(DF_ST_GET_COUNT, c.axis, 0), c.counterAtHome);
        // Both counters land on the same value.
        EXPECT_EQ(GetWith(DF_ST_GET_COUNT, c.axis, 1), c.counterAtHome);
    }
}

TEST_F(HmOrHandlers, StartMarkReadsBusyAndNotHomedWhateverTheDspSays)
{
    ServoOn(2);
    Call({DF_HM_MOVE_START, 2});
    ASSERT_TRUE(RunToHomed(2));
    EXPECT_EQ(Get(DF_HM_GET_SUCCESS, 2), 1);

    // Refused by the DSP (servo off), so bit 30 stays set from the homing before.
    Call({DF_GN_SET_SERVO_ON, 2, 0});
    EXPECT_EQ(Status({DF_HM_MOVE_START, 2}), kAxisNotReady);
    // The start mark makes the axis read busy and not homed for these eight cycles, although the
    // DSP refused the start.
    for (int pass = 0; pass < 8; ++pass) {
        EXPECT_EQ(Get(DF_HM_IS_BUSY, 2), 1);
        EXPECT_EQ(Get(DF_HM_GET_SUCCESS, 2), 0);
        Machine().Step(1);
    }
    // Within three more cycles the flags show the DSP's state again, with success 1 from the
    // earlier homing.
    ASSERT_TRUE(StepUntil([&] { return Get(DF_HM_IS_BUSY, 2) == 0; }, 3));
    EXPECT_EQ(Get(DF_HM_GET_SUCCESS, 2), 1);

    EXPECT_EQ(Status({DF_HM_SET_SUCCESS, 2, 0}), DSP_REPLY_OK);
    EXPECT_EQ(LastJournal(), "140 2 0 -> 50000001");
    // A cycle must run before the success flag reads the 0 just set.
    Machine().Step(1);
    EXPECT_EQ(Get(DF_HM_GET_SUCCESS, 2), 0);
}

TEST_F(HmOrHandlers, HomingOfAMaskMarksAndHomesEveryAxis)
{
    ServoOn(0);
    ServoOn(3);
    // Mask 0x9 selects axes 0 and 3; axis 1 is outside it and reads not busy.
    EXPECT_EQ(Status({DF_HM_MOVE_ALL_START, 2, 0x9}), DSP_REPLY_OK);
    EXPECT_EQ(LastJournal(), "138 2 9 -> 50000001");
    EXPECT_EQ(Get(DF_HM_IS_BUSY, 0), 1);
    EXPECT_EQ(Get(DF_HM_IS_BUSY, 3), 1);
    EXPECT_EQ(Get(DF_HM_IS_BUSY, 1), 0);
    // A homing axis takes no second homing start and no override.
    Machine().Step(20);
    EXPECT_EQ(Status({DF_HM_MOVE_START, 0}), kAxisBusy);
    EXPECT_EQ(Status({DF_OR_MOVE, 3, 5}), kAxisBusy);
    ASSERT_TRUE(RunToHomed(0));
    ASSERT_TRUE(RunToHomed(3));
    EXPECT_EQ(Get(DF_HM_GET_SUCCESS, 0), 1);
    EXPECT_EQ(Get(DF_HM_GET_SUCCESS, 3), 1);
    EXPECT_EQ(Get(DF_HM_GET_SUCCESS, 1), 0);
    // Axis 3, homed in the default clear mode, ends with counter 0 at 0.
    EXPECT_EQ(Card().Axis(3).counter0, 0);
}

TEST_F(HmOrHandlers, HomingStateOfAnAxisWithoutServoNodeWritesNothing)
{
    for (const uint32_t id : {DF_HM_IS_BUSY, DF_HM_GET_SUCCESS}) {
        // Servo-less, absent and out-of-table axes all complete successfully without a write.
        for (const uint32_t axis : {kIoNode, kNoNode, kOutOfTable}) {
            SCOPED_TRACE(axis);
            Sent sent;
            EXPECT_EQ(Get(id, axis, &sent), kUntouched);
            EXPECT_EQ(sent.dispatch, STATUS_SUCCESS);
        }
        ExpectRefused(Call({id, 1, 0}), ERR_NULL_POINTER);
    }
}

TEST_F(HmOrHandlers, OverridesChangeTheRunningMove)
{
    ServoOn(1);
    // An override of a stopped axis is refused with kNotMoving but is still journaled (5000 as
    // 1388).
    EXPECT_EQ(Status({DF_OR_MOVE, 1, 5000}), kNotMoving);
    EXPECT_EQ(LastJournal(), "178 1 1388 -> 50000013");

    // A new distance counts from where the move started.
    Call({DF_ST_SET_COUNT, 1, 2, 1000});
    Call({DF_SX_MOVE_START, 1, 100000});
    Machine().Step(10);
    EXPECT_EQ(Status({DF_OR_MOVE, 1, 5000}), DSP_REPLY_OK);
    ASSERT_TRUE(RunToRest(1));
    // The start counter of 1000 plus the 5000 override gives 6000.
    EXPECT_EQ(GetWith(DF_ST_GET_COUNT, 1, 0), 6000);

    // A target already passed: the axis stops, turns and arrives.
    Call({DF_SX_MOVE_START, 1, 100000});
    Machine().Step(100);
    ASSERT_GT(GetWith(DF_ST_GET_COUNT, 1, 0), 6100);
    // -300 goes out as fffffed4.
    EXPECT_EQ(Status({DF_OR_MOVE_TO, 1, static_cast<uint32_t>(-300)}), DSP_REPLY_OK);
    EXPECT_EQ(LastJournal(), "180 1 fffffed4 -> 50000001");
    ASSERT_TRUE(RunToRest(1));
    EXPECT_EQ(GetWith(DF_ST_GET_COUNT, 1, 0), -300);

    // A new speed pattern reaches a running move only through the speed override.
    Call({DF_SX_VMOVE_START, 1, 0});
    Machine().Step(100);
    // The constant-speed move runs at about 40000, within 400.
    EXPECT_NEAR(GetWith(DF_ST_GET_SPEED, 1, 0), 40000, 400);
    Call({DF_CFG_SET_SPEEDPATTERN, 1, 2, 1000, 1000000, 1000000, 0, 0});
    Machine().Step(5);
    EXPECT_GT(GetWith(DF_ST_GET_SPEED, 1, 0), 40000);
    EXPECT_EQ(Status({DF_OR_SPEED_SET, 1}), DSP_REPLY_OK);
    EXPECT_EQ(LastJournal(), "176 1 -> 50000001");
    Machine().Step(5);
    // The override brings the speed to the new pattern's 1000 within five cycles.
    EXPECT_EQ(GetWith(DF_ST_GET_SPEED, 1, 0), 1000);
    Call({DF_SX_STOP_EMG, 1});
    // After the emergency stop the axis is no longer moving, so the override is refused.
    EXPECT_EQ(Status({DF_OR_SPEED_SET, 1}), kNotMoving);
}

}  // namespace
