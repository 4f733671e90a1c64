// The real-time status, node configuration, command-acknowledge and firmware exports on the simulated
// board: checks in their order, the mapped buffer read while an axis moves, a firmware update, and
// their call-log lines.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>
#include "platform/Format.h"

#include "Brimlo.h"
#include "ExportFrame.h"
#include "ExportTest.h"
#include "SharedRecords.h"

namespace {

using brimlo::testing::Refusal;

// The offset, together with kRegs, where Card().Read32 reads the eight words that
// AdvFwGetStatistics must return.
constexpr uint32_t kStatistics = 4096 + 1740;
constexpr unsigned kRegs = 4;

// Rounds the address down to its 4096-byte page; msync fails on a page that is not mapped, so 0
// means the page is still mapped.
bool Mapped(const void* address)
{
    const auto page = reinterpret_cast<uintptr_t>(address) & ~static_cast<uintptr_t>(4095);
    return msync(reinterpret_cast<void*>(page), 4096, MS_ASYNC) == 0;
}

class FirmwareRtsExports : public brimlo::testing::ExportTest {
protected:
    // Returns a null pointer, with a failed expectation, if the export refuses.
    const TRtsBuffer* Map()
    {
        void* address = nullptr;
        EXPECT_EQ(AdvGetRtsMemPtr(kBoard, &address), 0);
        return static_cast<const TRtsBuffer*>(address);
    }

