/*
 * Exercises the pulse-output (PM) request handlers of an I/O node through the HandlerTest harness.
 * It checks refusals of node, channel, value and pointer before anything is journalled, boundary
 * values journalled slot by slot, and set-then-get round trips. It also checks the servo, motion,
 * alarm and start-mark states read from the node's status block. Reads pass a pointer slot preset
 * to kUntouched, and Exact sends the slots given, so a record short of its value slot is refused
 * too. Motion tests advance the simulated machine with Machine().Step and RunChannelToRest after
 * PmServoOn; two fixtures swap in node layouts to show how channels are counted across pulse slots
 * and paired into status blocks.
 */
#include "HandlerTest.h"

#include <wdm.h>

#include <string>
#include <vector>

namespace {

class NetioPmHandlers : public HandlerTest {
protected:
    // A status read whose slots are (id, node, channel, [index,] pointer): the value, or kUntouched.
    int32_t Read(uint32_t id, uint32_t channel, Sent* sent = nullptr) { return GetWith(id, kIoNode, channel, sent); }
    // An index slot (counter, position or speed selector) sits before the pointer; kUntouched left
    // in value shows a refusal.
    int32_t ReadIndexed(uint32_t id, uint32_t channel, uint32_t index, Sent* sent = nullptr)
    {
        int32_t value = kUntouched;
        const Sent s = Call({id, kIoNode, channel, index, Ptr(&value)});
        if (sent) *sent = s;
        return value;
    }
};

// One table row: the slots sent, the refusal word, and the trace where one is checked.
struct Refusal {
    const char* what;
    std::vector<uint64_t> slots;
    int32_t word;
    const char* trace;  // the channel-range trace expected, or nullptr for none
};

TEST_F(NetioPmHandlers, RefusesNodesChannelsAndValuesBeforeTheDsp)
{
    // The default node has two channels, so channel 2 is refused. Property 21 takes 0-15 and
    // property 104 a flag, while 30 and 99 are refused outright. A 0 in a pointer slot is a null
    // pointer.
    const Refusal cases[] = {
        {"absent node", {DF_NETIO_PM_GN_SET_SERVO_ON, kNoNode, 0, 1}, ERR_NO_NODE, nullptr},
        {"node beyond the table", {DF_NETIO_PM_CFG_GET_FILTER, kOutOfTable, 0}, ERR_NO_NODE, nullptr},
        {"servo node", {DF_NETIO_PM_CFG_SET_FILTER, kServoNode, 0, 1}, ERR_NOT_IO_NODE, nullptr},
        {"channel 2 of two", {DF_NETIO_PM_GN_SET_SERVO_ON, kIoNode, 2, 1}, ERR_NO_CHANNEL,
         "KavrinDevice::WDMKVR_ApiNetioPmGnSetServoOn : error [channel range]\n"},
        {"alarm reset channel 2", {DF_NETIO_PM_GN_ALARM_RESET, kIoNode, 2, 1}, ERR_NO_CHANNEL, nullptr},
        {"servo on 2", {DF_NETIO_PM_GN_SET_SERVO_ON, kIoNode, 0, 2}, ERR_OUT_OF_RANGE, nullptr},
        {"record without the value", {DF_NETIO_PM_GN_SET_SERVO_ON, kIoNode, 0}, ERR_OUT_OF_RANGE, nullptr},
        {"property 21 takes 0-15", {DF_NETIO_PM_CFG_SET_MIO_PROPERTY, kIoNode, 0, 21, 16}, ERR_OUT_OF_RANGE, nullptr},
        {"property 30", {DF_NETIO_PM_CFG_SET_MIO_PROPERTY, kIoNode, 0, 30, 0}, ERR_OUT_OF_RANGE, nullptr},
        {"property 104 takes a flag", {DF_NETIO_PM_CFG_SET_MIO_PROPERTY, kIoNode, 0, 104, 2}, ERR_OUT_OF_RANGE,
         nullptr},
        {"property 99 read", {DF_NETIO_PM_CFG_GET_MIO_PROPERTY, kIoNode, 0, 99}, ERR_OUT_OF_RANGE, nullptr},
        {"filter selector 2", {DF_NETIO_PM_CFG_GET_FILTER_AB, kIoNode, 1, 2}, ERR_OUT_OF_RANGE, nullptr},
        {"input mode 5", {DF_NETIO_PM_CFG_SET_IN_MODE, kIoNode, 0, 5, 0}, ERR_OUT_OF_RANGE, nullptr},
        {"output mode 10", {DF_NETIO_PM_CFG_SET_OUT_MODE, kIoNode, 0, 10}, ERR_OUT_OF_RANGE, nullptr},
        {"unit factor 0", {DF_NETIO_PM_CFG_SET_UNIT_DIST, kIoNode, 0, 0}, ERR_PM_UNIT_ZERO, nullptr},
        {"negative speed range", {DF_NETIO_PM_CFG_SET_SPEED_RANGE, kIoNode, 0, kMinus1}, ERR_OUT_OF_RANGE, nullptr},
        // The mode is looked at before the speeds.
        {"pattern mode 3", {DF_NETIO_PM_CFG_SET_SPEED_PATTERN, kIoNode, 0, 3, kMinus1, kMinus1, kMinus1},
         ERR_OUT_OF_RANGE, nullptr},
        {"negative acceleration", {DF_NETIO_PM_CFG_SET_SPEED_PATTERN, kIoNode, 0, 0, 100, kMinus1, 10},
         ERR_OUT_OF_RANGE, nullptr},
        {"limits crossed", {DF_NETIO_PM_CFG_SET_SOFT_LIMIT, kIoNode, 0, 1, 10, 9}, ERR_OUT_OF_RANGE, nullptr},
        {"ring counter value", {DF_NETIO_PM_CFG_SET_RING_CNTR, kIoNode, 0, 0, 1, kMinus1}, ERR_OUT_OF_RANGE, nullptr},
        {"sequence mode 2", {DF_NETIO_PM_CFG_SET_SEQ_MODE, kIoNode, 2}, ERR_OUT_OF_RANGE, nullptr},
        {"sequence mode of no node", {DF_NETIO_PM_CFG_GET_SEQ_MODE, kNoNode}, ERR_NO_NODE, nullptr},
        {"sequence mode of a servo", {DF_NETIO_PM_CFG_GET_SEQ_MODE, kServoNode}, ERR_NOT_IO_NODE, nullptr},
        {"velocity direction 2", {DF_NETIO_PM_SX_VMOVE_START, kIoNode, 0, 2}, ERR_OUT_OF_RANGE, nullptr},
        {"stop mode 2", {DF_NETIO_PM_SX_STOP, kIoNode, 0, 2}, ERR_OUT_OF_RANGE, nullptr},
        {"move of channel 2", {DF_NETIO_PM_SX_MOVE_START, kIoNode, 2, 5}, ERR_NO_CHANNEL, nullptr},
        {"count index 4", {DF_NETIO_PM_ST_GET_COUNT, kIoNode, 0, 4, 0}, ERR_OUT_OF_RANGE, nullptr},
        {"count index 4 set", {DF_NETIO_PM_ST_SET_COUNT, kIoNode, 0, 4, 0}, ERR_OUT_OF_RANGE, nullptr},
        {"count into null", {DF_NETIO_PM_ST_GET_COUNT, kIoNode, 0, 1, 0}, ERR_NULL_POINTER, nullptr},
        {"motion state into null", {DF_NETIO_PM_ST_READ_MOTION_STATE, kIoNode, 0, 0}, ERR_NULL_POINTER, nullptr},
    };
    // An unchanged journal length proves no refused case reached the DSP.
    const size_t before = JournalLines().size();
    Prints();
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRefusedWithTrace(Exact(c.slots), c.word, c.trace);
    }
    EXPECT_EQ(JournalLines().size(), before);
}

