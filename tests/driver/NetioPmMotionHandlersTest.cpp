// Pulse-output homing, single-channel options, overrides, counter settings and the latch, through
// DeviceIoControl on the default machine (two pulse-output channels on node 4).
#include "HandlerTest.h"

#include <wdm.h>

#include <string>
#include <vector>

namespace {

// Passes after which a channel's start mark no longer hides its homing success flag and done
// state.
constexpr uint32_t kStartMarkPasses = 41;

class NetioPmMotionHandlers : public HandlerTest {
protected:
    // A status read by (id, node, channel, pointer) through GetWith; kUntouched marks a refusal.
    int32_t Read(uint32_t id, uint32_t channel, Sent* sent = nullptr) { return GetWith(id, kIoNode, channel, sent); }

    // Reads counter index of channel; the value stays kUntouched if the request is refused.
    int32_t Count(uint32_t channel, uint32_t index)
    {
        int32_t value = kUntouched;
        Call({DF_NETIO_PM_ST_GET_COUNT, kIoNode, channel, index, Ptr(&value)});
        return value;
    }

    // A request the DSP answers: its reply words 0 to words-1, once the reply came.
    std::vector<int32_t> Answer(std::initializer_list<uint64_t> slots, unsigned words)
    {
        // The reply buffer holds words 4-byte words. StepUntilDone runs passes until the DSP
        // answers; on a timeout the check fails but the words are still returned as read.
        const Sent sent = Call(slots, 4 * words);
        EXPECT_TRUE(StepUntilDone(sent));
        std::vector<int32_t> reply;
        for (unsigned w = 0; w < words; ++w) reply.push_back(sent.Word(w));
        return reply;
    }
};

// The slots are an initializer list so each row lists them inline, pointers included.
struct Refusal {
    const char* what;
    std::initializer_list<uint64_t> slots;
    int32_t word;
    const char* trace;  // the channel-range trace expected, or nullptr for none
};

TEST_F(NetioPmMotionHandlers, RefusesNodesChannelsAndValuesBeforeTheDsp)
{
    int32_t flag = kUntouched;
    // flag is the only pointer; both calls using it are refused, so it must stay kUntouched. Upper
    // bounds pair with accepted values in the next test: homing mode 13 against 12, homing count
    // 16 against 15, correction 4096 against 4095. The channel masks 4 for the homing start and
    // the speed override are refused as no channel.
    const Refusal cases[] = {
        {"homing of a servo node", {DF_NETIO_PM_HOME_MOVE_START, kServoNode, 0}, ERR_NOT_IO_NODE, nullptr},
        {"success of no node", {DF_NETIO_PM_HOME_GET_SUCCESS, kNoNode, 0, Ptr(&flag)}, ERR_NO_NODE, nullptr},
        {"homing channel 2", {DF_NETIO_PM_HOME_SET_CONFIG, kIoNode, 2, 0, 0, 0, 0, 0}, ERR_NO_CHANNEL,
         "KavrinDevice::WDMKVR_ApiNetioPmHomeSetConfig : error [channel range]\n"},
        {"success of channel 2", {DF_NETIO_PM_HOME_GET_SUCCESS, kIoNode, 2, Ptr(&flag)}, ERR_NO_CHANNEL,
         "KavrinDevice::WDMKVR_ApiNetioPmHomeGetSuccess : error [channel range]\n"},
        {"ratio of channel 2", {DF_NETIO_PM_SX_SET_SPEED_RATIO, kIoNode, 2, 0, 0, 0, 0}, ERR_NO_CHANNEL, nullptr},
        {"override of channel 2", {DF_NETIO_PM_OVERRIDE_SPEED_SET, kIoNode, 2}, ERR_NO_CHANNEL, nullptr},
        {"homing mode 13", {DF_NETIO_PM_HOME_SET_CONFIG, kIoNode, 0, 13, 0, 0, 0, 0}, ERR_OUT_OF_RANGE, nullptr},
        {"homing direction 2", {DF_NETIO_PM_HOME_SET_CONFIG, kIoNode, 0, 0, 2, 0, 0, 0}, ERR_OUT_OF_RANGE, nullptr},
        {"homing count 16", {DF_NETIO_PM_HOME_SET_CONFIG, kIoNode, 0, 12, 1, 16, 0, 0}, ERR_OUT_OF_RANGE, nullptr},
        {"position-clear mode 3", {DF_NETIO_PM_HOME_SET_POS_CLR_MODE, kIoNode, 0, 3}, ERR_OUT_OF_RANGE, nullptr},
        {"homing pattern mode 3", {DF_NETIO_PM_HOME_SET_SPEED_PATTERN, kIoNode, 0, 3, 1, 1, 1, 1}, ERR_OUT_OF_RANGE,
         nullptr},
        {"negative homing rate", {DF_NETIO_PM_HOME_SET_SPEED_PATTERN, kIoNode, 0, 0, 1, kMinus1, 1, 1},
         ERR_OUT_OF_RANGE, nullptr},
        {"negative fourth speed", {DF_NETIO_PM_HOME_SET_SPEED_PATTERN, kIoNode, 0, 0, 1, 1, 1, kMinus1},
         ERR_OUT_OF_RANGE, nullptr},
        {"homing option 3", {DF_NETIO_PM_HOME_MOVE_ALL_START, kIoNode, 3, 1}, ERR_OUT_OF_RANGE, nullptr},
        {"homing mask 4", {DF_NETIO_PM_HOME_MOVE_ALL_START, kIoNode, 0, 4}, ERR_NO_CHANNEL, nullptr},
        {"success flag 2", {DF_NETIO_PM_HOME_SET_SUCCESS, kIoNode, 0, 2}, ERR_OUT_OF_RANGE, nullptr},
        {"success into null", {DF_NETIO_PM_HOME_GET_SUCCESS, kIoNode, 0, 0}, ERR_NULL_POINTER, nullptr},
        {"ratio mode 3", {DF_NETIO_PM_SX_SET_SPEED_RATIO, kIoNode, 0, 3, 0, 0, 0}, ERR_OUT_OF_RANGE, nullptr},
        {"negative ratio", {DF_NETIO_PM_SX_SET_SPEED_RATIO, kIoNode, 0, 0, 1, 1, kMinus1}, ERR_OUT_OF_RANGE, nullptr},
        {"negative initial speed", {DF_NETIO_PM_SX_SET_OPT_INI_SPEED, kIoNode, 0, kMinus1}, ERR_OUT_OF_RANGE, nullptr},
        {"correction amount 4096", {DF_NETIO_PM_SX_SET_CORRECTION, kIoNode, 0, 0, 4096, 0, 0}, ERR_OUT_OF_RANGE,
         nullptr},
        {"correction count 16", {DF_NETIO_PM_SX_SET_CORRECTION, kIoNode, 0, 0, 0, 0, 16}, ERR_OUT_OF_RANGE, nullptr},
        {"negative correction speed", {DF_NETIO_PM_SX_SET_CORRECTION, kIoNode, 0, 2, 1, kMinus1, 15},
         ERR_OUT_OF_RANGE, nullptr},
        {"sync selector 9", {DF_NETIO_PM_SX_SET_OPT_SYNC_MODE, kIoNode, 0, 0, 5, 9}, ERR_OUT_OF_RANGE, nullptr},
        {"sync output mode 4", {DF_NETIO_PM_SX_SET_OPT_SYNC_OUT, kIoNode, 0, 4, 0, 0}, ERR_OUT_OF_RANGE, nullptr},
        {"sync output flag 2", {DF_NETIO_PM_SX_SET_OPT_SYNC_OUT, kIoNode, 0, 3, 0, 2}, ERR_OUT_OF_RANGE, nullptr},
        {"speed override mask 4", {DF_NETIO_PM_OVERRIDE_SPEED_SET_ALL, kIoNode, 4}, ERR_NO_CHANNEL, nullptr},
        {"override mode 2", {DF_NETIO_PM_OVERRIDE_MOVE, kIoNode, 0, 10, 2}, ERR_OUT_OF_RANGE, nullptr},
        {"override target mode 2", {DF_NETIO_PM_OVERRIDE_MOVE_TO, kIoNode, 0, 10, 2}, ERR_OUT_OF_RANGE, nullptr},
        {"count index 4", {DF_NETIO_PM_ST_SET_COUNT, kIoNode, 0, 4, 0}, ERR_OUT_OF_RANGE, nullptr},
        {"position index -1", {DF_NETIO_PM_ST_SET_POSITION, kIoNode, 0, kMinus1, 0}, ERR_OUT_OF_RANGE, nullptr},
        {"latch index 4", {DF_NETIO_PM_LTC_READ_LATCH, kIoNode, 0, 4}, ERR_OUT_OF_RANGE, nullptr},
    };
    // An unchanged journal length proves no case reached the DSP.
    const size_t before = JournalLines().size();
    Prints();
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRefusedWithTrace(Call(c.slots), c.word, c.trace);
    }
    EXPECT_EQ(flag, kUntouched);
    EXPECT_EQ(JournalLines().size(), before);
}