    // How many of the next passes change the axis's counter in the buffer.
    int RebuiltPasses(const TRtsBuffer* rts, unsigned axis, int passes)
    {
        // Steps one pass at a time and counts each pass after which the axis's first counter
        // differs from its value after the previous pass.
        int changed = 0;
        int32_t last = rts->Servo[axis].nCounter[0];
        for (int i = 0; i < passes; ++i) {
            Step();
            changed += rts->Servo[axis].nCounter[0] != last;
            last = rts->Servo[axis].nCounter[0];
        }
        return changed;
    }
};
TEST_F(FirmwareRtsExports, RefusesBadArgumentsBeforeSendingAnything)
{
    int value = 0;
    void* address = nullptr;
    int words[2] = {1, 2};
    int table[16] = {};
    // Each case gives a result and the last error it leaves. The -10 cases leave 0, the value set
    // before each call, which shows that -10 does not touch the last error.
    const std::vector<Refusal> cases = {
        {"AdvGetRtsMemPtr null", [] { return AdvGetRtsMemPtr(kBoard, nullptr); }, -87, 87},
        {"AdvGetRtsMemPtr board not loaded", [&] { return AdvGetRtsMemPtr(kAbsentBoard, &address); }, -1168, 1168},
        {"AdvSetRtsEnable 2", [] { return AdvSetRtsEnable(kBoard, 2); }, -87, 87},
        {"AdvGetRtsEnable null", [] { return AdvGetRtsEnable(kBoard, nullptr); }, -87, 87},
        {"AdvSetRtsMode node 32", [] { return AdvSetRtsMode(kBoard, 32, 1); }, -10, 0},
        {"AdvSetRtsMode node -1", [] { return AdvSetRtsMode(kBoard, -1, 1); }, -10, 0},
        {"AdvSetRtsMode enable 2", [] { return AdvSetRtsMode(kBoard, 3, 2); }, -87, 87},
        {"AdvGetRtsMode node 32", [&] { return AdvGetRtsMode(kBoard, 32, &value); }, -10, 0},
        {"AdvGetRtsMode null", [] { return AdvGetRtsMode(kBoard, 3, nullptr); }, -87, 87},
        {"AdvSetRtsUpdateInterval 0", [] { return AdvSetRtsUpdateInterval(kBoard, 0); }, -10, 0},
        {"AdvGetRtsUpdateInterval null", [] { return AdvGetRtsUpdateInterval(kBoard, nullptr); }, -10, 0},
        {"AdvM2NodeCfgRead null", [&] { return AdvM2NodeCfgRead(kBoard, &value, &value, table, nullptr, table); },
         -87, 87},
        {"AdvM2NodeCfgWrite first word 0", [&] { return AdvM2NodeCfgWrite(kBoard, 0, 1, table, table, table); }, -87,
         87},
        {"AdvM2NodeCfgWrite second word 0", [&] { return AdvM2NodeCfgWrite(kBoard, 1, 0, table, table, table); }, -87,
         87},
        {"AdvM2NodeCfgWrite null", [&] { return AdvM2NodeCfgWrite(kBoard, 1, 1, nullptr, table, table); }, -87, 87},
        {"AdvGetCmdAckMode null", [] { return AdvGetCmdAckMode(kBoard, nullptr); }, -87, 87},
        {"AdvSetCmdAckMode board not loaded", [] { return AdvSetCmdAckMode(kAbsentBoard, 1); }, -1168, 1168},
        {"AdvFwGetVersion null", [&] { return AdvFwGetVersion(kBoard, &value, nullptr); }, -87, 87},
        {"AdvFwGetSystemState null", [] { return AdvFwGetSystemState(kBoard, nullptr); }, -87, 87},
        {"AdvFwDnFrame verify type", [&] { return AdvFwDnFrame(kBoard, 0x5010, words, 2); }, -87, 87},
        {"AdvFwDnFrame null", [] { return AdvFwDnFrame(kBoard, 0xA001, nullptr, 2); }, -87, 87},
        {"AdvFwDnFrame size 0", [&] { return AdvFwDnFrame(kBoard, 0xA001, words, 0); }, -87, 87},
        {"AdvFwDnFrame size 1029", [&] { return AdvFwDnFrame(kBoard, 0xA100, words, 1029); }, -87, 87},
        {"AdvFwDnFrameVerify download type", [&] { return AdvFwDnFrameVerify(kBoard, 0xA001, words, 2); }, -87, 87},
        {"AdvFwDnFrameVerify size -1", [&] { return AdvFwDnFrameVerify(kBoard, 0x5010, words, -1); }, -87, 87},
        {"AdvFwDnFrameVerify size 1029", [&] { return AdvFwDnFrameVerify(kBoard, 0x5010, words, 1029); }, -87, 87},
        {"AdvFwSystemReset board not loaded", [] { return AdvFwSystemReset(kAbsentBoard, 1); }, -1168, 1168},
        {"AdvFwSetFwuBit selector 2", [] { return AdvFwSetFwuBit(kBoard, 2, 1); }, -87, 87},
        {"AdvFwSetFwuBit value 2", [] { return AdvFwSetFwuBit(kBoard, 0, 2); }, -87, 87},
        {"AdvFwGetFwuBit selector 2", [&] { return AdvFwGetFwuBit(kBoard, 2, &value); }, -87, 87},
        {"AdvFwSetBootFlag 2", [] { return AdvFwSetBootFlag(kBoard, 2); }, -87, 87},
        {"AdvFwGetBootFlag null", [] { return AdvFwGetBootFlag(kBoard, nullptr); }, -87, 87},
        {"AdvFwUpdateMode 2", [] { return AdvFwUpdateMode(kBoard, 2); }, -87, 87},
        {"AdvFwGetStatistics null", [] { return AdvFwGetStatistics(kBoard, nullptr); }, -87, 87},
    };
    // Counted before the cases, so the check after the loop shows that no refusal sent a command.
    const size_t commands = JournalLines().size();
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(GetLastError(), c.lastError);
    }
    EXPECT_EQ(JournalLines().size(), commands);
    // The refused interval of 0 left the interval at 1.
    EXPECT_EQ(AdvGetRtsUpdateInterval(kBoard, &value), 0);
    EXPECT_EQ(value, 1) << "the refused interval left the driver's alone";
}

