/*
 * Checks the ADV requests of the driver's handler. DF_ADV_N_SET and DF_ADV_N_GET keep values by
 * group and index. Group 2 reads and clears the started mark that a move start leaves on an axis.
 * DF_ADV_FW_SET and DF_ADV_FW_GET exchange a value with the DSP. Set and NGet wrap HandlerTest's
 * Call and GetWith, sending group and index as request words. A refused read still dispatches with
 * success and leaves the result at kUntouched.
 */
#include "HandlerTest.h"

#include <wdm.h>

namespace {

class AdvHandlers : public HandlerTest {
protected:
    // Signed arguments are cast to request words, so index -1 goes out with all bits set.
    Sent Set(int32_t group, int32_t index, int32_t value)
    {
        return Call({DF_ADV_N_SET, static_cast<uint32_t>(group), static_cast<uint32_t>(index),
                     static_cast<uint32_t>(value)});
    }
    int32_t NGet(int32_t group, int32_t index)
    {
        return GetWith(DF_ADV_N_GET, static_cast<uint32_t>(group), static_cast<uint32_t>(index));
    }
};

TEST_F(AdvHandlers, TableValuesAndFlagAreKeptByGroupAndIndex)
{
    for (int32_t index = 0; index < 12; ++index) EXPECT_EQ(NGet(0, index), 0) << index;
    // Index -1 writes the value to all twelve entries of group 0.
    EXPECT_EQ(Set(0, -1, 7).dispatch, STATUS_SUCCESS);
    for (int32_t index = 0; index < 12; ++index) EXPECT_EQ(NGet(0, index), 7) << index;
    Set(0, 3, -9);
    Set(0, 12, 1);  // outside the table: nothing
    Set(0, -2, 1);
    Set(5, 0, 1);  // unknown group: nothing
    for (int32_t index = 0; index < 12; ++index) EXPECT_EQ(NGet(0, index), index == 3 ? -9 : 7) << index;

    struct Case {
        int32_t group, index;
        int32_t expected;
    };
    // An out-of-range index or unknown group leaves the result at kUntouched, yet dispatch
    // succeeds. Group 1 holds one flag whatever the index, so 1/99 reads it.
    const Case reads[] = {{0, 12, kUntouched}, {0, -1, kUntouched}, {3, 0, kUntouched}, {1, 99, 0}};
    for (const Case& c : reads) {
        SCOPED_TRACE(testing::Message() << c.group << "/" << c.index);
        Sent sent;
        EXPECT_EQ(GetWith(DF_ADV_N_GET, c.group, static_cast<uint32_t>(c.index), &sent), c.expected);
        EXPECT_EQ(sent.dispatch, STATUS_SUCCESS);
    }

    // The flag keeps only whether the value is nonzero: 5 and -1 both read back as 1, 0 as 0, and
    // index 4 writes the same flag as index 0.
    Set(1, 0, 5);
    EXPECT_EQ(NGet(1, 0), 1);
    Set(1, 4, 0);
    EXPECT_EQ(NGet(1, 0), 0);
    Set(1, 0, -1);
    EXPECT_EQ(NGet(1, 0), 1);
    EXPECT_TRUE(JournalLines().size() == 1) << "the table requests send no DSP command";
}

TEST_F(AdvHandlers, NullResultPointerSucceedsWithNothingWritten)
{
    const Sent sent = Call({DF_ADV_N_GET, 1, 0, 0});
    EXPECT_EQ(sent.dispatch, STATUS_SUCCESS);
    EXPECT_EQ(sent.Status(), STATUS_SUCCESS);
}

TEST_F(AdvHandlers, StartedFlagIsReadAndClearedAtTheClampedAxis)
{
    ServoOn(2);
    Call({DF_SX_MOVE_START, 2, 100000});
    EXPECT_EQ(NGet(2, 2), 1);
    Set(2, 2, 99);
    EXPECT_EQ(NGet(2, 2), 0);
    EXPECT_EQ(Call({DF_SX_STOP_EMG, 2}).Status(), STATUS_SUCCESS);

    // Axis 0 is off: the DSP refuses the move, yet the delivered start marks it busy.
    Call({DF_SX_MOVE_START, 0, 10});
    // The axis index is clamped: -3 reads axis 0 and 40 reads axis 31.
    EXPECT_EQ(NGet(2, -3), 1);
    EXPECT_EQ(NGet(2, 40), 0);  // axis 31
    // While axis 0 is marked started, another start is cancelled; clearing the mark through group
    // 2 lets it through.
    EXPECT_EQ(Call({DF_SX_MOVE_START, 0, 10}).dispatch, STATUS_CANCELLED);
    Set(2, -3, 0);
    EXPECT_EQ(NGet(2, 0), 0);
    EXPECT_EQ(Call({DF_SX_MOVE_START, 0, 10}).dispatch, STATUS_SUCCESS) << "the cleared mark no longer blocks";
}

TEST_F(AdvHandlers, FirmwareValueGoesThroughTheDsp)
{
    const Sent set = Call({DF_ADV_FW_SET, 1, 2, 0x77});
    EXPECT_EQ(static_cast<uint32_t>(set.Word(0)), DSP_REPLY_OK);
    EXPECT_EQ(LastJournal(), "520 1 2 77 -> 50000001");

    Sent get;
    EXPECT_EQ(GetWith(DF_ADV_FW_GET, 1, 2, &get), 0x77);
    EXPECT_EQ(static_cast<uint32_t>(get.Word(0)), DSP_REPLY_OK);
    EXPECT_EQ(LastJournal(), "522 1 2 -> 50000001 77");
    // A group and index pair never written reads 0.
    EXPECT_EQ(GetWith(DF_ADV_FW_GET, 2, 1), 0);

    const Sent noPointer = Call({DF_ADV_FW_GET, 1, 2, 0});
    EXPECT_EQ(noPointer.Status(), STATUS_SUCCESS);
    EXPECT_EQ(static_cast<uint32_t>(noPointer.Word(0)), DSP_REPLY_OK);
}

// After a failed exchange the reply area holds the parameters: nothing is handed on as a value.
TEST_F(AdvHandlers, FirmwareValueIsWrittenOnlyAfterASuccessfulExchange)
{
    Call({DF_ADV_FW_SET, 1, 2, 0x77});
    struct Case {
        const char* what;
        std::function<void()> fault;
        uint32_t status;
    };
    // Each fault makes the DSP exchange fail. The request still completes with success, word 0
    // carries the fault status, and the caller's value stays kUntouched.
    const Case cases[] = {
        {"no acknowledgement", [this] { Faults().noAcknowledge = true; }, DSP_REPLY_TIMEOUT},
        {"queue full", [this] { Faults().queueFullCommands = 1; }, DSP_QUEUE_FULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.fault();
        Sent sent;
        EXPECT_EQ(GetWith(DF_ADV_FW_GET, 1, 2, &sent), kUntouched);
        EXPECT_EQ(sent.Status(), STATUS_SUCCESS);
        EXPECT_EQ(static_cast<uint32_t>(sent.Word(0)), c.status);
        // Clearing noAcknowledge lets the next case and the final read get their replies.
        Faults().noAcknowledge = false;
    }
    EXPECT_EQ(GetWith(DF_ADV_FW_GET, 1, 2), 0x77);
}

}  // namespace