TEST_F(NetioPmMotionHandlers, BoundaryValuesGoToTheDspAsTheirSlots)
{
    struct Accepted {
        std::initializer_list<uint64_t> slots;
        const char* journal;  // without the reply
    };
    // Slots show in hex: 12 as c, 15 as f, 4095 as fff, -1 as ffffffff.
    const Accepted cases[] = {
        {{DF_NETIO_PM_HOME_SET_CONFIG, kIoNode, 1, 12, 1, 15, kMinus1, 7}, "338 4 1 c 1 f ffffffff 7"},
        {{DF_NETIO_PM_HOME_SET_SPEED_PATTERN, kIoNode, 0, 2, kMinus1, 0, 0, 0}, "346 4 0 2 ffffffff 0 0 0"},
        // The mask is sent whatever the node's channels; a negative one passes.
        {{DF_NETIO_PM_HOME_MOVE_ALL_START, kIoNode, 2, 3}, "352 4 2 3"},
        {{DF_NETIO_PM_HOME_MOVE_ALL_START, kIoNode, 0, kMinus1}, "352 4 0 ffffffff"},
        {{DF_NETIO_PM_SX_SET_CORRECTION, kIoNode, 0, 2, 4095, 0, 15}, "384 4 0 2 fff 0 f"},
        {{DF_NETIO_PM_SX_SET_OPT_RDP_OFFSET, kIoNode, 1, kMinus1}, "380 4 1 ffffffff"},
        {{DF_NETIO_PM_OVERRIDE_SPEED_SET_ALL, kIoNode, 3}, "440 4 3"},
        {{DF_NETIO_PM_ST_SET_POSITION, kIoNode, 0, 3, 5}, "450 4 0 3 5"},
        // A negative channel passes the channel count and goes to the DSP unchanged.
        {{DF_NETIO_PM_OVERRIDE_SPEED_SET, kIoNode, kMinus1}, "438 4 ffffffff"},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.journal);
        const Sent sent = Call(c.slots);
        EXPECT_EQ(sent.dispatch, STATUS_SUCCESS);
        // Only the part before " -> " is compared, so the DSP's reply does not matter.
        EXPECT_TRUE(LastJournal().starts_with(std::string(c.journal) + " -> "));
    }
}

