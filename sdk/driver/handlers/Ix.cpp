// Servo interpolation handlers.
#include "KavrinDevice.h"

namespace {

constexpr int DSP_IX_UNMAP_AXES = 92;
constexpr ULONG kIxMapCount = 16;

}  // namespace

NTSTATUS KavrinDevice::WDMKVR_ApiIxUnMapAxes(PIRP irp, Request& rq)
{
    if (rq.Missing(1)) return rq.RefuseShort();
    const ULONG map = rq.Uint(1);
    if (map >= kIxMapCount) return rq.Refuse(ERR_OUT_OF_RANGE);
    m_IxMapMask[map] = 0;
    const ULONG block[1] = {map};
    return ProcessCommandToDSP(irp, DSP_IX_UNMAP_AXES, block, sizeof(block));
}
