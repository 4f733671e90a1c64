/*
 * Checks the servo-on request. It is sent to the DSP as command 6, and its effect is read back
 * after a cycle; other nodes are refused without sending anything. In acknowledge mode the driver
 * keeps a busy mask with one bit per axis at offset 524 of window 1. The axis's bit is set when
 * the command goes out, and a repeat for an axis whose bit is still set is cancelled unsent. The
 * bit is cleared again by the DSP's next cycle, or by the driver when the exchange fails or the
 * busy word can't be reached.
 */
#include "HandlerTest.h"

#include <wdm.h>

namespace {

// Window-1 offset of the busy mask, one bit per axis (axis 3 is 0b1000).
constexpr uint32_t kServoOnBusy = 524;

class GnServoOn : public HandlerTest {
protected:
    void AcknowledgeMode(uint32_t mode)
    {
        // Asserting the DSP's OK makes every later expectation start from a known acknowledge
        // mode.
        ASSERT_EQ(static_cast<uint32_t>(Call({DF_AV_SET_CMDACKMODE, mode}).Word(0)), DSP_REPLY_OK);
    }
    uint32_t BusyMask() { return Card().Read32(1, kServoOnBusy); }
};

TEST_F(GnServoOn, SwitchesTheAmplifierAndReadsItBack)
{
    EXPECT_EQ(Get(DF_GN_GET_SERVO_ON, 2), 0);
    const Sent on = Call({DF_GN_SET_SERVO_ON, 2, 1});
    // The setter answers with one 4-byte word; the card's amplifier state changes only after the
    // next cycle.
    EXPECT_EQ(on.Information(), 4u);
    EXPECT_EQ(static_cast<uint32_t>(on.Word(0)), DSP_REPLY_OK);
    EXPECT_EQ(LastJournal(), "6 2 1 -> 50000001");
    Machine().Step();
    EXPECT_TRUE(Card().Axis(2).servoOn);
    Sent get;
    EXPECT_EQ(Get(DF_GN_GET_SERVO_ON, 2, &get), 1);
    EXPECT_EQ(get.Information(), 0u);

    Call({DF_GN_SET_SERVO_ON, 2, 0});
    Machine().Step();
    EXPECT_EQ(Get(DF_GN_GET_SERVO_ON, 2), 0);
}

TEST_F(GnServoOn, OtherNodesAreRefusedAndNothingIsSent)
{
    struct Case {
        uint32_t axis;
        int32_t setWord;
        int32_t getWord;  // 0: success without a write
        int32_t getValue;
    } const cases[] = {
        {kIoNode, ERR_NOT_SERVO_AXIS, ERR_NOT_SERVO_AXIS, 0},
        {kNoNode, ERR_NO_NODE, ERR_NO_NODE, kUntouched},
        {kOutOfTable, ERR_NO_NODE, 0, kUntouched},
    };
    // For kOutOfTable the setter is refused as having no node, but the getter succeeds without
    // writing; for node 5 both are refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis);
        ExpectRefused(Call({DF_GN_SET_SERVO_ON, c.axis, 1}), c.setWord);
        Sent get;
        EXPECT_EQ(Get(DF_GN_GET_SERVO_ON, c.axis, &get), c.getValue);
        if (c.getWord)
            ExpectRefused(get, c.getWord);
        else
            EXPECT_EQ(get.dispatch, STATUS_SUCCESS);
    }
    // No case sent command 6 to the DSP.
    EXPECT_TRUE(Journal(6).empty());
    ExpectRefused(Call({DF_GN_GET_SERVO_ON, 1, 0}), ERR_NULL_POINTER);
}

TEST_F(GnServoOn, AcknowledgeModeCancelsARepeatUntilTheDspClearsTheBit)
{
    AcknowledgeMode(1);
    // Drains earlier prints so the checks below see only this request's trace.
    Prints();
    EXPECT_EQ(static_cast<uint32_t>(Call({DF_GN_SET_SERVO_ON, 3, 1}).Word(0)), DSP_REPLY_OK);
    EXPECT_EQ(BusyMask(), 0b1000u);
    auto prints = Prints();
    EXPECT_TRUE(Has(prints, "[KavrinDevice::WDMKVR_ApiGnSetServoOn] dwAxisMask[8]nBusyCheck[0]^&[8]\n"));
    EXPECT_TRUE(Has(prints, "[KavrinDevice::WDMKVR_ApiGnSetServoOn] dwAxisMask|nBusyCheck[8]\n"));

    const Sent repeat = Call({DF_GN_SET_SERVO_ON, 3, 0});
    // The second command for axis 3 is cancelled while bit 3 is set and is never journaled.
    EXPECT_EQ(repeat.dispatch, STATUS_CANCELLED);
    EXPECT_TRUE(Has(Prints(), "[KavrinDevice::WDMKVR_ApiGnSetServoOn] dwAxisMask[8]nBusyCheck[8]^&[0]\n"));
    EXPECT_EQ(Journal(6).size(), 1u);

    Machine().Step();
    EXPECT_EQ(BusyMask(), 0u);
    // Once the cycle has cleared the bit, the same command goes through, making a second command 6
    // line.
    EXPECT_EQ(static_cast<uint32_t>(Call({DF_GN_SET_SERVO_ON, 3, 0}).Word(0)), DSP_REPLY_OK);
    EXPECT_EQ(Journal(6).size(), 2u);

    // Without the mode the word is neither read nor written: the bit still set does not matter.
    AcknowledgeMode(0);
    // Bit 3 from the command above is still set because no cycle has run since.
    ASSERT_EQ(BusyMask(), 0b1000u);
    Call({DF_GN_SET_SERVO_ON, 3, 1});
    EXPECT_EQ(Call({DF_GN_SET_SERVO_ON, 3, 1}).dispatch, STATUS_SUCCESS);
    // Both commands were sent despite the bit, giving four command 6 lines in all.
    EXPECT_EQ(Journal(6).size(), 4u);
}

TEST_F(GnServoOn, FailedExchangeGivesTheBusyBitBack)
{
    AcknowledgeMode(1);
    // Both failure paths give back the bit taken for axis 1, so the mask reads 0 after each.
    Card().FaultKnobs().queueFullCommands = 1;
    const Sent full = Call({DF_GN_SET_SERVO_ON, 1, 1});
    EXPECT_EQ(static_cast<uint32_t>(full.Word(0)), DSP_QUEUE_FULL);
    EXPECT_EQ(BusyMask(), 0u);

    Card().FaultKnobs().noAcknowledge = true;
    const Sent silent = Call({DF_GN_SET_SERVO_ON, 1, 1});
    EXPECT_EQ(static_cast<uint32_t>(silent.Word(0)), DSP_REPLY_TIMEOUT);
    EXPECT_EQ(BusyMask(), 0u);
}

TEST_F(GnServoOn, BusyWordOutOfReachEndsTheRequestWithATimeOut)
{
    AcknowledgeMode(1);
    // With semaphore 0x04 held by the DSP, the request still completes with success status. Its
    // word 0 is a timeout, no bit is set, and command 6 is never sent.
    Faults().dspHeldSemaphores = 0x04;
    const Sent sent = Call({DF_GN_SET_SERVO_ON, 1, 1});
    EXPECT_EQ(sent.Status(), STATUS_SUCCESS);
    EXPECT_EQ(static_cast<uint32_t>(sent.Word(0)), DSP_REPLY_TIMEOUT);
    EXPECT_EQ(BusyMask(), 0u);
    EXPECT_EQ(Journal(6).size(), 0u);
}

}  // namespace
