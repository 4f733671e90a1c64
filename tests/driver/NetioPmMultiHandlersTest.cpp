/*
 * Drives the network pulse-motion request handlers through the simulated machine. The fixture
 * reads a channel's motion state and counter, steps the machine until both channels rest, and
 * binds both channels to a map with a speed pattern. The tests check four things: malformed
 * requests are refused before any block reaches the board, since the journal never grows; accepted
 * requests forward their slots unchanged; multi-channel, velocity, line and arc moves end on the
 * expected counters; and stops end a move early. A derived fixture describes a three-channel node
 * so that a count can pass the channel check but not the block's two values.
 */
#include "HandlerTest.h"

#include <wdm.h>

#include <string>
#include <vector>

namespace {

class NetioPmMultiHandlers : public HandlerTest {
protected:
    int32_t MotionState(uint32_t channel) { return GetWith(DF_NETIO_PM_ST_READ_MOTION_STATE, kIoNode, channel); }
    int32_t Counter(uint32_t channel)
    {
        // Starting from kUntouched means a reply that wrote nothing shows up as that marker
        // instead of as a counter value.
        int32_t value = kUntouched;
        Call({DF_NETIO_PM_ST_GET_COUNT, kIoNode, channel, 0, Ptr(&value)});
        return value;
    }
    void Accept(std::initializer_list<uint64_t> slots)
    {
        // Word 0 of the reply is cast to unsigned because the DSP reply codes are compared as
        // unsigned values.
        ASSERT_EQ(static_cast<uint32_t>(Call(slots).Word(0)), DSP_REPLY_OK);
    }
    // From the next cycle on: a start shows in the channels' states only once the DSP publishes it.
    bool BothAtRest(unsigned maxCycles = 20000)
    {
        // Without this first step, StepUntil could see the states from before the start and return
        // at once.
        Machine().Step();
        return StepUntil([&] { return MotionState(0) == 0 && MotionState(1) == 0; }, maxCycles);
    }
    // Binds both channels to a map with a quick pattern and switches them on.
    void ReadyMap(uint32_t map)
    {
        PmServoOn(0);
        PmServoOn(1);
        // Mask 3 sets the bits for channels 0 and 1. The refusal table shows that mask 4 names no
        // channel on this two-channel node.
        Accept({DF_NETIO_PM_IX_MAP_AXES, kIoNode, map, 3});
        // In the slot order the refusal cases show (map, selector, mode, working speed,
        // acceleration, …), this sets working speed 100000 and acceleration 1000000.
        Accept({DF_NETIO_PM_IX_SET_SPEED_PATTERN, kIoNode, map, 0, 2, 100000, 1000000, 1000000});
    }
};

// One malformed request, a label for the failure trace, and the error word the driver must refuse
// it with.
struct Refusal {
    const char* what;
    std::initializer_list<uint64_t> slots;
    int32_t word;
};

TEST_F(NetioPmMultiHandlers, RefusesNodesCountsMasksAndValuesBeforeTheDsp)
{
    const Refusal cases[] = {
        {"absent node before the count", {DF_NETIO_PM_MX_MOVE_START, kNoNode, 9, 9, 1, 1}, ERR_NO_NODE},
        {"node beyond the table", {DF_NETIO_PM_MX_STOP_EMG, kOutOfTable, 1, 1}, ERR_NO_NODE},
        {"servo node before the map", {DF_NETIO_PM_IX_STOP, kServoNode, 99}, ERR_NOT_IO_NODE},
        {"three channels of two", {DF_NETIO_PM_MX_MOVE_START, kIoNode, 3, 3, 1, 1, 1}, ERR_NO_CHANNEL},
        {"mask 4", {DF_NETIO_PM_MX_MOVE_TO_START, kIoNode, 1, 4, 1}, ERR_NO_CHANNEL},
        {"stop-emg mask 4", {DF_NETIO_PM_MX_STOP_EMG, kIoNode, 1, 4}, ERR_NO_CHANNEL},
        {"direction mask 4", {DF_NETIO_PM_MX_VMOVE_START, kIoNode, 2, 3, 4}, ERR_NO_CHANNEL},
        {"stop mode 2 is a channel refusal", {DF_NETIO_PM_MX_STOP, kIoNode, 2, 3, 2}, ERR_NO_CHANNEL},
        {"move without its second value", {DF_NETIO_PM_MX_MOVE_START, kIoNode, 2, 3, 1}, ERR_OUT_OF_RANGE},
        {"stop without its mode", {DF_NETIO_PM_MX_STOP, kIoNode, 2, 3}, ERR_OUT_OF_RANGE},
        {"map mask 4", {DF_NETIO_PM_IX_MAP_AXES, kIoNode, 0, 4}, ERR_NO_CHANNEL},
        {"correction 3", {DF_NETIO_PM_IX_SET_VEL_CORR_MODE, kIoNode, 0, 0, 3}, ERR_OUT_OF_RANGE},
        {"negative correction", {DF_NETIO_PM_IX_SET_VEL_CORR_MODE, kIoNode, 0, kMinus1, 0}, ERR_OUT_OF_RANGE},
        {"selector 2", {DF_NETIO_PM_IX_SET_SPEED_PATTERN, kIoNode, 0, 2, 0, 1, 1, 1}, ERR_OUT_OF_RANGE},
        {"pattern mode 3", {DF_NETIO_PM_IX_SET_SPEED_PATTERN, kIoNode, 0, 0, 3, 1, 1, 1}, ERR_OUT_OF_RANGE},
        {"negative acceleration", {DF_NETIO_PM_IX_SET_SPEED_PATTERN, kIoNode, 0, 0, 0, 1, kMinus1, 1},
         ERR_OUT_OF_RANGE},
        {"negative working speed", {DF_NETIO_PM_IX_SET_SPEED_PATTERN, kIoNode, 0, 0, 0, kMinus1, 1, 1},
         ERR_OUT_OF_RANGE},
        {"arc direction 2", {DF_NETIO_PM_IX_ARCP_START, kIoNode, 0, 1, 1, 2, 2, 2}, ERR_OUT_OF_RANGE},
        {"arc-to direction -1", {DF_NETIO_PM_IX_ARCP_TO_START, kIoNode, 0, 1, 1, 2, 2, kMinus1}, ERR_OUT_OF_RANGE},
    };
    // Every case must be refused by the driver itself, so the journal of blocks sent to the board
    // must end at the same length.
    const size_t before = JournalLines().size();
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRefused(Exact(c.slots), c.word);
    }
    EXPECT_EQ(JournalLines().size(), before);
}

