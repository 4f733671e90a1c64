#include "HandlerTest.h"

#include <wdm.h>

void HandlerTest::SetUp()
{
    DriverTest::SetUp();
    file = Open();
    // As the library's board loading does: the driver takes the node table published by the DSP.
    ASSERT_EQ(static_cast<uint32_t>(Call({DF_NETIO_GN_GET_NODE_INFO_TO_DRIVER, 0}).Word(0)), DSP_REPLY_OK);
}

int32_t HandlerTest::Get(uint32_t id, uint32_t first, Sent* sent)
{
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

void HandlerTest::ServoOn(uint32_t axis)
{
    const Sent sent = Call({DF_GN_SET_SERVO_ON, axis, 1});
    ASSERT_EQ(sent.Status(), STATUS_SUCCESS);
    ASSERT_EQ(static_cast<uint32_t>(sent.Word(0)), DSP_REPLY_OK);
}

std::vector<std::string> HandlerTest::Journal(uint16_t command)
{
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
    return lines.empty() ? std::string() : lines.back();
}

bool HandlerTest::RunToRest(uint32_t axis, unsigned maxCycles)
{
    return StepUntil([&] { return Get(DF_ST_SX_READ_MOTION_STATE, axis) == 0; }, maxCycles);
}

void ExpectRefused(const Sent& sent, int32_t word)
{
    EXPECT_EQ(sent.dispatch, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(sent.Status(), STATUS_SUCCESS);
    EXPECT_EQ(sent.Information(), 4u);
    EXPECT_EQ(sent.Word(0), word);
}
