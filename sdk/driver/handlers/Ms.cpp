// Master/slave handlers. The driver keeps who is whose slave and refuses chains; the DSP couples.
#include "KavrinDevice.h"

NTSTATUS KavrinDevice::WDMKVR_ApiMsRegisterSlave(PIRP irp, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    const ULONG slave = rq.Uint(1);
    if (slave < kNodeCount) {
        if (m_MasterAxis[slave] != -1) return rq.Refuse(ERR_MS_SLAVE_HAS_MASTER);
        for (const int master : m_MasterAxis)
            if (master == static_cast<int>(slave)) return rq.Refuse(ERR_MS_SLAVE_IS_MASTER);
        // Kept even when the DSP then fails: the caller removes it before registering again.
        m_MasterAxis[slave] = rq.Int(2);
    }
    return _SendSlots(irp, rq, DspCommandOf(DF_MS_REGISTER_SLAVE), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiMsUnregisterSlave(PIRP irp, Request& rq)
{
    if (rq.Missing(1)) return rq.RefuseShort();
    const ULONG axis = rq.Uint(1);
    if (axis < kNodeCount) m_MasterAxis[axis] = -1;
    return _SendSlots(irp, rq, DspCommandOf(DF_MS_UNREGISTER_SLAVE), 1);
}

NTSTATUS KavrinDevice::WDMKVR_ApiMsGetMasterAxis(PIRP, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    if (rq.IsNull(2)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG axis = rq.Uint(1);
    if (axis >= kNodeCount) return STATUS_SUCCESS;
    const LONG master = m_MasterAxis[axis];
    return rq.Out(2, &master, sizeof(master));
}
