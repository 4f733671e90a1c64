// Real-time status buffer settings and views, the network's node configuration and the
// command-acknowledge mode. The settings are kept under m_RtsLock, which the DPC holds while it reads them.
#include "KavrinDevice.h"

namespace {

constexpr unsigned kNodeCfgEntries = 16;
// 2 + 3 × 16 = 50 words: two leading words, then three 16-entry tables of ids, card lengths and
// slave types.
constexpr unsigned kNodeCfgWords = 2 + 3 * kNodeCfgEntries;

// A getter of one driver setting whose pointer is in the given slot.
NTSTATUS GiveSetting(Request& rq, unsigned slot, LONG value)
{
    // The value has already been read by the caller; this only checks the pointer slot and copies
    // the value out.
    if (rq.Missing(slot)) return rq.RefuseShort();
    if (rq.IsNull(slot)) return rq.Refuse(ERR_NULL_POINTER);
    return rq.Out(slot, &value, sizeof(value));
}

}  // namespace

// The setting is taken by reference, so it is read only after the spin lock is held.
LONG KavrinDevice::_ReadRtsSetting(const int& setting)
{
    kit::SpinLockGuard hold(m_RtsLock);
    return setting;
}

NTSTATUS KavrinDevice::WDMKVR_ApiSetRtsEnable(PIRP, Request& rq)
{
    if (rq.Missing(1)) return rq.RefuseShort();
    const LONG enable = rq.Int(1);
    // Only 0 and 1 are accepted.
    if (enable != 0 && enable != 1) return rq.Refuse(ERR_OUT_OF_RANGE);
    kit::SpinLockGuard hold(m_RtsLock);
    m_bRtsEnable = enable;
    return STATUS_SUCCESS;
}

NTSTATUS KavrinDevice::WDMKVR_ApiGetRtsEnable(PIRP, Request& rq)
{
    return GiveSetting(rq, 1, _ReadRtsSetting(m_bRtsEnable));
}

NTSTATUS KavrinDevice::WDMKVR_ApiSetRtsMode(PIRP, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    const ULONG node = rq.Uint(1);
    const LONG enable = rq.Int(2);
    DbgPrint("%s : dwNodeId[%d], dwIsEnable[%d]\n", "KavrinDevice::WDMKVR_ApiSetRtsMode", node, enable);
    if (enable != 0 && enable != 1) return rq.Refuse(ERR_OUT_OF_RANGE);
    if (node >= kNodeCount) return rq.Refuse(ERR_OUT_OF_RANGE);
    kit::SpinLockGuard hold(m_RtsLock);
    m_bRtsNodeEnable[node] = enable;
    // Enabling any node turns the global enable on. Disabling clears the global enable only when
    // no node is still above zero. For example, with nodes 3 and 5 enabled, disabling node 3
    // leaves the global enable at 1.
    if (enable) {
        m_bRtsEnable = 1;
        return STATUS_SUCCESS;
    }
    bool any = false;
    for (int mode : m_bRtsNodeEnable) any = any || mode > 0;
    if (!any) m_bRtsEnable = 0;
    return STATUS_SUCCESS;
}

NTSTATUS KavrinDevice::WDMKVR_ApiGetRtsMode(PIRP, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    const ULONG node = rq.Uint(1);
    if (node >= kNodeCount) return rq.Refuse(ERR_OUT_OF_RANGE);
    return GiveSetting(rq, 2, _ReadRtsSetting(m_bRtsNodeEnable[node]));
}

NTSTATUS KavrinDevice::WDMKVR_ApiGetRtsMemPtr(PIRP, Request& rq)
{
    if (rq.Missing(1)) return rq.RefuseShort();
    if (rq.IsNull(1)) return rq.Refuse(ERR_NULL_POINTER);
    // Each call replaces the caller's earlier view, so an address handed out before stops being
    // valid.
    PVOID address = m_RtsBuffer.MapToUser();
    DbgPrint("%s : ppUserMem[%p], MapToUser[%p], GetUsrMem[%p]\n", "KavrinDevice::WDMKVR_ApiGetRtsMemPtr",
             reinterpret_cast<PVOID>(rq.Address(1)), address, address);
    // No view: the caller's variable is left alone rather than handed a null address as success.
    if (!address) return STATUS_INSUFFICIENT_RESOURCES;
    return rq.Out(1, &address, sizeof(address));
}

NTSTATUS KavrinDevice::WDMKVR_ApiSetRtsUpdateInterval(PIRP, Request& rq)
{
    if (rq.Missing(1)) return rq.RefuseShort();
    kit::SpinLockGuard hold(m_RtsLock);
    // Any value is stored; no range check is made.
    m_nRtsUpdateInterval = rq.Int(1);
    return STATUS_SUCCESS;
}

NTSTATUS KavrinDevice::WDMKVR_ApiGetRtsUpdateInterval(PIRP, Request& rq)
{
    return GiveSetting(rq, 1, _ReadRtsSetting(m_nRtsUpdateInterval));
}

NTSTATUS KavrinDevice::WDMKVR_ApiM3NodeCfgRead(PIRP irp, Request&)
{
    const ULONG block[1] = {0};
    return ProcessCommandToDSP(irp, DspCommandOf(DF_AV_M3_NODECFG_READ), block, sizeof(block));
}

NTSTATUS KavrinDevice::WDMKVR_ApiM3NodeCfgWrite(PIRP irp, Request& rq)
{
    // All 50 slots must be present; they are copied in order into the block. Slots 3–18 hold ids,
    // 19–34 card lengths and 35–50 slave types.
    if (rq.Missing(kNodeCfgWords)) return rq.RefuseShort();
    constexpr unsigned kIds = 3, kCardLengths = kIds + kNodeCfgEntries, kSlaveTypes = kCardLengths + kNodeCfgEntries;
    for (unsigned i = 0; i < kNodeCfgEntries; ++i) {
        DbgPrint("<<%d>> id_table = %d , crdlen_table =%d , slv_type = %d\n", i, rq.Int(kIds + i),
                 rq.Int(kCardLengths + i), rq.Int(kSlaveTypes + i));
    }
    ULONG block[kNodeCfgWords];
    for (unsigned i = 0; i < kNodeCfgWords; ++i) block[i] = rq.Uint(1 + i);
    DbgPrint("<<%d>>, <<%d>>", rq.Int(1), rq.Int(2));
    return ProcessCommandToDSP(irp, DspCommandOf(DF_AV_M3_NODECFG_WRITE), block, sizeof(block));
}

NTSTATUS KavrinDevice::WDMKVR_ApiSetCmdAckMode(PIRP irp, Request& rq)
{
    if (rq.Missing(1)) return rq.RefuseShort();
    // The mode is stored before the DSP is asked, whatever the DSP then answers. A system reset
    // request sets it back to 0.
    m_nCmdAckMode = rq.Int(1);
    return _SendSlots(irp, rq, DspCommandOf(DF_AV_SET_CMDACKMODE), 1);
}

NTSTATUS KavrinDevice::WDMKVR_ApiGetCmdAckMode(PIRP irp, Request&)
{
    const ULONG block[1] = {0};
    return ProcessCommandToDSP(irp, DspCommandOf(DF_AV_GET_CMDACKMODE), block, sizeof(block));
}