TEST_F(NetioPmMotionHandlers, GettersReturnWhatTheBoardKeeps)
{
    struct RoundTrip {
        std::initializer_list<uint64_t> set;
        std::initializer_list<uint64_t> get;
        std::vector<int32_t> words;  // reply words 1 on
    };
    const RoundTrip cases[] = {
        {{DF_NETIO_PM_HOME_SET_CONFIG, kIoNode, 1, 5, 1, 3, 700, kMinus1},
         {DF_NETIO_PM_HOME_GET_CONFIG, kIoNode, 1},
         {5, 1, 3, 700, -1}},
        {{DF_NETIO_PM_HOME_SET_POS_CLR_MODE, kIoNode, 0, 2}, {DF_NETIO_PM_HOME_GET_POS_CLR_MODE, kIoNode, 0}, {2}},
        {{DF_NETIO_PM_HOME_SET_SPEED_PATTERN, kIoNode, 0, 1, kMinus1, 20, 30, 40},
         {DF_NETIO_PM_HOME_GET_SPEED_PATTERN, kIoNode, 0},
         {1, -1, 20, 30, 40}},
        {{DF_NETIO_PM_SX_SET_SPEED_RATIO, kIoNode, 1, 2, 3, 4, 5}, {DF_NETIO_PM_SX_GET_SPEED_RATIO, kIoNode, 1},
         {2, 3, 4, 5}},
        {{DF_NETIO_PM_SX_SET_OPT_INI_SPEED, kIoNode, 0, 150}, {DF_NETIO_PM_SX_GET_OPT_INI_SPEED, kIoNode, 0}, {150}},
        {{DF_NETIO_PM_SX_SET_OPT_RDP_OFFSET, kIoNode, 1, kMinus1}, {DF_NETIO_PM_SX_GET_OPT_RDP_OFFSET, kIoNode, 1},
         {-1}},
        {{DF_NETIO_PM_SX_SET_CORRECTION, kIoNode, 0, 1, 7, 300, 2}, {DF_NETIO_PM_SX_GET_CORRECTION, kIoNode, 0},
         {1, 7, 300, 2}},
        {{DF_NETIO_PM_SX_SET_OPT_SYNC_MODE, kIoNode, 1, 2, kMinus1, 8}, {DF_NETIO_PM_SX_GET_OPT_SYNC_MODE, kIoNode, 1},
         {2, -1, 8}},
        {{DF_NETIO_PM_SX_SET_OPT_SYNC_OUT, kIoNode, 0, 3, 99, 1}, {DF_NETIO_PM_SX_GET_OPT_SYNC_OUT, kIoNode, 0},
         {3, 99, 1}},
    };
    for (const RoundTrip& c : cases) {
        // Each round trip is traced by its get id.
        SCOPED_TRACE(*c.get.begin());
        ASSERT_EQ(static_cast<uint32_t>(Call(c.set).Word(0)), DSP_REPLY_OK);
        // One word more than the values is asked for, for status word 0, which is then dropped.
        const std::vector<int32_t> reply = Answer(c.get, static_cast<unsigned>(c.words.size() + 1));
        EXPECT_EQ(std::vector<int32_t>(reply.begin() + 1, reply.end()), c.words);
    }
}

