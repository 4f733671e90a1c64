/*
 * Checks configuration request handlers through the HandlerTest fixture: each setter goes to the
 * DSP, whose journal line is compared, and the matching getter returns what the driver kept. The
 * MIO property table keeps each property only to its width. The speed pattern has a default, is
 * sent with its order changed, and moves the plant. A listed speed pattern changes the table only
 * once its list is replayed. Settings the DSP keeps itself come back as reply words after the
 * status word.
 */
#include "HandlerTest.h"

#include "SharedRecords.h"

#include <wdm.h>

#include <algorithm>
#include <array>

namespace {

class CfgHandlers : public HandlerTest {};

TEST_F(CfgHandlers, MioPropertyIsKeptByItsWidthWhileTheDspGetsTheValue)
{
    // Property index, the value sent, and the value the getter must return. Property 6 turns 7
    // into 3 and property 3 turns 2 into 0, while property 7 keeps -5 whole.
    struct Case {
        uint32_t property;
        int32_t value;
        int32_t kept;
    } const cases[] = {
        {3, 2, 0}, {0, 1, 1}, {5, 3, 1}, {6, 7, 3}, {7, -5, -5}, {9, 123456, 123456}, {10, 3, 1}, {11, 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        Call({DF_CFG_SET_MIOPROPERTY, 1, c.property, static_cast<uint32_t>(c.value)});
        char line[64];
        // The DSP always receives the full value in hex, e.g. -5 as fffffffb, even when the driver
        // keeps fewer bits.
        std::snprintf(line, sizeof line, "46 1 %x %x -> 50000001", c.property, static_cast<uint32_t>(c.value));
        EXPECT_EQ(LastJournal(), line);
        EXPECT_EQ(GetWith(DF_CFG_GET_MIOPROPERTY, 1, c.property), c.kept);
    }
    // The one-bit properties share a word without disturbing each other.
    EXPECT_EQ(GetWith(DF_CFG_GET_MIOPROPERTY, 1, 0), 1);
    EXPECT_EQ(GetWith(DF_CFG_GET_MIOPROPERTY, 1, 6), 3);
    // Axis 2 was never set, so it reads 0: the table is kept per axis.
    EXPECT_EQ(GetWith(DF_CFG_GET_MIOPROPERTY, 2, 6), 0);

    // An axis outside the table is still journaled, with a different reply word. The getter then
    // leaves the result at kUntouched and the dispatch still succeeds.
    Call({DF_CFG_SET_MIOPROPERTY, kOutOfTable, 0, 1});
    EXPECT_EQ(LastJournal(), "46 28 0 1 -> 50000011");
    Sent sent;
    EXPECT_EQ(GetWith(DF_CFG_GET_MIOPROPERTY, kOutOfTable, 0, &sent), kUntouched);
    EXPECT_EQ(sent.dispatch, STATUS_SUCCESS);
    // A zero result slot is refused with ERR_NULL_POINTER instead of being written.
    ExpectRefused(Call({DF_CFG_GET_MIOPROPERTY, 1, 0, 0}), ERR_NULL_POINTER);
}

TEST_F(CfgHandlers, SpeedPatternIsKeptAndSentWithTheRatesFirst)
{
    // Both the first and the last axis start from the same default pattern.
    for (uint32_t axis : {0u, 31u}) EXPECT_EQ(SpeedPattern(axis), (std::array<int32_t, 6>{2, 400000, 400000, 400000, 0, 0}));

    ServoOn(1);
    Call({DF_CFG_SET_SPEEDPATTERN, 1, 1, 1000, 200000, 300000, 4, 5});
    // The rates 200000 (30d40) and 300000 (493e0) go out ahead of the working speed 1000 (3e8).
    EXPECT_EQ(LastJournal(), "50 1 1 30d40 493e0 3e8 4 5 -> 50000001");
    Sent sent;
    EXPECT_EQ(SpeedPattern(1, &sent), (std::array<int32_t, 6>{1, 1000, 200000, 300000, 4, 5}));
    // The pattern returns through the result pointer, so the output buffer reports no bytes.
    EXPECT_EQ(sent.Information(), 0u);

    // The plant moves at the new working speed.
    Call({DF_SX_VMOVE_START, 1, 0});
    Machine().Step(100);
    EXPECT_EQ(GetWith(DF_ST_GET_SPEED, 1, 0), 1000);
    Call({DF_SX_STOP_EMG, 1});

    // As with the MIO property, an out-of-table axis is journaled but leaves every result slot
    // untouched.
    Call({DF_CFG_SET_SPEEDPATTERN, kOutOfTable, 1, 1, 1, 1, 1, 1});
    EXPECT_EQ(LastJournal(), "50 28 1 1 1 1 1 1 -> 50000011");
    std::array<int32_t, 6> untouched;
    untouched.fill(kUntouched);
    EXPECT_EQ(SpeedPattern(kOutOfTable), untouched);
}

TEST_F(CfgHandlers, ListedSpeedPatternChangesTheTableWhenReplayed)
{
    // With no list-ready bits the listed request waits in its queue instead of reaching the DSP.
    Card().FaultKnobs().listReadyBits = 0;
    Machine().Step();
    TListedMotionItem item{};
    const int32_t args[] = {2, 1, 500, 600, 700, 0, 0};
    std::copy(std::begin(args), std::end(args), item.Args);
    Call({ListedRequestId(DF_CFG_SET_SPEEDPATTERN, 2), Ptr(&item)});
    Machine().Step(5);
    // Until replay the table still holds the default first entry of 2.
    EXPECT_EQ(SpeedPattern(2)[0], 2);
    Card().FaultKnobs().listReadyBits = 0xFFFF;
    // Replay runs on the driver's own threads, so their work is settled before the journal is
    // read.
    ASSERT_TRUE(StepUntilThreads([&] { return !Journal(50).empty(); }));
    EXPECT_EQ(Journal(50).front(), "50 2 1 258 2bc 1f4 0 0 -> 50000001");
    EXPECT_EQ(SpeedPattern(2), (std::array<int32_t, 6>{1, 500, 600, 700, 0, 0}));
}

TEST_F(CfgHandlers, DspKeptSettingsGoOutAsSlotsAndComeBackAsReplyWords)
{
    // Setter slots, the expected journal line, the getter id, and the words expected after
    // DSP_REPLY_OK.
    struct Case {
        std::initializer_list<uint64_t> set;
        const char* line;
        uint32_t getter;
        std::vector<int32_t> words;
    } const cases[] = {
        {{DF_CFG_SET_SOFTLIMIT, 1, 1, static_cast<uint32_t>(-100), 100}, "54 1 1 ffffff9c 64 -> 50000001",
         DF_CFG_GET_SOFTLIMIT, {1, -100, 100}},
        {{DF_CFG_SET_SVON_DEV_RANGE, 1, 5, 6}, "58 1 5 6 -> 50000001", DF_CFG_GET_SVON_DEV_RANGE, {5, 6}},
        {{DF_CFG_SET_VEL_CORR_RATIO, 1, 7}, "486 1 7 -> 50000001", DF_CFG_GET_VEL_CORR_RATIO, {7}},
        {{DF_CFG_SET_RING_CNTR, 1, 1, static_cast<uint32_t>(-1000), 1000}, "490 1 1 fffffc18 3e8 -> 50000001",
         DF_CFG_GET_RING_CNTR, {1, -1000, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A setter always answers with its 4-byte status word.
        EXPECT_EQ(Request(file, c.set).Information(), 4u);
        EXPECT_EQ(LastJournal(), c.line);
        // One status word plus one word per value, e.g. the soft limit's three values need 16
        // bytes.
        const uint32_t outLen = static_cast<uint32_t>(4 * (c.words.size() + 1));
        const Sent get = Call({c.getter, 1, 0, 0, 0}, outLen);
        EXPECT_EQ(get.Information(), outLen);
        EXPECT_EQ(static_cast<uint32_t>(get.Word(0)), DSP_REPLY_OK);
        for (size_t i = 0; i < c.words.size(); ++i) EXPECT_EQ(get.Word(static_cast<unsigned>(i + 1)), c.words[i]);
    }
}

}  // namespace
