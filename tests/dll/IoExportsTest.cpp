// The digital and analog I/O exports on the simulated board's I/O node, and the analog value
// conversions: checks, what reaches the node, values read back, call-log lines.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <windows.h>
#include "platform/Format.h"
#include "win32/TestHooks.h"

#include "ExportTest.h"
#include "KavrinNetioUtils.h"
#include "Requests.h"

namespace {

// Node 4 is the default machine's I/O node, and nodes 0-3 are its servo axes. That is why node 0
// draws the driver's servo-node refusal, -1001, in RefusalsInTheirOrder.
constexpr int kIoNode = 4;
// Preloaded into out-parameters. Finding it unchanged after a call shows the call wrote nothing,
// which the refusal and AiGetCurrent checks rely on.
constexpr int kUntouched = -12345;
// Slots of the default I/O node: di, do, dio, two ai, two ao, two pulse outputs.
constexpr unsigned kDiSlot = 0;
constexpr unsigned kDoSlot = 1;
// Analog output channel n lands in slot kAoSlot + n, so channel 1 of AoOutVolt or AoOutDigit is
// read from slot 6.
constexpr unsigned kAoSlot = 5;

TEST(NetioUtils, ConvertsByRange)
{
    // Each row gives one input value and the digit each converter must return. The volts column
    // fits 32767 per 10 V, truncated and held to ±32767: 1.5 V gives 4915.05, so 4915, and 12 V
    // stops at 32767. The current column fits 4 to 20 mA over 0 to 32767: 10 mA gives 6 / 16 *
    // 32767 = 12287.6, so 12287. Below 4 mA, including 2 mA and every negative value, it gives 0.
    struct ToDigit {
        double value;
        int volts;    // VoltToDigit
        int current;  // CurrentToDigit
    };
    const ToDigit outputs[] = {{10.0, 32767, 12287},   {-10.0, -32767, 0}, {1.5, 4915, 0},
                               {12.0, 32767, 16383},   {-12.0, -32767, 0}, {20.0, 32767, 32767},
                               {2.0, 6553, 0},         {0.0, 0, 0}};
    for (const ToDigit& c : outputs) {
        SCOPED_TRACE(c.value);
        int digit = kUntouched;
        EXPECT_EQ(g_NetioUtils.VoltToDigit(c.value, &digit), 1);
        EXPECT_EQ(digit, c.volts);
        EXPECT_EQ(g_NetioUtils.CurrentToDigit(c.value, &digit), 1);
        EXPECT_EQ(digit, c.current);
    }

    struct FromDigit {
        int digit;
        int range;
        double volts;
    };
    // Range 0 centres on 4096 at 409.6 digits per volt, so 0 is -10 V and 8191 is 4095 / 409.6,
    // just under 10 V. Range 1 uses 819.2 per volt, half that span. The range-2 and range-3 rows
    // pin one point each: 6144 gives 1.25 V and 2048 gives 2.5 V.
    const FromDigit inputs[] = {{4096, 0, 0.0},          {8191, 0, 4095 / 409.6}, {0, 0, -10.0},
                                {8191, 1, 4095 / 819.2}, {6144, 2, 1.25},         {2048, 3, 2.5}};
    for (const FromDigit& c : inputs) {
        SCOPED_TRACE(testing::Message() << c.digit << " in range " << c.range);
        double volts = kUntouched;
        EXPECT_EQ(g_NetioUtils.DigitToVolt(c.digit, &volts, c.range), 1);
        EXPECT_DOUBLE_EQ(volts, c.volts);
    }

    // DigitToCurrent converts only in range 3. There 2048 gives 10 mA and 4096 gives the 20 mA
    // top, which 8191 does not exceed.
    double milliamperes = kUntouched;
    EXPECT_EQ(g_NetioUtils.DigitToCurrent(2048, &milliamperes, 3), 1);
    EXPECT_DOUBLE_EQ(milliamperes, 10.0);
    EXPECT_EQ(g_NetioUtils.DigitToCurrent(4096, &milliamperes, 3), 1);
    EXPECT_DOUBLE_EQ(milliamperes, 20.0);
    EXPECT_EQ(g_NetioUtils.DigitToCurrent(8191, &milliamperes, 3), 1);
    EXPECT_DOUBLE_EQ(milliamperes, 20.0);
    // Ranges 0 to 2 return 0 and must leave the output as it was, so it is reset to the sentinel
    // before that loop.
    milliamperes = kUntouched;
    for (int range = 0; range < 3; ++range) EXPECT_EQ(g_NetioUtils.DigitToCurrent(2048, &milliamperes, range), 0);
    EXPECT_EQ(milliamperes, kUntouched);
}

class IoExports : public brimlo::testing::ExportTest {};

// Each case breaks one rule. Where a call breaks two, the code shows which check runs first: the
// absent board with a null pointer gives -1168, so the board is checked before the pointer. The
// same bad node draws -97 from DiGetOne and DoPutOne but -87 from DiGetLogic and AoOutVolt. The
// driver cases pass the library's checks and are refused by the driver instead.
TEST_F(IoExports, RefusalsInTheirOrder)
{
    struct Refusal {
        const char* what;
        std::function<int()> call;
        int result;
    };
    int value = kUntouched;
    unsigned int mask = 0;
    double real = kUntouched;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Refusal refusals[] = {
        {"board first", [&] { return DiGetOne(kAbsentBoard, 40, 0, nullptr); }, -1168},
        {"DiGetOne node", [&] { return DiGetOne(kBoard, 40, 0, &value); }, -97},
        {"DiGetLogic node", [&] { return DiGetLogic(kBoard, 40, 0, &value); }, -87},
        {"DoPutOne node", [&] { return DoPutOne(kBoard, -1, 0, 1); }, -97},
        {"DoPutOne state", [&] { return DoPutOne(kBoard, kIoNode, 0, 2); }, -87},
        {"DioSetIomode mode", [&] { return DioSetIomode(kBoard, kIoNode, 64, -1); }, -87},
        {"DoGetMulti pointer", [&] { return DoGetMulti(kBoard, kIoNode, 0, 4, nullptr); }, -87},
        {"AiGetRangeDigit span", [&] { return AiGetRangeDigit(kBoard, kIoNode, 0, &value, nullptr); }, -87},
        {"AoOutVolt node", [&] { return AoOutVolt(kBoard, 32, 0, 1.0); }, -87},
        {"AoOutVolt undefined value", [&] { return AoOutVolt(kBoard, kIoNode, 0, nan); }, -87},
        {"AiGetVolt pointer", [&] { return AiGetVolt(kBoard, kIoNode, 0, nullptr); }, -87},
        {"driver: servo node", [&] { return DiGetMulti(kBoard, 0, 0, 1, &mask); }, -1001},
        {"driver: run beyond the channels", [&] { return DiGetMulti(kBoard, kIoNode, 40, 9, &mask); }, -1010},
        {"driver: put on an input", [&] { return DioPutOne(kBoard, kIoNode, 64, 1); }, -1050},
        {"driver: range mode sent unchecked", [&] { return AiSetVoltRangeMode(kBoard, kIoNode, 0, 9); }, -1020},
        {"driver: no such analog output", [&] { return AoOutDigit(kBoard, kIoNode, 2, 0); }, -1010},
        {"driver: no such analog input", [&] { return AiGetVolt(kBoard, kIoNode, 2, &real); }, -1010},
    };
    // DSP command count before the refusals. Because it must be unchanged afterwards, even the
    // driver's refusals are shown to stop before any board command.
    const size_t journal = DspCommands();
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.call(), r.result);
    }
    // No refusal may write an out-parameter, including the driver-refused DiGetMulti and
    // AiGetVolt.
    EXPECT_EQ(value, kUntouched);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(real, kUntouched);
    EXPECT_EQ(DspCommands(), journal) << "nothing refused reaches the DSP";
}

