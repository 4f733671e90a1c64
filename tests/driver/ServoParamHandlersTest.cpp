// Absolute encoder, control mode, torque-limit switch, monitors, master/slave coupling and servo
// amplifier parameters through the device I/O control on the default machine.
#include "HandlerTest.h"

#include <cstring>
#include <wdm.h>

namespace {

constexpr int32_t kBadParameter = 0x50000011;  // the DSP's answer to an index or value it cannot take

// The helpers add the checks common to this file: deferred replies must fill the requested length,
// and immediate setters must dispatch successfully.
class ServoParamHandlers : public HandlerTest {
protected:
    // A deferred request whose reply fills the whole buffer.
    Sent Deferred(std::initializer_list<uint64_t> slots, uint32_t outLen)
    {
        const Sent sent = HandlerTest::Deferred(slots, outLen);
        EXPECT_EQ(sent.Information(), outLen);
        return sent;
    }

    // Word 1 of a deferred getter's 8-byte reply whose status word is 0.
    int32_t DeferredValue(std::initializer_list<uint64_t> slots)
    {
        // 8 bytes hold two 32-bit words: the status, which must be 0, then the value.
        const Sent sent = Deferred(slots, 8);
        EXPECT_EQ(sent.Word(0), 0);
        return sent.Word(1);
    }

    // A setting with an immediate reply: the DSP's status word.
    int32_t Set(std::initializer_list<uint64_t> slots)
    {
        // Returns the DSP's status rather than the Sent, so callers compare it with DSP_REPLY_OK
        // or kBadParameter.
        const Sent sent = Call(slots);
        EXPECT_EQ(sent.dispatch, STATUS_SUCCESS);
        return sent.Word(0);
    }

