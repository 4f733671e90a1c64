/*
 * Tests the single-axis motion handlers (DF_SX_*). Each start sends a DSP command that the journal
 * records, the simulated plant then moves the axis, and the motion state reads 14 from delivery
 * until the DSP reports motion. A start on a busy axis is cancelled before anything is sent, while
 * a replayed listed item skips that check. The done query's node checks and the refusal of a short
 * record are covered as well.
 */
#include "HandlerTest.h"

#include "SharedRecords.h"

#include <wdm.h>

#include <algorithm>

namespace {

class SxHandlers : public HandlerTest {};

TEST_F(SxHandlers, MovesSendTheirBlockAndThePlantArrives)
{
    ServoOn(1);
    const Sent move = Call({DF_SX_MOVE_START, 1, 1000});
    EXPECT_EQ(move.dispatch, STATUS_SUCCESS);
    // One 4-byte status word. In the journal, 1000 is 3e8, followed by a sequence id of 0 (a
    // replayed item carries its own, 4d, below).
    EXPECT_EQ(move.Information(), 4u);
    EXPECT_EQ(static_cast<uint32_t>(move.Word(0)), DSP_REPLY_OK);
    EXPECT_EQ(LastJournal(), "62 1 3e8 0 -> 50000001");
    EXPECT_EQ(Get(DF_ST_SX_READ_MOTION_STATE, 1), 14);  // delivered, not yet reported by the DSP
    Machine().Step(5);
    const int32_t moving = Get(DF_ST_SX_READ_MOTION_STATE, 1);
    EXPECT_NE(moving, 0);
    EXPECT_NE(moving, 14);
    EXPECT_EQ(Get(DF_SX_IS_DONE, 1), 0);
    ASSERT_TRUE(RunToRest(1));
    EXPECT_EQ(Get(DF_SX_IS_DONE, 1), 1);
    EXPECT_EQ(GetWith(DF_ST_GET_COUNT, 1, 0), 1000);

    // Move-to is absolute: from 1000 the axis ends at -500, sent as fffffe0c.
    Call({DF_SX_MOVE_TO_START, 1, static_cast<uint32_t>(-500)});
    EXPECT_EQ(LastJournal(), "64 1 fffffe0c 0 -> 50000001");
    ASSERT_TRUE(RunToRest(1));
    EXPECT_EQ(GetWith(DF_ST_GET_COUNT, 1, 0), -500);
    EXPECT_EQ(Card().Axis(1).counter0, -500);
}

TEST_F(SxHandlers, StartOfAMovingAxisIsCancelledAndSendsNothing)
{
    ServoOn(0);
    Call({DF_SX_MOVE_START, 0, 100000});
    Machine().Step(3);
    const int32_t state = Get(DF_ST_SX_READ_MOTION_STATE, 0);
    Prints();

    const Sent again = Call({DF_SX_MOVE_START, 0, 5});
    // Both the dispatch and the final status are cancelled, and the journal holds only the first
    // move and no velocity command.
    EXPECT_EQ(again.dispatch, STATUS_CANCELLED);
    EXPECT_EQ(again.Status(), STATUS_CANCELLED);
    const Sent velocity = Call({DF_SX_VMOVE_START, 0, 1});
    EXPECT_EQ(velocity.dispatch, STATUS_CANCELLED);
    EXPECT_EQ(Journal(62).size(), 1u);
    EXPECT_TRUE(Journal(66).empty());

    // The trace prints the busy state read before the call, in hex.
    char line[80];
    std::snprintf(line, sizeof line, "[KavrinDevice::WDMKVR_ApiSxMoveStart] dwAxis[0]nBusyCheck[%x]\n", state);
    const auto prints = Prints();
    EXPECT_TRUE(Has(prints, line));
    EXPECT_TRUE(HasPrefix(prints, "[KavrinDevice::WDMKVR_ApiSxVMoveStart] dwAxis[0]nBusyCheck["));
}

TEST_F(SxHandlers, StartMarkKeepsAnIdleAxisBusyForNinePasses)
{
    // Servo off: the DSP refuses the move and reports rest, yet the delivered start marks the axis.
    const Sent first = Call({DF_SX_MOVE_START, 2, 10});
    EXPECT_EQ(first.Status(), STATUS_SUCCESS);
    EXPECT_NE(static_cast<uint32_t>(first.Word(0)), DSP_REPLY_OK);
    Machine().Step(3);
    // After three steps the refused start still reads 14, and a move-to is cancelled with
    // nBusyCheck[e], 14 in hex.
    EXPECT_EQ(Get(DF_ST_SX_READ_MOTION_STATE, 2), 14);
    EXPECT_EQ(Get(DF_SX_IS_DONE, 2), 0);
    Prints();
    EXPECT_EQ(Call({DF_SX_MOVE_TO_START, 2, 10}).dispatch, STATUS_CANCELLED);
    EXPECT_TRUE(Has(Prints(), "[KavrinDevice::WDMKVR_ApiSxMoveToStart] dwAxis[2]nBusyCheck[e]\n"));

    Machine().Step(5);
    EXPECT_EQ(Get(DF_ST_SX_READ_MOTION_STATE, 2), 14);
    // Still 14 after eight steps in all, then 0 within three more, after which a move-to is
    // accepted with nBusyCheck[0].
    ASSERT_TRUE(StepUntil([&] { return Get(DF_ST_SX_READ_MOTION_STATE, 2) == 0; }, 3));
    EXPECT_EQ(Get(DF_SX_IS_DONE, 2), 1);
    EXPECT_EQ(Call({DF_SX_MOVE_TO_START, 2, 10}).dispatch, STATUS_SUCCESS);
    EXPECT_TRUE(Has(Prints(), "[KavrinDevice::WDMKVR_ApiSxMoveToStart] dwAxis[2]nBusyCheck[0]\n"));
}

TEST_F(SxHandlers, ReplayedItemCarriesItsSequenceIdAndSkipsTheBusyCheck)
{
    ServoOn(3);
    Call({DF_SX_MOVE_START, 3, 100000});
    Machine().Step(2);
    ASSERT_EQ(Call({DF_SX_MOVE_START, 3, 300}).dispatch, STATUS_CANCELLED);

    // Replayed items run on a worker thread, hence StepUntilThreads. The replay goes out while
    // axis 3 is still busy, with 300 as 12c and its SeqId 4d.
    TListedMotionItem item{};
    item.SeqId = 0x4D;
    item.Args[0] = 3;
    item.Args[1] = 300;
    EXPECT_EQ(Call({ListedRequestId(DF_SX_MOVE, 0), Ptr(&item)}).dispatch, STATUS_SUCCESS);
    ASSERT_TRUE(StepUntilThreads([&] { return Journal(62).size() == 2; }));
    EXPECT_EQ(Journal(62).back(), "62 3 12c 4d -> 50000001");
    EXPECT_EQ(Journal(62).front(), "62 3 186a0 0 -> 50000001");
}

TEST_F(SxHandlers, VelocityMoveAndStopsReachTheDsp)
{
    ServoOn(1);
    // Direction 1 gives a negative speed; a plain stop sends 68 and the axis comes to rest.
    Call({DF_SX_VMOVE_START, 1, 1});
    EXPECT_EQ(LastJournal(), "66 1 1 -> 50000001");
    Machine().Step(20);
    EXPECT_LT(GetWith(DF_ST_GET_SPEED, 1, 0), 0);
    Call({DF_SX_STOP, 1});
    EXPECT_EQ(LastJournal(), "68 1 -> 50000001");
    ASSERT_TRUE(RunToRest(1));

    Call({DF_SX_VMOVE_START, 1, 0});
    Machine().Step(20);
    // After an emergency stop the speed reads 0 after a single step.
    Call({DF_SX_STOP_EMG, 1});
    EXPECT_EQ(LastJournal(), "70 1 -> 50000001");
    Machine().Step(1);
    EXPECT_EQ(GetWith(DF_ST_GET_SPEED, 1, 0), 0);
}

TEST_F(SxHandlers, CorrectionGoesOutAndComesBackInReplyWords)
{
    // -20 goes out as ffffffec and 300 as 12c; the 20-byte reply carries the status and then the
    // four values.
    Call({DF_SX_SET_CORRECTION, 2, 1, static_cast<uint32_t>(-20), 300, 4});
    EXPECT_EQ(LastJournal(), "74 2 1 ffffffec 12c 4 -> 50000001");
    const Sent get = Call({DF_SX_GET_CORRECTION, 2}, 20);
    EXPECT_EQ(get.Information(), 20u);
    EXPECT_EQ(static_cast<uint32_t>(get.Word(0)), DSP_REPLY_OK);
    EXPECT_EQ(get.Word(1), 1);
    EXPECT_EQ(get.Word(2), -20);
    EXPECT_EQ(get.Word(3), 300);
    EXPECT_EQ(get.Word(4), 4);
}

TEST_F(SxHandlers, DoneQueryChecksTheNode)
{
    struct Case {
        uint32_t axis;
        int32_t word;
        int32_t value;
    } const cases[] = {
        {kIoNode, ERR_NOT_SERVO_AXIS, 0},
        {kNoNode, ERR_NO_NODE, kUntouched},
        {kOutOfTable, ERR_NO_NODE, kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis);
        Sent sent;
        EXPECT_EQ(Get(DF_SX_IS_DONE, c.axis, &sent), c.value);
        ExpectRefused(sent, c.word);
    }
    Sent idle;
    // An idle servo axis reports done through its pointer, with an empty output buffer.
    EXPECT_EQ(Get(DF_SX_IS_DONE, 3, &idle), 1);
    EXPECT_EQ(idle.dispatch, STATUS_SUCCESS);
    EXPECT_EQ(idle.Information(), 0u);
    ExpectRefused(Call({DF_SX_IS_DONE, 3, 0}), ERR_NULL_POINTER);
}

TEST_F(SxHandlers, ShortRecordIsRefusedBeforeAnythingIsSent)
{
    // The cut-short record is refused with ERR_OUT_OF_RANGE, and no move command reaches the
    // journal.
    const Sent sent = Send(file, IOCTL_KAVRIN, Record({DF_SX_MOVE_START, 1, 1000}), 4, 16);
    ExpectRefused(sent, ERR_OUT_OF_RANGE);
    EXPECT_TRUE(Journal(62).empty());
}

}  // namespace