TEST_F(IoExports, DigitalChannelsReachTheNodeAndReadBack)
{
    Card().SetIoInputs(kIoNode, kDiSlot, 0xA5u);
    unsigned int mask = 0;
    int state = kUntouched;
    EXPECT_EQ(DiGetMulti(kBoard, kIoNode, 0, 8, &mask), 0);
    EXPECT_EQ(mask, 0xA5u);
    // Bit 0 of 0xA5 is 1, yet once channel 0's logic is set to 1 DiGetOne reads 0, so the logic
    // setting inverts the reported state.
    EXPECT_EQ(DiSetLogic(kBoard, kIoNode, 0, 1), 0);
    EXPECT_EQ(DiGetOne(kBoard, kIoNode, 0, &state), 0);
    EXPECT_EQ(state, 0);

    // DoPutOne sets bit 3 (0x8), and DoPutMulti writes 0xA into the four bits from channel 8
    // (0xA00). The output slot therefore holds 0xA08, and a 12-bit read from channel 0 returns it.
    EXPECT_EQ(DoPutOne(kBoard, kIoNode, 3, 1), 0);
    EXPECT_EQ(DoPutMulti(kBoard, kIoNode, 8, 4, 0xA), 0);
    EXPECT_EQ(Card().Io(kIoNode).outputs[kDoSlot], 0xA08u);
    EXPECT_EQ(DoGetMulti(kBoard, kIoNode, 0, 12, &mask), 0);
    EXPECT_EQ(mask, 0xA08u);

    // A count above 32 goes to the driver as it is and folds onto the mask.
    EXPECT_EQ(DoSetLogicMulti(kBoard, kIoNode, 0, 32, 0xFFFFFFFFu), 0);
    EXPECT_EQ(DoGetLogicMulti(kBoard, kIoNode, 0, 32, &mask), 0);
    EXPECT_EQ(mask, 0xFFFFFFFFu);

    // A put on channel 64 is refused with -1050 while it is an input (see RefusalsInTheirOrder),
    // so mode 1 makes it an output. The two-channel mode read gives 0x1: channel 64 is an output
    // and channel 65 is still an input.
    EXPECT_EQ(DioSetIomode(kBoard, kIoNode, 64, 1), 0);
    EXPECT_EQ(DioPutOne(kBoard, kIoNode, 64, 1), 0);
    EXPECT_EQ(DioGetOne(kBoard, kIoNode, 64, &state), 0);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(DioGetIomodeMulti(kBoard, kIoNode, 64, 2, &mask), 0);
    EXPECT_EQ(mask, 0x1u);
}

