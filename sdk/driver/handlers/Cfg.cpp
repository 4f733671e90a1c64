// Axis configuration handlers.
#include "KavrinDevice.h"

namespace {

constexpr int DSP_CFG_SET_SPEEDPATTERN = 50;

}  // namespace

NTSTATUS KavrinDevice::WDMKVR_ApiCfgSetSpeedPattern(PIRP irp, Request& rq)
{
    if (rq.Missing(7)) return rq.RefuseShort();
    const ULONG axis = rq.Uint(1);
    const TSpeedPattern pattern = {rq.Int(2), rq.Int(3), rq.Int(4), rq.Int(5), rq.Int(6), rq.Int(7)};
    if (axis < kNodeCount) m_SpeedPattern[axis] = pattern;
    // The DSP takes the rates before the working speed.
    const LONG block[7] = {static_cast<LONG>(axis), pattern.nMode,  pattern.nAcc, pattern.nDec,
                           pattern.nWorking,        pattern.nStart, pattern.nEnd};
    return ProcessCommandToDSP(irp, DSP_CFG_SET_SPEEDPATTERN, block, sizeof(block));
}
