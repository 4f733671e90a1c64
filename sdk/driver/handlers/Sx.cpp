// Single-axis motion handlers: relative and absolute moves (also replayed as listed items),
// velocity moves, stops, the done query and the correction parameters.
#include "KavrinDevice.h"

namespace {

// Slots: 1 axis, 2 distance or target; a replayed item adds its sequence id in slot 3.
NTSTATUS SxMove(KavrinDevice& device, PIRP irp, Request& rq, int command, const char* handler)
{
    // The slot count is checked before any slot is read.
    if (rq.Missing(rq.Replay() ? 3 : 2)) return rq.RefuseShort();
    const ULONG axis = rq.Uint(1);
    // The block is always three ULONGs (12 bytes), and a direct call sends 0 as the third word.
    // Slot 2 is read as unsigned, so a negative distance passes as its two's-complement bits.
    const ULONG block[3] = {axis, rq.Uint(2), rq.Replay() ? rq.Uint(3) : 0};
    // Only a direct call checks that the axis is idle. A replayed item is sent without the check.
    if (!rq.Replay()) {
        const NTSTATUS idle = device._CheckAxisIdle(handler, axis);
        if (idle != STATUS_SUCCESS) return idle;
    }
    return device.ProcessCommandToDSP(irp, command, block, sizeof(block));
}

}  // namespace

NTSTATUS KavrinDevice::WDMKVR_ApiSxMoveStart(PIRP irp, Request& rq)
{
    return SxMove(*this, irp, rq, DspCommandOf(DF_SX_MOVE), "KavrinDevice::WDMKVR_ApiSxMoveStart");
}

NTSTATUS KavrinDevice::WDMKVR_ApiSxMoveToStart(PIRP irp, Request& rq)
{
    return SxMove(*this, irp, rq, DspCommandOf(DF_SX_MOVE_TO), "KavrinDevice::WDMKVR_ApiSxMoveToStart");
}

NTSTATUS KavrinDevice::WDMKVR_ApiSxVMoveStart(PIRP irp, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    // The idle check runs before _SendSlots, so a busy axis is refused with nothing sent to the
    // DSP.
    const NTSTATUS idle = _CheckAxisIdle("KavrinDevice::WDMKVR_ApiSxVMoveStart", rq.Uint(1));
    if (idle != STATUS_SUCCESS) return idle;
    return _SendSlots(irp, rq, DspCommandOf(DF_SX_VMOVE_START), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiSxStop(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_SX_STOP), 1);
}

NTSTATUS KavrinDevice::WDMKVR_ApiSxStopEmg(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_SX_STOP_EMG), 1);
}

NTSTATUS KavrinDevice::WDMKVR_ApiSxIsDone(PIRP, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    if (rq.IsNull(2)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG axis = rq.Uint(1);
    const NTSTATUS checked = _CheckServoInService(rq, axis, 2);
    if (checked != STATUS_SUCCESS) return checked;
    // Done is 1 only for motion state 0. Any non-zero state, including a start that is not yet
    // moving, reads as 0.
    const LONG done = _AxisMotionState(axis) == 0 ? 1 : 0;
    return rq.Out(2, &done, sizeof(done));
}

NTSTATUS KavrinDevice::WDMKVR_ApiSxSetCorrection(PIRP irp, Request& rq)
{
    // The setter sends five slots to the DSP. The getter sends only the axis slot and reads
    // nothing from the status area.
    return _SendSlots(irp, rq, DspCommandOf(DF_SX_SET_CORRECTION), 5);
}

NTSTATUS KavrinDevice::WDMKVR_ApiSxGetCorrection(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_SX_GET_CORRECTION), 1);
}
