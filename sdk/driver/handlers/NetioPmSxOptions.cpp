// Pulse-output single-channel settings the board keeps: the speed ratio, the target position, and
// the options initial speed, ramp-down point offset, correction, synchronous start and output.
#include "handlers/NetioPmFrame.h"

using pm::FirstRefusal;
using pm::Flag;
using pm::NotNegative;
using pm::SendChannelSlots;
using pm::Within;

namespace {

// Upper bound for the correction amount in slot 4 of SetCorrection.
constexpr LONG kMaxCorrectionAmount = 4095;

}  // namespace

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmSxSetSpeedRatio(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, nullptr, DspCommandOf(DF_NETIO_PM_SX_SET_SPEED_RATIO), 6, [&] {
        // All four checks are evaluated when the list is built, before FirstRefusal sees them.
        // Slot 3 is bounded by 0 and 2, and slots 4 to 6 may be zero but not negative.
        return FirstRefusal(
            {Within(rq.Int(3), 0, 2), NotNegative(rq.Int(4)), NotNegative(rq.Int(5)), NotNegative(rq.Int(6))});
    });
}

// Gets send only the node and channel slots.
NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmSxGetSpeedRatio(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, nullptr, DspCommandOf(DF_NETIO_PM_SX_GET_SPEED_RATIO), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmSxGetTargetPos(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, nullptr, DspCommandOf(DF_NETIO_PM_SX_GET_TARGET_POS), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmSxSetOptIniSpeed(PIRP irp, Request& rq)
{
    // Slot 3, the initial speed, must not be negative; 0 passes.
    return SendChannelSlots(*this, irp, rq, nullptr, DspCommandOf(DF_NETIO_PM_SX_SET_OPT_INI_SPEED), 3,
                            [&] { return NotNegative(rq.Int(3)); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmSxGetOptIniSpeed(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, nullptr, DspCommandOf(DF_NETIO_PM_SX_GET_OPT_INI_SPEED), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmSxSetOptRdpOffset(PIRP irp, Request& rq)
{
    // The offset in slot 3 is sent with no check, so negative values reach the DSP too.
    return SendChannelSlots(*this, irp, rq, nullptr, DspCommandOf(DF_NETIO_PM_SX_SET_OPT_RDP_OFFSET), 3);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmSxGetOptRdpOffset(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, nullptr, DspCommandOf(DF_NETIO_PM_SX_GET_OPT_RDP_OFFSET), 2);
}

// Slots 3 mode, 4 amount, 5 speed, 6 count; mode and count are looked at first.
NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmSxSetCorrection(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, nullptr, DspCommandOf(DF_NETIO_PM_SX_SET_CORRECTION), 6, [&] {
        // Refusal follows the list order: mode bounded by 0 and 2, count by 0 and 15, amount by 0
        // and kMaxCorrectionAmount, then speed not negative. For example, mode 1 with amount 5000
        // and count 20 is refused for the count.
        return FirstRefusal({Within(rq.Int(3), 0, 2), Within(rq.Int(6), 0, 15),
                             Within(rq.Int(4), 0, kMaxCorrectionAmount), NotNegative(rq.Int(5))});
    });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmSxGetCorrection(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, nullptr, DspCommandOf(DF_NETIO_PM_SX_GET_CORRECTION), 2);
}

// Slots 3 mode, 4 value (any), 5 selector.
NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmSxSetOptSyncMode(PIRP irp, Request& rq)
{
    // The mode in slot 3 is bounded by 0 and 2 and checked before the selector in slot 5, which is
    // bounded by 0 and 8.
    return SendChannelSlots(*this, irp, rq, nullptr, DspCommandOf(DF_NETIO_PM_SX_SET_OPT_SYNC_MODE), 5,
                            [&] { return FirstRefusal({Within(rq.Int(3), 0, 2), Within(rq.Int(5), 0, 8)}); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmSxGetOptSyncMode(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, nullptr, DspCommandOf(DF_NETIO_PM_SX_GET_OPT_SYNC_MODE), 2);
}

// Slots 3 mode, 4 value (any), 5 flag.
NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmSxSetOptSyncOut(PIRP irp, Request& rq)
{
    // The mode in slot 3 is bounded by 0 and 3, one more than SetOptSyncMode allows; slot 5 must
    // pass Flag.
    return SendChannelSlots(*this, irp, rq, nullptr, DspCommandOf(DF_NETIO_PM_SX_SET_OPT_SYNC_OUT), 5,
                            [&] { return FirstRefusal({Within(rq.Int(3), 0, 3), Flag(rq.Int(5))}); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmSxGetOptSyncOut(PIRP irp, Request& rq)
{
    // Reads back the sync output setting with the node and channel slots only.
    return SendChannelSlots(*this, irp, rq, nullptr, DspCommandOf(DF_NETIO_PM_SX_GET_OPT_SYNC_OUT), 2);
}
