// Board and network control handlers.
#include "KavrinDevice.h"

#include "HwRegs.h"

namespace {

constexpr int DSP_GN_SET_COMM_STATES = 2;

}  // namespace

NTSTATUS KavrinDevice::WDMKVR_ApiGnGetBoardId(PIRP, Request& rq)
{
    if (rq.Missing(1)) return rq.RefuseShort();
    if (rq.IsNull(1)) return rq.Refuse(ERR_NULL_POINTER);
    const LONG id = m_BoardId;
    return rq.Out(1, &id, sizeof(id));
}

NTSTATUS KavrinDevice::WDMKVR_ApiGnGetServoCount(PIRP, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    if (rq.IsNull(2)) return rq.Refuse(ERR_NULL_POINTER);
    ULONG word = 0;
    _dpReadData(Dpram::HEADER_WORD2, sizeof(word), &word);
    const LONG count = static_cast<LONG>(word & Header::SERVO_COUNT_MASK);
    return rq.Out(2, &count, sizeof(count));
}

NTSTATUS KavrinDevice::WDMKVR_ApiGnSetCommStates(PIRP irp, Request& rq)
{
    if (rq.Missing(3)) return rq.RefuseShort();
    const ULONG block[3] = {rq.Uint(1), rq.Uint(2), rq.Uint(3)};
    const NTSTATUS status = ProcessCommandToDSP(irp, DSP_GN_SET_COMM_STATES, block, sizeof(block));
    // Accepted: the network restarts, and the node table is loaded again afterwards.
    if (status == STATUS_PENDING) {
        RtlZeroMemory(m_IoSlaveInfo, sizeof(m_IoSlaveInfo));
        RtlZeroMemory(m_DioIoMode, sizeof(m_DioIoMode));
        RtlZeroMemory(m_DoImage, sizeof(m_DoImage));
        RtlZeroMemory(m_AiRangemode, sizeof(m_AiRangemode));
    }
    return status;
}
