// Analog channels of network I/O nodes: range modes kept by the driver, input digits from the
// node's real-time data, output digits to the DSP. Volts and milliamperes are the library's.
#include "KavrinDevice.h"

namespace {

// Range modes 0 to 6 are accepted on a set.
constexpr LONG kMaxRangeMode = 6;
// For example, setting mode 5 stores 3, so a later get answers 3.
constexpr UCHAR kTopRangeMode = 3;  // modes above it are stored as it
constexpr LONG kLowestDigit = 0;
// The range-digit getter answers these fixed numbers for any valid mode.
constexpr LONG kDigitSpan = 8192;
// Output digits are clamped to the signed 16-bit range before sending.
constexpr LONG kMinOutDigit = -32768;
constexpr LONG kMaxOutDigit = 32767;

// Slots 1 node, 2 channel: the node checks and the family's channel count, each refusing with its
// own word; what fails after them gets the request's own error word.
NTSTATUS CheckAnalog(KavrinDevice& device, Request& rq, unsigned lastSlot, IoFamily family)
{
    if (rq.Missing(lastSlot)) return rq.RefuseShort();
    const ULONG node = rq.Uint(1);
    if (const NTSTATUS refused = device._CheckIoNode(rq, node); refused != STATUS_SUCCESS) return refused;
    const LONGLONG channels = device._ioGetNumChannels(node, family);
    // Computed in 64 bits so a channel of 0x7FFFFFFF cannot wrap to a small count. For example,
    // with 4 channels, channel 4 needs 5 and is refused. A negative channel passes here, and the
    // mapping rejects it later.
    if (channels < static_cast<LONGLONG>(rq.Int(2)) + 1) return rq.Refuse(ERR_NO_CHANNEL);
    return STATUS_SUCCESS;
}

// The stored range mode of a channel that maps; -1 when it does not map or holds no valid mode.
LONG RangeMode(KavrinDevice& device, const char* name, ULONG node, LONG channel)
{
    USHORT slot = 0, local = 0;
    // Only locals below 8 index the stored modes.
    if (device._ioMapChannel(name, node, IoFamily::Ai, channel, &slot, &local) != 0 || local >= 8) return -1;
    const UCHAR mode = device.m_AiRangemode[node][slot][local];
    // A byte with bit 7 set, or above 6, counts as no mode.
    if ((mode & 0x80) || mode > kMaxRangeMode) {
        DbgPrint("%s : OUT_OF_RANGE, nMode[%d]\n", name, mode);
        return -1;
    }
    return mode;
}

}  // namespace

