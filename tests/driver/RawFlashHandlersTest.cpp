/*
 * Exercises the raw resource, memory-window, DPRAM, semaphore and flash handlers against the
 * simulated card. The fixture helpers fetch the five window values, read one word through a
 * window, copy DPRAM bytes, and pull a word from a byte vector. Each buffer is prefilled with a
 * marker pattern, so a handler that wrote nothing is easy to spot. Accesses outside a window are
 * shown to succeed quietly without touching memory. Flash writes stage their words in DPRAM at
 * kStaging under semaphore bit 0x20 before the command goes out, and reads leave the flash words
 * there.
 */
#include "HandlerTest.h"

#include "SharedRecords.h"

#include <wdm.h>

#include <array>
#include <cstring>

namespace {

// The DPRAM window is 8192 bytes; blocks that reach past it are dropped.
constexpr uint32_t kDpramBytes = 8192;
// The register block is 8192 bytes, so word 2048 is the first word past its end.
constexpr uint32_t kRegsBytes = 8192;
// The DPRAM byte offset where node records are published and where flash words are staged.
constexpr uint32_t kStaging = 3016;
// A caller address that cannot be reached, so the copy fails with STATUS_ACCESS_VIOLATION.
constexpr uint64_t kBadAddress = 8;
constexpr uint32_t kUntouchedWord = 0xA5A5A5A5;

class RawFlashHandlers : public HandlerTest {
protected:
    // The window values the driver reports, in its order: bridge, DPRAM, BAR3, BAR4, register block.
    std::array<uint32_t, 5> Windows()
    {
        std::array<uint32_t, 5> windows{};
        // A null vector and null port array with a window count of 5 fill only the window array.
        Call({DF_GET_RESOURCES, 0, 0, 0, Ptr(windows.data()), 5});
        return windows;
    }

    uint32_t ReadWord(uint32_t window, int32_t offset, Sent* sent = nullptr)
    {
        uint32_t value = kUntouchedWord;
        // The offset counts words, not bytes: word 7 lies at byte 28 of the window.
        const Sent s = Call({DF_READ_MEM_PORT_DW, window, static_cast<uint32_t>(offset), Ptr(&value)});
        if (sent) *sent = s;
        return value;
    }

    std::vector<uint8_t> Dpram(uint32_t offset, uint32_t count)
    {
        std::vector<uint8_t> bytes(count, 0xEE);
        Call({DF_DPRAM_READ, offset, count, Ptr(bytes.data())});
        return bytes;
    }

    static uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t at)
    {
        uint32_t word;
        // memcpy reads the word from any byte offset without an unaligned or type-punned load.
        std::memcpy(&word, bytes.data() + at, sizeof word);
        return word;
    }
};

// What a raw request that touched nothing leaves: success, no reply bytes.
void ExpectQuietSuccess(const Sent& sent)
{
    EXPECT_EQ(sent.dispatch, STATUS_SUCCESS);
    EXPECT_EQ(sent.Status(), STATUS_SUCCESS);
    EXPECT_EQ(sent.Information(), 0u);
}

TEST_F(RawFlashHandlers, ResourcesFillAtMostFiveEntriesOfEachArray)
{
    uint32_t vector = kUntouchedWord;
    std::array<uint32_t, 8> ports;
    std::array<uint32_t, 8> windows;
    ports.fill(kUntouchedWord);
    windows.fill(kUntouchedWord);
    const Sent sent = Call({DF_GET_RESOURCES, Ptr(&vector), Ptr(ports.data()), 8, Ptr(windows.data()), 8});
    ExpectQuietSuccess(sent);
    EXPECT_NE(vector, kUntouchedWord);
    EXPECT_NE(ports[0], 0u) << "the card's one port range";
    // The card has one port range, and the driver zeroes port entries 1 to 4.
    for (int i = 1; i < 5; ++i) EXPECT_EQ(ports[i], 0u) << i;
    for (int i = 0; i < 5; ++i) EXPECT_NE(windows[i], 0u) << i;
    // Even with a count of 8, entries past the fifth keep their marker.
    for (int i = 5; i < 8; ++i) {
        EXPECT_EQ(ports[i], kUntouchedWord) << i;
        EXPECT_EQ(windows[i], kUntouchedWord) << i;
    }
    // The memory requests name a window by its value, so all five values must differ.
    for (int i = 0; i < 5; ++i)
        for (int j = i + 1; j < 5; ++j) EXPECT_NE(windows[i], windows[j]) << "windows are told apart by value";

    // Counts of 0 or less and null arrays write nothing; the vector alone is still written.
    std::array<uint32_t, 2> none{kUntouchedWord, kUntouchedWord};
    vector = kUntouchedWord;
    ExpectQuietSuccess(Call({DF_GET_RESOURCES, Ptr(&vector), Ptr(none.data()), 0, Ptr(none.data()),
                             static_cast<uint32_t>(-3)}));
    EXPECT_EQ(none[0], kUntouchedWord);
    EXPECT_NE(vector, kUntouchedWord);
    // With a window count of 1, only none[0] gets the bridge window value.
    ExpectQuietSuccess(Call({DF_GET_RESOURCES, 0, 0, 8, Ptr(none.data()), 1}));
    EXPECT_EQ(none[0], windows[0]);
    EXPECT_EQ(none[1], kUntouchedWord);
}