TEST_F(FirmwareRtsExports, BufferShowsAMovingAxisAtItsInterval)
{
    // The servo is switched on before the move starts.
    ASSERT_EQ(Stepping([] { return GnSetServoOn(kBoard, 1, 1); }), 0);
    const TRtsBuffer* rts = Map();
    ASSERT_NE(rts, nullptr);
    int value = -1;
    EXPECT_EQ(AdvSetRtsMode(kBoard, 3, 1), 0);
    EXPECT_EQ(AdvGetRtsEnable(kBoard, &value), 0);
    EXPECT_EQ(value, 1) << "one node switches the whole buffer on";
    EXPECT_EQ(AdvSetRtsMode(kBoard, 1, 1), 0);
    EXPECT_EQ(AdvGetRtsMode(kBoard, 1, &value), 0);
    EXPECT_EQ(value, 1);

    // SxVMoveStart moves axis 1 without a target, so its counter keeps changing through the passes
    // counted below.
    ASSERT_EQ(SxVMoveStart(kBoard, 1, 1), 0);
    Step(100);
    EXPECT_NE(rts->Servo[1].nCounter[0], 0);
    EXPECT_EQ(rts->dwServoNodeMask & 0x2u, 0x2u);
    // At interval 1 the buffer is rebuilt every second pass, 8 / 2 = 4; at interval 3 it is
    // rebuilt every fourth pass, 8 / 4 = 2.
    EXPECT_EQ(RebuiltPasses(rts, 1, 8), 4) << "interval 1: every second pass";
    ASSERT_EQ(AdvSetRtsUpdateInterval(kBoard, 3), 0);
    // Lets four passes go by after the interval changes, before the count that is checked.
    RebuiltPasses(rts, 1, 4);
    EXPECT_EQ(RebuiltPasses(rts, 1, 8), 2);

    ASSERT_EQ(AdvSetRtsEnable(kBoard, 0), 0);
    EXPECT_EQ(RebuiltPasses(rts, 1, 8), 0) << "the node modes stay, the rebuilding stops";
    EXPECT_EQ(AdvGetRtsMode(kBoard, 1, &value), 0);
    EXPECT_EQ(value, 1);
    // Stops the moving axis.
    EXPECT_EQ(SxStopEmg(kBoard, 1), 0);

    // A second view replaces the first and shows the same buffer.
    const TRtsBuffer* again = Map();
    ASSERT_NE(again, nullptr);
    // Once the second view is mapped, the page of the first view is gone.
    EXPECT_FALSE(Mapped(rts));
    ASSERT_EQ(AdvSetRtsEnable(kBoard, 1), 0);
    Step(200);
    // After the buffer is switched back on, the new view shows the card's own counter for axis 1.
    EXPECT_EQ(again->Servo[1].nCounter[0], Card().Axis(1).counter0);
}

TEST_F(FirmwareRtsExports, UpdatesTheFirmwareFrameByFrame)
{
    // In each array the first word is the number of words after it, and image holds the words of
    // frame1 and frame2 in order.
    int frame1[] = {2, 0x11, 0x22};
    int frame2[] = {1, 0x33};
    int image[] = {3, 0x11, 0x22, 0x33};
    int wrong[] = {1, 0x99};
    int state = 0;
    // FWU bit 0 is set before the download, and the reset at the end clears it.
    ASSERT_EQ(AdvFwSetFwuBit(kBoard, 0, 1), 0);
    // Discards log lines written so far, so the next Lines() call holds only the download.
    Lines();
    // Outside the update mode the firmware acknowledges a frame with plain success: an exit line.
    EXPECT_EQ(Stepping([&] { return AdvFwDnFrame(kBoard, 0xA001, frame1, 3); }), 0);
    const auto plain = Lines();
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[1], "AdvFwDnFrame (40961,0x00000002,3) 0 0 - -\n");
    // In update mode the system state reads 2; after the reset it reads 1.
    ASSERT_EQ(AdvFwUpdateMode(kBoard, 1), 0);
    ASSERT_EQ(AdvFwGetSystemState(kBoard, &state), 0);
    EXPECT_EQ(state, 2);
    Lines();
    EXPECT_EQ(Stepping([&] { return AdvFwDnFrame(kBoard, 0xA001, frame1, 3); }), 0);
    EXPECT_EQ(Stepping([&] { return AdvFwDnFrame(kBoard, 0xA100, frame2, 2); }), 0);
    EXPECT_EQ(Stepping([&] { return AdvFwDnFrameVerify(kBoard, 0x5010, image, 4); }), 0);
    EXPECT_EQ(Stepping([&] { return AdvFwDnFrameVerify(kBoard, 0x5010, wrong, 2); }), 0)
        << "a rejected frame is not reported";
    const auto journal = JournalLines();
    ASSERT_GE(journal.size(), 2u);
    // The firmware's replies to the two verify frames differ, yet both exports above returned 0.
    EXPECT_EQ(journal[journal.size() - 2], "188 1 -> 0");
    EXPECT_EQ(journal.back(), "188 1 -> 50000011");
    // In update mode each download frame writes only its entry line, while each verify writes an
    // entry line and an exit line. The frame pointer is printed as the 8 hex digits of its low 32
    // bits.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           plat::Format("AdvFwDnFrame (40961,0x%08x,3) - - + -\n", static_cast<unsigned>(
                                                                                      reinterpret_cast<uintptr_t>(frame1))),
                           plat::Format("AdvFwDnFrame (41216,0x%08x,2) - - + -\n", static_cast<unsigned>(
                                                                                      reinterpret_cast<uintptr_t>(frame2))),
                           plat::Format("AdvFwDnFrameVerify (20496,0x%08x,4) - - + -\n",
                                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(image))),
                           plat::Format("AdvFwDnFrameVerify (20496,0x%08x,4) 0 0 - -\n",
                                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(image))),
                           plat::Format("AdvFwDnFrameVerify (20496,0x%08x,2) - - + -\n",
                                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(wrong))),
                           plat::Format("AdvFwDnFrameVerify (20496,0x%08x,2) 0 0 - -\n",
                                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(wrong))),
                       }));

    int flag = -1;
    ASSERT_EQ(AdvFwSetBootFlag(kBoard, 1), 0);
    ASSERT_EQ(AdvFwGetBootFlag(kBoard, &flag), 0);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(AdvFwGetFwuBit(kBoard, 0, &flag), 0);
    EXPECT_EQ(flag, 1);
    // A reset with 1 followed by a reset with 0; afterwards the state is back to 1 and the FWU bit
    // reads 0.
    ASSERT_EQ(AdvFwSystemReset(kBoard, 1), 0);
    ASSERT_EQ(AdvFwSystemReset(kBoard, 0), 0);
    ASSERT_EQ(AdvFwGetSystemState(kBoard, &state), 0);
    EXPECT_EQ(state, 1) << "the restarted firmware left the update mode";
    ASSERT_EQ(AdvFwGetFwuBit(kBoard, 0, &flag), 0);
    EXPECT_EQ(flag, 0);
}

