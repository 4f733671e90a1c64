// Pulse-output channel overrides of a running move and the position latch. The board answers each;
// the driver checks and passes the slots unchanged.
#include "handlers/NetioPmFrame.h"

using pm::Flag;
using pm::SendChannelSlots;
using pm::Within;

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmOverrideSpeedSet(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, nullptr, DspCommandOf(DF_NETIO_PM_OVERRIDE_SPEED_SET), 2);
}

// Slot 2 is a channel mask; the node's channel count is not compared.
NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmOverrideSpeedSetAll(PIRP irp, Request& rq)
{
    return pm::SendNodeSlots(*this, irp, rq, DspCommandOf(DF_NETIO_PM_OVERRIDE_SPEED_SET_ALL), 2,
                             [&] { return pm::MaskRefusal(rq.Int(2)); });
}

// The driver sets no limit on the distance or the target; slot 4 is the mode.
NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmOverrideMove(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, nullptr, DspCommandOf(DF_NETIO_PM_OVERRIDE_MOVE), 4,
                            [&] { return Flag(rq.Int(4)); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmOverrideMoveTo(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, nullptr, DspCommandOf(DF_NETIO_PM_OVERRIDE_MOVE_TO), 4,
                            [&] { return Flag(rq.Int(4)); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmLtcIsLatched(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, nullptr, DspCommandOf(DF_NETIO_PM_LTC_IS_LATCHED), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmLtcReadLatch(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, nullptr, DspCommandOf(DF_NETIO_PM_LTC_READ_LATCH), 3,
                            [&] { return Within(rq.Int(3), 0, 3); });
}