TEST_F(RawFlashHandlers, MemoryWordsAreReachedOnlyInsideTheNamedWindow)
{
    const auto windows = Windows();
    const uint32_t bar3 = windows[2];
    const uint32_t regs = windows[4];

    ExpectQuietSuccess(Call({DF_WRITE_MEM_PORT_DW, bar3, 7, 0x12345678}));
    EXPECT_EQ(ReadWord(bar3, 7), 0x12345678u);
    // BAR3 is 4096 bytes, or 1024 words, so 1023 is the last word index.
    const int32_t lastBar3Word = 4096 / 4 - 1;
    Call({DF_WRITE_MEM_PORT_DW, bar3, static_cast<uint32_t>(lastBar3Word), 0xCAFE});
    EXPECT_EQ(ReadWord(bar3, lastBar3Word), 0xCAFEu);

    // Word 0 of the register block is the host's semaphore request register.
    Call({DF_DPRAM_BUSY_ENABLE, 0x20, 0, 0});
    EXPECT_EQ(ReadWord(regs, 0), 0x20u);
    Call({DF_DPRAM_BUSY_DISABLE, 0x20});
    EXPECT_EQ(ReadWord(regs, 0), 0u);

    struct Outside {
        const char* what;
        uint32_t window;
        int32_t offset;
    };
    const Outside cases[] = {
        {"no window has the value", bar3 + 4, 0},
        {"negative offset", bar3, -1},
        {"first word past the end", bar3, 4096 / 4},
        {"past a longer window's end", regs, static_cast<int32_t>(kRegsBytes / 4)},
        {"offset whose byte address wraps 32 bits", bar3, 0x40000000},
        {"offset wrapping onto word 7", bar3, 0x40000007},
    };
    for (const Outside& c : cases) {
        SCOPED_TRACE(c.what);
        Sent sent;
        EXPECT_EQ(ReadWord(c.window, c.offset, &sent), kUntouchedWord);
        ExpectQuietSuccess(sent);
        ExpectQuietSuccess(Call({DF_WRITE_MEM_PORT_DW, c.window, static_cast<uint32_t>(c.offset), 0xBAD}));
    }
    EXPECT_EQ(ReadWord(bar3, 7), 0x12345678u) << "no wrapped write landed";
    // The simulated card records no access outside its windows.
    EXPECT_EQ(Card().BadAccesses(), 0u);
}