TEST_F(NetioPmHandlers, BoundaryValuesGoToTheDspAsTheirSlots)
{
    struct Accepted {
        std::vector<uint64_t> slots;
        std::string journal;
    };
    // Journal lines list the command and each slot in hex: property 23 is 17, 100000 is 186a0, -1
    // is ffffffff. Equal soft limits 7,7 pass where 10,9 are refused, and pattern mode 2 with a
    // speed of 0 passes.
    const Accepted cases[] = {
        {{DF_NETIO_PM_CFG_SET_MIO_PROPERTY, kIoNode, 0, 23, 100000}, "278 4 0 17 186a0 -> 50000001"},
        {{DF_NETIO_PM_CFG_SET_MIO_PROPERTY, kIoNode, 1, 104, 1}, "278 4 1 68 1 -> 50000001"},
        {{DF_NETIO_PM_CFG_SET_SOFT_LIMIT, kIoNode, 0, 1, 7, 7}, "322 4 0 1 7 7 -> 50000001"},
        {{DF_NETIO_PM_CFG_SET_SPEED_PATTERN, kIoNode, 0, 2, 0, 10, 20}, "318 4 0 2 0 a 14 -> 50000001"},
        {{DF_NETIO_PM_CFG_SET_IN_OUT_RATIO, kIoNode, 1, kMinus1}, "302 4 1 ffffffff -> 50000001"},
        {{DF_NETIO_PM_CFG_SET_SEQ_MODE, kIoNode, 1}, "334 4 1 -> 50000001"},
        {{DF_NETIO_PM_SX_STOP_EMG, kIoNode, 1}, "370 4 1 -> 50000001"},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.journal);
        const Sent sent = Exact(c.slots);
        EXPECT_EQ(sent.dispatch, STATUS_SUCCESS);
        EXPECT_EQ(LastJournal(), c.journal);
    }
}

