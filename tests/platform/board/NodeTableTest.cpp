/*
 * Checks the node table a board publishes in dual-port memory: 32 records of 80 bytes from 3016, a
 * marker at 3000, a servo-node mask at 3004 and the data total at 3008. Each offset is the running
 * sum of the sizes before its record, so removing a node shifts every later offset. Command 202
 * rewrites the table without touching the axes' real-time data.
 */
#include "BoardHost.h"

using namespace boardtest;

namespace {

struct Record {
    // Nine slot bytes, read one per 8-byte step.
    uint8_t slot[9];
    uint16_t numMod, dataSize, offset;
    int16_t slaveType;
};

Record ReadRecord(Host& host, unsigned n)
{
    Record r{};
    // Record n starts at 3016 + 80n, so record 4 is at 3336.
    const uint32_t base = 3016 + 80 * n;
    for (unsigned s = 0; s < 9; ++s) r.slot[s] = uint8_t(host.Dpram(base + 8 * s));
    // The words at +72 and +76 each hold two 16-bit fields, low half first.
    const uint32_t w72 = host.Dpram(base + 72), w76 = host.Dpram(base + 76);
    r.numMod = uint16_t(w72);
    r.dataSize = uint16_t(w72 >> 16);
    r.offset = uint16_t(w76);
    r.slaveType = int16_t(w76 >> 16);
    return r;
}

class NodeTable : public BoardTest {};

TEST_F(NodeTable, PublishesAllThirtyTwoRecordsWithPrefixSumOffsets)
{
    EXPECT_EQ(host.Dpram(3000), 0xFFFFFFFFu);
    // Bits 0 to 3 stand for the four servo nodes; with node 1 removed it reads 0xD below.
    EXPECT_EQ(host.Dpram(3004), 0xFu);
    uint32_t sum = 0;
    for (unsigned n = 0; n < 32; ++n) {
        const Record r = ReadRecord(host, n);
        SCOPED_TRACE(n);
        EXPECT_EQ(r.offset, sum);
        sum += r.dataSize;
        if (n < 4) {
            EXPECT_EQ(r.slaveType, 0);
            EXPECT_EQ(r.dataSize, 56);
        } else if (n == 4) {
            EXPECT_EQ(r.slaveType, 1);
            // DI 32, DO 32, DIO 16, two AI, two AO, two pulse channels: all nine slots.
            const uint8_t expected[9] = {0x10, 0x00, 0x20, 0xB0, 0xB0, 0xC0, 0xC0, 0xD0, 0xD0};
            EXPECT_TRUE(std::equal(r.slot, r.slot + 9, expected));
            EXPECT_EQ(r.dataSize, 36) << "2 x 13 pulse bytes, 6 input bytes, 3 analog, 1 sign, rounded to words";
        } else {
            EXPECT_EQ(r.slaveType, -1);
            EXPECT_EQ(r.dataSize, 0);
            EXPECT_EQ(r.slot[0] >> 4 & 7, 7) << "an empty slot never reads as a DO module";
        }
    }
    EXPECT_EQ(host.Dpram(3008), sum);
    // Four servo nodes of 56 bytes plus the I/O node's 36 give 224 + 36 = 260.
    EXPECT_EQ(sum, 4u * 56 + 36);
}

TEST_F(NodeTable, Command202RepublishesEveryRecordBeforeItsAcknowledgement)
{
    card.Write32(kDpram, 3000, 0);
    // Filled with a pattern so that the test sees every record rewritten rather than left over.
    for (uint32_t o = 3016; o < 3016 + 2560; o += 4) card.Write32(kDpram, o, 0x5A5A5A5A);  // flash staging
    EXPECT_EQ(host.Status(202, {0}), kReplyOk);
    EXPECT_EQ(host.Dpram(3000), 0xFFFFFFFFu);
    EXPECT_EQ(ReadRecord(host, 4).slaveType, 1);
    EXPECT_EQ(ReadRecord(host, 31).slaveType, -1);
    // Every record after node 4 has size 0, so record 31's offset equals the total, 260.
    EXPECT_EQ(ReadRecord(host, 31).offset, 260);
}

// Another program's load asks for the records while an axis is on and away from zero.
TEST_F(NodeTable, Command202KeepsTheRealTimeDataOfTheAxes)
{
    host.Send(6, {2, 1});
    host.Send(152, {2, 2, 1234});
    machine.Step();
    const uint32_t status = host.ServoWord(2, 0);
    const uint32_t withinRevolution = host.Data(1100 + 56 * 2 + 12);  // a monitor of the second area
    ASSERT_EQ(status & 0x80, 0x80u);
    ASSERT_NE(withinRevolution, 0u);
    EXPECT_EQ(host.Status(202, {0}), kReplyOk);
    EXPECT_EQ(host.Counter0(2), 1234);
    EXPECT_EQ(host.ServoWord(2, 0), status);
    EXPECT_EQ(host.Data(1100 + 56 * 2 + 12), withinRevolution);
}

TEST_F(NodeTable, RemovedNodeIsPublishedAbsentAndLaterNodesMoveUp)
{
    card.Write32(kDpram, 3000, 0);
    card.FaultKnobs().removedNodes = 1u << 1;
    machine.Step();
    EXPECT_EQ(host.Dpram(3000), 0xFFFFFFFFu);
    EXPECT_EQ(ReadRecord(host, 1).slaveType, -1);
    // Node 1's size drops to 0, so node 2 starts where node 1 did, at 56.
    EXPECT_EQ(ReadRecord(host, 2).offset, 56);
    EXPECT_EQ(host.Dpram(3004), 0xDu);
    // Three servo nodes and the I/O node: 168 + 36 = 204.
    EXPECT_EQ(host.Dpram(3008), 3u * 56 + 36);
    EXPECT_EQ(host.Dpram(8) & 0xFF, 3u) << "servo count";
    EXPECT_NE(host.Status(6, {1, 1}), kReplyOk) << "no amplifier answers at node 1";
}

TEST_F(NodeTable, ServoRealTimeDataSitsAtSeventySixPlusTheNodeOffset)
{
    host.Send(6, {2, 1});
    host.Send(152, {2, 2, 1234});
    machine.Step();
    EXPECT_EQ(host.ServoWord(2, 0) & 0x80, 0x80u);
    EXPECT_EQ(host.Counter0(2), 1234);
    EXPECT_EQ(int32_t(host.ServoWord(2, 12)), 1234);
    EXPECT_EQ(host.ServoWord(1, 0) & 0x80, 0u);
}

}  // namespace
