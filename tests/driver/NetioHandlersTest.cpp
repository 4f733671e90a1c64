/*
 * Drives the driver's NETIO digital and analog request handlers through the HandlerTest harness
 * against a simulated I/O node at kIoNode. Each check looks at the reply word, the value written
 * back through the caller's pointer, the node's output, direction and analog images on the
 * simulated card, and the journal of commands that reached the DSP. Inputs are planted with
 * Card().SetIoInputs or SetAnalogInput and read back through the DI, DIO and AI families; outputs
 * are put through DO, DIO and AO and compared with the card. Order matters in many tests: logic
 * bits are set before puts, and Step() runs after a direction change so the node publishes its
 * inputs in their new places. NetioNumbering swaps in a three-module node to show how DIO channels
 * join the input or output numbering.
 */
#include "HandlerTest.h"

#include "SharedRecords.h"

#include <wdm.h>

namespace {

// Slots of the default I/O node 4: di, do, dio, two ai, two ao, two pulse outputs. DI channels 0-31
// are slot 0 and 32-47 the dio slot (all inputs at first); DO channels 0-31 slot 1; DIO channels
// 0-31 slot 0, 32-63 slot 1, 64-79 slot 2.
constexpr unsigned kDiSlot = 0;
// Slot indexes into the card's per-slot arrays (outputs, directions, analogOut) of the default
// node. kAoSlot is the first ao slot, so AO channel 1 lands on kAoSlot + 1.
constexpr unsigned kDoSlot = 1;
constexpr unsigned kDioSlot = 2;
constexpr unsigned kAoSlot = 5;

// DSP command numbers as they lead each journal line, used with Journal(command) to see what
// reached the DSP.
constexpr uint16_t kDoPutOne = 230;
constexpr uint16_t kDioSetIomode = 240;
constexpr uint16_t kDioPutOne = 254;
constexpr uint16_t kAoOut = 270;

class NetioHandlers : public HandlerTest {
protected:
    // Reads count channels from first into one mask. The mask starts as kUntouched, so a refused
    // request can be told apart from a real zero mask; the raw Sent is copied out when the caller
    // needs the reply word.
    int32_t GetRun(uint32_t id, int32_t first, int32_t count, Sent* sent = nullptr)
    {
        int32_t mask = kUntouched;
        const Sent s = Call({id, kIoNode, static_cast<uint32_t>(first), static_cast<uint32_t>(count), Ptr(&mask)});
        if (sent) *sent = s;
        return mask;
    }
    // The channel is cast to the unsigned slot, so a negative channel reaches the driver as a
    // large slot value.
    int32_t GetOne(uint32_t id, int32_t channel, Sent* sent = nullptr)
    {
        return GetWith(id, kIoNode, static_cast<uint32_t>(channel), sent);
    }
    // The value goes in the slot where reads put their pointer.
    Sent Put(uint32_t id, int32_t channel, int32_t value)
    {
        return Call({id, kIoNode, static_cast<uint32_t>(channel), static_cast<uint32_t>(value)});
    }
    // Bit k of mask is meant for channel first+k; how counts above 32 and mixed directions treat
    // it is shown by the tests below.
    Sent PutRun(uint32_t id, int32_t first, int32_t count, uint32_t mask)
    {
        return Call({id, kIoNode, static_cast<uint32_t>(first), static_cast<uint32_t>(count), mask});
    }
    // An accepted request: the IOCTL dispatch succeeded and reply word 0 is the DSP's OK.
    static void ExpectOk(const Sent& sent)
    {
        EXPECT_EQ(sent.dispatch, STATUS_SUCCESS);
        EXPECT_EQ(static_cast<uint32_t>(sent.Word(0)), DSP_REPLY_OK);
    }
};

TEST_F(NetioHandlers, RefusesNodesThatAreNoIoNodeAndSendsNothing)
{
    struct Case {
        uint32_t node;
        int32_t word;
    };
    // kNoNode and kOutOfTable name no node at all, while node 0 exists but is not an I/O node, so
    // each gets its own word.
    const Case nodes[] = {{kNoNode, ERR_NO_NODE}, {0, ERR_NOT_IO_NODE}, {kOutOfTable, ERR_NO_NODE}};
    // One read or write from each family, so every family is shown to refuse the node the same
    // way.
    const uint32_t ids[] = {DF_NETIO_DI_GET_LOGIC, DF_NETIO_DI_GET_ONE,  DF_NETIO_DO_PUT_ONE,
                            DF_NETIO_DIO_GET_MULTI, DF_NETIO_DIO_SET_IOMODE_MULTI, DF_NETIO_AI_SET_VOLT_RANGE_MODE,
                            DF_NETIO_AI_GET_DIGIT,  DF_NETIO_AO_OUT_DIGIT};
    int32_t value = kUntouched;
    for (const Case& c : nodes) {
        for (const uint32_t id : ids) {
            SCOPED_TRACE(testing::Message() << "node " << c.node << " id 0x" << std::hex << id);
            // Slot 4 is a pointer for the reads and a value for the writes; either way nothing may
            // be written through it.
            ExpectRefused(Call({id, c.node, 0, 1, Ptr(&value)}), c.word);
        }
    }
    // kUntouched surviving all refusals proves no read wrote through the pointer.
    EXPECT_EQ(value, kUntouched);
    // No journal line for these commands shows the refusals happened before anything was sent.
    for (const uint16_t command : {kDoPutOne, uint16_t{244}, kAoOut}) EXPECT_TRUE(Journal(command).empty());
}

TEST_F(NetioHandlers, InputsSetAtTheNodeReadBackThroughTheirLogic)
{
    // Slot 0 feeds DI 0-31 directly; the dio slot's 16 bits are all inputs at first, so they
    // become DI 32-47.
    Card().SetIoInputs(kIoNode, kDiSlot, 0x80000005u);
    Card().SetIoInputs(kIoNode, kDioSlot, 0x0003u);
    EXPECT_EQ(GetRun(DF_NETIO_DI_GET_MULTI, 0, 32), static_cast<int32_t>(0x80000005u));
    // DI 32-47 come back on bits 0-15 of the mask, not on bits 32-47.
    EXPECT_EQ(GetRun(DF_NETIO_DI_GET_MULTI, 32, 16), 0x0003);
    EXPECT_EQ(GetOne(DF_NETIO_DI_GET_ONE, 31), 1);
    EXPECT_EQ(GetOne(DF_NETIO_DIO_GET_ONE, 65), 1) << "DIO 65 is bit 1 of the dio module, an input";

    // Any non-zero flag sets the logic bit; the level then reads inverted, in every family.
    EXPECT_EQ(Put(DF_NETIO_DI_SET_LOGIC, 0, 5).dispatch, STATUS_SUCCESS);
    EXPECT_EQ(GetOne(DF_NETIO_DI_GET_LOGIC, 0), 1);
    EXPECT_EQ(GetOne(DF_NETIO_DIO_GET_LOGIC, 0), 1) << "one logic word per slot serves every family";
    // Input bit 0 is 1 from 0x80000005; under logic 1 it reads 1 XOR 1 = 0.
    EXPECT_EQ(GetOne(DF_NETIO_DI_GET_ONE, 0), 0);
    EXPECT_EQ(GetOne(DF_NETIO_DIO_GET_ONE, 0), 0);
    // DIO 0-3 are di bits 0-3, 0b0101 from 0x80000005; logic inverts bit 0, giving 0b0100 = 0x4.
    EXPECT_EQ(GetRun(DF_NETIO_DIO_GET_MULTI, 0, 4), 0x4);
}

TEST_F(NetioHandlers, OutputImageFollowsDoAndDioPutsDifferently)
{
    ASSERT_EQ(Put(DF_NETIO_DO_SET_LOGIC, 1, 1).dispatch, STATUS_SUCCESS);
    // A Do put keeps the state as sent; the read-back applies the logic bit.
    ExpectOk(Put(DF_NETIO_DO_PUT_ONE, 1, 1));
    EXPECT_EQ(Card().Io(kIoNode).outputs[kDoSlot], 0x2u) << "the node gets the state, never the logic";
    EXPECT_EQ(Journal(kDoPutOne).back(), "230 4 1 1 -> 50000001");
    // The read-back is image bit 1 (1) XOR logic 1 = 0.
    EXPECT_EQ(GetOne(DF_NETIO_DO_GET_ONE, 1), 0);
    // The same physical channel by its DIO number: the image takes logic XOR state.
    ExpectOk(Put(DF_NETIO_DIO_PUT_ONE, 33, 1));
    // DIO 33 is bit 1 of slot 1, the same output as DO 1. The image bit becomes logic 1 XOR state
    // 1 = 0, so the read-back is 0 XOR 1 = 1.
    EXPECT_EQ(GetOne(DF_NETIO_DIO_GET_ONE, 33), 1);
    // The node's output word stays 0x2 although the driver's image bit changed.
    EXPECT_EQ(Card().Io(kIoNode).outputs[kDoSlot], 0x2u);
    // The DO read of 0-3 agrees with the DIO read: only bit 1 reads set.
    EXPECT_EQ(GetRun(DF_NETIO_DO_GET_MULTI, 0, 4), 0x2);
}

TEST_F(NetioHandlers, FailedDoPutLeavesLogicXorThePreviousImageBit)
{
    ASSERT_EQ(Put(DF_NETIO_DO_SET_LOGIC, 2, 1).dispatch, STATUS_SUCCESS);
    // Logic 1 over an image bit of 0 reads 1.
    ASSERT_EQ(GetOne(DF_NETIO_DO_GET_ONE, 2), 1) << "image 0 under logic 1";
    Faults().queueFullCommands = 1;
    // The fault makes this put's reply DSP_QUEUE_FULL.
    const Sent sent = Put(DF_NETIO_DO_PUT_ONE, 2, 1);
    EXPECT_EQ(static_cast<uint32_t>(sent.Word(0)), DSP_QUEUE_FULL);
    // After the failure the image bit becomes logic XOR previous image bit, 1 XOR 0 = 1, so the
    // read-back is 1 XOR 1 = 0.
    EXPECT_EQ(GetOne(DF_NETIO_DO_GET_ONE, 2), 0) << "the read-back is the previous image bit itself";
    // Nothing reached the node.
    EXPECT_EQ(Card().Io(kIoNode).outputs[kDoSlot], 0u);

    // A run puts the read-back mask it saw before into the image, so logic applies once more.
    Faults().queueFullCommands = 1;
    // Before this run the read-back of 0-3 was 0x0 (bit 2 reads 0, see above), so the failed run
    // stores 0x0 in the image.
    EXPECT_EQ(static_cast<uint32_t>(PutRun(DF_NETIO_DO_PUT_MULTI, 0, 4, 0xF).Word(0)), DSP_QUEUE_FULL);
    // Image 0x0 XOR logic 0x4 = 0x4.
    EXPECT_EQ(GetRun(DF_NETIO_DO_GET_MULTI, 0, 4), 0x4);
    ExpectOk(PutRun(DF_NETIO_DO_PUT_MULTI, 0, 4, 0x9));
    EXPECT_EQ(Card().Io(kIoNode).outputs[kDoSlot], 0x9u);
    // On success the image is the mask sent, 0x9, and the read-back is 0x9 XOR logic 0x4 = 0xD.
    EXPECT_EQ(GetRun(DF_NETIO_DO_GET_MULTI, 0, 4), 0xD);
}

TEST_F(NetioHandlers, RunsMustLieInsideTheFamilysChannels)
{
    struct Case {
        const char* what;
        uint32_t id;
        int32_t first;
        int32_t count;
        int32_t word;  // refusal, or 0 with mask
        uint32_t mask;
    };
    // DI has 48 channels and DO 32, so 30+20 runs past DI's end and first 32 is past DO's last,
    // while an empty run at 31 passes. 1 + 0x7FFFFFFF overflows int32 and is refused rather than
    // wrapping. A negative first answers a full mask on the logic run, a zero mask on the dio run,
    // and a refusal on the iomode run; DIO 32-63 are the do module, all outputs.
    const Case cases[] = {
        {"beyond the end", DF_NETIO_DI_GET_LOGIC_MULTI, 30, 20, ERR_NO_CHANNEL, 0},
        {"first past the last", DF_NETIO_DO_GET_MULTI, 32, 0, ERR_NO_CHANNEL, 0},
        {"empty run at the last", DF_NETIO_DO_GET_MULTI, 31, 0, 0, 0},
        {"wrapping count", DF_NETIO_DI_GET_LOGIC_MULTI, 1, 0x7FFFFFFF, ERR_NO_CHANNEL, 0},
        {"negative first", DF_NETIO_DI_GET_LOGIC_MULTI, -1, 1, 0, 0xFFFFFFFFu},
        {"dio read stops at a bad channel", DF_NETIO_DIO_GET_MULTI, -1, 2, 0, 0},
        {"iomode run needs its first channel", DF_NETIO_DIO_GET_IOMODE_MULTI, -1, 1, ERR_NO_CHANNEL, 0},
        {"outputs of the do module", DF_NETIO_DIO_GET_IOMODE_MULTI, 32, 32, 0, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sent sent;
        // Every case goes through GetRun, so a refusal is checked against the untouched mask.
        const int32_t mask = GetRun(c.id, c.first, c.count, &sent);
        if (c.word != 0) {
            ExpectRefused(sent, c.word);
            EXPECT_EQ(mask, kUntouched);
        } else {
            EXPECT_EQ(sent.dispatch, STATUS_SUCCESS);
            EXPECT_EQ(static_cast<uint32_t>(mask), c.mask);
        }
    }
    Sent sent;
    // DI 48 is one past the 48 default inputs.
    EXPECT_EQ(GetOne(DF_NETIO_DI_GET_ONE, 48, &sent), kUntouched);
    ExpectRefused(sent, ERR_NO_CHANNEL);
}

TEST_F(NetioHandlers, CountsAbove32FoldOntoTheMask)
{
    // Logic for DI 32-39, the dio slot's bits 0-7.
    ASSERT_EQ(PutRun(DF_NETIO_DI_SET_LOGIC_MULTI, 32, 8, 0xFF).dispatch, STATUS_SUCCESS);
    // A 40-channel read puts channel 32+k on bit k. Channels 0-7 carry no logic, so bits 0-7 show
    // only the folded channels.
    EXPECT_EQ(GetRun(DF_NETIO_DI_GET_LOGIC_MULTI, 0, 40), 0xFF) << "channels 32-39 land on bits 0-7";
    // The first 32 channels alone show none of it.
    EXPECT_EQ(GetRun(DF_NETIO_DI_GET_LOGIC_MULTI, 0, 32), 0x0);
}

TEST_F(NetioHandlers, DirectionsRenumberTheInputsAndOutputs)
{
    // DIO channels 64-71 (dio bits 0-7) become outputs: DO channels 32-39 appear, DI 32-39 move to bits 8-15.
    ExpectOk(PutRun(DF_NETIO_DIO_SET_IOMODE_MULTI, 64, 8, 0xFF));
    Step();  // the node publishes its inputs in the new places
    // Bits 0-7 of the dio slot now mark outputs.
    EXPECT_EQ(Card().Io(kIoNode).directions[kDioSlot], 0x00FF);
    EXPECT_EQ(GetRun(DF_NETIO_DIO_GET_IOMODE_MULTI, 64, 16), 0xFF);
    // Bit 8 is the first dio input left after bits 0-7 became outputs.
    Card().SetIoInputs(kIoNode, kDioSlot, 0x0100);
    EXPECT_EQ(GetOne(DF_NETIO_DI_GET_ONE, 32), 1) << "DI 32 is dio bit 8 now";
    Sent sent;
    // DI now ends at 39: 32 from slot 0 plus the 8 remaining dio inputs.
    EXPECT_EQ(GetOne(DF_NETIO_DI_GET_ONE, 40, &sent), kUntouched);
    ExpectRefused(sent, ERR_NO_CHANNEL);
    // DO 32-39 are dio bits 0-7, so DO 35 is bit 3, 0x8.
    ExpectOk(Put(DF_NETIO_DO_PUT_ONE, 35, 1));
    EXPECT_EQ(Card().Io(kIoNode).outputs[kDioSlot], 0x8u);

    // One more output (bit 8) moves DI 32 on to bit 9.
    ExpectOk(Put(DF_NETIO_DIO_SET_IOMODE, 72, 1));
    // DI 32 is now dio bit 9, which is DIO 73 (64 + 9); DIO 72 became an output and gets no logic.
    ASSERT_EQ(Put(DF_NETIO_DI_SET_LOGIC, 32, 1).dispatch, STATUS_SUCCESS);
    EXPECT_EQ(GetOne(DF_NETIO_DIO_GET_LOGIC, 73), 1);
    EXPECT_EQ(GetOne(DF_NETIO_DIO_GET_LOGIC, 72), 0);

    // A channel of a fixed module keeps its direction, yet the DSP hears of the request.
    ExpectOk(Put(DF_NETIO_DIO_SET_IOMODE, 0, 1));
    // DIO 0 is on the di module and still reads as an input.
    EXPECT_EQ(GetOne(DF_NETIO_DIO_GET_IOMODE, 0), 0);
    EXPECT_EQ(Journal(kDioSetIomode).back(), "240 4 0 1 -> 50000001");
}

TEST_F(NetioHandlers, DioPutOnAnInputIsRefusedUnsent)
{
    // DIO 64 is dio bit 0, still an input by default; DIO 0 is on the di module.
    ExpectRefused(Put(DF_NETIO_DIO_PUT_ONE, 64, 1), ERR_DIO_IS_INPUT);
    ExpectRefused(Put(DF_NETIO_DIO_PUT_ONE, 0, 1), ERR_DIO_IS_INPUT);
    // Neither refusal was sent.
    EXPECT_TRUE(Journal(kDioPutOne).empty());
    // Outputs only: the run skips the inputs of the dio module.
    ExpectOk(Put(DF_NETIO_DIO_SET_IOMODE, 65, 1));
    // Only DIO 65 (bit 1) is an output, so of the 0xF mask only bit 1 reaches the node.
    ExpectOk(PutRun(DF_NETIO_DIO_PUT_MULTI, 64, 4, 0xF));
    EXPECT_EQ(Card().Io(kIoNode).outputs[kDioSlot], 0x2u);
    // Only bit 1 is checked, since bits 0, 2 and 3 are inputs.
    EXPECT_EQ(GetRun(DF_NETIO_DIO_GET_MULTI, 64, 4) & 0x2, 0x2);
}

TEST_F(NetioHandlers, AnalogInputsReadTheirDigitAndKeepTheirRangeMode)
{
    // The node has two AI channels, 0 and 1.
    Card().SetAnalogInput(kIoNode, 0, 6000);
    Card().SetAnalogInput(kIoNode, 1, 100);
    EXPECT_EQ(GetOne(DF_NETIO_AI_GET_DIGIT, 0), 6000);
    EXPECT_EQ(GetOne(DF_NETIO_AI_GET_DIGIT, 1), 100);
    // The digit, voltage and current reads all return the same raw value.
    EXPECT_EQ(GetOne(DF_NETIO_AI_GET_VOLT, 1), 100);
    EXPECT_EQ(GetOne(DF_NETIO_AI_GET_CURRENT, 0), 6000);

    // Mode 5 is accepted and reads back as 3, on channel 1 only; mode 7 is refused and leaves 3 in
    // place.
    EXPECT_EQ(Put(DF_NETIO_AI_SET_VOLT_RANGE_MODE, 1, 5).dispatch, STATUS_SUCCESS);
    EXPECT_EQ(GetOne(DF_NETIO_AI_GET_VOLT_RANGE_MODE, 1), 3);
    EXPECT_EQ(GetOne(DF_NETIO_AI_GET_VOLT_RANGE_MODE, 0), 0);
    ExpectRefused(Put(DF_NETIO_AI_SET_VOLT_RANGE_MODE, 1, 7), ERR_AI_SET_RANGE_MODE);
    EXPECT_EQ(GetOne(DF_NETIO_AI_GET_VOLT_RANGE_MODE, 1), 3);

    int32_t low = kUntouched, span = kUntouched;
    // The range read fills two pointers, the low digit and the span.
    Call({DF_NETIO_AI_GET_RANGE_DIGIT, kIoNode, 1, Ptr(&low), Ptr(&span)});
    EXPECT_EQ(low, 0);
    EXPECT_EQ(span, 8192);

    // Past the count: -1010; a channel that passes the count but does not map: the request's own word.
    struct Case {
        uint32_t id;
        int32_t channel;
        int32_t word;
    };
    // Channel 2 fails the count of two and gets ERR_NO_CHANNEL. -1 passes the count but maps to no
    // channel, so each request answers with its own error word.
    const Case cases[] = {{DF_NETIO_AI_GET_DIGIT, 2, ERR_NO_CHANNEL},    {DF_NETIO_AI_GET_DIGIT, -1, ERR_AI_GET_DIGIT},
                          {DF_NETIO_AI_GET_VOLT, -1, ERR_AI_GET_VOLT},   {DF_NETIO_AI_GET_CURRENT, -1, ERR_AI_GET_CURRENT},
                          {DF_NETIO_AI_GET_VOLT_RANGE_MODE, -1, ERR_AI_GET_RANGE_MODE},
                          {DF_NETIO_AO_OUT_VOLT, 2, ERR_NO_CHANNEL},     {DF_NETIO_AO_OUT_CURRENT, -1, ERR_AO_OUT_CURRENT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id 0x" << std::hex << c.id << std::dec << " channel " << c.channel);
        Sent sent;
        EXPECT_EQ(GetOne(c.id, c.channel, &sent), kUntouched);
        ExpectRefused(sent, c.word);
    }
    // No AO command reached the DSP.
    EXPECT_TRUE(Journal(kAoOut).empty());
}

TEST_F(NetioHandlers, AnalogOutputsAreClampedToSixteenBits)
{
    // 40000 exceeds int16 and is sent and stored as 32767 (0x7fff); -40000 becomes -32768.
    ExpectOk(Put(DF_NETIO_AO_OUT_DIGIT, 0, 40000));
    ExpectOk(Put(DF_NETIO_AO_OUT_VOLT, 1, -40000));
    EXPECT_EQ(Card().Io(kIoNode).analogOut[kAoSlot], 32767);
    EXPECT_EQ(Card().Io(kIoNode).analogOut[kAoSlot + 1], -32768);
    EXPECT_EQ(Journal(kAoOut).front(), "270 4 0 7fff -> 50000001");
}

TEST_F(NetioHandlers, CommStatesForgetDirectionsImageAndRangesButNotLogic)
{
    // One setting of each kind before the comm state change: logic, image, direction and range
    // mode.
    ASSERT_EQ(Put(DF_NETIO_DO_SET_LOGIC, 0, 1).dispatch, STATUS_SUCCESS);
    ExpectOk(Put(DF_NETIO_DO_PUT_ONE, 0, 1));
    ExpectOk(Put(DF_NETIO_DIO_SET_IOMODE, 64, 1));
    ASSERT_EQ(Put(DF_NETIO_AI_SET_VOLT_RANGE_MODE, 0, 2).dispatch, STATUS_SUCCESS);

    // The comm state change takes DSP passes; StepUntilDone waits for its reply.
    const Sent sent = Call({DF_GN_SET_COMM_STATES, 3, 0});
    ASSERT_TRUE(StepUntilDone(sent));
    // The node info is fetched into the driver again before the checks.
    ASSERT_EQ(Call({DF_NETIO_GN_GET_NODE_INFO_TO_DRIVER, 0}).dispatch, STATUS_SUCCESS);
    EXPECT_EQ(GetOne(DF_NETIO_DIO_GET_IOMODE, 64), 0);
    EXPECT_EQ(GetOne(DF_NETIO_AI_GET_VOLT_RANGE_MODE, 0), 0);
    // Logic survives, while image, direction and range mode return to zero.
    EXPECT_EQ(GetOne(DF_NETIO_DO_GET_LOGIC, 0), 1);
    EXPECT_EQ(GetOne(DF_NETIO_DO_GET_ONE, 0), 1) << "image 0 under logic 1";
    EXPECT_EQ(Card().Io(kIoNode).outputs[kDoSlot], 0u);
    EXPECT_EQ(Card().Io(kIoNode).directions[kDioSlot], 0u);
}

}  // namespace

namespace {

TEST_F(NetioHandlers, RealTimeBufferCarriesTheDigitalWordsOfEachSlot)
{
    void* address = nullptr;
    // The driver hands back the real-time buffer's address through the pointer slot.
    ASSERT_EQ(Call({DF_AV_GET_RTS_MEMPTR, Ptr(&address)}).dispatch, STATUS_SUCCESS);
    const auto* rts = static_cast<const TRtsBuffer*>(address);
    ASSERT_NE(rts, nullptr);
    Card().SetIoInputs(kIoNode, kDiSlot, 0x12345678u);
    Card().SetIoInputs(kIoNode, kDioSlot, 0xFFFFu);
    // Logic on DO 4 sets bit 4 of the DO word without any put.
    ASSERT_EQ(Put(DF_NETIO_DO_SET_LOGIC, 4, 1).dispatch, STATUS_SUCCESS);
    ExpectOk(Put(DF_NETIO_DO_PUT_ONE, 0, 1));
    // DIO 72-79 are dio bits 8-15, so DIO 79 is bit 15.
    ExpectOk(PutRun(DF_NETIO_DIO_SET_IOMODE_MULTI, 72, 8, 0xFF));
    ExpectOk(Put(DF_NETIO_DIO_PUT_ONE, 79, 1));
    // RTS mode for the node starts the copying; the wait runs until slot 0's input word shows in
    // the buffer.
    Call({DF_AV_SET_RTS_MODE, kIoNode, 1});
    ASSERT_TRUE(StepUntilThreads([&] { return rts->Dio[kIoNode].dwDi[kDiSlot] == 0x12345678u; }, 100));
    EXPECT_EQ(rts->dwDioNodeMask, 1u << kIoNode);
    // 0x11 is image 0x1 XOR logic 0x10.
    EXPECT_EQ(rts->Dio[kIoNode].dwDo[kDoSlot], 0x11u) << "outputs from the image under their logic";
    // The low byte 0xFF comes from the inputs 0xFFFF; of outputs 8-15 only bit 15 (DIO 79) is set,
    // giving 0x80FF.
    EXPECT_EQ(rts->Dio[kIoNode].dwDio[kDioSlot], 0x80FFu) << "inputs 0-7, outputs 8-15 from the image";
}

}  // namespace

namespace {

// An I/O node at 4 with a di module, a dio module and another di module.
class NetioNumbering : public NetioHandlers {
protected:
    // Node 4 holds di, dio and di in slots 0-2.
    board::MachineDescription Description() const override
    {
        return Describe("<machine><board id='0' axes='4'><node index='4'><module kind='di'/><module kind='dio'/>"
                        "<module kind='di'/></node></board></machine>");
    }
};

TEST_F(NetioNumbering, DigitalInputOutputChannelsJoinTheInputsOrOutputsByDirection)
{
    // Dio bits 0-7 outputs: DI 0-31 slot 0, 32-39 dio bits 8-15, 40-71 slot 2; DO 0-7 dio bits 0-7.
    ExpectOk(PutRun(DF_NETIO_DIO_SET_IOMODE_MULTI, 32, 8, 0xFF));
    Step();
    // Slot 1 is the dio module: bit 9 is the second input after the eight outputs, DI 33.
    Card().SetIoInputs(kIoNode, 1, 0x0200);
    Card().SetIoInputs(kIoNode, 2, 0x80000001u);
    // A run of 9 from DI 32: DI 33 lands on bit 1 and DI 40 on bit 8, 0x102.
    EXPECT_EQ(GetRun(DF_NETIO_DI_GET_MULTI, 32, 9), 0x102) << "DI 33 is dio bit 9, DI 40 slot 2 bit 0";
    // DI 71 is slot 2 bit 31 of 0x80000001.
    EXPECT_EQ(GetOne(DF_NETIO_DI_GET_ONE, 71), 1);
    // DIO 41 is slot 1 bit 9: DIO 0-31 are slot 0, 32-47 slot 1, 48-79 slot 2.
    EXPECT_EQ(GetOne(DF_NETIO_DIO_GET_ONE, 41), 1) << "the same input by its DIO number";
    Sent sent;
    // DI ends at 71: 32 + 8 + 32 = 72 inputs.
    EXPECT_EQ(GetOne(DF_NETIO_DI_GET_LOGIC, 72, &sent), kUntouched);
    ExpectRefused(sent, ERR_NO_CHANNEL);
    ExpectOk(Put(DF_NETIO_DO_PUT_ONE, 7, 1));
    // DO 7 is dio bit 7, 0x80.
    EXPECT_EQ(Card().Io(kIoNode).outputs[1], 0x80u);
    EXPECT_EQ(GetOne(DF_NETIO_DIO_GET_ONE, 39), 1);
    // 32 + 16 + 32 = 80, whatever the directions.
    EXPECT_EQ(Get(DF_NETIO_GN_TOTAL_DIO_CHANNEL, kIoNode), 80) << "every digital channel counts once";
}

}  // namespace