TEST_F(NetioPmHandlers, GettersReturnWhatTheBoardKeeps)
{
    struct RoundTrip {
        std::vector<uint64_t> set;
        std::vector<uint64_t> get;
        std::vector<int32_t> words;  // reply words 1 on
    };
    const RoundTrip cases[] = {
        {{DF_NETIO_PM_CFG_SET_MIO_PROPERTY, kIoNode, 1, 24, 6}, {DF_NETIO_PM_CFG_GET_MIO_PROPERTY, kIoNode, 1, 24}, {6}},
        {{DF_NETIO_PM_CFG_SET_FILTER, kIoNode, 0, 1}, {DF_NETIO_PM_CFG_GET_FILTER, kIoNode, 0}, {1}},
        {{DF_NETIO_PM_CFG_SET_FILTER_AB, kIoNode, 0, 0, 1}, {DF_NETIO_PM_CFG_GET_FILTER_AB, kIoNode, 0, 1}, {1}},
        {{DF_NETIO_PM_CFG_SET_IN_MODE, kIoNode, 1, 4, 1}, {DF_NETIO_PM_CFG_GET_IN_MODE, kIoNode, 1}, {4, 1}},
        {{DF_NETIO_PM_CFG_SET_SPEED_RANGE, kIoNode, 0, 3}, {DF_NETIO_PM_CFG_GET_SPEED_RANGE, kIoNode, 0}, {3}},
        {{DF_NETIO_PM_CFG_SET_IN_OUT_RATIO, kIoNode, 0, 9}, {DF_NETIO_PM_CFG_GET_IN_OUT_RATIO, kIoNode, 0}, {9}},
        {{DF_NETIO_PM_CFG_SET_SPEED_PATTERN, kIoNode, 1, 1, 5000, 100, 200},
         {DF_NETIO_PM_CFG_GET_SPEED_PATTERN, kIoNode, 1},
         {1, 5000, 100, 200}},
        {{DF_NETIO_PM_CFG_SET_SOFT_LIMIT, kIoNode, 0, 1, kMinus1, 40}, {DF_NETIO_PM_CFG_GET_SOFT_LIMIT, kIoNode, 0},
         {1, -1, 40}},
        {{DF_NETIO_PM_CFG_SET_RING_CNTR, kIoNode, 1, 1, 1, 3600}, {DF_NETIO_PM_CFG_GET_RING_CNTR, kIoNode, 1, 1},
         {1, 3600}},
        {{DF_NETIO_PM_CFG_SET_VEL_CORR_RATIO, kIoNode, 1, 12}, {DF_NETIO_PM_CFG_GET_VEL_CORR_RATIO, kIoNode, 1}, {12}},
        {{DF_NETIO_PM_CFG_SET_UNIT_SPEED, kIoNode, 0, 25}, {DF_NETIO_PM_CFG_GET_UNIT_SPEED, kIoNode, 0}, {25}},
        {{DF_NETIO_PM_CFG_SET_SEQ_MODE, kIoNode, 1}, {DF_NETIO_PM_CFG_GET_SEQ_MODE, kIoNode}, {1}},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.get[0]);
        ASSERT_EQ(static_cast<uint32_t>(Exact(c.set).Word(0)), DSP_REPLY_OK);
        // Reply word 0 is the status, followed by one 4-byte word per value; the speed pattern's
        // four values make 20 bytes.
        const uint32_t replyBytes = static_cast<uint32_t>(4 * (c.words.size() + 1));
        const Sent sent = Exact(c.get, replyBytes);
        // Reads wait for the DSP's reply before the words are checked.
        ASSERT_TRUE(StepUntilDone(sent));
        EXPECT_EQ(sent.Status(), STATUS_SUCCESS);
        for (size_t w = 0; w < c.words.size(); ++w) EXPECT_EQ(sent.Word(static_cast<unsigned>(w + 1)), c.words[w]);
    }
    // The speed range is read with its own command, not the ratio's.
    EXPECT_EQ(Journal(316).size(), 1u);
    EXPECT_EQ(Journal(304).size(), 1u);
}

