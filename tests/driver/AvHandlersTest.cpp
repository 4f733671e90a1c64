/*
 * Checks the AV requests of the driver's handler against the simulated card. Image frames go to a
 * frame area in DPRAM, and some frame types are also sent to the DSP as deferred requests that
 * complete on its reply. Header flags change single bits of a DPRAM header word while the header
 * semaphore is held. System reset drives a bit of a control register. Statistics are copied from a
 * window of the register region. Version and node configuration go through the firmware, and RTS
 * settings are kept per node. AvFrames sets FWU bit 0 and enters update mode before each frame
 * test.
 */
#include "HandlerTest.h"

#include "SharedRecords.h"
#include "ntos/Machine.h"

#include <wdm.h>

#include <cstring>
#include <vector>

namespace {

// Region numbers given to Card().Read32 and Write32. kDpram holds the header word and frame area,
// kRegs the control register and statistics window.
constexpr unsigned kDpram = 1;
constexpr unsigned kRegs = 4;
constexpr uint32_t kHeaderWord1 = 4;
constexpr uint32_t kFrameArea = 3000;
constexpr uint32_t kControl = 8;
// Offset 5836 of the statistics window. Copies stop at 8192, so at most 8192 - 5836 = 2356 bytes
// come back.
constexpr uint32_t kStatistics = 4096 + 1740;
constexpr uint32_t kFwuBit0 = 0x01;
constexpr uint32_t kHeaderSemaphore = 0x40;
// Largest frame in words, count word included: 1028 words fill the frame area, 1029 are refused.
constexpr int32_t kFrameSizeLimit = 1028;

class AvHandlers : public HandlerTest {
protected:
    uint32_t Dpram(uint32_t offset) { return Card().Read32(kDpram, offset); }

    // A frame as the firmware reads it: the count of the words that follow, then the words.
    static std::vector<uint32_t> Frame(std::initializer_list<uint32_t> payload)
    {
        // Frame({0x11, 0x22}) gives {2, 0x11, 0x22}.
        std::vector<uint32_t> frame{static_cast<uint32_t>(payload.size())};
        frame.insert(frame.end(), payload);
        return frame;
    }

    Sent DownloadFrame(uint32_t type, const std::vector<uint32_t>& frame)
    {
        // The size sent is the whole frame's word count, count word included.
        return Call({DF_AV_FW_DN_FRAME, type, Ptr(frame.data()), frame.size()});
    }

    // The verify record carries its words inline, one per slot; declared may differ from the words given.
    Sent VerifyFrame(uint32_t type, const std::vector<uint32_t>& words, uint32_t declared)
    {
        // Eight-byte slots: request id, frame type, declared count, then each word in the low four
        // bytes of its own slot. Two words make a 40-byte record.
        std::vector<uint8_t> record(8 * (3 + words.size()), 0);
        const uint64_t head[3] = {DF_AV_FW_DN_FRAME_VERIFY, type, declared};
        std::memcpy(record.data(), head, sizeof(head));
        for (size_t i = 0; i < words.size(); ++i) std::memcpy(record.data() + 8 * (3 + i), &words[i], 4);
        return Send(file, IOCTL_KAVRIN, record, 4);
    }

    // Deferred: pending at once, completed by the DSP's reply; its status word.
    uint32_t Completed(const Sent& sent)
    {
        // A deferred request dispatches as pending. StepUntilDone runs the simulated machine until
        // the DSP reply completes it, and word 0 then holds the reply's status.
        EXPECT_EQ(sent.dispatch, STATUS_PENDING);
        EXPECT_TRUE(StepUntilDone(sent));
        return static_cast<uint32_t>(sent.Word(0));
    }

