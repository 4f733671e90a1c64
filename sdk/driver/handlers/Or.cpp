// Override handlers: a new speed, distance or target for a running single-axis move. The DSP decides
// what an override of an axis at rest means; no busy check here.
#include "KavrinDevice.h"

NTSTATUS KavrinDevice::WDMKVR_ApiOrSpeedSet(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_OR_SPEED_SET), 1);
}

NTSTATUS KavrinDevice::WDMKVR_ApiOrMove(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_OR_MOVE), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiOrMoveTo(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_OR_MOVE_TO), 2);
}