TEST_F(NetioPmHandlers, ServoStateOfEachHalfComesFromTheStatusBlock)
{
    // Servo state comes from the node's status block; PmServoOn(1) turns on the second half only.
    EXPECT_EQ(Read(DF_NETIO_PM_GN_GET_SERVO_ON, 1), 0);
    PmServoOn(1);
    EXPECT_EQ(Read(DF_NETIO_PM_GN_GET_SERVO_ON, 1), 1);
    EXPECT_EQ(Read(DF_NETIO_PM_GN_GET_SERVO_ON, 0), 0);
    // The trace shows the status-block value read, 0x8000 for channel 1 on.
    EXPECT_TRUE(HasPrefix(Prints(), "KavrinDevice::_pmGnGetServoOn : m_IoSlaveInfo[4].DPRAMoffset[0xe0] nValue[0x8000]"));

    Sent sent;
    // Channel -1 is refused as no channel and nothing is written.
    EXPECT_EQ(Read(DF_NETIO_PM_GN_GET_SERVO_ON, static_cast<uint32_t>(-1), &sent), kUntouched);
    ExpectRefused(sent, ERR_NO_CHANNEL);
    // Pointer slot 0 is null.
    ExpectRefused(Call({DF_NETIO_PM_GN_GET_SERVO_ON, kIoNode, 0, 0}), ERR_NULL_POINTER);
    EXPECT_TRUE(Has(Prints(), "KavrinDevice::WDMKVR_ApiNetioPmGnGetServoOn : error pIsOn[STATUS_INVALID_PARAMETER]\n"));
}

