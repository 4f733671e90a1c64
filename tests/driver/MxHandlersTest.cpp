/*
 * Exercises multi-axis requests, where a count and an axis mask pick the axes and the values go to
 * the set bits in ascending order. Covered are move, move-to, velocity move, stops, replayed items
 * and the done query, each checked against its journal block and the axes' final counts. One busy
 * servo axis in the mask cancels the whole start; I/O nodes are skipped and absent nodes refused.
 */
#include "HandlerTest.h"

#include "SharedRecords.h"

#include <wdm.h>

namespace {

class MxHandlers : public HandlerTest {};

TEST_F(MxHandlers, MoveOfThreeAxesFillsItsBlockAndEveryAxisArrives)
{
    for (uint32_t axis = 0; axis < 3; ++axis) ServoOn(axis);
    Call({DF_MX_MOVE_START, 3, 0b111, 100, static_cast<uint32_t>(-200), 300});
    // Block 78 carries the count, the mask, the three targets and item id 0.
    EXPECT_EQ(LastJournal(), MoveJournal(78, {3, 0b111}, {100, -200, 300}, 0));
    EXPECT_EQ(GetWith(DF_MX_IS_DONE, 3, 0b111), 0);
    ASSERT_TRUE(StepUntil([&] { return GetWith(DF_MX_IS_DONE, 3, 0b111) == 1; }, 2000));
    EXPECT_EQ(GetWith(DF_ST_GET_COUNT, 0, 0), 100);
    EXPECT_EQ(GetWith(DF_ST_GET_COUNT, 1, 0), -200);
    EXPECT_EQ(GetWith(DF_ST_GET_COUNT, 2, 0), 300);

    // Mask 0b101 picks axes 0 and 2, so 7 goes to axis 0 and 9 to axis 2.
    Call({DF_MX_MOVE_TO_START, 2, 0b101, 7, 9});
    EXPECT_EQ(LastJournal(), MoveJournal(80, {2, 0b101}, {7, 9}, 0));
    ASSERT_TRUE(StepUntil([&] { return GetWith(DF_MX_IS_DONE, 2, 0b101) == 1; }, 2000));
    EXPECT_EQ(GetWith(DF_ST_GET_COUNT, 0, 0), 7);
    EXPECT_EQ(GetWith(DF_ST_GET_COUNT, 2, 0), 9);
}

TEST_F(MxHandlers, OneMovingAxisCancelsTheWholeStart)
{
    ServoOn(0);
    ServoOn(1);
    // Axis 1 is left moving so that both multi-axis starts covering it are cancelled.
    Call({DF_SX_MOVE_START, 1, 100000});
    Machine().Step(2);
    Prints();
    const Sent move = Call({DF_MX_MOVE_START, 2, 0b011, 5, 5});
    EXPECT_EQ(move.dispatch, STATUS_CANCELLED);
    EXPECT_EQ(Call({DF_MX_VMOVE_START, 2, 0b011, 0}).dispatch, STATUS_CANCELLED);
    EXPECT_TRUE(Journal(78).empty());
    EXPECT_TRUE(Journal(82).empty());
    EXPECT_FALSE(HasPrefix(Prints(), "[KavrinDevice::WDMKVR_ApiMxMoveStart]"));

    // Only servo nodes are checked: a start over the I/O node goes to the DSP, which refuses it.
    Call({DF_MX_MOVE_START, 1, 1u << kIoNode, 5});
    EXPECT_EQ(LastJournal(), MoveJournal(78, {1, 1u << kIoNode}, {5}, 0, "50000011"));
    EXPECT_TRUE(Has(Prints(), "[KavrinDevice::WDMKVR_ApiMxMoveStart] dwAxis[10]nBusyCheck[0]\n"));
}

TEST_F(MxHandlers, ReplayedItemCarriesItsValuesAndSequenceIdInTheLastWord)
{
    ServoOn(2);
    ServoOn(3);
    TListedMotionItem item{};
    item.SeqId = 9;
    const int32_t args[] = {2, 0b1100, 10, -20};
    std::copy(std::begin(args), std::end(args), item.Args);
    // Args are count, mask and values. The replayed block ends with SeqId 9 where direct starts
    // carry 0.
    Call({ListedRequestId(DF_MX_MOVE, 1), Ptr(&item)});
    ASSERT_TRUE(StepUntilThreads([&] { return !Journal(78).empty(); }));
    EXPECT_EQ(Journal(78).front(), MoveJournal(78, {2, 0b1100}, {10, -20}, 9));
    ASSERT_TRUE(StepUntil([&] { return GetWith(DF_MX_IS_DONE, 2, 0b1100) == 1; }, 2000));
    EXPECT_EQ(GetWith(DF_ST_GET_COUNT, 3, 0), -20);
}

TEST_F(MxHandlers, VelocityMoveAndStopsReachTheDsp)
{
    ServoOn(0);
    ServoOn(1);
    // The third word 0b10 makes axis 1 run negative while axis 0 runs positive.
    Call({DF_MX_VMOVE_START, 2, 0b11, 0b10});
    EXPECT_EQ(LastJournal(), "82 2 3 2 -> 50000001");
    Machine().Step(20);
    EXPECT_GT(GetWith(DF_ST_GET_SPEED, 0, 0), 0);
    EXPECT_LT(GetWith(DF_ST_GET_SPEED, 1, 0), 0);
    Call({DF_MX_STOP, 2, 0b11});
    EXPECT_EQ(LastJournal(), "84 2 3 -> 50000001");
    ASSERT_TRUE(StepUntil([&] { return GetWith(DF_MX_IS_DONE, 2, 0b11) == 1; }, 2000));
    Call({DF_MX_STOP_EMG, 2, 0b11});
    EXPECT_EQ(LastJournal(), "86 2 3 -> 50000001");
}

TEST_F(MxHandlers, DoneQuerySkipsIoNodesAndRefusesAbsentOnes)
{
    ServoOn(0);
    // A mask of only the I/O node reports done; adding the busy axis 0 reports 0.
    EXPECT_EQ(GetWith(DF_MX_IS_DONE, 0, 1u << kIoNode), 1);
    Call({DF_SX_MOVE_START, 0, 50000});
    EXPECT_EQ(GetWith(DF_MX_IS_DONE, 0, 1u << kIoNode | 1), 0);
    Sent absent;
    // An absent node in the mask refuses the whole query and leaves the result untouched.
    EXPECT_EQ(GetWith(DF_MX_IS_DONE, 0, 1u << kNoNode | 1, &absent), kUntouched);
    ExpectRefused(absent, ERR_NO_NODE);
}

TEST_F(MxHandlers, CountsBeyondTheBlockOrTheRecordAreRefused)
{
    // A count of 33 exceeds the block.
    ExpectRefused(Call({DF_MX_MOVE_START, 33, 0b1, 5}), ERR_OUT_OF_RANGE);
    // Three values announced, two carried.
    ExpectRefused(Send(file, IOCTL_KAVRIN, Record({DF_MX_MOVE_START, 3, 0b111, 1, 2}), 4, 40), ERR_OUT_OF_RANGE);
    EXPECT_TRUE(Journal(78).empty());
}

}  // namespace