TEST_F(FirmwareRtsExports, ReadsVersionAndStatisticsWhateverTheirStatus)
{
    int first = 0, second = 0;
    ASSERT_EQ(AdvFwGetVersion(kBoard, &first, &second), 0);
    // The words are compared as unsigned 32-bit values, so the check does not depend on the sign
    // of the int.
    EXPECT_EQ(static_cast<uint32_t>(first), 0x20261101u) << "reply word 2 comes first";
    EXPECT_EQ(static_cast<uint32_t>(second), 0x00010203u);

    Step(5);
    uint32_t block[9];
    // A guard word after the eight statistics words; it stays unchanged only if the export writes
    // exactly eight words.
    block[8] = 0xDEADBEEF;
    ASSERT_EQ(AdvFwGetStatistics(kBoard, block), 0);
    // Each word must match the card's register at the statistics offset plus 4 times its index.
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(block[i], Card().Read32(kRegs, kStatistics + 4 * i)) << i;
    EXPECT_EQ(block[8], 0xDEADBEEFu);
    // The version exit line prints both words in hex; the statistics exit line prints only the
    // first word, in decimal.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           plat::Format("AdvFwGetVersion (%p,%p) - - + -\n", &first, &second),
                           "AdvFwGetVersion (0x20261101,0x00010203) 0 0 - -\n",
                           plat::Format("AdvFwGetStatistics (%p) - - + -\n", block),
                           plat::Format("AdvFwGetStatistics (%d) 0 0 - -\n", static_cast<int>(block[0])),
                       }));

    int mode = -1;
    ASSERT_EQ(AdvSetCmdAckMode(kBoard, 1), 0);
    ASSERT_EQ(AdvGetCmdAckMode(kBoard, &mode), 0);
    EXPECT_EQ(mode, 1);
    // With no acknowledge, the set times out and returns ERR_REPLY_TIMEOUT, but the get and
    // version calls that follow still return 0.
    Faults().noAcknowledge = true;
    EXPECT_EQ(AdvSetCmdAckMode(kBoard, 0), ERR_REPLY_TIMEOUT);
    mode = -1;
    EXPECT_EQ(AdvGetCmdAckMode(kBoard, &mode), 0);
    EXPECT_EQ(mode, 0) << "the timed-out reply's word";
    EXPECT_EQ(AdvFwGetVersion(kBoard, &first, &second), 0);
    EXPECT_EQ(first, 0);
    // The fault is cleared so that it does not reach the fixture's teardown.
    Faults().noAcknowledge = false;
}

