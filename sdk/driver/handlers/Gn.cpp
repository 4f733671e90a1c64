// Board and network control handlers.
#include "KavrinDevice.h"

#include "HwRegs.h"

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
