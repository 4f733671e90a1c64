/*
 * Exercises listed motion: speed-pattern items are inserted into numbered queues and held until
 * the simulated DSP sets that queue's ready bit. Held items are replayed oldest first, or are
 * dropped when the list is started, ended or the device unloads. The fixture opens one file; State
 * reads DF_LM_GET_STATES, where selector 5 tracks items held across the device and selector 4 is
 * 1000 minus the items in one queue. SpeedPatternLines picks the replayed items out of the journal
 * by their code 50.
 */
#include "DriverTest.h"

#include "Requests.h"
#include "SharedRecords.h"

#include <algorithm>

namespace {

class ListedMotionTest : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
            file = Open();
    }

    // A listed speed-pattern item for an axis; the mode tells items apart.
    Sent Insert(uint32_t queue, uint32_t axis, int32_t mode, int32_t seqId = 0)
    {
        TListedMotionItem item{};
        item.SeqId = seqId;
        // The journal reorders these values: axis 1, mode 7 goes out as "50 1 7 7d0 bb8 3e8 0 0",
        // that is 2000, 3000, 1000.
        const int32_t args[7] = {static_cast<int32_t>(axis), mode, 1000, 2000, 3000, 0, 0};
        std::copy(std::begin(args), std::end(args), item.Args);
        return Request(file, {ListedRequestId(DF_CFG_SET_SPEEDPATTERN, queue), Ptr(&item)});
    }

    int32_t State(uint32_t queue, uint32_t selector)
    {
        // Sentinel that shows when the driver writes nothing.
        int32_t value = -12345;
        Request(file, {DF_LM_GET_STATES, queue, selector, Ptr(&value)});
        return value;
    }

    std::vector<std::string> SpeedPatternLines()
    {
        std::vector<std::string> lines;
        for (const std::string& l : JournalLines()) {
            if (l.rfind("50 ", 0) == 0) lines.push_back(l);
        }
        return lines;
    }

    ntos::user::FileRef file = nullptr;
};

TEST_F(ListedMotionTest, ItemsWaitForTheReadyBitAndReplayOldestFirst)
{
    // Every ready bit except queue 3's is set, so queue 3 must hold its items.
    Faults().listReadyBits = 0xFFFF & ~(1u << 3);
    Step(2);  // the DSP shows the knob from its next cycle on
    const Sent first = Insert(3, 1, 7);
    EXPECT_EQ(first.dispatch, STATUS_SUCCESS);
    EXPECT_EQ(first.Information(), 0u);
    Insert(3, 2, 8);
    Step(20);
    EXPECT_TRUE(SpeedPatternLines().empty());
    // Two items queued: 1000 - 2 = 998 for queue 3, and 2 held device-wide.
    EXPECT_EQ(State(3, 4), 998);
    EXPECT_EQ(State(0, 5), 2);
    const auto prints = Prints();
    EXPECT_TRUE(Has(prints, "ZRB List motion Queue insert\n"));
    EXPECT_TRUE(Has(prints, "[KavrinDevice::DeviceControl] LM Command ID = [00000770], LM Idx = [03], inputSize = [100], "
                            "outputSize = [04] ++\n"));

    Faults().listReadyBits = 0xFFFF;
    // Once bit 3 is set, both items go out in insertion order, and the device count returns to 0.
    ASSERT_TRUE(StepUntilThreads([&] { return SpeedPatternLines().size() == 2; }));
    const auto lines = SpeedPatternLines();
    EXPECT_EQ(lines[0], "50 1 7 7d0 bb8 3e8 0 0 -> 50000001");
    EXPECT_EQ(lines[1], "50 2 8 7d0 bb8 3e8 0 0 -> 50000001");
    EXPECT_TRUE(StepUntilThreads([&] { return State(0, 5) == 0; }));
    const auto replay = Prints();
    EXPECT_TRUE(Has(replay, "\nDF_CFG_SET_SPEEDPATTERN(Listed Motion)++"));
    EXPECT_TRUE(Has(replay, "List Motion DSP Imd Reply OK~^^"));
}

TEST_F(ListedMotionTest, ShortOrUnreadableInsertQueuesNothingAndSucceeds)
{
    // The input is 8 bytes with no item, which is logged and accepted with nothing queued.
    const Sent shortInsert = Send(file, IOCTL_KAVRIN, Record({ListedRequestId(DF_CFG_SET_SPEEDPATTERN, 0)}), 4, 8);
    EXPECT_EQ(shortInsert.dispatch, STATUS_SUCCESS);
    EXPECT_EQ(shortInsert.Information(), 0u);
    EXPECT_TRUE(HasPrefix(Prints(), "nInputSize too small in [KavrinDevice::_EnqueueListedCommand]["));
    // Address 16 cannot be read as an item, yet the request still succeeds and nothing is queued.
    const Sent unreadable = Request(file, {ListedRequestId(DF_CFG_SET_SPEEDPATTERN, 0), 16});
    EXPECT_EQ(unreadable.dispatch, STATUS_SUCCESS);
    EXPECT_EQ(State(0, 5), 0);
}

