/*
 * Tests the status getters (DF_ST_*) through HandlerTest helpers. Get and GetWith pass a pointer
 * slot, so a variable still holding kUntouched shows that the driver wrote nothing. Servo-only
 * getters pass over other nodes without an error, while checking getters refuse them with an error
 * word. The other tests step the simulated machine and compare the getters with Card() state and
 * the command journal.
 */
#include "HandlerTest.h"

#include <wdm.h>

namespace {

class StHandlers : public HandlerTest {};

TEST_F(StHandlers, ServoOnlyGettersLeaveTheVariableOfOtherNodes)
{
    struct Getter {
        uint32_t id;
        // Getters that take a source index are called through GetWith with source 0.
        bool withSource;
    } const getters[] = {
        {DF_ST_GET_COUNT, true},          {DF_ST_GET_SPEED, true},       {DF_ST_GET_TORQUE, false},
        {DF_ST_SX_READ_MOTION_STATE, false}, {DF_ST_GET_MOTION_MODE, false}, {DF_ST_SX_GET_LAST_ERROR, false},
    };
    for (const Getter& g : getters) {
        for (const uint32_t node : {kIoNode, kNoNode, kOutOfTable}) {
            SCOPED_TRACE(testing::Message() << RequestName(g.id) << " node " << node);
            Sent sent;
            const int32_t value = g.withSource ? GetWith(g.id, node, 0, &sent) : Get(g.id, node, &sent);
            EXPECT_EQ(value, kUntouched);
            EXPECT_EQ(sent.dispatch, STATUS_SUCCESS);
            EXPECT_EQ(sent.Information(), 0u);
        }
        // The zero in the pointer slot must be refused; getters with a source have one slot more.
        ExpectRefused(g.withSource ? Call({g.id, 0, 0, 0}) : Call({g.id, 0, 0}), ERR_NULL_POINTER);
    }
}

TEST_F(StHandlers, CheckingGettersRefuseOtherNodes)
{
    // A checking getter may still write: MIO statuses writes 0 for the I/O node, while the other
    // cases leave kUntouched.
    struct Case {
        uint32_t id;
        uint32_t node;
        int32_t word;
        int32_t value;
    } const cases[] = {
        {DF_ST_READ_MIO_STATUSES, kIoNode, ERR_NOT_SERVO_AXIS, 0},
        {DF_ST_READ_MIO_STATUSES, kNoNode, ERR_NO_NODE, kUntouched},
        {DF_ST_READ_MIO_STATUSES, kOutOfTable, ERR_NO_NODE, kUntouched},
        {DF_ST_GET_MULTI_REV_CNT, kIoNode, ERR_NOT_SERVO_AXIS, kUntouched},
        {DF_ST_GET_MULTI_REV_CNT, kNoNode, ERR_NO_NODE, kUntouched},
        {DF_ST_GET_ONE_REV_POS, kIoNode, ERR_NOT_SERVO_AXIS, kUntouched},
        {DF_ST_GET_ONE_REV_POS, kOutOfTable, ERR_NO_NODE, kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << RequestName(c.id) << " node " << c.node);
        Sent sent;
        EXPECT_EQ(Get(c.id, c.node, &sent), c.value);
        ExpectRefused(sent, c.word);
    }
}

TEST_F(StHandlers, MovingAxisReportsStateModeSpeedAndCounters)
{
    ServoOn(1);
    Call({DF_SX_MOVE_START, 1, 20000});
    Machine().Step(30);
    const int32_t state = Get(DF_ST_SX_READ_MOTION_STATE, 1);
    // Mid-move the state is between 1 and 3, and the counter lies strictly between start and
    // target and matches the card.
    EXPECT_TRUE(state >= 1 && state <= 3) << state;
    EXPECT_EQ(Get(DF_ST_GET_MOTION_MODE, 1), 1);
    EXPECT_GT(GetWith(DF_ST_GET_SPEED, 1, 0), 0);
    // Speed source 1 matches source 0 during the move, and source 2 reads 0.
    EXPECT_EQ(GetWith(DF_ST_GET_SPEED, 1, 1), GetWith(DF_ST_GET_SPEED, 1, 0));
    EXPECT_EQ(GetWith(DF_ST_GET_SPEED, 1, 2), 0);
    const int32_t position = GetWith(DF_ST_GET_COUNT, 1, 0);
    EXPECT_GT(position, 0);
    EXPECT_LT(position, 20000);
    EXPECT_EQ(position, Card().Axis(1).counter0);

    ASSERT_TRUE(RunToRest(1));
    EXPECT_EQ(GetWith(DF_ST_GET_COUNT, 1, 0), 20000);
    EXPECT_EQ(GetWith(DF_ST_GET_SPEED, 1, 0), 0);
    Call({DF_ST_SET_COUNT, 1, 1, 20100});
    // 20100 goes out as 0x4e84. After a step, source 1 reads 20100 and source 2 reads 100, which
    // equals 20100 minus the 20000 at source 0.
    EXPECT_EQ(LastJournal(), "152 1 1 4e84 -> 50000001");
    Machine().Step();
    EXPECT_EQ(GetWith(DF_ST_GET_COUNT, 1, 1), 20100);
    EXPECT_EQ(GetWith(DF_ST_GET_COUNT, 1, 2), 100);
    EXPECT_EQ(GetWith(DF_ST_GET_COUNT, 1, 3), 0);
}

TEST_F(StHandlers, StatusWordTorqueAndEncoderValuesComeFromTheNodeData)
{
    ServoOn(0);
    Call({DF_ST_SET_TORQUE, 0, static_cast<uint32_t>(-1)});
    // Negative values go out as two's complement (-1 as ffffffff, -3 as fffffffd), and all three
    // come back after a single step.
    EXPECT_EQ(LastJournal(), "476 0 ffffffff -> 50000001");
    Call({DF_ST_SET_MULTI_REV_CNT, 0, static_cast<uint32_t>(-3)});
    EXPECT_EQ(LastJournal(), "160 0 fffffffd -> 50000001");
    Call({DF_ST_SET_ONE_REV_POS, 0, 4096});
    EXPECT_EQ(LastJournal(), "162 0 1000 -> 50000001");
    Machine().Step();
    EXPECT_EQ(Get(DF_ST_GET_TORQUE, 0), -1);
    EXPECT_EQ(Get(DF_ST_GET_MULTI_REV_CNT, 0), -3);
    EXPECT_EQ(Get(DF_ST_GET_ONE_REV_POS, 0), 4096);
    EXPECT_EQ(Get(DF_ST_SX_GET_LAST_ERROR, 0), 0);
    // Bit 0x80 is set for node 0, which was switched on, and clear for node 1.
    EXPECT_EQ(Get(DF_ST_READ_MIO_STATUSES, 0) & 0x80, 0x80);
    EXPECT_EQ(Get(DF_ST_READ_MIO_STATUSES, 1) & 0x80, 0);
}

TEST_F(StHandlers, AlarmStopsTheMoveAndShowsAsStatusAndLastError)
{
    ServoOn(1);
    Call({DF_SX_MOVE_START, 1, 1000000});
    Machine().Step(10);
    Card().FaultKnobs().alarmCode[1] = 0x16;
    Machine().Step();
    // The alarm sets 0x20 and clears 0x80, ends the move (state 0, done 1) and shows as last error
    // -1.
    EXPECT_EQ(Get(DF_ST_READ_MIO_STATUSES, 1) & 0xA0, 0x20);
    EXPECT_EQ(Get(DF_ST_SX_GET_LAST_ERROR, 1), -1);
    EXPECT_EQ(Get(DF_ST_SX_READ_MOTION_STATE, 1), 0);
    EXPECT_EQ(Get(DF_SX_IS_DONE, 1), 1);
}

TEST_F(StHandlers, MapGettersReadTheBoardBlock)
{
    // Index 16 leaves the motion state untouched, yet the last-error getter writes 0 for it.
    EXPECT_EQ(Get(DF_ST_IX_READ_MOTION_STATE, 9), 0);
    EXPECT_EQ(Get(DF_ST_IX_READ_MOTION_STATE, 16), kUntouched);
    EXPECT_EQ(Get(DF_ST_IX_GET_LAST_ERROR, 3), 0);
    EXPECT_EQ(Get(DF_ST_IX_GET_LAST_ERROR, 16), 0);
}

TEST_F(StHandlers, TorqueLimitGettersCompleteWithTheDeferredReply)
{
    Call({DF_ST_SET_TORQUEVELLIMIT, 2, 500});
    // 500 and 70 appear in hex, 1f4 and 46.
    EXPECT_EQ(LastJournal(), "478 2 1f4 -> 50000001");
    Call({DF_ST_SET_TORQUE_LIMIT, 2, 1, 70});
    EXPECT_EQ(LastJournal(), "482 2 1 46 -> 50000001");

    struct Case {
        std::initializer_list<uint64_t> slots;
        int32_t value;
    } const cases[] = {
        {{DF_ST_GET_TORQUEVELLIMIT, 2}, 500},
        {{DF_ST_GET_TORQUE_LIMIT, 2, 1}, 70},
        {{DF_ST_GET_TORQUE_LIMIT, 2, 0}, 0},
    };
    for (const Case& c : cases) {
        // These getters first dispatch as pending and complete only after stepping, with an 8-byte
        // reply; index 0, which was never set, reads 0.
        const Sent sent = Request(file, c.slots, 8);
        EXPECT_EQ(sent.dispatch, STATUS_PENDING);
        ASSERT_TRUE(StepUntilDone(sent));
        EXPECT_EQ(sent.Status(), STATUS_SUCCESS);
        EXPECT_EQ(sent.Information(), 8u);
        EXPECT_EQ(sent.Word(0), 0);  // the DSP's deferred success
        EXPECT_EQ(sent.Word(1), c.value);
    }
}

}  // namespace
