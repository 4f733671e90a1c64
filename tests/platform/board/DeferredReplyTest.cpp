/*
 * Tests replies the DSP posts later in their own DPRAM slot: a header whose top byte marks a reply
 * ready, followed by the reply words. The host takes a reply by reading it and writing 0 to the
 * header, and only then is the next one posted, one per cycle in command order. The file also
 * checks the board interrupt: its enable bits, the source-two acknowledge, and the notices an
 * HwInterruptSink receives.
 */
#include "BoardHost.h"

using namespace boardtest;

namespace {

class DeferredReply : public BoardTest {
protected:
    // Takes the posted reply the way the DPC does: reads it and clears the ready word.
    std::vector<uint32_t> TakeReply(size_t words)
    {
        std::vector<uint32_t> reply;
        for (size_t i = 0; i < words; ++i) reply.push_back(host.Dpram(kDeferredReply + 4 * uint32_t(i)));
        // Clearing the header frees the slot; without it the next reply stays queued.
        card.Write32(kDpram, kDeferredHeader, 0);
        return reply;
    }
    // The header's top byte is the ready flag.
    bool Ready() { return host.Dpram(kDeferredHeader) >> 24 != 0; }
};

TEST_F(DeferredReply, IsAcknowledgedAtOnceAndPostedOnTheNextCycle)
{
    // Command 482 gives axis 2 the value 3000 that 484 reads back in its deferred reply.
    host.Send(482, {2, 1, 3000});
    EXPECT_EQ(host.Status(484, {2, 1}), kReplyOk);
    EXPECT_FALSE(Ready()) << "posted before any cycle";
    machine.Step();
    // Ready byte 1 with the other header bytes zero.
    EXPECT_EQ(host.Dpram(kDeferredHeader), 0x01000000u);
    EXPECT_EQ(TakeReply(3), (std::vector<uint32_t>{0, 3000, 0}));
}

TEST_F(DeferredReply, RepliesComeOneAtATimeInCommandOrder)
{
    host.Send(478, {0, 10});
    host.Send(478, {1, 11});
    host.Send(480, {0});
    host.Send(480, {1});
    host.Send(480, {9});  // no such axis: the DSP's error comes back in the same way
    // Three cycles post only the first reply, since the slot stays full until taken.
    machine.Step(3);
    EXPECT_EQ(TakeReply(2), (std::vector<uint32_t>{0, 10})) << "the host did not take it: nothing overwrote it";
    machine.Step();
    EXPECT_EQ(TakeReply(2), (std::vector<uint32_t>{0, 11}));
    machine.Step();
    // Axis 9 is refused with 0x50000011, the status InterpPlantTest names kBadParameter.
    EXPECT_EQ(TakeReply(1), (std::vector<uint32_t>{0x50000011}));
    // All three replies taken; further cycles post nothing.
    machine.Step(5);
    EXPECT_FALSE(Ready());
}

TEST_F(DeferredReply, NoDeferredReplyKnobDropsTheReplyForGood)
{
    card.FaultKnobs().noDeferredReply = true;
    EXPECT_EQ(host.Status(480, {0}), kReplyOk);
    machine.Step(3);
    EXPECT_FALSE(Ready());
    card.FaultKnobs().noDeferredReply = false;
    machine.Step(3);
    EXPECT_FALSE(Ready()) << "a dropped reply must not reach a later request";
}

TEST_F(DeferredReply, RefusedDeferredCommandIsTakenThenRepliesWithTheError)
{
    // Node 0 carries no pulse-output channel: the latch query is taken, and refused in its reply.
    EXPECT_EQ(host.Status(460, {0, 0}), kReplyOk);
    machine.Step();
    // The refusal arrives as the deferred reply's only word, and the command is not counted as
    // unknown.
    EXPECT_EQ(TakeReply(1), std::vector<uint32_t>{0x50000011});
    EXPECT_TRUE(card.TakeUnknownCommands().empty());
}

class CountingSink : public ntos::HwInterruptSink {
public:
    // Counts each change of the interrupt line the card reports.
    void LineChanged() override { ++notices; }
    int notices = 0;
};

class Interrupt : public BoardTest {
protected:
    void SetUp() override { card.SetInterruptSink(&sink); }
    void TearDown() override
    {
        // Detached so the card keeps no pointer to this fixture's sink once the test ends.
        card.SetInterruptSink(nullptr);
        BoardTest::TearDown();
    }
    uint32_t Intcsr() { return card.Read32(kBridge, kIntcsr); }

    CountingSink sink;
};

TEST_F(Interrupt, EveryCycleRaisesSourceTwoOnLintiOneOnlyWhenEnabled)
{
    machine.Step();
    // Each cycle sets control bit 0x02 even while the interrupt is off.
    EXPECT_EQ(host.Reg(kControl) & 0x02, 0x02u);
    EXPECT_FALSE(card.InterruptAsserted());
    EXPECT_EQ(Intcsr() & 0x24, 0u);
    EXPECT_EQ(sink.notices, 0);

    host.EnableInterrupt();
    // Enabling alone raises the line for the source already pending.
    EXPECT_TRUE(card.InterruptAsserted()) << "the pending source shows once enabled";
    EXPECT_EQ(Intcsr() & 0x24, 0x04u);

    // Writing 1 to the acknowledge register clears source two and drops the line.
    card.Write32(kRegs, kAck2, 1);
    EXPECT_FALSE(card.InterruptAsserted());
    EXPECT_EQ(host.Reg(kControl) & 0x02, 0u);

    machine.Step();
    EXPECT_TRUE(card.InterruptAsserted());
    // Only one notice so far, though the line also rose on enable and fell on acknowledge.
    EXPECT_EQ(sink.notices, 1);
    EXPECT_EQ(Intcsr() & 0x20, 0u) << "LINTi2 is never driven";
}

TEST_F(Interrupt, IsrAcknowledgeSequenceDeassertsAndDisableMasksTheLine)
{
    host.EnableInterrupt();
    machine.Step();
    const uint32_t intcsr = Intcsr();
    card.Write32(kRegs, kAck2, 1);
    // Writes INTCSR back with the 0xC00 bits set, after acknowledging source two.
    card.Write32(kBridge, kIntcsr, intcsr | 0xC00);
    EXPECT_FALSE(card.InterruptAsserted());
    EXPECT_EQ(Intcsr() & 0xC00, 0u) << "edge clears are self-clearing";
    EXPECT_EQ(Intcsr() & 0x49, 0x49u);

    // Clears both enables that EnableInterrupt set: the bridge bits and control bit 0x80.
    card.Write32(kBridge, kIntcsr, 0);
    card.Write32(kRegs, kControl, (host.Reg(kControl) & 0xFF) & ~0x80u);
    machine.Step();
    EXPECT_FALSE(card.InterruptAsserted());
    // The cycle still runs, but the masked line brings no new notice.
    EXPECT_EQ(sink.notices, 1);
}

TEST_F(Interrupt, DeferredReplyArrivesWithItsCycleInterrupt)
{
    host.EnableInterrupt();
    host.Send(480, {0});
    machine.Step();
    // The cycle that posts the reply is the one that raises the interrupt.
    EXPECT_EQ(sink.notices, 1);
    EXPECT_NE(host.Dpram(kDeferredHeader), 0u);
}

}  // namespace