TEST_F(NetioPmMotionHandlers, HomingStartHidesTheSuccessFlagWhileMarked)
{
    PmServoOn(0);
    // The board keeps the flag; after one pass it reads 1 and the trace shows the value 0x5000.
    ASSERT_EQ(static_cast<uint32_t>(Call({DF_NETIO_PM_HOME_SET_SUCCESS, kIoNode, 0, 1}).Word(0)), DSP_REPLY_OK);
    Machine().Step();
    EXPECT_EQ(Read(DF_NETIO_PM_HOME_GET_SUCCESS, 0), 1);
    EXPECT_TRUE(Has(Prints(), "KavrinDevice::_pmHomeGetSuccess : m_IoSlaveInfo[nNodeId].DPRAMoffset[0xe0] "
                              "nValue[0x5000]\n"));

    // The mask start marks nothing: the flag reads the board's bit at once.
    ASSERT_EQ(static_cast<uint32_t>(Call({DF_NETIO_PM_HOME_MOVE_ALL_START, kIoNode, 0, 1}).Word(0)), DSP_REPLY_OK);
    EXPECT_EQ(Read(DF_NETIO_PM_HOME_GET_SUCCESS, 0), 1);
    // Two passes into the homing the board's bit reads 0 until the channel rests.
    Machine().Step(2);
    EXPECT_EQ(Read(DF_NETIO_PM_HOME_GET_SUCCESS, 0), 0);
    ASSERT_TRUE(RunChannelToRest(0));
    EXPECT_EQ(Read(DF_NETIO_PM_HOME_GET_SUCCESS, 0), 1);

    // A single-channel start sets the mark: at once success reads 0, not done, state 7.
    ASSERT_EQ(static_cast<uint32_t>(Call({DF_NETIO_PM_HOME_MOVE_START, kIoNode, 0}).Word(0)), DSP_REPLY_OK);
    EXPECT_EQ(LastJournal(), "350 4 0 -> 50000001");
    EXPECT_EQ(Read(DF_NETIO_PM_HOME_GET_SUCCESS, 0), 0);
    EXPECT_EQ(Read(DF_NETIO_PM_SX_IS_DONE, 0), 0);
    EXPECT_EQ(Read(DF_NETIO_PM_ST_READ_MOTION_STATE, 0), 7);
    // The other half keeps its own flag.
    EXPECT_EQ(Read(DF_NETIO_PM_HOME_GET_SUCCESS, 1), 0);
    ASSERT_TRUE(RunChannelToRest(0));
    // After rest, kStartMarkPasses more passes let the mark expire so the board's flag shows.
    Machine().Step(kStartMarkPasses);
    EXPECT_EQ(Read(DF_NETIO_PM_HOME_GET_SUCCESS, 0), 1);
    EXPECT_EQ(Read(DF_NETIO_PM_SX_IS_DONE, 0), 1);
}