    void Flag(uint32_t id, uint32_t value) { ASSERT_EQ(Call({id, value}).dispatch, STATUS_SUCCESS); }
};

// The firmware must not take the frame area for a published node table: the tool sets FWU bit 0 first.
class AvFrames : public AvHandlers {
protected:
    void SetUp() override
    {
        AvHandlers::SetUp();
        // FWU bit 0 must be set before update mode, or the firmware could take the frame area for
        // a node table.
        ASSERT_EQ(Call({DF_AV_FW_SET_FWU_BIT, 0, 1}).dispatch, STATUS_SUCCESS);
        ASSERT_EQ(static_cast<uint32_t>(Call({DF_AV_FW_UPDATE_MODE, 1}).Word(0)), DSP_REPLY_OK);
    }
};

TEST_F(AvFrames, DownloadsAnImageFrameByFrameAndVerifiesIt)
{
    const auto first = Frame({0x11, 0x22});
    const auto middle = Frame({0x33});
    const auto last = Frame({0x44, 0x55, 0x66});
    Prints();
    // Each of the three frame types completes with its own status, 20, 21 and 22. Across them the
    // journal holds exactly one 186 and one 190 command. Each frame overwrites the area from
    // kFrameArea, so the last frame's words remain there.
    EXPECT_EQ(Completed(DownloadFrame(0xA001, first)), 20u);
    EXPECT_TRUE(Has(Prints(), "\n dwFrameType = a001, dwFrameSize = 3 --"));
    EXPECT_EQ(Completed(DownloadFrame(0xA010, middle)), 21u);
    EXPECT_EQ(Completed(DownloadFrame(0xA100, last)), 22u);
    EXPECT_EQ(Journal(186), std::vector<std::string>{"186 0 -> 14"});
    EXPECT_EQ(Journal(190), std::vector<std::string>{"190 0 -> 16"});
    for (size_t i = 0; i < last.size(); ++i) EXPECT_EQ(Dpram(kFrameArea + 4 * i), last[i]);

    // A verify whose words match the download completes with 0 and sends 188 with parameter 1. A
    // shorter, different frame completes with a nonzero status.
    EXPECT_EQ(Completed(VerifyFrame(0x5010, Frame({0x11, 0x22, 0x33, 0x44, 0x55, 0x66}), 7)), 0u);
    EXPECT_EQ(Journal(188).back(), "188 1 -> 0");
    EXPECT_EQ(Completed(VerifyFrame(0x5010, Frame({0x11, 0x22}), 3)), 0x50000011u);

    // The system state reads 2 while update mode is on and 1 after it is turned off.
    EXPECT_EQ(Call({DF_AV_FW_GET_SYSTEM_STATE, 0}).Word(0), 2) << "updating";
    Call({DF_AV_FW_UPDATE_MODE, 0});
    EXPECT_EQ(Call({DF_AV_FW_GET_SYSTEM_STATE, 0}).Word(0), 1);
}

TEST_F(AvFrames, RefusesFramesThatDoNotFitAndSendsNothing)
{
    std::vector<uint32_t> big(kFrameSizeLimit + 1, 7);
    const uint32_t before = Dpram(kFrameArea);
    // A size of zero, a size over the limit, a null pointer and a 24-byte record with no size slot
    // are each refused.
    ExpectRefused(Call({DF_AV_FW_DN_FRAME, 0xA001, Ptr(big.data()), 0}), ERR_OUT_OF_RANGE);
    ExpectRefused(Call({DF_AV_FW_DN_FRAME, 0xA001, Ptr(big.data()), big.size()}), ERR_OUT_OF_RANGE);
    ExpectRefused(Call({DF_AV_FW_DN_FRAME, 0xA001, 0, 4}), ERR_NULL_POINTER);
    ExpectRefused(Send(file, IOCTL_KAVRIN, Record({DF_AV_FW_DN_FRAME, 0xA001, Ptr(big.data())}), 4, 24),
                  ERR_OUT_OF_RANGE);
    ExpectRefused(VerifyFrame(0x5010, big, static_cast<uint32_t>(big.size())), ERR_OUT_OF_RANGE);
    // Five words declared, two given: the record ends before the frame does.
    ExpectRefused(VerifyFrame(0x5010, {1, 2}, 5), ERR_OUT_OF_RANGE);
    // The refused requests wrote nothing to the frame area and sent no DSP command.
    EXPECT_EQ(Dpram(kFrameArea), before);
    EXPECT_TRUE(Journal(186).empty());
    EXPECT_TRUE(Journal(188).empty());

    // The largest frame fills the frame area exactly.
    big.pop_back();
    // 1028 words fit exactly, the last at kFrameArea + 4 * 1027.
    EXPECT_EQ(Completed(DownloadFrame(0xA010, big)), 21u);
    EXPECT_EQ(Dpram(kFrameArea + 4 * (kFrameSizeLimit - 1)), 7u);
}

TEST_F(AvFrames, OtherFrameTypesAreWrittenButNotSent)
{
    const auto frame = Frame({0xAB});
    // Type 0x5010 is written to the frame area and completes at once with success and no output
    // bytes, without any DSP command.
    const Sent sent = DownloadFrame(0x5010, frame);
    EXPECT_EQ(sent.dispatch, STATUS_SUCCESS);
    EXPECT_EQ(sent.Information(), 0u);
    EXPECT_EQ(Dpram(kFrameArea + 4), 0xABu);

    // A verify of another type is refused after its frame was written.
    ExpectRefused(VerifyFrame(0xA001, Frame({0xCD}), 2), ERR_OUT_OF_RANGE);
    EXPECT_EQ(Dpram(kFrameArea + 4), 0xCDu);
    EXPECT_TRUE(Journal(186).empty());
    EXPECT_TRUE(Journal(188).empty());
}

TEST_F(AvHandlers, HeaderFlagsChangeOneBitAndKeepTheRest)
{
    // Bit 8 is an unrelated bit that every case must keep. FWU bit 0 starts set.
    Card().Write32(kDpram, kHeaderWord1, 0x100 | kFwuBit0);
    // Setting FWU bit 1 with value 3 uses bit 0 of the value: 0x101 becomes 0x103. Clearing bit 0
    // gives 0x102, and bit index 2 is written back unchanged. Bootflag 1 sets 0x4, giving 0x106,
    // while bootflag 2 clears it.
    struct Case {
        uint32_t id;
        std::initializer_list<uint64_t> set;
        uint32_t word1;
    } const cases[] = {
        {DF_AV_FW_SET_FWU_BIT, {DF_AV_FW_SET_FWU_BIT, 1, 3}, 0x103},  // bit 0 of the value
        {DF_AV_FW_SET_FWU_BIT, {DF_AV_FW_SET_FWU_BIT, 0, 0}, 0x102},
        {DF_AV_FW_SET_FWU_BIT, {DF_AV_FW_SET_FWU_BIT, 2, 1}, 0x102},  // written back unchanged
        {DF_AV_FW_SET_BOOTFLAG, {DF_AV_FW_SET_BOOTFLAG, 1}, 0x106},
        {DF_AV_FW_SET_BOOTFLAG, {DF_AV_FW_SET_BOOTFLAG, 2}, 0x102},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word1);
        const Sent sent = Call(c.set);
        EXPECT_EQ(sent.dispatch, STATUS_SUCCESS);
        EXPECT_EQ(sent.Information(), 0u);
        EXPECT_EQ(Dpram(kHeaderWord1), c.word1);
    }
    // Bit 0 was cleared by the second case and bit 1 set by the first. Bit index 2 is silently
    // left unread: kUntouched with a successful dispatch.
    EXPECT_EQ(Get(DF_AV_FW_GET_FWU_BIT, 0), 0);
    EXPECT_EQ(Get(DF_AV_FW_GET_FWU_BIT, 1), 1);
    Sent other;
    EXPECT_EQ(Get(DF_AV_FW_GET_FWU_BIT, 2, &other), kUntouched);
    EXPECT_EQ(other.dispatch, STATUS_SUCCESS);
    Flag(DF_AV_FW_SET_BOOTFLAG, 1);
    int32_t boot = kUntouched;
    Call({DF_AV_FW_GET_BOOTFLAG, Ptr(&boot)});
    EXPECT_EQ(boot, 1);
    ExpectRefused(Call({DF_AV_FW_GET_BOOTFLAG, 0}), ERR_NULL_POINTER);
    ExpectRefused(Call({DF_AV_FW_GET_FWU_BIT, 0, 0}), ERR_NULL_POINTER);
}

