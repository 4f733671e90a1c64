/*
 * Tests the command mailbox between the host and the modelled DSP: parameters and a header in
 * DPRAM, a doorbell edge to start, and a busy byte the DSP clears once the status and reply words
 * are in place. It also covers the fault knobs that refuse or leave commands, the sequence byte,
 * the hardware semaphore, the command journal in memory and in a file named by an environment
 * variable, and the system reset bit. Most tests drive the channel through Host, whose Ring writes
 * the header with busy byte 1 and lets Settle run the model.
 */
#include "BoardHost.h"
#include "ScratchFile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

using namespace boardtest;

namespace {

class CommandChannel : public BoardTest {};

TEST_F(CommandChannel, AcknowledgesWithStatusThenReplyAndClearsBusyLast)
{
    // The values command 58 takes for index 1 come back from command 60 as its reply words 1 and
    // 2.
    EXPECT_EQ(host.Status(58, {1, 111, 222}), kReplyOk);
    // Leftovers of the parameter block beyond the reply read as zero.
    card.Write32(kDpram, kParams + 16, 0xDEADBEEF);
    // Five words are read so that the fifth, at kParams + 16 where 0xDEADBEEF was written, shows
    // the reply zeroes the words past its own.
    const std::vector<uint32_t> reply = host.Send(60, {1}, 5);
    EXPECT_EQ(reply, (std::vector<uint32_t>{kReplyOk, 111, 222, 0, 0}));
    EXPECT_EQ(host.Dpram(kCmdHeader), 60u | 4u << 16);  // id and size kept, busy byte 0
    // The doorbell keeps the 1 the host left, so the host must write 0 before its next 1 to make a
    // new edge.
    EXPECT_EQ(host.Reg(kDoorbell) & 1, 1u);
}

TEST_F(CommandChannel, TakesACommandOnlyOnTheDoorbellRisingEdge)
{
    // Raises the doorbell with no command pending, so the later write of 1 is no edge.
    card.Write32(kRegs, kDoorbell, 1);
    card.Settle();
    card.Write32(kDpram, kParams, 0);
    card.Write32(kDpram, kCmdHeader, 466 | 4u << 16 | 1u << 24);
    card.Write32(kRegs, kDoorbell, 1);  // already 1: no edge
    card.Settle();
    EXPECT_TRUE(host.Busy());
    card.Write32(kRegs, kDoorbell, 0);
    card.Write32(kRegs, kDoorbell, 1);
    card.Settle();
    // Only the 0 then 1 pair takes the command.
    EXPECT_FALSE(host.Busy());
}

TEST_F(CommandChannel, EverythingACommandChangesIsInPlaceWhenItsBusyByteClears)
{
    const uint32_t start = host.SequenceByte();
    for (uint32_t i = 1; i <= 200; ++i) {
        card.Write32(kDpram, kParams, 0);
        card.Write32(kDpram, kCmdHeader, 466 | 4u << 16 | 1u << 24);
        card.Write32(kRegs, kDoorbell, 0);
        card.Write32(kRegs, kDoorbell, 1);
        // No Settle here: the loop only watches the busy byte, and the checks below show the
        // journal, sequence byte and last command are already updated when it reads 0.
        while (host.Busy()) {
        }
        ASSERT_EQ(card.CommandJournal().Lines().size(), i);
        // The sequence byte is eight bits; from a start of 100, after 200 commands it reads (100 +
        // 200) & 0xFF = 44.
        ASSERT_EQ(host.SequenceByte(), (start + i) & 0xFF);
        ASSERT_TRUE(card.LastCommand());
    }
}

TEST_F(CommandChannel, QueueFullKnobAnswersTheNextCommandsThenRecovers)
{
    // The knob counts down by one for each refused command and is 0 once they are done.
    card.FaultKnobs().queueFullCommands = 2;
    const uint32_t seq = host.SequenceByte();
    EXPECT_EQ(host.Status(466, {0}), kQueueFull);
    EXPECT_EQ(host.Status(466, {0}), kQueueFull);
    EXPECT_EQ(host.SequenceByte(), seq) << "a command refused for a full queue is not taken";
    EXPECT_EQ(host.Status(466, {0}), kReplyOk);
    EXPECT_EQ(host.SequenceByte(), (seq + 1) & 0xFF);
    EXPECT_EQ(card.FaultKnobs().queueFullCommands.load(), 0);
}

TEST_F(CommandChannel, NoAcknowledgeKnobLeavesTheCommandPendingAndUnjournaled)
{
    card.FaultKnobs().noAcknowledge = true;
    host.Ring(466, {0});
    EXPECT_TRUE(host.Busy());
    // Ring wrote 0 to the first parameter word and no status replaced it.
    EXPECT_EQ(host.Dpram(kParams), 0u);
    EXPECT_TRUE(card.CommandJournal().Lines().empty());

    card.FaultKnobs().noAcknowledge = false;
    EXPECT_EQ(host.Status(466, {0}), kReplyOk);
}

TEST_F(CommandChannel, UnknownCommandIsRefusedLoudlyNeverSilentlyAccepted)
{
    const std::vector<uint32_t> reply = host.Send(998, {7, 8}, 1);
    EXPECT_NE(reply[0], kReplyOk);
    EXPECT_NE(reply[0], kQueueFull);
    const std::vector<std::string> unknown = card.TakeUnknownCommands();
    ASSERT_EQ(unknown.size(), 1u);
    // Journal line form: the command, its parameters in hex, an arrow, then the reply words in
    // hex.
    EXPECT_EQ(unknown[0], "998 7 8 -> 50000010");
    EXPECT_EQ(card.CommandJournal().Lines().back(), unknown[0]);
    // TakeUnknownCommands drains the list, so a second call finds it empty.
    EXPECT_TRUE(card.TakeUnknownCommands().empty());
}

TEST_F(CommandChannel, SequenceByteMovesOnWithEveryCommandTakenAndWraps)
{
    const uint32_t start = host.SequenceByte();
    // 300 commands carry the byte past 255 at least once, so the mask checks the wrap.
    for (unsigned i = 1; i <= 300; ++i) {
        host.Send(466, {0});
        ASSERT_EQ(host.SequenceByte(), (start + i) & 0xFF) << "after command " << i;
    }
    EXPECT_EQ(host.Dpram(8) & 0xFF, 4u) << "servo count of the default machine";
}

TEST_F(CommandChannel, SemaphoreGrantsFreeBitsAndWithholdsBitsTheDspHolds)
{
    card.Write32(kRegs, kSemRequest, 0x4 | 0x40);
    // With the DSP holding nothing, both requested bits are granted.
    EXPECT_EQ(host.Reg(kSemGrant), 0x44u);
    card.FaultKnobs().dspHeldSemaphores = 0x40;
    // The grant follows the DSP's hold at once, without a new request write.
    EXPECT_EQ(host.Reg(kSemGrant), 0x04u);
    EXPECT_EQ(host.Reg(kSemRequest), 0x44u) << "the request stays set while not granted";
    card.Write32(kRegs, kSemRequest, 0);
    EXPECT_EQ(host.Reg(kSemGrant), 0u);
}

TEST_F(CommandChannel, DspKeepsOutOfTheStatusHeaderWhileTheHostHoldsIt)
{
    card.Write32(kRegs, kSemRequest, 0x40);
    const uint32_t before = host.SequenceByte();
    // Send still sees the busy byte clear, so the command is taken while the sequence byte stays
    // old.
    host.Send(466, {0});
    EXPECT_EQ(host.SequenceByte(), before) << "header written while held by the host";
    card.Write32(kRegs, kSemRequest, 0);
    // Only after the host releases bit 0x40 and a cycle runs does the header catch up.
    machine.Step();
    EXPECT_EQ(host.SequenceByte(), (before + 1) & 0xFF);
}

TEST_F(CommandChannel, JournalHasOneLinePerCommandWithHexWords)
{
    host.Send(6, {1, 1});
    host.Send(62, {1, 10000, 0});
    card.FaultKnobs().queueFullCommands = 1;
    // A refused command still gets its journal line, with the queue-full status.
    host.Send(62, {2, 0xFFFFFFFF, 0});
    host.Send(478, {3, 500});
    host.Send(480, {3});
    EXPECT_EQ(card.CommandJournal().Lines(), (std::vector<std::string>{
                                                 "6 1 1 -> 50000001",
                                                 "62 1 2710 0 -> 50000001",
                                                 "62 2 ffffffff 0 -> 50000003",
                                                 "478 3 1f4 -> 50000001",
                                                 "480 3 -> 0 1f4",  // a deferred command shows its deferred reply
                                             }));
    // The deferred 480 is the latest command recorded.
    const std::optional<board::CommandRecord> last = card.LastCommand();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->command, 480);
    EXPECT_EQ(last->params, std::vector<uint32_t>{3});
}