// Maps 18 and kMinus1 are refused, and map 17 is shown reaching the board.
TEST_F(NetioPmMultiHandlers, MapNumberIsCheckedFirstOnEveryInterpolationRequest)
{
    // Every other value of these records is out of its range too.
    const uint32_t ids[] = {DF_NETIO_PM_IX_MAP_AXES,         DF_NETIO_PM_IX_UNMAP_AXES,
                            DF_NETIO_PM_IX_SET_VEL_CORR_MODE, DF_NETIO_PM_IX_GET_VEL_CORR_MODE,
                            DF_NETIO_PM_IX_SET_SPEED_PATTERN, DF_NETIO_PM_IX_GET_SPEED_PATTERN,
                            DF_NETIO_PM_IX_LINE_START,        DF_NETIO_PM_IX_LINE_TO_START,
                            DF_NETIO_PM_IX_ARCA_START,        DF_NETIO_PM_IX_ARCA_TO_START,
                            DF_NETIO_PM_IX_ARCP_START,        DF_NETIO_PM_IX_ARCP_TO_START,
                            DF_NETIO_PM_IX_ARC3P_START,       DF_NETIO_PM_IX_ARC3P_TO_START,
                            DF_NETIO_PM_IX_STOP,              DF_NETIO_PM_IX_STOP_EMG};
    const size_t before = JournalLines().size();
    for (uint32_t id : ids) {
        for (uint64_t map : {uint64_t{18}, kMinus1}) {
            SCOPED_TRACE(std::to_string(id) + " map " + std::to_string(map));
            // The other slots are all out of range too, so getting ERR_PM_MAP_RANGE, not another
            // error, proves that the map is checked before anything else.
            ExpectRefused(Exact({id, kIoNode, map, 9, 9, kMinus1, kMinus1, kMinus1}), ERR_PM_MAP_RANGE);
        }
    }
    EXPECT_EQ(JournalLines().size(), before);
    // Map 17 passes the driver and reaches the board.
    Call({DF_NETIO_PM_IX_STOP, kIoNode, 17});
    // The journal prints values in hex, so map 17 appears as 11.
    EXPECT_EQ(LastJournal(), "434 4 11 -> 50000001");
}

