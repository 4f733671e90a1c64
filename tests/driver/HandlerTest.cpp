/*
 * Implements the handler fixture's helpers. SetUp opens a handle and loads the node table. The
 * getters prefill kUntouched so an unwritten value shows, and Deferred checks that a request
 * parks, then steps it to completion. The journal helpers filter or rebuild DSP journal lines, the
 * run helpers poll motion state until rest, and ExpectRefused checks the shape of a refusal.
 */
#include "HandlerTest.h"

#include <wdm.h>

#include <cstdio>
#include <cstring>

void HandlerTest::SetUp()
{
    DriverTest::SetUp();
    // The handle opened here is the one every Call sends through.
    file = Open();
    // As the library's board loading does: the driver takes the node table published by the DSP.
    ASSERT_EQ(static_cast<uint32_t>(Call({DF_NETIO_GN_GET_NODE_INFO_TO_DRIVER, 0}).Word(0)), DSP_REPLY_OK);
}

int32_t HandlerTest::Get(uint32_t id, uint32_t first, Sent* sent)
{
    // Starting at kUntouched lets a caller tell a handler that wrote nothing from one that wrote a
    // value.
    int32_t value = kUntouched;
    const Sent s = Call({id, first, Ptr(&value)});
    if (sent) *sent = s;
    return value;
}

int32_t HandlerTest::GetWith(uint32_t id, uint32_t first, uint32_t second, Sent* sent)
{
    int32_t value = kUntouched;
    const Sent s = Call({id, first, second, Ptr(&value)});
    if (sent) *sent = s;
    return value;
}

Sent HandlerTest::Deferred(std::initializer_list<uint64_t> slots, uint32_t outLen)
{
    Sent sent = Call(slots, outLen);
    // A deferred request must be parked at dispatch; StepUntilDone then runs cycles and reports
    // whether it completed.
    EXPECT_EQ(sent.dispatch, STATUS_PENDING);
    EXPECT_TRUE(StepUntilDone(sent));
    return sent;
}

std::array<int32_t, 6> HandlerTest::SpeedPattern(uint32_t axis, Sent* sent)
{
    std::array<int32_t, 6> v;
    v.fill(kUntouched);
    const Sent s =
        Call({DF_CFG_GET_SPEEDPATTERN, axis, Ptr(&v[0]), Ptr(&v[1]), Ptr(&v[2]), Ptr(&v[3]), Ptr(&v[4]), Ptr(&v[5])});
    if (sent) *sent = s;
    return v;
}

void HandlerTest::ServoOn(uint32_t axis)
{
    const Sent sent = Call({DF_GN_SET_SERVO_ON, axis, 1});
    ASSERT_EQ(sent.Status(), STATUS_SUCCESS);
    ASSERT_EQ(static_cast<uint32_t>(sent.Word(0)), DSP_REPLY_OK);
}

void HandlerTest::PmServoOn(uint32_t channel)
{
    // Asserts the DSP's OK, then runs one cycle so the channel's servo state is published.
    ASSERT_EQ(static_cast<uint32_t>(Call({DF_NETIO_PM_GN_SET_SERVO_ON, kIoNode, channel, 1}).Word(0)), DSP_REPLY_OK);
    Machine().Step();
}

void HandlerTest::ExpectRefusedWithTrace(const Sent& sent, int32_t word, const char* trace)
{
    ExpectRefused(sent, word);
    const auto prints = Prints();
    // The channel-range line must appear exactly when a trace is expected, so a null trace also
    // checks that none was printed.
    EXPECT_EQ(HasSuffix(prints, " : error [channel range]\n"), trace != nullptr);
    if (trace) {
        EXPECT_TRUE(Has(prints, trace));
    }
}

std::vector<std::string> HandlerTest::Journal(uint16_t command)
{
    // The trailing space keeps command 6 from also matching lines of 60 or 600.
    const std::string prefix = std::to_string(command) + " ";
    std::vector<std::string> lines;
    for (const std::string& line : JournalLines()) {
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
    return lines;
}

std::string HandlerTest::LastJournal()
{
    const std::vector<std::string> lines = JournalLines();
    // Empty string when nothing has been journaled.
    return lines.empty() ? std::string() : lines.back();
}

std::string HandlerTest::MoveJournal(int command, std::initializer_list<uint32_t> head, std::vector<int32_t> values,
                                     uint32_t seqId, const char* reply)
{
    // 12 bytes hold a space, up to eight hex digits and the terminator.
    char word[12];
    std::string line = std::to_string(command);
    const auto add = [&](uint32_t w) {
        std::snprintf(word, sizeof word, " %x", w);
        line += word;
    };
    for (uint32_t w : head) add(w);
    // Resizing pads a short value list with zeros and cuts a longer one to 32. For example,
    // command 50, head {1}, values {-1} and item 2 give "50 1 ffffffff", then 31 " 0" words, then
    // " 2 -> 50000001".
    values.resize(32, 0);
    for (int32_t v : values) add(static_cast<uint32_t>(v));
    add(seqId);
    return line + " -> " + reply;
}

bool HandlerTest::RunToRest(uint32_t axis, unsigned maxCycles)
{
    // An unwritten state stays kUntouched, which is non-zero, so polling continues until the
    // bound.
    return StepUntil([&] { return Get(DF_ST_SX_READ_MOTION_STATE, axis) == 0; }, maxCycles);
}

bool HandlerTest::RunChannelToRest(uint32_t channel)
{
    return StepUntil([&] { return GetWith(DF_NETIO_PM_ST_READ_MOTION_STATE, kIoNode, channel) == 0; }, 20000);
}

Sent HandlerTest::Exact(const std::vector<uint64_t>& slots, uint32_t outLen)
{
    // Eight bytes per slot in host order with no padding, so a shorter slot list gives a shorter
    // record.
    std::vector<uint8_t> record(slots.size() * 8);
    for (size_t i = 0; i < slots.size(); ++i) std::memcpy(record.data() + 8 * i, &slots[i], 8);
    return Send(file, IOCTL_KAVRIN, record, outLen);
}

void ExpectRefused(const Sent& sent, int32_t word)
{
    // A refusal fails dispatch with STATUS_INVALID_PARAMETER, yet completes with success and a
    // 4-byte error word.
    EXPECT_EQ(sent.dispatch, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(sent.Status(), STATUS_SUCCESS);
    EXPECT_EQ(sent.Information(), 4u);
    EXPECT_EQ(sent.Word(0), word);
}