TEST_F(RawFlashHandlers, DpramBlocksCopyOnlyInsideTheWindow)
{
    // The node records as the DSP published them: node 0 is a servo axis.
    const std::vector<uint8_t> record = Dpram(kStaging, sizeof(TIoSlaveInfo));
    TIoSlaveInfo node0;
    std::memcpy(&node0, record.data(), sizeof node0);
    EXPECT_EQ(node0.SlaveType, kSlaveServo);
    // 0x10000 + 3016 read the same bytes as 3016, because only the low 16 bits of the offset are
    // used.
    EXPECT_EQ(Dpram(0x10000 + kStaging, sizeof(TIoSlaveInfo)), record) << "offsets are taken modulo 65536";

    // Unaligned bytes leave their neighbours in the same words alone.
    const uint8_t data[3] = {0x11, 0x22, 0x33};
    // Bytes 6001 to 6003 share words with 6000 and 6004, and those bytes must stay 0.
    ExpectQuietSuccess(Call({DF_DPRAM_WRITE, 6001, 3, Ptr(data)}));
    EXPECT_EQ(Dpram(6000, 8), (std::vector<uint8_t>{0, 0x11, 0x22, 0x33, 0, 0, 0, 0}));

    struct Outside {
        const char* what;
        uint32_t offset;
        uint32_t count;
    };
    const Outside cases[] = {
        {"block running past the end", kDpramBytes - 4, 8},
        {"offset past the end", kDpramBytes, 4},
        {"count 0", 6000, 0},
        {"count taken from the low 16 bits only", 6000, 0x10000},
    };
    for (const Outside& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> buffer(8, 0xEE);
        ExpectQuietSuccess(Call({DF_DPRAM_READ, c.offset, c.count, Ptr(buffer.data())}));
        EXPECT_EQ(buffer, std::vector<uint8_t>(8, 0xEE));
        const uint8_t junk[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        ExpectQuietSuccess(Call({DF_DPRAM_WRITE, c.offset, c.count, Ptr(junk)}));
    }
    // The last eight bytes are still zero, so no part of the overrunning block was written.
    EXPECT_EQ(Dpram(kDpramBytes - 8, 8), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(Dpram(6000, 8), (std::vector<uint8_t>{0, 0x11, 0x22, 0x33, 0, 0, 0, 0}));

    // A caller address that cannot be reached: nothing moves either way.
    const Sent badRead = Call({DF_DPRAM_READ, 6000, 4, kBadAddress});
    EXPECT_EQ(badRead.Status(), STATUS_ACCESS_VIOLATION);
    const Sent badWrite = Call({DF_DPRAM_WRITE, 6000, 4, kBadAddress});
    EXPECT_EQ(badWrite.Status(), STATUS_ACCESS_VIOLATION);
    EXPECT_EQ(Dpram(6000, 8), (std::vector<uint8_t>{0, 0x11, 0x22, 0x33, 0, 0, 0, 0}));
}

TEST_F(RawFlashHandlers, WaitingSemaphoreLockGivesUpOnABitTheDspHolds)
{
    const uint32_t regs = Windows()[4];
    // The simulated DSP holds bit 0x20, so the request is never granted.
    Faults().dspHeldSemaphores = 0x20;
    // Waiting: bounded, and the request is withdrawn when it is not granted.
    ExpectQuietSuccess(Call({DF_DPRAM_BUSY_ENABLE, 0x20, 1, 1000}));
    EXPECT_EQ(ReadWord(regs, 0), 0u);
    // Not waiting: the request stays set until released.
    ExpectQuietSuccess(Call({DF_DPRAM_BUSY_ENABLE, 0x20, 0, 0}));
    EXPECT_EQ(ReadWord(regs, 0), 0x20u);
    // Register word 1 holds the granted bits. It reads 0x20 only after the DSP lets go.
    EXPECT_EQ(ReadWord(regs, 1), 0u) << "not granted";
    Faults().dspHeldSemaphores = 0;
    EXPECT_EQ(ReadWord(regs, 1), 0x20u);
    ExpectQuietSuccess(Call({DF_DPRAM_BUSY_DISABLE, 0x20}));
    EXPECT_EQ(ReadWord(regs, 0), 0u);
}

TEST_F(RawFlashHandlers, WriteStagesItsWordsAndReadLeavesThemInDpram)
{
    const uint32_t word = 0xDEADBEEF;
    // The dispatch stays pending until the DSP replies, but the word is already at kStaging.
    const Sent write = Call({DF_ADV_FLS_WRITE, 3, 5, 1, Ptr(&word)});
    EXPECT_EQ(write.dispatch, STATUS_PENDING);
    EXPECT_EQ(WordAt(Dpram(kStaging, 8), 0), word) << "staged before the command";
    ASSERT_TRUE(StepUntilDone(write));
    EXPECT_EQ(write.Word(0), 0);
    EXPECT_EQ(LastJournal(), "514 3 5 1 -> 0");
    EXPECT_EQ(ReadWord(Windows()[4], 0), 0u) << "the staging semaphore was given back";

    const uint32_t clobber[2] = {0, 0};
    // Zeroing the staging area makes sure the words checked after the read came from flash.
    Call({DF_DPRAM_WRITE, kStaging, 8, Ptr(clobber)});
    const Sent read = Call({DF_ADV_FLS_READ, 3, 5, 2});
    ASSERT_TRUE(StepUntilDone(read));
    EXPECT_EQ(read.Word(0), 0);
    EXPECT_EQ(LastJournal(), "516 3 5 2 -> 0");
    const std::vector<uint8_t> staged = Dpram(kStaging, 8);
    EXPECT_EQ(WordAt(staged, 0), word);
    EXPECT_EQ(WordAt(staged, 4), 0xFFFFFFFFu) << "a word never written reads erased";
}

TEST_F(RawFlashHandlers, EraseCompletesOnlyWithTheDspReply)
{
    const uint32_t word = 0x600D;
    ASSERT_TRUE(StepUntilDone(Call({DF_ADV_FLS_WRITE, 34, 3, 1, Ptr(&word)})));

    const Sent erase = Call({DF_ADV_FLS_ERASE, 34});
    EXPECT_EQ(erase.dispatch, STATUS_PENDING);
    EXPECT_FALSE(erase.Done());
    ASSERT_TRUE(StepUntilDone(erase));
    EXPECT_EQ(erase.Word(0), 0);
    // Sector 34 prints as hex 22 in the journal.
    EXPECT_EQ(LastJournal(), "518 22 -> 0");

    ASSERT_TRUE(StepUntilDone(Call({DF_ADV_FLS_READ, 34, 3, 1})));
    EXPECT_EQ(WordAt(Dpram(kStaging, 4), 0), 0xFFFFFFFFu);

    // The driver checks no sector: the DSP's answer comes back as it is.
    const Sent outside = Call({DF_ADV_FLS_ERASE, 35});
    ASSERT_TRUE(StepUntilDone(outside));
    // The DSP's non-zero reply for sector 35 becomes word 0 of the reply unchanged.
    EXPECT_EQ(LastJournal(), "518 23 -> 50000011");
    EXPECT_EQ(static_cast<uint32_t>(outside.Word(0)), 0x50000011u);
}

TEST_F(RawFlashHandlers, WriteThatCannotBeStagedSendsNothing)
{
    std::vector<uint32_t> words(2000, 1);
    const size_t before = JournalLines().size();

    struct TooLarge {
        const char* what;
        int32_t count;
    };
    // The checks work out as follows. 1025 words is 4100 bytes, which still fits in DPRAM (3016 +
    // 4100 = 7116) but is over the 1024-word staging copy. 1300 words is 5200 bytes, and 3016 +
    // 5200 = 8216 runs past 8192. A count of -1 is negative. None of the three sends anything.
    for (const TooLarge& c : {TooLarge{"beyond the staging copy", 1025}, TooLarge{"beyond DPRAM", 1300},
                              TooLarge{"negative", -1}}) {
        SCOPED_TRACE(c.what);
        ExpectRefused(Call({DF_ADV_FLS_WRITE, 0, 0, static_cast<uint32_t>(c.count), Ptr(words.data())}),
                      ERR_OUT_OF_RANGE);
    }

    const Sent bad = Call({DF_ADV_FLS_WRITE, 0, 0, 4, kBadAddress});
    EXPECT_EQ(bad.Status(), STATUS_ACCESS_VIOLATION);

    // The staging area's semaphore stays with the DSP: the request ends as a reply time-out.
    Faults().dspHeldSemaphores = 0x20;
    // The request completes with STATUS_SUCCESS but reply word DSP_REPLY_TIMEOUT, and no block is
    // sent.
    const Sent held = Call({DF_ADV_FLS_WRITE, 0, 0, 4, Ptr(words.data())});
    EXPECT_EQ(held.Status(), STATUS_SUCCESS);
    EXPECT_EQ(static_cast<uint32_t>(held.Word(0)), DSP_REPLY_TIMEOUT);
    Faults().dspHeldSemaphores = 0;
    EXPECT_EQ(JournalLines().size(), before);
    EXPECT_NE(WordAt(Dpram(kStaging, 4), 0), 1u) << "nothing staged";

    // The largest write goes through whole.
    const Sent largest = Call({DF_ADV_FLS_WRITE, 0, 0, 1024, Ptr(words.data())});
    ASSERT_TRUE(StepUntilDone(largest));
    EXPECT_EQ(largest.Word(0), 0);
    // The 1024th word lands at kStaging + 4092 = 7108, inside DPRAM.
    EXPECT_EQ(WordAt(Dpram(kStaging + 4 * 1023, 4), 0), 1u);
}

}  // namespace