TEST_F(NetioPmMultiHandlers, BlocksCarryTheSlotsUnscaled)
{
    struct Accepted {
        std::initializer_list<uint64_t> slots;
        std::string journal;  // the block and the board's answer
    };
    // Journal values are hex: 10 shows as a, 90 as 5a, and kMinus1 as ffffffff. This shows the
    // slots pass through without scaling or sign handling.
    const Accepted cases[] = {
        // The second value slot of a one-channel move stays out of the block.
        {{DF_NETIO_PM_MX_MOVE_START, kIoNode, 1, 2, 10, 99}, "396 4 1 2 a 0"},
        {{DF_NETIO_PM_MX_MOVE_TO_START, kIoNode, 2, 3, kMinus1, 5}, "398 4 2 3 ffffffff 5"},
        // Signed comparisons: no channel count, a negative mask.
        {{DF_NETIO_PM_MX_MOVE_START, kIoNode, 0, kMinus1, 7, 7}, "396 4 0 ffffffff 0 0"},
        {{DF_NETIO_PM_MX_VMOVE_START, kIoNode, 2, 3, 3}, "400 4 2 3 3"},
        {{DF_NETIO_PM_MX_STOP, kIoNode, 2, 3, 1}, "402 4 2 3 1"},
        {{DF_NETIO_PM_MX_STOP_EMG, kIoNode, kMinus1, 3}, "404 4 ffffffff 3"},
        {{DF_NETIO_PM_IX_MAP_AXES, kIoNode, 17, 3}, "406 4 11 3"},
        {{DF_NETIO_PM_IX_SET_VEL_CORR_MODE, kIoNode, 0, 2, 0}, "410 4 0 2 0"},
        {{DF_NETIO_PM_IX_SET_SPEED_PATTERN, kIoNode, 0, 1, 2, 0, 0, 0}, "414 4 0 1 2 0 0 0"},
        {{DF_NETIO_PM_IX_ARCA_START, kIoNode, 1, kMinus1, 2, 90}, "422 4 1 ffffffff 2 5a"},
        {{DF_NETIO_PM_IX_ARC3P_TO_START, kIoNode, 1, 1, 2, 3, 4, kMinus1}, "432 4 1 1 2 3 4 ffffffff"},
        {{DF_NETIO_PM_IX_UNMAP_AXES, kIoNode, 0}, "408 4 0 -> 50000001"},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.journal);
        const Sent sent = Exact(c.slots);
        EXPECT_EQ(sent.dispatch, STATUS_SUCCESS);
        // rfind with position 0 tests for a prefix, so cases written without "->" ignore whatever
        // the board answered.
        EXPECT_EQ(LastJournal().rfind(c.journal, 0), 0u) << LastJournal();
    }
}

TEST_F(NetioPmMultiHandlers, MultiChannelMoveRunsBothChannelsWithoutAStartMark)
{
    PmServoOn(0);
    PmServoOn(1);
    // -2000 travels in the slot as its 32-bit two's-complement pattern, and counter 1 reads -2000
    // once the move is done.
    Accept({DF_NETIO_PM_MX_MOVE_START, kIoNode, 2, 3, 1000, static_cast<uint32_t>(-2000)});
    // Until the DSP publishes the motion the channels read as before.
    EXPECT_EQ(MotionState(0), 0);
    EXPECT_EQ(MotionState(1), 0);
    // It takes three cycles before the DSP has published the start to both channels.
    Machine().Step(3);
    EXPECT_NE(MotionState(0), 0);
    EXPECT_NE(MotionState(1), 0);
    ASSERT_TRUE(BothAtRest());
    EXPECT_EQ(Counter(0), 1000);
    EXPECT_EQ(Counter(1), -2000);

    // Count 1 with mask 2 moves only channel 1, to the absolute position 50, so channel 0 stays at
    // 1000.
    Accept({DF_NETIO_PM_MX_MOVE_TO_START, kIoNode, 1, 2, 50});
    ASSERT_TRUE(BothAtRest());
    EXPECT_EQ(Counter(0), 1000);
    EXPECT_EQ(Counter(1), 50);

    // A channel that is off refuses the whole start: nothing moves.
    ASSERT_EQ(static_cast<uint32_t>(Call({DF_NETIO_PM_GN_SET_SERVO_ON, kIoNode, 1, 0}).Word(0)), DSP_REPLY_OK);
    EXPECT_NE(static_cast<uint32_t>(Call({DF_NETIO_PM_MX_MOVE_START, kIoNode, 2, 3, 5, 5}).Word(0)), DSP_REPLY_OK);
    // Counter 0 is still at 1000 after these cycles, which shows that the refused start did not
    // move the channel that was on either.
    Machine().Step(5);
    EXPECT_EQ(Counter(0), 1000);
}