TEST_F(IoExports, DigitalLogLines)
{
    // Entry lines show out-parameters as addresses, and exit lines show the value written.
    // DiGetLogic's driver refusal -1010 writes the entry line only. DoGetOne's -1010 also writes
    // an exit line, with 0 as its value, and the node refusal -87 writes both lines.
    int value = kUntouched;
    unsigned int mask = 0;
    const std::string pv = plat::Format("%p", &value), pm = plat::Format("%p", &mask);
    EXPECT_EQ(DiGetLogic(kBoard, kIoNode, 2, &value), 0);
    EXPECT_EQ(DiGetLogic(kBoard, kIoNode, 99, &value), -1010);
    EXPECT_EQ(DiGetLogic(kBoard, 40, 2, &value), -87);
    EXPECT_EQ(DoGetOne(kBoard, kIoNode, 99, &value), -1010);
    EXPECT_EQ(DoGetLogicMulti(kBoard, kIoNode, 0, 4, &mask), 0);
    EXPECT_EQ(DiSetLogicMulti(kBoard, kIoNode, 0, 4, 0x5), 0);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "DiGetLogic (4,2," + pv + ") - - + -\n",
                           "DiGetLogic (4,2,0) 0 0 - -\n",
                           "DiGetLogic (4,99," + pv + ") - - + -\n",
                           "DiGetLogic (40,2," + pv + ") -87 -87 - -\n",
                           "DoGetOne (4,99," + pv + ") - - + -\n",
                           "DoGetOne (4,99,0) -1010 -1010 - -\n",
                           "DoGetLogicMulti (4,0,4," + pm + ") - - + +\n",
                           "DoGetLogicMulti (4,0,4,0x00000000) 0 0 - -\n",
                           "DiSetLogicMulti (4,0,4,0x00000005) - - + -\n",
                           "DiSetLogicMulti (4,0,4,0x00000005) 0 0 - -\n",
                       }));
}