NTSTATUS KavrinDevice::WDMKVR_ApiNetioAiSetVoltRangeMode(PIRP, Request& rq)
{
    static const char kName[] = "KavrinDevice::_aiSetVoltRangeMode";
    if (const NTSTATUS refused = CheckAnalog(*this, rq, 3, IoFamily::Ai); refused != STATUS_SUCCESS) return refused;
    const ULONG node = rq.Uint(1);
    const LONG channel = rq.Int(2);
    const LONG mode = rq.Int(3);
    DbgPrint("%s : nAxis[%d], nGlobChannel[%d], nMode[%d]\n", kName, node, channel, mode);
    USHORT slot = 0, local = 0;
    // The node and count checks have already passed, so a failure here gets the handler's own
    // error word.
    if (_ioMapChannel(kName, node, IoFamily::Ai, channel, &slot, &local) != 0 || local >= 8)
        return rq.Refuse(ERR_AI_SET_RANGE_MODE);
    if (mode < 0 || mode > kMaxRangeMode) {
        DbgPrint("%s : cmERR_OUT_OF_RANGE, nMode[%d]\n", kName, mode);
        return rq.Refuse(ERR_AI_SET_RANGE_MODE);
    }
    const UCHAR stored = mode > kTopRangeMode ? kTopRangeMode : static_cast<UCHAR>(mode);
    m_AiRangemode[node][slot][local] = stored;
    DbgPrint("%s : nMode[%d], m_AiRangemode[nAxis][DevIdx][LocChan]=[%d]\n", kName, mode, stored);
    return STATUS_SUCCESS;
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioAiGetVoltRangeMode(PIRP, Request& rq)
{
    if (const NTSTATUS refused = CheckAnalog(*this, rq, 3, IoFamily::Ai); refused != STATUS_SUCCESS) return refused;
    // The pointer is checked after the node and channel checks, so a bad node refuses first.
    if (rq.IsNull(3)) return rq.Refuse(ERR_NULL_POINTER);
    const LONG mode = RangeMode(*this, "KavrinDevice::_aiGetVoltRangeMode", rq.Uint(1), rq.Int(2));
    if (mode < 0) return rq.Refuse(ERR_AI_GET_RANGE_MODE);
    return rq.Out(3, &mode, sizeof(mode));
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioAiGetRangeDigit(PIRP, Request& rq)
{
    if (const NTSTATUS refused = CheckAnalog(*this, rq, 4, IoFamily::Ai); refused != STATUS_SUCCESS) return refused;
    if (rq.IsNull(3) || rq.IsNull(4)) return rq.Refuse(ERR_NULL_POINTER);
    if (RangeMode(*this, "KavrinDevice::_aiGetRangeDigit", rq.Uint(1), rq.Int(2)) < 0)
        return rq.Refuse(ERR_AI_GET_RANGE_DIGIT);
    // Written in order, so if the first write fails, slot 4 stays unwritten.
    const NTSTATUS written = rq.Out(3, &kLowestDigit, sizeof(kLowestDigit));
    if (!NT_SUCCESS(written)) return written;
    return rq.Out(4, &kDigitSpan, sizeof(kDigitSpan));
}

namespace {

// The three input digit getters differ in their error word only.
NTSTATUS AnswerDigit(KavrinDevice& device, Request& rq, const char* name, LONG errorWord)
{
    if (const NTSTATUS refused = CheckAnalog(device, rq, 3, IoFamily::Ai); refused != STATUS_SUCCESS) return refused;
    if (rq.IsNull(3)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG node = rq.Uint(1);
    const LONG channel = rq.Int(2);
    USHORT slot = 0, local = 0;
    if (device._ioMapChannel(name, node, IoFamily::Ai, channel, &slot, &local) != 0) return rq.Refuse(errorWord);
    // The digit is read before the mode check. A channel with no valid mode refuses, and the digit
    // it read is dropped.
    const LONG digit = device._aiReadValue(node, channel);
    if (RangeMode(device, name, node, channel) < 0) return rq.Refuse(errorWord);
    return rq.Out(3, &digit, sizeof(digit));
}

enum class OutTrace { Digit, Volt, None };

// The three outputs send a digit: the library converts volts and milliamperes before it sends.
NTSTATUS OutDigit(KavrinDevice& device, PIRP irp, Request& rq, const char* name, LONG errorWord, int command,
                  OutTrace trace)
{
    // Checks the Ao family. Slot 3 is the digit itself, not a pointer.
    if (const NTSTATUS refused = CheckAnalog(device, rq, 3, IoFamily::Ao); refused != STATUS_SUCCESS) return refused;
    const ULONG node = rq.Uint(1);
    const LONG channel = rq.Int(2);
    const LONG digit = rq.Int(3);
    USHORT slot = 0, local = 0;
    if (device._ioMapChannel(name, node, IoFamily::Ao, channel, &slot, &local) != 0) {
        DbgPrint("%s : error [%d]\n", name, -1);
        return rq.Refuse(errorWord);
    }
    // For example, 40000 is sent as 32767 and -40000 as -32768.
    const LONG clamped = digit < kMinOutDigit ? kMinOutDigit : digit > kMaxOutDigit ? kMaxOutDigit : digit;
    // The trace choice only changes the debug lines. Every output sends the same three-word block.
    if (trace == OutTrace::Volt) {
        DbgPrint("dwOutVolt=%d", digit);
        DbgPrint("1.dwOutVolt=%d", digit);
        DbgPrint("2.dwOutVolt=%d", clamped);
        DbgPrint("%d", clamped);
    } else if (trace == OutTrace::Digit) {
        DbgPrint("retOutDigit[%d] dwDigit[%d]\n", 0, digit);
        DbgPrint("retOutDigit[%d] dwDigit[%d]\n", 0, clamped);
    }
    // Node, channel and clamped digit, as three ULONGs. A negative digit goes out in two's
    // complement.
    const ULONG block[3] = {node, static_cast<ULONG>(channel), static_cast<ULONG>(clamped)};
    return device.ProcessCommandToDSP(irp, command, block, sizeof(block));
}

}  // namespace

NTSTATUS KavrinDevice::WDMKVR_ApiNetioAiGetDigit(PIRP, Request& rq)
{
    return AnswerDigit(*this, rq, "KavrinDevice::_aiGetDigit", ERR_AI_GET_DIGIT);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioAiGetVolt(PIRP, Request& rq)
{
    return AnswerDigit(*this, rq, "KavrinDevice::_aiGetVolt", ERR_AI_GET_VOLT);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioAiGetCurrent(PIRP, Request& rq)
{
    return AnswerDigit(*this, rq, "KavrinDevice::_aiGetCurrent", ERR_AI_GET_CURRENT);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioAoOutDigit(PIRP irp, Request& rq)
{
    return OutDigit(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioAoOutDigit", ERR_AO_OUT_DIGIT,
                    DspCommandOf(DF_NETIO_AO_OUT_DIGIT), OutTrace::Digit);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioAoOutVolt(PIRP irp, Request& rq)
{
    return OutDigit(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioAoOutVolt", ERR_AO_OUT_VOLT,
                    DspCommandOf(DF_NETIO_AO_OUT_VOLT), OutTrace::Volt);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioAoOutCurrent(PIRP irp, Request& rq)
{
    return OutDigit(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioAoOutCurrent", ERR_AO_OUT_CURRENT,
                    DspCommandOf(DF_NETIO_AO_OUT_CURRENT), OutTrace::None);
}