TEST_F(NetioPmMultiHandlers, VelocityMoveRunsEachWayUntilTheStop)
{
    PmServoOn(0);
    PmServoOn(1);
    // Direction mask 2 sets bit 1, so channel 1 runs negative and channel 0 positive, as the
    // counter checks confirm.
    Accept({DF_NETIO_PM_MX_VMOVE_START, kIoNode, 2, 3, 2});
    Machine().Step(100);
    EXPECT_GT(Counter(0), 0);
    EXPECT_LT(Counter(1), 0);
    // Stop mode 0 decelerates, so one cycle later channel 0 is still moving. The emergency stop
    // further down halts both channels within a single cycle.
    Accept({DF_NETIO_PM_MX_STOP, kIoNode, 2, 3, 0});
    Machine().Step();
    EXPECT_NE(MotionState(0), 0);  // decelerating
    ASSERT_TRUE(BothAtRest());

    // Direction mask 0 runs both channels positive.
    Accept({DF_NETIO_PM_MX_VMOVE_START, kIoNode, 2, 3, 0});
    Machine().Step(100);
    Accept({DF_NETIO_PM_MX_STOP_EMG, kIoNode, 2, 3});
    Machine().Step();
    EXPECT_EQ(MotionState(0), 0);
    EXPECT_EQ(MotionState(1), 0);
}

TEST_F(NetioPmMultiHandlers, MapSettingsAreReadBackFromTheBoard)
{
    Accept({DF_NETIO_PM_IX_SET_VEL_CORR_MODE, kIoNode, 5, 2, 1});
    Accept({DF_NETIO_PM_IX_SET_SPEED_PATTERN, kIoNode, 5, 1, 0, 3000, 200, 100});
    // The 12-byte reply holds three words: status 0, then the correction values 2 and 1 that were
    // set for map 5.
    const Sent corr = Call({DF_NETIO_PM_IX_GET_VEL_CORR_MODE, kIoNode, 5}, 12);
    ASSERT_TRUE(StepUntilDone(corr));
    EXPECT_EQ(corr.Word(0), 0);
    EXPECT_EQ(corr.Word(1), 2);
    EXPECT_EQ(corr.Word(2), 1);
    // The 24-byte reply holds six words: status 0, then the five pattern values exactly as they
    // were set.
    const Sent pattern = Call({DF_NETIO_PM_IX_GET_SPEED_PATTERN, kIoNode, 5}, 24);
    ASSERT_TRUE(StepUntilDone(pattern));
    const int32_t expected[] = {0, 1, 0, 3000, 200, 100};
    for (unsigned w = 0; w < 6; ++w) EXPECT_EQ(pattern.Word(w), expected[w]) << w;
}

TEST_F(NetioPmMultiHandlers, LineMovesBothChannelsAlongOnePath)
{
    ReadyMap(2);
    Accept({DF_NETIO_PM_IX_LINE_START, kIoNode, 2, 3000, 4000});
    EXPECT_EQ(MotionState(0), 0);
    Machine().Step(10);
    // On the line: the two counters keep the ratio 3:4.
    const int32_t x = Counter(0), y = Counter(1);
    EXPECT_GT(x, 0);
    // On the line from (0, 0) to (3000, 4000), y/x = 4/3, so 4x equals 3y to within 8 counts of
    // interpolation error.
    EXPECT_NEAR(4.0 * x, 3.0 * y, 8.0);
    ASSERT_TRUE(BothAtRest());
    EXPECT_EQ(Counter(0), 3000);
    EXPECT_EQ(Counter(1), 4000);

    // The target is absolute: from (3000, 4000) the move ends at (0, 1000).
    Accept({DF_NETIO_PM_IX_LINE_TO_START, kIoNode, 2, 0, 1000});
    ASSERT_TRUE(BothAtRest());
    EXPECT_EQ(Counter(0), 0);
    EXPECT_EQ(Counter(1), 1000);
}

