/*
 * Exercises the path a request takes through the DSP command area, steered by the simulated card's
 * fault knobs. Immediate commands are answered within the call. Deferred ones are parked and
 * completed later from the DPC. The tests check the retries on a missing acknowledge, the
 * time-outs when the DSP holds the area or never replies, and queue-full reports. The driver's
 * debug prints and the DSP journal confirm each outcome.
 */
#include "DriverTest.h"

#include "Requests.h"

namespace {

class CommandChannelTest : public DriverTest {
protected:
    // Prints() is drained once after opening, so later checks see only this test's output.
    void SetUp() override
    {
        DriverTest::SetUp();
            file = Open();
        Prints();
    }
    ntos::user::FileRef file = nullptr;
};

TEST_F(CommandChannelTest, ImmediateReplyFillsTheWholeOutputBuffer)
{
    // Twelve bytes hold the status word and two more. Information reports the whole buffer even
    // though the reply fills only part of it.
    const Sent sent = Request(file, {DF_NETIO_GN_GET_NODE_INFO_TO_DRIVER}, 12);
    EXPECT_EQ(sent.dispatch, STATUS_SUCCESS);
    EXPECT_EQ(sent.Information(), 12u);
    EXPECT_EQ(sent.Word(0), static_cast<int32_t>(DSP_REPLY_OK));
    EXPECT_EQ(sent.Word(1), 0);
    EXPECT_EQ(JournalLines().back(), "202 0 -> 50000001");
    const auto prints = Prints();
    EXPECT_TRUE(Has(prints, "KavrinDevice::ProcessCommandToDSP : IMDRpl outputBuf  = [0x50000001]\n"));
    EXPECT_TRUE(Has(prints, "DSP Imd Reply OK~^^"));
}

TEST_F(CommandChannelTest, ReplyCopyStopsAtTheReplyArea)
{
    // Send filled the buffer with 0xEE. The words from 63 on come back as zero, not as the fill,
    // so the copy ends at the reply area and the rest is cleared.
    const Sent sent = Request(file, {DF_NETIO_GN_GET_NODE_INFO_TO_DRIVER}, 1024);
    EXPECT_EQ(sent.Information(), 1024u);
    EXPECT_EQ(sent.Word(0), static_cast<int32_t>(DSP_REPLY_OK));
    for (unsigned w = 63; w < 256; ++w) EXPECT_EQ(sent.Word(w), 0) << w;
}

TEST_F(CommandChannelTest, UnacknowledgedCommandIsTriedFourTimes)
{
    // The DSP never acknowledges. The driver tries four times, printing one time-out per try, then
    // still completes with success and DSP_REPLY_TIMEOUT in word 0.
    Faults().noAcknowledge = true;
    const Sent sent = Request(file, {DF_NETIO_GN_GET_NODE_INFO_TO_DRIVER}, 8);
    EXPECT_EQ(sent.dispatch, STATUS_SUCCESS);
    EXPECT_EQ(sent.Information(), 8u);
    EXPECT_EQ(sent.Word(0), static_cast<int32_t>(DSP_REPLY_TIMEOUT));
    EXPECT_EQ(sent.Word(1), 0);
    EXPECT_EQ(Count(Prints(), "[ERROR] DSP Imd Reply Timeout in KavrinDevice::ProcessCommandToDSP()"), 4u);
}

TEST_F(CommandChannelTest, CommandAreaHeldByTheDspEndsInATimeOut)
{
    // While this semaphore mask is held by the DSP the command times out. Clearing it lets the
    // next command through, so no state lingers.
    Faults().dspHeldSemaphores = 0x04;
    const Sent sent = Request(file, {DF_NETIO_GN_GET_NODE_INFO_TO_DRIVER}, 4);
    EXPECT_EQ(sent.Word(0), static_cast<int32_t>(DSP_REPLY_TIMEOUT));
    Faults().dspHeldSemaphores = 0;
    EXPECT_EQ(Request(file, {DF_NETIO_GN_GET_NODE_INFO_TO_DRIVER}, 4).Word(0), static_cast<int32_t>(DSP_REPLY_OK));
}

TEST_F(CommandChannelTest, FullQueueIsReportedAndTheNextCommandGoesThrough)
{
    // Only one command is answered with queue full; the counter does not hold the queue shut.
    Faults().queueFullCommands = 1;
    const Sent full = Request(file, {DF_NETIO_GN_GET_NODE_INFO_TO_DRIVER}, 8);
    EXPECT_EQ(full.Word(0), static_cast<int32_t>(DSP_QUEUE_FULL));
    EXPECT_EQ(full.Word(1), 0);
    EXPECT_TRUE(Has(Prints(), "[ERROR] DSP QUE FULLE ERROR in KavrinDevice::ProcessCommandToDSP()"));
    const Sent next = Request(file, {DF_NETIO_GN_GET_NODE_INFO_TO_DRIVER}, 8);
    EXPECT_EQ(next.Word(0), static_cast<int32_t>(DSP_REPLY_OK));
}

TEST_F(CommandChannelTest, DeferredReplyCompletesTheParkedRequestFromTheDpc)
{
    // This id is deferred: dispatch returns pending and the completion arrives only as the machine
    // is stepped.
    const Sent sent = Request(file, {DF_ST_GET_TORQUE_LIMIT, 1, 0}, 8);
    EXPECT_EQ(sent.dispatch, STATUS_PENDING);
    EXPECT_FALSE(sent.Done());
    ASSERT_TRUE(StepUntilDone(sent));
    EXPECT_EQ(sent.Status(), STATUS_SUCCESS);
    EXPECT_EQ(sent.Information(), 8u);
    EXPECT_EQ(JournalLines().back().rfind("484 1 0 -> ", 0), 0u);
    const auto prints = Prints();
    EXPECT_TRUE(Has(prints, "STATUS_SUCCESS = 0\n"));
    EXPECT_TRUE(Has(prints, "KavrinDevice::Serial_IOCTL_KAVRIN_Handler [FUNID=0a12] ++.\n"));
    EXPECT_TRUE(HasPrefix(prints, "KavrinDevice::IsrDpc:: Complete in command processing, [m_errDSPCommandCnt : "));
    // 2578 is the decimal form of the 0a12 function id printed at entry.
    EXPECT_TRUE(HasSuffix(prints, "], [pParam[0] : 2578]\n"));
}

TEST_F(CommandChannelTest, UnacknowledgedDeferredCommandIsTakenBackOutOfTheQueue)
{
    Faults().noAcknowledge = true;
    const Sent lost = Request(file, {DF_ST_GET_TORQUE_LIMIT, 1, 0}, 8);
    // The request was queued before the doorbell, so the failed acknowledge must also remove it
    // from the queue. It completes once, before Request returns.
    EXPECT_EQ(lost.dispatch, STATUS_PENDING) << "it was parked before the doorbell";
    ASSERT_TRUE(lost.Done());
    EXPECT_EQ(lost.Word(0), static_cast<int32_t>(DSP_REPLY_TIMEOUT));
    EXPECT_EQ(lost.state->completions, 1);

    Faults().noAcknowledge = false;
    const Sent next = Request(file, {DF_ST_GET_TORQUE_LIMIT, 1, 0}, 8);
    // A leftover queue entry would take this reply and leave the new request unfinished.
    ASSERT_TRUE(StepUntilDone(next)) << "the queue holds nothing stale";
    EXPECT_EQ(next.Status(), STATUS_SUCCESS);
}

TEST_F(CommandChannelTest, DeferredRepliesCompleteTheirRequestsInOrder)
{
    const Sent first = Request(file, {DF_ST_GET_TORQUE_LIMIT, 0, 0}, 8);
    const Sent second = Request(file, {DF_ST_GET_TORQUE_LIMIT, 2, 1}, 8);
    ASSERT_TRUE(StepUntilDone(first));
    // Replies arrive in queue order, so the second request is still pending when the first
    // completes.
    EXPECT_FALSE(second.Done());
    ASSERT_TRUE(StepUntilDone(second));
    EXPECT_EQ(first.state->completions, 1);
    EXPECT_EQ(second.state->completions, 1);
}

TEST_F(CommandChannelTest, SilentDspGivesTheRequestUpOnThe25002ndPass)
{
    // The DSP acknowledges but never replies. The DPC counts passes and gives up after 25002,
    // which is more than the 1000 steps below and within 40000.
    Faults().noDeferredReply = true;
    const Sent sent = Request(file, {DF_ST_GET_TORQUE_LIMIT, 1, 0}, 8);
    ASSERT_EQ(sent.dispatch, STATUS_PENDING);
    Step(1000);
    EXPECT_FALSE(sent.Done());
    ASSERT_TRUE(StepUntilDone(sent, 40000));
    EXPECT_EQ(sent.Status(), STATUS_SUCCESS);
    EXPECT_EQ(sent.Information(), 8u);
    EXPECT_EQ(sent.Word(0), static_cast<int32_t>(DSP_REPLY_TIMEOUT));
    EXPECT_EQ(sent.Word(1), 0);
    EXPECT_TRUE(Has(Prints(), "KavrinDevice::IsrDpc:: Error in command processing, 25002"));
    // The command area was cleared: the next command goes through.
    Faults().noDeferredReply = false;
    EXPECT_EQ(Request(file, {DF_NETIO_GN_GET_NODE_INFO_TO_DRIVER}, 4).Word(0), static_cast<int32_t>(DSP_REPLY_OK));
}

}  // namespace
