/*
 * Checks the modelled bridge and the card's host windows: the board id read back through GPIO
 * pins, the resources each card reports, and how the windows answer valid and invalid accesses.
 * Most tests build their own manual-clock Machine; the window tests use the BoardTest fixture.
 */
#include "BoardHost.h"

using namespace boardtest;

namespace {

// A description holding one board with the given id, for tests that vary the id.
board::MachineDescription BoardWithId(unsigned id)
{
    board::MachineDescription m;
    m.boards.push_back(board::BoardDescription{id, 1, {}});
    return m;
}

TEST(Bridge, GpioDataPinsCarryTheBoardIdWhateverTheHostWrites)
{
    for (unsigned id : {0u, 2u, 10u, 15u}) {
        SCOPED_TRACE(id);
        board::Machine machine(BoardWithId(id), board::ClockMode::Manual);
        board::Card& card = machine.CardAt(0);
        // Keeps bits 14, 17, 20 and 23 as read and writes zeros into the other bits from 12 to 23,
        // so the readback shows whether the host can disturb them.
        card.Write32(kBridge, kGpioc, card.Read32(kBridge, kGpioc) & 0xFF924FFF);
        const uint32_t gpio = card.Read32(kBridge, kGpioc);
        // Gathers the four data pins into the id; for id 10 (binary 1010) bits 17 and 23 are set,
        // giving 2 | 8 = 10.
        const unsigned read = (gpio >> 14 & 1) | (gpio >> 17 & 1) << 1 | (gpio >> 20 & 1) << 2 | (gpio >> 23 & 1) << 3;
        EXPECT_EQ(read, id);
        EXPECT_EQ(gpio & 0x006DB000 & ~0x00924000u, 0u) << "pin selects cleared by the host stay cleared";
        EXPECT_EQ(card.ReadPort32(kGpioc), gpio) << "the port range shows the same registers";
    }
}

TEST(Bridge, ResourcesAreFiveDistinctWindowsOnePortRangeAndAnInterrupt)
{
    board::MachineDescription m = BoardWithId(1);
    m.boards.push_back(board::BoardDescription{2, 1, {}});
    board::Machine machine(m, board::ClockMode::Manual);
    const ntos::HwResources& a = machine.CardAt(0).Resources();
    const ntos::HwResources& b = machine.CardAt(1).Resources();
    ASSERT_EQ(a.memory.size(), 5u);
    EXPECT_EQ(a.memory[1].length, 8192u) << "DPRAM";
    EXPECT_EQ(a.memory[4].length, 8192u) << "register block with its data window";
    EXPECT_NE(a.interruptVector, 0u);
    EXPECT_NE(a.portLength, 0u);
    // The two cards must not overlap in any of their five windows.
    for (unsigned w = 0; w < 5; ++w) EXPECT_NE(a.memory[w].physical, b.memory[w].physical);
    EXPECT_NE(a.interruptVector, b.interruptVector);
}

class Windows : public BoardTest {
protected:
    // Empty so that the base TearDown's zero-bad-access check does not fail the test below, which
    // makes bad accesses on purpose.
    void TearDown() override {}
};

TEST_F(Windows, DpramAndDataWindowAreSeparateMemories)
{
    card.Write32(kDpram, 76, 0x12345678);
    card.Write32(kRegs, kData + 76, 0xCAFEF00D);  // read-only for the host
    EXPECT_EQ(host.Dpram(76), 0x12345678u);
    EXPECT_NE(host.Data(76), 0x12345678u);
    EXPECT_NE(host.Data(76), 0xCAFEF00Du);
    EXPECT_EQ(card.BadAccesses(), 0u);
}

TEST_F(Windows, MisalignedOrOutsideAccessesAreCountedAndReadAllOnes)
{
    EXPECT_EQ(card.Read32(kDpram, 2), 0xFFFFFFFFu);
    EXPECT_EQ(card.Read32(kDpram, 8192), 0xFFFFFFFFu);
    // Window 7 lies past the five windows a card reports; with offset 2 (misaligned) and offset
    // 8192 (one past an 8192-byte window) this is the third counted access.
    card.Write32(7, 0, 1);
    EXPECT_EQ(card.BadAccesses(), 3u);
}

}  // namespace