TEST_F(AvHandlers, HeaderFlagsWaitForTheHeaderSemaphore)
{
    // While the DSP holds the header semaphore, the request dispatches with success but reports
    // DSP_REPLY_TIMEOUT in word 0, and the header word stays as it was.
    Card().Write32(kDpram, kHeaderWord1, kFwuBit0);
    Card().FaultKnobs().dspHeldSemaphores = kHeaderSemaphore;
    const Sent sent = Call({DF_AV_FW_SET_BOOTFLAG, 1});
    EXPECT_EQ(sent.dispatch, STATUS_SUCCESS);
    EXPECT_EQ(static_cast<uint32_t>(sent.Word(0)), DSP_REPLY_TIMEOUT);
    EXPECT_EQ(Dpram(kHeaderWord1), kFwuBit0);
    Card().FaultKnobs().dspHeldSemaphores = 0;
}

TEST_F(AvHandlers, SystemResetHoldsTheBoardAndClearsTheAcknowledgeMode)
{
    // Acknowledge mode is turned on first, so the test can see the reset clear it.
    ASSERT_EQ(static_cast<uint32_t>(Call({DF_AV_SET_CMDACKMODE, 1}).Word(0)), DSP_REPLY_OK);
    // Only the low byte is compared: it holds the reset bit 0x10 and is printed before and after
    // the change.
    const uint32_t control = Card().Read32(kRegs, kControl) & 0xFF;
    Prints();
    Flag(DF_AV_FW_SYSTEM_RESET, 1);
    EXPECT_EQ(Card().Read32(kRegs, kControl) & 0x10, 0x10u);
    const auto prints = Prints();
    char line[64];
    std::snprintf(line, sizeof line, "IsReset = 1 , bPrevReg= 0x%x", control);
    EXPECT_TRUE(Has(prints, line));
    std::snprintf(line, sizeof line, "Setting IsReset = 1 , bPrevReg= 0x%x", control | 0x10);
    EXPECT_TRUE(Has(prints, line));
    // Flag 2 leaves the reset bit as it was. Flag 0 restores the low byte saved before the reset.
    Flag(DF_AV_FW_SYSTEM_RESET, 2);
    EXPECT_EQ(Card().Read32(kRegs, kControl) & 0x10, 0x10u) << "another flag changes nothing";
    Flag(DF_AV_FW_SYSTEM_RESET, 0);
    EXPECT_EQ(Card().Read32(kRegs, kControl) & 0xFF, control);

    // The board restarted in mode 0 and the driver sends servo-on without the busy word.
    EXPECT_EQ(Call({DF_AV_GET_CMDACKMODE}, 8).Word(1), 0);
    // Steps let the simulated board restart before the servo-on request.
    Machine().Step(5);
    Prints();
    ServoOn(1);
    EXPECT_FALSE(HasPrefix(Prints(), "[KavrinDevice::WDMKVR_ApiGnSetServoOn] dwAxisMask"));
    Machine().Step();
    EXPECT_TRUE(Card().Axis(1).servoOn);
}