TEST_F(NetioPmMotionHandlers, OverridesChangeTheRunningMoveAndItsTarget)
{
    PmServoOn(1);
    // At rest there is nothing to change.
    EXPECT_EQ(Answer({DF_NETIO_PM_OVERRIDE_MOVE, kIoNode, 1, 500, 0}, 2), (std::vector<int32_t>{0, 0}));

    // A long move so the channel is still running when the overrides arrive.
    ASSERT_EQ(static_cast<uint32_t>(Call({DF_NETIO_PM_SX_MOVE_START, kIoNode, 1, 200000}).Word(0)), DSP_REPLY_OK);
    Machine().Step(5);
    // Word 0 is the status, word 1 the target 200000.
    EXPECT_EQ(Answer({DF_NETIO_PM_SX_GET_TARGET_POS, kIoNode, 1}, 2), (std::vector<int32_t>{0, 200000}));
    EXPECT_EQ(static_cast<uint32_t>(Call({DF_NETIO_PM_OVERRIDE_SPEED_SET, kIoNode, 1}).Word(0)), DSP_REPLY_OK);
    // The speed override of channel 1 comes first; the new target 150000 (249f0) then answers 1.
    EXPECT_EQ(Answer({DF_NETIO_PM_OVERRIDE_MOVE, kIoNode, 1, 150000, 1}, 2), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(LastJournal(), "442 4 1 249f0 1 -> 0 1");
    // The target now reads 150000, and the channel stops there.
    EXPECT_EQ(Answer({DF_NETIO_PM_SX_GET_TARGET_POS, kIoNode, 1}, 2), (std::vector<int32_t>{0, 150000}));
    ASSERT_TRUE(RunChannelToRest(1));
    EXPECT_EQ(Count(1, 0), 150000);
    // Channel 0 never moved.
    EXPECT_EQ(Count(0, 0), 0);
}

TEST_F(NetioPmMotionHandlers, CounterSetAndLatchReadBack)
{
    // Setting counter index 0 shows on the next pass.
    ASSERT_EQ(static_cast<uint32_t>(Call({DF_NETIO_PM_ST_SET_COUNT, kIoNode, 0, 0, 777}).Word(0)), DSP_REPLY_OK);
    Machine().Step();
    EXPECT_EQ(Count(0, 0), 777);

    EXPECT_EQ(Answer({DF_NETIO_PM_LTC_IS_LATCHED, kIoNode, 0}, 2), (std::vector<int32_t>{0, 0}));
    // Bit 0 raises the latch input of channel 0.
    Faults().pulseLatchInputs[kIoNode] = 1;
    Machine().Step();
    // A count set after the latch: latch index 0 still holds 777, the count at the latch, not 5.
    ASSERT_EQ(static_cast<uint32_t>(Call({DF_NETIO_PM_ST_SET_COUNT, kIoNode, 0, 0, 5}).Word(0)), DSP_REPLY_OK);
    Machine().Step();
    EXPECT_EQ(Answer({DF_NETIO_PM_LTC_IS_LATCHED, kIoNode, 0}, 2), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(Answer({DF_NETIO_PM_LTC_READ_LATCH, kIoNode, 0, 0}, 2), (std::vector<int32_t>{0, 777}));
    // Index 3 latched 0, and channel 1 never latched.
    EXPECT_EQ(Answer({DF_NETIO_PM_LTC_READ_LATCH, kIoNode, 0, 3}, 2), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(Answer({DF_NETIO_PM_LTC_IS_LATCHED, kIoNode, 1}, 2), (std::vector<int32_t>{0, 0}));
}

}  // namespace
