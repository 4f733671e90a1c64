/*
 * Drives the simulated board through the driver's interrupt and deferred-call path by reading and
 * writing words of card window 1 and stepping the machine. The fixture opens one file per test.
 * The tests check four things: the node table is taken only while header bit 0 is clear; the bit
 * setter changes only one bit; a header held by the simulated DSP makes the setter reply with a
 * time-out and blocks the header write-back; and unloading completes a parked request.
 */
#include "DriverTest.h"

#include "Requests.h"

namespace {

// Window index passed to Card().Read32; the other constants are offsets into that window.
constexpr unsigned kDpram = 1;
constexpr uint32_t kHeaderWord1 = 4;
constexpr uint32_t kHeaderWord2 = 8;
constexpr uint32_t kNodePresent = 3000;

class IsrDpcTest : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
            file = Open();
    }
    uint32_t Dpram(uint32_t offset) { return Card().Read32(kDpram, offset); }
    Sent SetFwuBit(uint32_t selector, uint32_t value) { return Request(file, {DF_AV_FW_SET_FWU_BIT, selector, value}); }

    ntos::user::FileRef file = nullptr;
};

TEST_F(IsrDpcTest, RefreshesTheNodeTableOnlyWhileTheFirstUpdateBitIsClear)
{
    // Right after opening, the deferred call consumes the published node records, so the word at
    // kNodePresent drops to 0 within 100 thread steps.
    EXPECT_TRUE(StepUntilThreads([&] { return Dpram(kNodePresent) == 0; }, 100))
        << "the DPC takes the published records and clears the mask";

    ASSERT_TRUE(SetFwuBit(0, 1).Done());
    EXPECT_EQ(Dpram(kHeaderWord1) & 1u, 1u);
    // With bit 0 of header word 1 set, a fresh node-info request republishes the records and
    // nothing consumes them, so the word stays non-zero after three steps.
    Request(file, {DF_NETIO_GN_GET_NODE_INFO_TO_DRIVER}, 4);
    Step(3);
    EXPECT_NE(Dpram(kNodePresent), 0u);

    SetFwuBit(0, 0);
    EXPECT_TRUE(StepUntilThreads([&] { return Dpram(kNodePresent) == 0; }, 100));
}

TEST_F(IsrDpcTest, UpdateBitSetterChangesOnlyItsBit)
{
    const uint32_t before = Dpram(kHeaderWord1);
    // Selector 1 maps to bit 1 (value 2). Selector 7 leaves the word as it was. Value 2 has bit 0
    // clear, so the last call clears bit 1.
    SetFwuBit(1, 1);
    EXPECT_EQ(Dpram(kHeaderWord1), before | 2u);
    SetFwuBit(7, 1);
    EXPECT_EQ(Dpram(kHeaderWord1), before | 2u);
    SetFwuBit(1, 2);  // only bit 0 of the value counts
    EXPECT_EQ(Dpram(kHeaderWord1), before & ~2u);
}

TEST_F(IsrDpcTest, HeaderHeldByTheDspEndsTheSetterWithATimeOut)
{
    // With this fault mask the setter still completes with success and 4 bytes, but its reply word
    // is DSP_REPLY_TIMEOUT and bit 0 is never set.
    Faults().dspHeldSemaphores = 0x40;
    const Sent sent = SetFwuBit(0, 1);
    EXPECT_EQ(sent.Status(), STATUS_SUCCESS);
    EXPECT_EQ(sent.Information(), 4u);
    EXPECT_EQ(sent.Word(0), static_cast<int32_t>(DSP_REPLY_TIMEOUT));
    EXPECT_EQ(Dpram(kHeaderWord1) & 1u, 0u);
}

TEST_F(IsrDpcTest, WritesTheHeaderBackWithoutLosingTheDspsWords)
{
    Step();
    // Word 2 is captured after one step so that later only its low byte is compared against what
    // the DSP left there.
    const uint32_t word2 = Dpram(kHeaderWord2);
    Faults().dspHeldSemaphores = 0x40;
    Card().Write32(kDpram, kHeaderWord1, Dpram(kHeaderWord1) | 8u);
    Step(2);
    EXPECT_EQ(Dpram(kHeaderWord1) & 8u, 8u) << "no write-back without the header semaphore";

    Faults().dspHeldSemaphores = 0;
    // Once the semaphore is free, the driver writes its own header word 1 back, clearing bit 3,
    // without disturbing the DSP's byte in word 2.
    EXPECT_TRUE(StepUntilThreads([&] { return (Dpram(kHeaderWord1) & 8u) == 0; }, 100));
    EXPECT_EQ(Dpram(kHeaderWord2) & 0xFFu, word2 & 0xFFu);
}

TEST_F(IsrDpcTest, StopCompletesAParkedRequestWithATimeOut)
{
    // The DSP never answers, so the request stays pending through five steps until Shutdown
    // completes it exactly once.
    Faults().noDeferredReply = true;
    const Sent sent = Request(file, {DF_ST_GET_TORQUE_LIMIT, 1, 0}, 8);
    ASSERT_EQ(sent.dispatch, STATUS_PENDING);
    Step(5);
    EXPECT_FALSE(sent.Done());
    Shutdown();
    ASSERT_TRUE(sent.Done());
    EXPECT_EQ(sent.state->completions, 1);
    EXPECT_EQ(sent.Word(0), static_cast<int32_t>(DSP_REPLY_TIMEOUT));
    const auto prints = Prints();
    EXPECT_TRUE(HasPrefix(prints, "Kavrin: KavrinDevice::OnRemoveDevice++."));
    EXPECT_TRUE(Has(prints, "Kavrin: KavrinDevice::CleanUpThread--.  \n"));
}

}  // namespace