TEST_F(AvHandlers, StatisticsAreCopiedAsLongAsAskedUpToTheWindowEnd)
{
    Machine().Step(3);
    // 32 and 6 bytes are copied as asked, and 4096 is cut to 2356. For 6 bytes only the first
    // whole word is compared.
    for (uint32_t length : {32u, 6u, 4096u}) {
        SCOPED_TRACE(length);
        const Sent sent = Call({DF_AV_FW_GET_STATISTICS}, length);
        const uint32_t expected = std::min(length, 8192u - kStatistics);
        ASSERT_EQ(sent.Information(), expected);
        EXPECT_EQ(sent.dispatch, STATUS_SUCCESS);
        for (uint32_t i = 0; i + 4 <= expected; i += 4)
            EXPECT_EQ(static_cast<uint32_t>(sent.Word(i / 4)), Card().Read32(kRegs, kStatistics + i));
    }
    EXPECT_NE(Card().Read32(kRegs, kStatistics), 0u) << "the board counts its cycles there";
}

TEST_F(AvHandlers, VersionAndNodeConfigurationComeFromTheFirmware)
{
    // Word 0 holds the reply status; words 1 and 2 carry the firmware's two version words.
    const Sent version = Call({DF_AV_FW_GET_VER}, 12);
    EXPECT_EQ(static_cast<uint32_t>(version.Word(0)), DSP_REPLY_OK);
    EXPECT_EQ(static_cast<uint32_t>(version.Word(1)), 0x00010203u);
    EXPECT_EQ(static_cast<uint32_t>(version.Word(2)), 0x20261101u);
    EXPECT_EQ(LastJournal(), "182 0 -> 50000001 10203 20261101");

    // Slot 0 is the request id, and slots 1 to 50 carry 101 to 150. The prints show node n taking
    // its id from 103 + n, card length from 119 + n and slave type from 135 + n: node 15 gets 118,
    // 134 and 150.
    std::vector<uint8_t> record(8 * 51, 0);
    for (uint32_t slot = 0; slot <= 50; ++slot) {
        const uint32_t value = slot == 0 ? DF_AV_M3_NODECFG_WRITE : 100 + slot;
        std::memcpy(record.data() + 8 * slot, &value, 4);
    }
    Prints();
    EXPECT_EQ(static_cast<uint32_t>(Send(file, IOCTL_KAVRIN, record, 4).Word(0)), DSP_REPLY_OK);
    const auto prints = Prints();
    EXPECT_TRUE(Has(prints, "<<0>> id_table = 103 , crdlen_table =119 , slv_type = 135\n"));
    EXPECT_TRUE(Has(prints, "<<15>> id_table = 118 , crdlen_table =134 , slv_type = 150\n"));
    EXPECT_TRUE(Has(prints, "<<101>>, <<102>>"));

    // 204 bytes: the status word and the fifty values written before.
    const Sent read = Call({DF_AV_M3_NODECFG_READ}, 204);
    EXPECT_EQ(read.Information(), 204u);
    for (unsigned word = 1; word <= 50; ++word) EXPECT_EQ(read.Word(word), static_cast<int32_t>(100 + word));

    // One slot short: the record is refused, and the journal still holds only the one 196 command
    // of the write.
    record.resize(8 * 50);
    ExpectRefused(Send(file, IOCTL_KAVRIN, record, 4), ERR_OUT_OF_RANGE);
    EXPECT_EQ(Journal(196).size(), 1u);
}