TEST(CommandJournalFile, NamedByTheEnvironmentReceivesEveryLine)
{
    const std::string path = brimlo::testing::ScratchPath("dsp-journal.txt");
    ::setenv("BRIMLO_DSP_JOURNAL", path.c_str(), 1);
    {
        // Built after the variable is set and destroyed at the end of this block, before the file
        // is opened for reading.
        board::Machine machine(board::DefaultMachineDescription(), board::ClockMode::Manual);
        Host host{machine.CardAt(0)};
        host.Send(466, {0});
        host.Send(202, {0});
    }
    ::unsetenv("BRIMLO_DSP_JOURNAL");
    std::ifstream in(path);
    std::string a, b, c;
    std::getline(in, a);
    std::getline(in, b);
    EXPECT_EQ(a, "466 0 -> 50000001 0");
    EXPECT_EQ(b, "202 0 -> 50000001");
    // Exactly two lines, one per command sent.
    EXPECT_FALSE(std::getline(in, c));
}

TEST_F(CommandChannel, SystemResetHoldsTheDspAndRestartsItOnRelease)
{
    host.Send(6, {0, 1});
    // Control bit 0x10 holds the DSP in reset until the write of 0 below.
    card.Write32(kRegs, kControl, 0x10);
    host.Ring(466, {0});
    EXPECT_TRUE(host.Busy()) << "no acknowledgement while held in reset";
    // Overwrites a word the DSP publishes, so the release can be seen to publish it again.
    card.Write32(kDpram, 3000, 0);
    card.Write32(kRegs, kControl, 0);
    EXPECT_EQ(host.Dpram(3000), 0xFFFFFFFFu) << "node records published again";
    // Command 6 switched axis 0 on above; the restart leaves it off.
    EXPECT_FALSE(card.Axis(0).servoOn);
    EXPECT_EQ(host.Status(466, {0}), kReplyOk);
}

}  // namespace
