// Servo single-axis motion handlers.
#include "KavrinDevice.h"

namespace {

constexpr int DSP_SX_MOVE = 62;
constexpr int DSP_SX_MOVE_TO = 64;

}  // namespace

NTSTATUS KavrinDevice::SingleAxisMove(PIRP irp, Request& rq, int command, const char* handler)
{
    if (rq.Missing(2) || (rq.Replay() && rq.Missing(3))) return rq.RefuseShort();
    const ULONG axis = rq.Uint(1);
    if (!rq.Replay()) {
        const NTSTATUS idle = CheckAxisIdle(handler, axis);
        if (!NT_SUCCESS(idle)) return idle;
    }
    const ULONG block[3] = {axis, rq.Uint(2), rq.Replay() ? rq.Uint(3) : 0};
    return ProcessCommandToDSP(irp, command, block, sizeof(block));
}

NTSTATUS KavrinDevice::WDMKVR_ApiSxMoveStart(PIRP irp, Request& rq)
{
    return SingleAxisMove(irp, rq, DSP_SX_MOVE, "KavrinDevice::WDMKVR_ApiSxMoveStart");
}

NTSTATUS KavrinDevice::WDMKVR_ApiSxMoveToStart(PIRP irp, Request& rq)
{
    return SingleAxisMove(irp, rq, DSP_SX_MOVE_TO, "KavrinDevice::WDMKVR_ApiSxMoveToStart");
}

NTSTATUS KavrinDevice::WDMKVR_ApiSxIsDone(PIRP, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    if (rq.IsNull(2)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG axis = rq.Uint(1);
    const NTSTATUS servo = CheckServoAxis(rq, axis, 2);
    if (servo != STATUS_SUCCESS) return servo;
    const LONG done = AxisBusyState(axis) == 0 ? 1 : 0;
    return rq.Out(2, &done, sizeof(done));
}