TEST_F(IoExports, AnalogInputsConvertByTheirRange)
{
    // Both channels start in range 0, as the span of 8192 read below confirms. In that range 8191
    // reads 4095 / 409.6 = 9.99755859375 V and 4096 reads 0 V.
    Card().SetAnalogInput(kIoNode, 0, 8191);
    Card().SetAnalogInput(kIoNode, 1, 4096);
    double volts = kUntouched;
    EXPECT_EQ(AiGetVolt(kBoard, kIoNode, 0, &volts), 0);
    EXPECT_DOUBLE_EQ(volts, 9.99755859375);
    EXPECT_EQ(AiGetVolt(kBoard, kIoNode, 1, &volts), 0);
    EXPECT_DOUBLE_EQ(volts, 0.0);
    int digit = kUntouched, lowest = kUntouched, span = kUntouched;
    EXPECT_EQ(AiGetDigit(kBoard, kIoNode, 0, &digit), 0);
    EXPECT_EQ(digit, 8191);
    EXPECT_EQ(AiGetRangeDigit(kBoard, kIoNode, 0, &lowest, &span), 0);
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(span, 8192);

    // A current is read only from a channel in the current range; a voltage range refuses it.
    double milliamperes = kUntouched;
    // Lines drains the call log, so the next check sees only AiGetCurrent's line.
    Lines();
    EXPECT_EQ(AiGetCurrent(kBoard, kIoNode, 0, &milliamperes), -1033);
    EXPECT_EQ(milliamperes, kUntouched);
    EXPECT_EQ(Lines(), std::vector<std::string>{"AiGetCurrent (4,0," + plat::Format("%p", &milliamperes) +
                                                ") - - + -\n"});
    // Mode 5 reads back as 3, the one range in which a current is converted. Channel 0's 8191 then
    // gives the 20 mA ceiling, which the exit line prints.
    EXPECT_EQ(AiSetVoltRangeMode(kBoard, kIoNode, 0, 5), 0);
    int mode = kUntouched;
    EXPECT_EQ(AiGetVoltRangeMode(kBoard, kIoNode, 0, &mode), 0);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(AiGetCurrent(kBoard, kIoNode, 0, &milliamperes), 0);
    EXPECT_DOUBLE_EQ(milliamperes, 20.0);
    EXPECT_EQ(Lines().back(), "AiGetCurrent (4,0,20.0000) 0 0 - -\n");
}

TEST_F(IoExports, AnalogOutputsSendConvertedDigits)
{
    // 12 V and -12 V reach the node clamped to ±32767. 2 mA and 12 mA give 0 and 16383, the same
    // digits as the CurrentToDigit table, each replacing slot kAoSlot.
    EXPECT_EQ(AoOutVolt(kBoard, kIoNode, 0, 12.0), 0);
    EXPECT_EQ(Card().Io(kIoNode).analogOut[kAoSlot], 32767);
    EXPECT_EQ(AoOutVolt(kBoard, kIoNode, 1, -12.0), 0);
    EXPECT_EQ(Card().Io(kIoNode).analogOut[kAoSlot + 1], -32767);
    EXPECT_EQ(AoOutCurrent(kBoard, kIoNode, 0, 2.0), 0);
    EXPECT_EQ(Card().Io(kIoNode).analogOut[kAoSlot], 0);
    EXPECT_EQ(AoOutCurrent(kBoard, kIoNode, 0, 12.0), 0);
    EXPECT_EQ(Card().Io(kIoNode).analogOut[kAoSlot], 16383);
    EXPECT_EQ(AoOutDigit(kBoard, kIoNode, 1, 40000), 0);
    EXPECT_EQ(Card().Io(kIoNode).analogOut[kAoSlot + 1], 32767) << "the driver clamps the digit";
    // Five calls, each with an entry and an exit line, make ten lines.
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "AoOutVolt (4,0,12.0000) - - + -\n");
    EXPECT_EQ(lines[1], "AoOutVolt (4,0,12.0000) 0 0 - -\n");
    EXPECT_EQ(lines[9], "AoOutDigit (4,1,40000) 0 0 - -\n");
}

}  // namespace
