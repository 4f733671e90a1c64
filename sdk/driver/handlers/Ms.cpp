// Master/slave handlers.
#include "KavrinDevice.h"

NTSTATUS KavrinDevice::WDMKVR_ApiMsGetMasterAxis(PIRP, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    if (rq.IsNull(2)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG axis = rq.Uint(1);
    if (axis >= kNodeCount) return STATUS_SUCCESS;
    const LONG master = m_MasterAxis[axis];
    return rq.Out(2, &master, sizeof(master));
}
