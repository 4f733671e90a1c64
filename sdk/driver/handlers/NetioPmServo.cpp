// Pulse-output channel servo: on and off, its state from the status block, alarm reset.
#include "handlers/NetioPmAddressing.h"
#include "handlers/NetioPmFrame.h"

using pm::InRange;

// Slot 3 is the on/off value, bounded by 0 and 1. This handler passes its own name to
// SendChannelSlots where the others pass nullptr.
NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmGnSetServoOn(PIRP irp, Request& rq)
{
    return pm::SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmGnSetServoOn",
                                DspCommandOf(DF_NETIO_PM_GN_SET_SERVO_ON), 3,
                                [&] { return InRange(rq.Int(3), 0, 1) ? 0 : ERR_OUT_OF_RANGE; });
}

// Answered by _pmGnGetServoOn in the driver rather than by a DSP command. A short request, a bad
// channel and then a null result pointer are refused in that order. Any nonzero result from the
// read becomes ERR_NO_CHANNEL, and nothing is written to slot 3.
NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmGnGetServoOn(PIRP, Request& rq)
{
    static const char kName[] = "KavrinDevice::WDMKVR_ApiNetioPmGnGetServoOn";
    if (rq.Missing(3)) return rq.RefuseShort();
    const NTSTATUS placed = _pmCheckChannel(rq, kName);
    if (placed != STATUS_SUCCESS) return placed;
    if (rq.IsNull(3)) {
        DbgPrint("%s : error pIsOn[STATUS_INVALID_PARAMETER]\n", kName);
        return rq.Refuse(ERR_NULL_POINTER);
    }
    LONG on = 0;
    if (const int result = _pmGnGetServoOn(rq.Int(1), rq.Int(2), &on); result != 0) {
        DbgPrint("%s : error [%d]\n", kName, result);
        return rq.Refuse(ERR_NO_CHANNEL);
    }
    return rq.Out(3, &on, sizeof(on));
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmGnAlarmReset(PIRP irp, Request& rq)
{
    return pm::SendChannelSlots(*this, irp, rq, nullptr, DspCommandOf(DF_NETIO_PM_GN_ALARM_RESET), 3,
                                [&] { return InRange(rq.Int(3), 0, 1) ? 0 : ERR_OUT_OF_RANGE; });
}
