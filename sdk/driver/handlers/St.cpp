// Status handlers.
#include "KavrinDevice.h"

namespace {

constexpr int DSP_ST_GET_TORQUE_LIMIT = 484;

}  // namespace

NTSTATUS KavrinDevice::WDMKVR_ApiStGetTorqueLimit(PIRP irp, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    const ULONG block[2] = {rq.Uint(1), rq.Uint(2)};
    return ProcessCommandToDSP(irp, DSP_ST_GET_TORQUE_LIMIT, block, sizeof(block));
}