TEST_F(NetioPmMultiHandlers, ArcsEndWhereTheirGeometrySays)
{
    ReadyMap(0);
    // Half a turn about a centre 1000 to the right: from (0, 0) to (2000, 0).
    Accept({DF_NETIO_PM_IX_ARCA_START, kIoNode, 0, 1000, 0, 180});
    ASSERT_TRUE(BothAtRest());
    EXPECT_EQ(Counter(0), 2000);
    EXPECT_EQ(Counter(1), 0);
    // Through (3000, 1000) to (4000, 0): a half circle about (3000, 0).
    Accept({DF_NETIO_PM_IX_ARC3P_TO_START, kIoNode, 0, 3000, 1000, 4000, 0, 12345});
    Machine().Step(60);
    // Partway along, y > 0 shows that the path bulges through the middle point instead of running
    // straight along y = 0.
    EXPECT_GT(Counter(1), 0);
    ASSERT_TRUE(BothAtRest());
    EXPECT_EQ(Counter(0), 4000);
    EXPECT_EQ(Counter(1), 0);
    // Clockwise about (4000, 500) to where it started: a full turn.
    Accept({DF_NETIO_PM_IX_ARCP_START, kIoNode, 0, 0, 500, 0, 0, 1});
    ASSERT_TRUE(BothAtRest());
    EXPECT_EQ(Counter(0), 4000);
    EXPECT_EQ(Counter(1), 0);
}

TEST_F(NetioPmMultiHandlers, MapStopsEndTheMove)
{
    ReadyMap(1);
    Accept({DF_NETIO_PM_IX_LINE_START, kIoNode, 1, 100000, 0});
    Machine().Step(200);
    Accept({DF_NETIO_PM_IX_STOP, kIoNode, 1});
    ASSERT_TRUE(BothAtRest());
    const int32_t stopped = Counter(0);
    EXPECT_GT(stopped, 0);
    // A decelerated stop leaves the axis short of 100000 but past its start.
    EXPECT_LT(stopped, 100000);

    Accept({DF_NETIO_PM_IX_LINE_START, kIoNode, 1, 100000, 0});
    Machine().Step(200);
    Accept({DF_NETIO_PM_IX_STOP_EMG, kIoNode, 1});
    Machine().Step();
    EXPECT_EQ(MotionState(0), 0);
    // An unmapped map starts nothing.
    Accept({DF_NETIO_PM_IX_UNMAP_AXES, kIoNode, 1});
    // Once map 1 is unmapped, the board refuses the line start.
    EXPECT_NE(static_cast<uint32_t>(Call({DF_NETIO_PM_IX_LINE_START, kIoNode, 1, 5, 5}).Word(0)), DSP_REPLY_OK);
}

// A node with three pulse-output channels: a count of three passes its channel count.
class NetioPmThreeChannels : public NetioPmMultiHandlers {
protected:
    // Node 4 gets three one-channel pulse modules, so this node has three pulse channels.
    board::MachineDescription Description() const override
    {
        return Describe(R"(<machine><board id="0" axes="4"><node index="4">
            <module kind="pulse" channels="1"/><module kind="pulse" channels="1"/>
            <module kind="pulse" channels="1"/></node></board></machine>)");
    }
};

TEST_F(NetioPmThreeChannels, CountBeyondTheBlocksTwoValuesIsRefused)
{
    const size_t before = JournalLines().size();
    // Count 3 fits the three channels, but the block has room for only two values, so the driver
    // refuses it as out of range. Count 4 exceeds the channels and is refused as no channel.
    ExpectRefused(Exact({DF_NETIO_PM_MX_MOVE_START, kIoNode, 3, 3, 1, 2, 3}), ERR_OUT_OF_RANGE);
    ExpectRefused(Exact({DF_NETIO_PM_MX_MOVE_START, kIoNode, 4, 3, 1, 2, 3, 4}), ERR_NO_CHANNEL);
    EXPECT_EQ(JournalLines().size(), before);
    // The stops carry no values: three channels pass.
    Call({DF_NETIO_PM_MX_STOP_EMG, kIoNode, 3, 3});
    EXPECT_EQ(LastJournal(), "404 4 3 3 -> 50000001");
}

}  // namespace