TEST_F(ListedMotionTest, StartEmptiesOnlyItsOwnQueue)
{
    Faults().listReadyBits = 0;
    Step(2);
    // Five items go into queue 3 and two into queue 6, which is 7 in all.
    for (int i = 0; i < 5; ++i) Insert(3, 0, i);
    Insert(6, 0, 9);
    Insert(6, 0, 9);
    EXPECT_EQ(State(0, 5), 7);
    Prints();

    const Sent start = Send(file, IOCTL_TEST_LMXSTART, Record({3, 0x11, 0x22}), 4);
    EXPECT_EQ(start.dispatch, STATUS_SUCCESS);
    EXPECT_EQ(start.Word(0), static_cast<int32_t>(DSP_REPLY_OK));
    EXPECT_EQ(JournalLines().back(), "164 3 11 22 -> 50000001");
    // Starting queue 3 drops its five items, leaving queue 6's two, and queue 3's room is back to
    // 1000.
    EXPECT_EQ(State(0, 5), 2);
    EXPECT_EQ(State(3, 4), 1000);
    const auto prints = Prints();
    EXPECT_TRUE(Has(prints, "IOCTL_TEST_LMXSTART\n"));
    EXPECT_TRUE(Has(prints, "[KavrinDevice::WDMKVR_ApiLmStart] LmQueue was not empty. RemoveLmQueueAll ++"));

    // An empty queue: no trace lines, the count stays.
    Send(file, IOCTL_TEST_LMXSTART, Record({4, 0, 0}), 4);
    EXPECT_FALSE(HasPrefix(Prints(), "[KavrinDevice::WDMKVR_ApiLmStart] LmQueue was not empty"));
    const Sent end = Request(file, {DF_LM_END, 6});
    EXPECT_EQ(end.Word(0), static_cast<int32_t>(DSP_REPLY_OK));
    EXPECT_EQ(State(0, 5), 0);
    // Queue 16 is beyond the list table.
    EXPECT_EQ(Send(file, IOCTL_TEST_LMXSTART, Record({16, 0, 0}), 4).Word(0), ERR_OUT_OF_RANGE);
}

TEST_F(ListedMotionTest, ItemsLeftAtShutdownAreFreedUnsent)
{
    Faults().listReadyBits = 0;
    Step(2);
    for (int i = 0; i < 3; ++i) Insert(static_cast<uint32_t>(i), 0, i);
    EXPECT_EQ(State(0, 5), 3);
    // Inserts go to queues 0, 1 and 2 with all ready bits clear, so none of them is ever replayed.
    Shutdown();  // the fixture finds any item left in the pool at unload
    EXPECT_TRUE(SpeedPatternLines().empty());
}

TEST_F(ListedMotionTest, DeviceRefusesItemsBeyondItsBoundAndQueuesNothing)
{
    constexpr int kBound = 8192;  // items a device holds over all its lists
    Faults().listReadyBits = 0;
    Step(2);
    // i % 16 spreads the 8192 items evenly, 512 per queue.
    for (int i = 0; i < kBound; ++i) ASSERT_EQ(Insert(static_cast<uint32_t>(i % 16), 0, 1).dispatch, STATUS_SUCCESS);
    EXPECT_EQ(State(0, 5), kBound);

    const Sent beyond = Insert(5, 0, 1);
    EXPECT_EQ(beyond.dispatch, STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(beyond.Information(), 0u);
    EXPECT_EQ(State(0, 5), kBound);
    // The refused item leaves queue 5 at 512 items: 1000 - 512 = 488.
    EXPECT_EQ(State(5, 4), 1000 - kBound / 16);

    // Ending a list makes room again.
    const Sent end = Request(file, {DF_LM_END, 5});
    // Ending a list completes only after stepping; it frees queue 5's 512 items, leaving 7680, and
    // one more insert gives 7681.
    ASSERT_TRUE(StepUntilDone(end));
    EXPECT_EQ(State(0, 5), kBound - kBound / 16);
    EXPECT_EQ(Insert(5, 0, 1).dispatch, STATUS_SUCCESS);
    EXPECT_EQ(State(0, 5), kBound - kBound / 16 + 1);
}

TEST_F(ListedMotionTest, StatesAndSequenceIdsComeFromTheDataWindow)
{
    EXPECT_EQ(Request(file, {DF_LM_SET_SEQ_ID, 15, 77}).Word(0), static_cast<int32_t>(DSP_REPLY_OK));
    EXPECT_TRUE(Has(Prints(), "\n[KavrinDevice::WDMKVR_ApiLmSetSeqId] LmIdx = 15, SeqId = 77++"));
    Step();
    int32_t seq = -1;
    Request(file, {DF_LM_GET_SEQ_ID, 15, Ptr(&seq)});
    EXPECT_EQ(seq, 77);
    // Selector 2 mirrors the sequence id just set; queue 40 reads as 0 and 1000.
    EXPECT_EQ(State(15, 2), 77);
    EXPECT_EQ(State(15, 3), 1);
    EXPECT_EQ(State(40, 2), 0);
    EXPECT_EQ(State(40, 4), 1000);
    EXPECT_EQ(State(0, 6), -12345) << "an unknown selector writes nothing";
    EXPECT_EQ(Request(file, {DF_LM_GET_SEQ_ID, 15, 0}).Word(0), ERR_NULL_POINTER);
}

}  // namespace
