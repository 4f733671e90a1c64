// The access object's byte strings and semaphores on the board's own windows, mapped by the test.
#include "DriverTest.h"

#include "HwAccess.h"

#include <array>
#include <vector>

namespace {

// Indexes of the card's memory windows mapped here as DPRAM and registers.
constexpr unsigned kDpramWindow = 1;
constexpr unsigned kRegisterWindow = 4;
constexpr uint32_t kScratch = 2000;  // a DPRAM area nobody else uses

class HwAccessTest : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        // Both windows must be mapped and handed over through the resource manager before the
        // access object can reach the card.
        Map(WINDOW_DPRAM, kDpramWindow);
        Map(WINDOW_REGISTERS, kRegisterWindow);
        access.SetResMgr(&resources);
        // Seeds scratch bytes 11 22 33 44 55 66 77 88 in ascending address order, as little-endian
        // words.
        Card().Write32(kDpramWindow, kScratch, 0x44332211);
        Card().Write32(kDpramWindow, kScratch + 4, 0x88776655);
    }
    void TearDown() override
    {
        // Unmaps the windows mapped in SetUp before the base teardown runs.
        for (ULONG w : {WINDOW_DPRAM, WINDOW_REGISTERS}) MmUnmapIoSpace(resources.m_MemAddress[w], resources.m_MemLength[w]);
        DriverTest::TearDown();
    }
    void Map(KavrinWindow window, unsigned index)
    {
        const ntos::HwMemoryWindow& w = Card().Resources().memory.at(index);
        PHYSICAL_ADDRESS physical;
        physical.QuadPart = static_cast<LONGLONG>(w.physical);
        // Non-cached mapping of the window's physical range, stored with its length under the
        // window's slot.
        resources.m_MemAddress[window] = static_cast<PUCHAR>(MmMapIoSpace(physical, w.length, MmNonCached));
        resources.m_MemLength[window] = w.length;
    }
    uint32_t Word(uint32_t offset) { return Card().Read32(kDpramWindow, kScratch + offset); }

    KavrinDeviceResMgr resources;
    KavrinHwAccess access;
};

TEST_F(HwAccessTest, ByteStringsMoveThroughAlignedWords)
{
    std::array<uint8_t, 4> dest{0xAA, 0xAA, 0xAA, 0xAA};
    // Bytes 1-3 of the first word are 22 33 44; the fourth destination byte keeps 0xAA.
    EXPECT_EQ(access.ReadData(kScratch + 1, 3, dest.data()), 0);
    EXPECT_EQ(dest, (std::array<uint8_t, 4>{0x22, 0x33, 0x44, 0xAA})) << "no byte beyond the size changes";

    const uint8_t two[2] = {0xB6, 0xB7};
    // Two bytes at offset 6 replace only the top half of the second word, giving 0xB7B66655.
    access.WriteData(kScratch + 6, 2, two);
    EXPECT_EQ(Word(0), 0x44332211u);
    EXPECT_EQ(Word(4), 0xB7B66655u);

    const uint8_t five[5] = {0xC3, 0xC4, 0xC5, 0xC6, 0xC7};
    // Five bytes from offset 3 cross a word edge: the top byte of word 0 becomes C3, and all of
    // word 4 is replaced.
    access.WriteData(kScratch + 3, 5, five);
    EXPECT_EQ(Word(0), 0xC3332211u);
    EXPECT_EQ(Word(4), 0xC7C6C5C4u);

    access.ClearData(kScratch + 5, 1);
    // Clearing offset 5 zeros byte 1 of the second word.
    EXPECT_EQ(Word(4), 0xC7C600C4u);
}

// Long reads go to the card in blocks: every byte must be the one a word-by-word read gives, across
// block edges, from unaligned starts and ends, and with the data window's masked ready word.
TEST_F(HwAccessTest, LongReadsMatchTheWordsOnTheCard)
{
    constexpr uint32_t kWords = 160;
    // Each word gets a different value, so a byte taken from the wrong word or lane shows.
    for (uint32_t i = 0; i < kWords; ++i) Card().Write32(kDpramWindow, kScratch + 4 * i, 0x9E3779B9u * (i + 1));
    Faults().listReadyBits = 0xFFF7;
    struct Case {
        bool dataWindow;
        ULONG offset, size;
    };
    // The cases are DPRAM reads of 638 bytes from an odd start, 257 from offset 3 and 256 aligned,
    // and data-window reads from 2 and 0. Each buffer has one guard byte that must stay 0xAA.
    for (const Case c : {Case{false, kScratch + 1, 4 * kWords - 2}, Case{false, kScratch + 3, 257}, Case{false, kScratch, 256},
                         Case{true, 2, 700}, Case{true, 0, 4}}) {
        std::vector<uint8_t> read(c.size + 1, 0xAA);
        EXPECT_EQ(c.dataWindow ? access.ReadStatusData(c.offset, c.size, read.data())
                               : access.ReadData(c.offset, c.size, read.data()),
                  0);
        std::vector<uint8_t> expected(c.size + 1, 0xAA);
        for (ULONG at = c.offset; at < c.offset + c.size; ++at) {
            // Data-window bytes are expected from register window offset 4096 onwards. Each byte
            // is word >> 8*(at&3), so at 2003 it is the top byte of the word at 2000.
            const uint32_t word = c.dataWindow ? Card().Read32(kRegisterWindow, 4096 + (at & ~3u))
                                               : Card().Read32(kDpramWindow, at & ~3u);
            expected[at - c.offset] = static_cast<uint8_t>(word >> (8 * (at & 3)));
        }
        EXPECT_EQ(read, expected) << (c.dataWindow ? "data window" : "DPRAM") << " at " << c.offset << ", " << c.size
                                  << " bytes";
    }
}

TEST_F(HwAccessTest, AccessOutsideTheWindowIsRefused)
{
    const ULONG end = resources.m_MemLength[WINDOW_DPRAM];
    std::array<uint8_t, 4> dest{1, 2, 3, 4};
    // A 4-byte read starting 2 bytes before the end fails and zeroes the destination.
    EXPECT_EQ(access.ReadData(end - 2, 4, dest.data()), rcERROR);
    EXPECT_EQ(dest, (std::array<uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(access.WriteData(end - 2, 4, dest.data()), rcERROR);
    EXPECT_EQ(access.ReadStatusData(4096, 4, dest.data()), rcERROR) << "the data window ends with the block";
}

TEST_F(HwAccessTest, SemaphoreLockWithoutWaitLeavesTheRequestSet)
{
    Faults().dspHeldSemaphores = 0x20;
    // With the DSP holding 0x20, a lock without wait returns 1 and leaves the request bit set in
    // register word 0.
    EXPECT_EQ(access.LockSemaphore(0x20, 0, 0), 1);
    EXPECT_EQ(Card().Read32(kRegisterWindow, 0) & 0x20u, 0x20u);
    access.UnlockSemaphore(0x20);
    EXPECT_EQ(access.LockSemaphore(0x20, 1, 50), 1) << "a bounded wait";
    EXPECT_EQ(Card().Read32(kRegisterWindow, 0) & 0x20u, 0u) << "a given-up wait takes its request back";
    Faults().dspHeldSemaphores = 0;
    // Once the semaphore is released the lock returns 0; TestSemaphore reads 0 while it is held
    // and 1 after unlock.
    EXPECT_EQ(access.LockSemaphore(0x20, 1, 50), 0);
    EXPECT_EQ(access.TestSemaphore(0x20), 0);
    access.UnlockSemaphore(0x20);
    EXPECT_EQ(access.TestSemaphore(0x20), 1);
}

}  // namespace