TEST_F(AvHandlers, RtsSettingsAreKeptAndReadBack)
{
    // Defaults before any set: RTS disabled, update interval 1.
    int32_t value = kUntouched;
    Call({DF_AV_GET_RTS_ENABLE, Ptr(&value)});
    EXPECT_EQ(value, 0);
    Call({DF_AV_GET_RTS_UPDATE_INTERVAL, Ptr(&value)});
    EXPECT_EQ(value, 1);

    // RTS stays enabled while any node has its mode on, here nodes 3 and 7, and turns off only
    // when both are cleared.
    Call({DF_AV_SET_RTS_MODE, 3, 1});
    Call({DF_AV_SET_RTS_MODE, 7, 1});
    EXPECT_EQ(Get(DF_AV_GET_RTS_MODE, 3), 1);
    EXPECT_EQ(Get(DF_AV_GET_RTS_MODE, 4), 0);
    Call({DF_AV_SET_RTS_MODE, 3, 0});
    Call({DF_AV_GET_RTS_ENABLE, Ptr(&value)});
    EXPECT_EQ(value, 1) << "node 7 still asks for it";
    Call({DF_AV_SET_RTS_MODE, 7, 0});
    Call({DF_AV_GET_RTS_ENABLE, Ptr(&value)});
    EXPECT_EQ(value, 0);

    // Any interval is kept, 0 and negative ones too.
    Call({DF_AV_SET_RTS_UPDATE_INTERVAL, static_cast<uint32_t>(-2)});
    Call({DF_AV_GET_RTS_UPDATE_INTERVAL, Ptr(&value)});
    EXPECT_EQ(value, -2);

    Sent sent;
    // Node numbers run below kNodeCount: an out-of-range read leaves the value untouched and is
    // refused.
    EXPECT_EQ(Get(DF_AV_GET_RTS_MODE, kNodeCount, &sent), kUntouched);
    ExpectRefused(sent, ERR_OUT_OF_RANGE);
    ExpectRefused(Call({DF_AV_SET_RTS_MODE, kNodeCount, 1}), ERR_OUT_OF_RANGE);
    ExpectRefused(Call({DF_AV_GET_RTS_MODE, 3, 0}), ERR_NULL_POINTER);
    ExpectRefused(Call({DF_AV_GET_RTS_ENABLE, 0}), ERR_NULL_POINTER);
    ExpectRefused(Call({DF_AV_GET_RTS_UPDATE_INTERVAL, 0}), ERR_NULL_POINTER);
}