    void Move(uint32_t axis, int32_t pulses)
    {
        // Negative pulse counts travel as two's complement after the cast, e.g. the -10000 move
        // further down.
        ASSERT_EQ(Set({DF_SX_MOVE_START, axis, static_cast<uint32_t>(pulses)}), static_cast<int32_t>(DSP_REPLY_OK));
        ASSERT_TRUE(RunToRest(axis));
    }
};

TEST_F(ServoParamHandlers, SettingsReachTheDspUncheckedAndReadBack)
{
    // Each journal line lists the command number, the node and the value in hex, then the reply
    // words; a getter's line shows status 0 followed by the value.
    struct Case {
        uint32_t setId, getId, value;
        const char* setLine;
        const char* getLine;
    } const cases[] = {
        {DF_GN_SET_ABS_MODE, DF_GN_GET_ABS_MODE, 1, "38 2 1 -> 50000001", "40 2 -> 0 1"},
        {DF_GN_SET_CONTROL_MODE, DF_GN_GET_CONTROL_MODE, 2, "468 2 2 -> 50000001", "470 2 -> 0 2"},
        {DF_GN_SET_POSITION_TORQUE_MODE, DF_GN_GET_POSITION_TORQUE_MODE, 1, "472 2 1 -> 50000001", "474 2 -> 0 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(RequestName(c.setId));
        // Every setting reads 0 on node 2 before it is set.
        EXPECT_EQ(DeferredValue({c.getId, 2}), 0) << "off, position control";
        EXPECT_EQ(Set({c.setId, 2, c.value}), static_cast<int32_t>(DSP_REPLY_OK));
        EXPECT_EQ(LastJournal(), c.setLine);
        EXPECT_EQ(DeferredValue({c.getId, 2}), static_cast<int32_t>(c.value));
        EXPECT_EQ(LastJournal(), c.getLine);
    }
    // The driver refuses nothing: the DSP judges the value and the node.
    EXPECT_EQ(Set({DF_GN_SET_CONTROL_MODE, 2, 5}), kBadParameter);
    // The refused value is still journaled; the reply word is kBadParameter in hex.
    EXPECT_EQ(LastJournal(), "468 2 5 -> 50000011");
    // kIoNode is no servo node, yet the request reaches the DSP, which refuses it.
    EXPECT_EQ(Set({DF_GN_SET_ABS_HOME, kIoNode}), kBadParameter);
    // For a deferred getter, the refusal arrives as the status word of the reply.
    EXPECT_EQ(Deferred({DF_GN_GET_CONTROL_MODE, kOutOfTable}, 8).Word(0), kBadParameter);
    EXPECT_EQ(DeferredValue({DF_GN_GET_CONTROL_MODE, 2}), 2) << "the refused mode changed nothing";

    // This reply carries only a status word, hence 4 bytes.
    EXPECT_EQ(Deferred({DF_GN_ABS_UPDATE, 0}, 4).Word(0), 0);
    EXPECT_EQ(LastJournal(), "42 0 -> 0");
    // An immediate reply with the value in word 1; 131072 is also the per-turn count used by the
    // revolution test below.
    const Sent resolution = Call({DF_GN_GET_ENC_RESOLUTION, 1, 0}, 8);
    EXPECT_EQ(static_cast<uint32_t>(resolution.Word(0)), DSP_REPLY_OK);
    EXPECT_EQ(resolution.Word(1), 131072);
}

TEST_F(ServoParamHandlers, AbsoluteHomeRequestLastsUntilTheHomeIsSet)
{
    ServoOn(1);
    Move(1, 5000);
    EXPECT_EQ(Set({DF_GN_SET_ABS_MODE, 1, 1}), static_cast<int32_t>(DSP_REPLY_OK));
    Step();
    // Bit 0x10000 shows once absolute mode is on and clears when the home is set, leaving 0x80,
    // which other tests check as servo on.
    EXPECT_EQ(Get(DF_ST_READ_MIO_STATUSES, 1), 0x10080);
    EXPECT_EQ(Set({DF_GN_SET_ABS_HOME, 1}), static_cast<int32_t>(DSP_REPLY_OK));
    Step();
    EXPECT_EQ(Get(DF_ST_READ_MIO_STATUSES, 1), 0x80);
    // The home is taken where the axis stands after its 5000-pulse move, so both counters read 0.
    EXPECT_EQ(GetWith(DF_ST_GET_COUNT, 1, 0), 0) << "the home is where the axis stands";
    EXPECT_EQ(GetWith(DF_ST_GET_COUNT, 1, 1), 0);
}

TEST_F(ServoParamHandlers, AlarmCodeIsTheLowByteOfTheServoNodesWord)
{
    // Only the low byte reaches the caller: 0x316 gives 0x16, printed as 22.
    Faults().alarmCode[1] = 0x316;
    Step();
    EXPECT_EQ(Get(DF_GN_GET_ALARM_CODE, 1), 0x16);
    EXPECT_TRUE(Has(Prints(), "AlmCode = 22\n"));
    EXPECT_EQ(Get(DF_GN_GET_ALARM_CODE, 0), 0);
    // Nodes that are not servo nodes leave the variable as it was; a null pointer slot is refused
    // instead.
    for (const uint32_t node : {kIoNode, kNoNode, kOutOfTable}) EXPECT_EQ(Get(DF_GN_GET_ALARM_CODE, node), kUntouched);
    ExpectRefused(Call({DF_GN_GET_ALARM_CODE, 1, 0}), ERR_NULL_POINTER);
}

TEST_F(ServoParamHandlers, LoadMonitorsHandOutTheLowByteOfEachWord)
{
    ServoOn(0);
    // A torque command of 555 comes back as 55 in load[1].
    Set({DF_ST_SET_TORQUE, 0, 555});
    Move(0, 600000);
    Step();
    int32_t load[3] = {kUntouched, kUntouched, kUntouched};
    const Sent sent = Call({DF_GN_GET_SERVO_LOAD, 0, Ptr(&load[0]), Ptr(&load[1]), Ptr(&load[2])});
    EXPECT_EQ(sent.dispatch, STATUS_SUCCESS);
    // The values come back through the three pointers; the output buffer stays empty.
    EXPECT_EQ(sent.Information(), 0u);
    // At rest after a move at full speed: no load now (the word's high byte holds the peak), the
    // torque command in tenths, the peak.
    EXPECT_EQ(load[0], 0);
    EXPECT_EQ(load[1], 55);
    EXPECT_EQ(load[2], 100);

    int32_t other[3] = {kUntouched, kUntouched, kUntouched};
    Call({DF_GN_GET_SERVO_LOAD, kOutOfTable, Ptr(&other[0]), Ptr(&other[1]), Ptr(&other[2])});
    EXPECT_EQ(other[0], kUntouched);
    // One null pointer among the three is enough for a refusal.
    ExpectRefused(Call({DF_GN_GET_SERVO_LOAD, 0, Ptr(&other[0]), 0, Ptr(&other[2])}), ERR_NULL_POINTER);
}

TEST_F(ServoParamHandlers, RevolutionMonitorsAreWrittenOnlyThroughGivenPointers)
{
    // -1000000 counts at 131072 per turn gives -8 turns, rounded down from about -7.63, and 8 ×
    // 131072 - 1000000 = 48576 within the turn.
    Set({DF_ST_SET_COUNT, 2, 1, static_cast<uint32_t>(-1000000)});
    Step();
    int32_t turns = kUntouched, within = kUntouched;
    Call({DF_GN_GET_SERVO_REV, 2, Ptr(&turns), Ptr(&within)});
    EXPECT_EQ(turns, -8);
    EXPECT_EQ(within, 8 * 131072 - 1000000);

    turns = within = kUntouched;
    // A null turns pointer is skipped: the call succeeds and only the position within the turn is
    // written.
    const Sent sent = Call({DF_GN_GET_SERVO_REV, 2, 0, Ptr(&within)});
    EXPECT_EQ(sent.dispatch, STATUS_SUCCESS);
    EXPECT_EQ(turns, kUntouched);
    EXPECT_EQ(within, 8 * 131072 - 1000000);
}

TEST_F(ServoParamHandlers, RegistrationRefusesChainsAndKeepsOneMasterPerSlave)
{
    // -1 means the axis has no master.
    const auto master = [&](uint32_t axis) { return Get(DF_MS_GET_MASTER_AXIS, axis); };
    EXPECT_EQ(master(3), -1);
    EXPECT_EQ(Set({DF_MS_REGISTER_SLAVE, 3, 1}), static_cast<int32_t>(DSP_REPLY_OK));
    EXPECT_EQ(LastJournal(), "494 3 1 -> 50000001");
    // The journal length is taken here so the check below can show that refusals send nothing.
    const size_t commands = JournalLines().size();
    // Axis 1 is already a master, so making it a slave would form a chain; axis 3 already has a
    // master, whether the same one or another.
    ExpectRefused(Call({DF_MS_REGISTER_SLAVE, 1, 2}), ERR_MS_SLAVE_IS_MASTER);
    ExpectRefused(Call({DF_MS_REGISTER_SLAVE, 3, 1}), ERR_MS_SLAVE_HAS_MASTER);
    ExpectRefused(Call({DF_MS_REGISTER_SLAVE, 3, 2}), ERR_MS_SLAVE_HAS_MASTER);
    EXPECT_EQ(JournalLines().size(), commands) << "a refused registration sends nothing";
    EXPECT_EQ(master(3), 1);

    EXPECT_EQ(Set({DF_MS_UNREGISTER_SLAVE, 3}), static_cast<int32_t>(DSP_REPLY_OK));
    EXPECT_EQ(LastJournal(), "496 3 -> 50000001");
    EXPECT_EQ(Set({DF_MS_REGISTER_SLAVE, 3, 2}), static_cast<int32_t>(DSP_REPLY_OK));
    EXPECT_EQ(master(3), 2);
    // Unregistering an axis that was never a slave is still sent and answered OK.
    EXPECT_EQ(Set({DF_MS_UNREGISTER_SLAVE, 0}), static_cast<int32_t>(DSP_REPLY_OK)) << "never a slave";

    // The table keeps what the DSP refused, until the axis is removed.
    EXPECT_EQ(Set({DF_MS_REGISTER_SLAVE, 1, kIoNode}), kBadParameter);
    // The table keeps kIoNode as master even though the DSP refused it, so the next registration
    // of axis 1 is refused until it is unregistered.
    EXPECT_EQ(master(1), static_cast<int32_t>(kIoNode));
    ExpectRefused(Call({DF_MS_REGISTER_SLAVE, 1, 0}), ERR_MS_SLAVE_HAS_MASTER);
    Set({DF_MS_UNREGISTER_SLAVE, 1});
    EXPECT_EQ(master(1), -1);

    // Outside the table: no entry, the command still goes out.
    EXPECT_EQ(Set({DF_MS_REGISTER_SLAVE, kOutOfTable, 0}), kBadParameter);
    EXPECT_EQ(LastJournal(), "494 28 0 -> 50000011");
    EXPECT_EQ(Set({DF_MS_UNREGISTER_SLAVE, kOutOfTable}), kBadParameter);
    // For an axis outside the table the getter writes nothing.
    EXPECT_EQ(master(kOutOfTable), kUntouched);
}

TEST_F(ServoParamHandlers, SlaveFollowsItsMastersMoveUntilRemoved)
{
    ServoOn(0);
    ServoOn(2);
    ASSERT_EQ(Set({DF_MS_REGISTER_SLAVE, 2, 0}), static_cast<int32_t>(DSP_REPLY_OK));
    // Slave 2 follows master 0 to 30000 and back to 20000. Once removed, it stays at 20000 while
    // the master goes to 25000.
    Move(0, 30000);
    Step();
    EXPECT_EQ(Card().Axis(0).counter0, 30000);
    EXPECT_EQ(Card().Axis(2).counter0, 30000);
    Move(0, -10000);
    Step();
    EXPECT_EQ(Card().Axis(2).counter0, 20000);

    ASSERT_EQ(Set({DF_MS_UNREGISTER_SLAVE, 2}), static_cast<int32_t>(DSP_REPLY_OK));
    Move(0, 5000);
    Step();
    EXPECT_EQ(Card().Axis(0).counter0, 25000);
    EXPECT_EQ(Card().Axis(2).counter0, 20000);
}

TEST_F(ServoParamHandlers, WrittenParametersCountOnceValidatedSetOnesAtOnce)
{
    const auto read = [&](uint32_t number, uint32_t size) {
        const Sent sent = Deferred({DF_SERVO_PARAM_READ, 1, number, size}, 8);
        EXPECT_EQ(sent.Word(0), 0);
        return sent.Word(1);
    };
    // Parameters 6 and 7 both start at 1.
    EXPECT_EQ(read(6, 4), 1) << "the gear ratio starts at 1:1";
    EXPECT_EQ(read(7, 4), 1);

    // The journal shows the parameter number in hex, 20 as 14. A write is not read back (0) until
    // it is validated, and then only the 2 bytes of its size are kept, 0x5678.
    EXPECT_EQ(Deferred({DF_SERVO_PARAM_WRITE, 1, 20, 2, 0x12345678}, 4).Word(0), 0);
    EXPECT_EQ(LastJournal(), "504 1 14 2 12345678 -> 0");
    EXPECT_EQ(read(20, 4), 0);
    EXPECT_EQ(Deferred({DF_SERVO_PARAM_VALIDATE, 1, 0}, 4).Word(0), 0);
    EXPECT_EQ(read(20, 4), 0x5678);

    // A set applies at once. A 1-byte read gives the low byte 0xFE, and size 0 goes out as given,
    // journaled as 15 (parameter 21) 0, and reads 0.
    EXPECT_EQ(Deferred({DF_SERVO_PARAM_SET, 1, 21, 4, 0xCAFE}, 4).Word(0), 0);
    EXPECT_EQ(read(21, 4), 0xCAFE);
    EXPECT_EQ(read(21, 1), 0xFE);
    EXPECT_EQ(read(21, 0), 0) << "sent as it comes";
    EXPECT_EQ(LastJournal(), "502 1 15 0 -> 0 0");
    // Writing parameter 21 left parameter 20 at 0x5678.
    EXPECT_EQ(read(20, 4), 0x5678) << "another axis's parameters are its own";

    // Size 5 and the I/O node are judged by the DSP, which answers kBadParameter.
    EXPECT_EQ(Deferred({DF_SERVO_PARAM_WRITE, 1, 20, 5, 1}, 4).Word(0), kBadParameter);
    EXPECT_EQ(Deferred({DF_SERVO_PARAM_READ, kIoNode, 20, 4}, 8).Word(0), kBadParameter);
}

TEST_F(ServoParamHandlers, ParameterSetTracesItsWordsEvenWhenTheDspIsSilent)
{
    // Clears earlier output so that the checks below see only this call's lines.
    Prints();
    // With the DSP silent, the request still completes, with DSP_REPLY_TIMEOUT as its status word,
    // after both trace lines were printed.
    Faults().noAcknowledge = true;
    const Sent sent = Call({DF_SERVO_PARAM_SET, 2, 30, 2, 77}, 4);
    ASSERT_TRUE(sent.Done());
    EXPECT_EQ(static_cast<uint32_t>(sent.Word(0)), DSP_REPLY_TIMEOUT);
    const auto prints = Prints();
    EXPECT_TRUE(Has(prints, "<ServoParamSet> ++ Axis=2, ParamNo=30, DataSize=2, ParamVal=77\n"));
    EXPECT_TRUE(Has(prints, "<ServoParamSet> ++ P.Axis=2, P.ParamNo=30, P.DataSize=2, P.ParamVal=77\n"));
}

TEST_F(ServoParamHandlers, DeviceIdReplyCarriesTheRequestedBytesOfTheItem)
{
    // 68 bytes are a 4-byte status plus 64 item bytes. The last slot asks for 7 bytes, the length
    // of "SIM-AMP", and 65 is refused. text has 65 zeroed bytes, so the 64 copied bytes stay
    // terminated.
    const Sent sent = Deferred({DF_AV_DEVICEID_READ, 3, 0, 0, 7}, 68);
    EXPECT_EQ(sent.Word(0), 0);
    ASSERT_EQ(sent.Output().size(), 68u);
    char text[65] = {};
    std::memcpy(text, sent.Output().data() + 4, 64);
    EXPECT_STREQ(text, "SIM-AMP");
    // rfind at position 0 tests only that the journal line starts with this prefix.
    EXPECT_EQ(LastJournal().rfind("510 3 0 0 7 -> 0 ", 0), 0u);

    const Sent serial = Deferred({DF_AV_DEVICEID_READ, 3, 1, 0, 64}, 68);
    std::memcpy(text, serial.Output().data() + 4, 64);
    EXPECT_STREQ(text, "SN00001003");
    EXPECT_EQ(Deferred({DF_AV_DEVICEID_READ, 3, 0, 0, 65}, 68).Word(0), kBadParameter);
}

}  // namespace
