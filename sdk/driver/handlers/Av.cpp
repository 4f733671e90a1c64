// Firmware, real-time status and node configuration handlers.
#include "KavrinDevice.h"

#include "HwRegs.h"

NTSTATUS KavrinDevice::WDMKVR_ApiFwSetFwuBit(PIRP irp, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    const ULONG selector = rq.Uint(1);
    const ULONG bit = selector == 0 ? Header::FWU_BIT0 : selector == 1 ? Header::FWU_BIT1 : 0;
    const ULONG set = (rq.Uint(2) & 1) ? bit : 0;
    if (!_UpdateHeaderWord1(bit, set)) return _ReplyNotGranted(irp, rq);
    return STATUS_SUCCESS;
}

NTSTATUS KavrinDevice::WDMKVR_ApiSetRtsEnable(PIRP, Request& rq)
{
    if (rq.Missing(1)) return rq.RefuseShort();
    const LONG enable = rq.Int(1);
    if (enable != 0 && enable != 1) return rq.Refuse(ERR_OUT_OF_RANGE);
    m_bRtsEnable = enable;
    return STATUS_SUCCESS;
}

NTSTATUS KavrinDevice::WDMKVR_ApiSetRtsMode(PIRP, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    const ULONG node = rq.Uint(1);
    const LONG enable = rq.Int(2);
    DbgPrint("%s : dwNodeId[%d], dwIsEnable[%d]\n", "KavrinDevice::WDMKVR_ApiSetRtsMode", node, enable);
    if (enable != 0 && enable != 1) return rq.Refuse(ERR_OUT_OF_RANGE);
    if (node >= kNodeCount) return rq.Refuse(ERR_OUT_OF_RANGE);
    m_bRtsNodeEnable[node] = enable;
    if (enable) {
        m_bRtsEnable = 1;
        return STATUS_SUCCESS;
    }
    bool any = false;
    for (int mode : m_bRtsNodeEnable) any = any || mode > 0;
    if (!any) m_bRtsEnable = 0;
    return STATUS_SUCCESS;
}

NTSTATUS KavrinDevice::WDMKVR_ApiGetRtsMemPtr(PIRP, Request& rq)
{
    if (rq.Missing(1)) return rq.RefuseShort();
    if (rq.IsNull(1)) return rq.Refuse(ERR_NULL_POINTER);
    PVOID address = m_RtsBuffer.MapToUser();
    DbgPrint("%s : ppUserMem[%p], MapToUser[%p], GetUsrMem[%p]\n", "KavrinDevice::WDMKVR_ApiGetRtsMemPtr",
             reinterpret_cast<PVOID>(rq.Address(1)), address, address);
    return rq.Out(1, &address, sizeof(address));
}

NTSTATUS KavrinDevice::WDMKVR_ApiSetRtsUpdateInterval(PIRP, Request& rq)
{
    if (rq.Missing(1)) return rq.RefuseShort();
    m_nRtsUpdateInterval = rq.Int(1);
    return STATUS_SUCCESS;
}

NTSTATUS KavrinDevice::WDMKVR_ApiSetCmdAckMode(PIRP irp, Request& rq)
{
    if (rq.Missing(1)) return rq.RefuseShort();
    m_nCmdAckMode = rq.Int(1);
    return _SendSlots(irp, rq, DspCommandOf(DF_AV_SET_CMDACKMODE), 1);
}

NTSTATUS KavrinDevice::WDMKVR_ApiGetCmdAckMode(PIRP irp, Request&)
{
    const ULONG block[1] = {0};
    return ProcessCommandToDSP(irp, DspCommandOf(DF_AV_GET_CMDACKMODE), block, sizeof(block));
}