TEST_F(NetioPmHandlers, MoveRunsTheChannelAndReportsItsStates)
{
    PmServoOn(0);
    // 1000 journals as 3e8.
    EXPECT_EQ(static_cast<uint32_t>(Call({DF_NETIO_PM_SX_MOVE_START, kIoNode, 0, 1000}).Word(0)), DSP_REPLY_OK);
    EXPECT_EQ(LastJournal(), "362 4 0 3e8 -> 50000001");
    // Delivered, not yet reported by the DSP.
    EXPECT_EQ(Read(DF_NETIO_PM_ST_READ_MOTION_STATE, 0), 7);
    EXPECT_EQ(Read(DF_NETIO_PM_SX_IS_DONE, 0), 0);
    // After three passes the channel moves: a state of 1 to 3 and a non-zero speed.
    Machine().Step(3);
    const int32_t moving = Read(DF_NETIO_PM_ST_READ_MOTION_STATE, 0);
    EXPECT_GE(moving, 1);
    EXPECT_LE(moving, 3);
    EXPECT_GT(ReadIndexed(DF_NETIO_PM_ST_GET_SPEED, 0, 0), 0);
    ASSERT_TRUE(RunChannelToRest(0));
    EXPECT_EQ(Read(DF_NETIO_PM_SX_IS_DONE, 0), 1);
    // Count index 0 and position index 1 both reach 1000; count index 3 stays 0 and speed index 1
    // reads 0 at rest.
    EXPECT_EQ(ReadIndexed(DF_NETIO_PM_ST_GET_COUNT, 0, 0), 1000);
    EXPECT_EQ(ReadIndexed(DF_NETIO_PM_ST_GET_POSITION, 0, 1), 1000);
    EXPECT_EQ(ReadIndexed(DF_NETIO_PM_ST_GET_COUNT, 0, 3), 0);
    EXPECT_EQ(ReadIndexed(DF_NETIO_PM_ST_GET_SPEED, 0, 1), 0);
    // The other channel has not moved.
    EXPECT_EQ(ReadIndexed(DF_NETIO_PM_ST_GET_COUNT, 1, 0), 0);

    // A move-to target is absolute: from 1000 a relative -500 would end at 500, but the count
    // reads -500.
    Call({DF_NETIO_PM_SX_MOVE_TO_START, kIoNode, 0, static_cast<uint32_t>(-500)});
    ASSERT_TRUE(RunChannelToRest(0));
    EXPECT_EQ(ReadIndexed(DF_NETIO_PM_ST_GET_COUNT, 0, 0), -500);

    // The feedback counter set on its own; the position setter sets the same counters.
    EXPECT_EQ(static_cast<uint32_t>(Call({DF_NETIO_PM_ST_SET_COUNT, kIoNode, 0, 1, 77}).Word(0)), DSP_REPLY_OK);
    EXPECT_EQ(static_cast<uint32_t>(Call({DF_NETIO_PM_ST_SET_POSITION, kIoNode, 1, 0, 9}).Word(0)), DSP_REPLY_OK);
    Machine().Step();
    // Count index 0 keeps -500; the sets touched index 1 of channel 0 and index 0 of channel 1.
    EXPECT_EQ(ReadIndexed(DF_NETIO_PM_ST_GET_COUNT, 0, 0), -500);
    EXPECT_EQ(ReadIndexed(DF_NETIO_PM_ST_GET_COUNT, 0, 1), 77);
    EXPECT_EQ(ReadIndexed(DF_NETIO_PM_ST_GET_POSITION, 1, 0), 9);
}

TEST_F(NetioPmHandlers, StartMarkHoldsTheStateAtSevenForFortyOnePasses)
{
    // Servo off: the DSP refuses the move and reports rest, yet the delivered start marks the channel.
    const Sent start = Call({DF_NETIO_PM_SX_VMOVE_START, kIoNode, 1, 0});
    // With the servo off, the DSP's reply is not OK.
    EXPECT_NE(static_cast<uint32_t>(start.Word(0)), DSP_REPLY_OK);
    // Forty passes keep the mark: the state still reads 7 and not done, although the DSP reports
    // rest.
    Machine().Step(40);
    EXPECT_EQ(Read(DF_NETIO_PM_ST_READ_MOTION_STATE, 1), 7);
    EXPECT_EQ(Read(DF_NETIO_PM_SX_IS_DONE, 1), 0);
    EXPECT_EQ(Read(DF_NETIO_PM_ST_READ_MOTION_STATE, 0), 0);
    // The 41st pass drops the mark, and the DSP's rest shows.
    Machine().Step();
    EXPECT_EQ(Read(DF_NETIO_PM_ST_READ_MOTION_STATE, 1), 0);
    EXPECT_EQ(Read(DF_NETIO_PM_SX_IS_DONE, 1), 1);
}

TEST_F(NetioPmHandlers, AlarmCutsTheMoveIntoTheErrorStateUntilReset)
{
    PmServoOn(1);
    // Direction 1 drives the count negative.
    Call({DF_NETIO_PM_SX_VMOVE_START, kIoNode, 1, 1});
    Machine().Step(50);
    // Bit 1 raises the alarm of channel 1 of the node.
    Faults().pulseAlarms[kIoNode] = 1u << 1;
    Machine().Step();
    // State 15 is the error state; status bit value 2 shows the alarm, and the servo reads off.
    EXPECT_EQ(Read(DF_NETIO_PM_ST_READ_MOTION_STATE, 1), 15);
    EXPECT_EQ(Read(DF_NETIO_PM_ST_READ_MIO_STATUS, 1) & 2, 2);
    EXPECT_EQ(Read(DF_NETIO_PM_GN_GET_SERVO_ON, 1), 0);
    EXPECT_EQ(Read(DF_NETIO_PM_SX_IS_DONE, 1), 0);
    EXPECT_LT(ReadIndexed(DF_NETIO_PM_ST_GET_COUNT, 1, 0), 0);

    Faults().pulseAlarms[kIoNode] = 0;
    // With the alarm input low again, the reset clears status bit value 2 on the next pass.
    EXPECT_EQ(static_cast<uint32_t>(Call({DF_NETIO_PM_GN_ALARM_RESET, kIoNode, 1, 1}).Word(0)), DSP_REPLY_OK);
    Machine().Step();
    EXPECT_EQ(Read(DF_NETIO_PM_ST_READ_MIO_STATUS, 1) & 2, 0);
}