TEST_F(AvHandlers, MemPtrLeavesTheCallerAloneWhenNoViewCanBeMade)
{
    // Every process that can hold a view holds one.
    std::vector<std::pair<uint32_t, ntos::user::FileRef>> holders;
    // Each new process id opens its own file and asks for a view until the driver answers
    // STATUS_INSUFFICIENT_RESOURCES. A hundred holders is the bound that fails the test.
    for (uint32_t process = 5001;; ++process) {
        ntos::SetThreadProcess(process);
        auto other = Open();
        void* address = nullptr;
        const Sent sent = Request(other, {DF_AV_GET_RTS_MEMPTR, Ptr(&address)});
        holders.emplace_back(process, other);
        if (sent.dispatch != STATUS_SUCCESS) {
            EXPECT_EQ(sent.dispatch, STATUS_INSUFFICIENT_RESOURCES);
            EXPECT_EQ(address, nullptr);
            break;
        }
        ASSERT_NE(address, nullptr);
        ASSERT_LT(holders.size(), 100u);
    }
    EXPECT_GT(holders.size(), 1u);
    // A non-null sentinel, so the failed request can be seen to leave the caller's pointer alone.
    void* const untouched = &holders;
    void* address = untouched;
    EXPECT_EQ(Request(holders.back().second, {DF_AV_GET_RTS_MEMPTR, Ptr(&address)}).dispatch,
              STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(address, untouched);

    // A view given back makes room again.
    const auto [firstProcess, firstFile] = holders.front();
    ntos::SetThreadProcess(firstProcess);
    // Closing the first holder's file from its own process gives its view back.
    Close(firstFile);
    ntos::SetThreadProcess(holders.back().first);
    EXPECT_EQ(Request(holders.back().second, {DF_AV_GET_RTS_MEMPTR, Ptr(&address)}).dispatch, STATUS_SUCCESS);
    EXPECT_NE(address, untouched);
    // The remaining holders are closed from their own processes, and the thread returns to process
    // 0 for the following tests.
    for (size_t i = 1; i < holders.size(); ++i) {
        ntos::SetThreadProcess(holders[i].first);
        Close(holders[i].second);
    }
    ntos::SetThreadProcess(0);
}

}  // namespace