TEST_F(FirmwareRtsExports, NodeConfigurationReadFillsEightEntriesOfEachTable)
{
    // Sixteen distinct values in each table, so the read shows which entries were written.
    int ids[16], lengths[16], types[16];
    for (int i = 0; i < 16; ++i) {
        ids[i] = 100 + i;
        lengths[i] = 200 + i;
        types[i] = -i;
    }
    ASSERT_EQ(AdvM2NodeCfgWrite(kBoard, 5, 6, ids, lengths, types), 0);
    // The command line in the journal starts with the two words given to the write.
    EXPECT_EQ(JournalLines().back().substr(0, 12), "196 5 6 64 6");

    int word1 = 0, word2 = 0;
    int readIds[16], readLengths[16], readTypes[16];
    // The -7 sentinel shows that entries 8 to 15 of each table are left untouched by the read.
    for (int i = 0; i < 16; ++i) readIds[i] = readLengths[i] = readTypes[i] = -7;
    ASSERT_EQ(AdvM2NodeCfgRead(kBoard, &word1, &word2, readIds, readLengths, readTypes), 0);
    EXPECT_EQ(word1, 5);
    EXPECT_EQ(word2, 6);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(readIds[i], i < 8 ? 100 + i : -7);
        EXPECT_EQ(readLengths[i], i < 8 ? 200 + i : -7);
        EXPECT_EQ(readTypes[i], i < 8 ? -i : -7);
    }
}

TEST_F(FirmwareRtsExports, WritesTheirLines)
{
    int value = 0;
    void* address = nullptr;
    int table[16] = {};
    ASSERT_EQ(AdvGetRtsMemPtr(kBoard, &address), 0);
    ASSERT_EQ(AdvSetRtsMode(kBoard, 2, 1), 0);
    ASSERT_EQ(AdvGetRtsMode(kBoard, 2, &value), 0);
    // Node 40 is out of range and gives -10, and its line is still written.
    EXPECT_EQ(AdvGetRtsMode(kBoard, 40, &value), -10);
    ASSERT_EQ(AdvSetRtsUpdateInterval(kBoard, 2), 0);
    ASSERT_EQ(AdvGetRtsUpdateInterval(kBoard, &value), 0);
    // Calls on an unloaded board still write an entry line and an exit line, with -1168 as the
    // result.
    EXPECT_EQ(AdvSetCmdAckMode(kAbsentBoard, 1), -1168);
    EXPECT_EQ(AdvFwSystemReset(kAbsentBoard, 0), -1168);
    ASSERT_EQ(AdvM2NodeCfgWrite(kBoard, 1, 2, table, table, table), 0);
    ASSERT_EQ(AdvFwGetFwuBit(kBoard, 1, &value), 0);
    // The expected lines follow the log text character for character, including the comma before
    // the result in the AdvGetRtsMode exit lines and the name the node write prints.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           plat::Format("AdvGetRtsMemPtr (%p) - - + -\n", &address),
                           plat::Format("AdvGetRtsMemPtr (%p) 0 0 - -\n", address),
                           "AdvSetRtsMode (2, 1) - - + -\n",
                           "AdvSetRtsMode (2, 1) 0 0 - -\n",
                           plat::Format("AdvGetRtsMode (2, %p) - - + -\n", &value),
                           "AdvGetRtsMode(2, 1), 0 0 - -\n",
                           plat::Format("AdvGetRtsMode(40, %p), -10 -10 - -\n", &value),
                           "AdvSetRtsUpdateInterval (2) - - + -\n",
                           "AdvSetRtsUpdateInterval (2) 0 0 - -\n",
                           plat::Format("AdvGetRtsUpdateInterval (%p) - - + -\n", &value),
                           "AdvGetRtsUpdateInterval (2) 0 0 - -\n",
                           "AdvSetCmdAckMode (1) - - + -\n",
                           "AdvSetCmdAckMode (1) -1168 -1168 - -\n",
                           "AdvFwSystemReset (0) - - + -\n",
                           "AdvFwSystemReset (0) -1168 -1168 - -\n",
                           plat::Format("AdvM3NodeCfgWrite (1,2,%p,%p,%p) - - + -\n", table, table, table),
                           "3\n",
                           "6\n",
                           "AdvM3NodeCfgWrite (1,2,<Id_table>,<Crdlen_table>,<Slv_type>) 0 0 - -\n",
                           plat::Format("AdvFwGetFwuBit (1,%p) - - + -\n", &value),
                           "AdvFwGetFwuBit (1,0) 0 0 - -\n",
                       }));
}

}  // namespace