// Channels spread over a node's slots between other modules: channel 0 in slot 0, channel 1 in slot 3.
class NetioPmSpreadNode : public NetioPmHandlers {
protected:
    // Two one-channel pulse modules in slots 0 and 3, so channel 0 is slot 0 and channel 1 slot 3.
    board::MachineDescription Description() const override
    {
        return Describe(R"(<machine><board id="0" axes="4"><node index="4">
            <module kind="pulse" channels="1"/><module kind="di"/><module kind="ai" channels="1"/>
            <module kind="pulse" channels="1"/></node></board></machine>)");
    }
};

TEST_F(NetioPmSpreadNode, ChannelsAreCountedOverTheNodesPulseSlots)
{
    PmServoOn(1);
    EXPECT_EQ(Read(DF_NETIO_PM_GN_GET_SERVO_ON, 1), 1);
    EXPECT_EQ(Read(DF_NETIO_PM_GN_GET_SERVO_ON, 0), 0);
    // Channel 1 reads 0x8000, the same as on the default two-channel module.
    EXPECT_TRUE(HasSuffix(Prints(), "nValue[0x8000]\n"));
    // Only two channels in all, so channel 2 is refused and adds no journal line; the last line is
    // still one for channel 1.
    ExpectRefused(Call({DF_NETIO_PM_CFG_SET_FILTER, kIoNode, 2, 0}), ERR_NO_CHANNEL);
    EXPECT_EQ(LastJournal(), "272 4 1 1 -> 50000001");
}

// Three channels: the third is the first half of the node's second status block.
class NetioPmChannelPastAPair : public NetioPmHandlers {
protected:
    // One three-channel pulse module.
    board::MachineDescription Description() const override
    {
        return Describe(R"(<machine><board id="0" axes="4"><node index="4">
            <module kind="pulse" channels="3"/><module kind="di"/></node></board></machine>)");
    }
};

TEST_F(NetioPmChannelPastAPair, ThirdChannelLivesInTheSecondBlock)
{
    PmServoOn(2);
    EXPECT_EQ(Read(DF_NETIO_PM_GN_GET_SERVO_ON, 2), 1);
    EXPECT_EQ(Read(DF_NETIO_PM_GN_GET_SERVO_ON, 0), 0);
    // Channel 2 reads 0x4000, not channel 1's 0x8000.
    EXPECT_TRUE(HasSuffix(Prints(), "nValue[0x4000]\n"));
    // Only channels 0 and 1 have a start mark: channel 2 reads its state from the DSP alone.
    Call({DF_NETIO_PM_SX_MOVE_START, kIoNode, 2, 300});
    // Without a mark the state reads 0 until a DSP pass.
    EXPECT_EQ(Read(DF_NETIO_PM_ST_READ_MOTION_STATE, 2), 0);
    Machine().Step();
    EXPECT_NE(Read(DF_NETIO_PM_ST_READ_MOTION_STATE, 2), 0);
    ASSERT_TRUE(RunChannelToRest(2));
    EXPECT_EQ(ReadIndexed(DF_NETIO_PM_ST_GET_COUNT, 2, 0), 300);
    EXPECT_EQ(ReadIndexed(DF_NETIO_PM_ST_GET_COUNT, 0, 0), 0);
    // Channel 3 is past the three channels.
    ExpectRefused(Call({DF_NETIO_PM_SX_STOP, kIoNode, 3, 0}), ERR_NO_CHANNEL);
}

}  // namespace
