// The handler frame's device side: slot blocks for the DSP, node, axis-map and busy checks.
#include "KavrinDevice.h"

#include "HwRegs.h"

namespace {

// The motion state is a 4-bit field at bits 13–16 of the 32-bit word at byte offset 4 of the
// node's area.
constexpr ULONG kMotionWord = 4;
constexpr ULONG kStateShift = 13;
constexpr ULONG kStateMask = 0xF;
// Reported when the DSP still shows state 0 but a started mark is set.
constexpr int kStartedState = 14;
constexpr unsigned kMaxSlotWords = 11;

}  // namespace

// Copies slots 1 through count into consecutive ULONGs, clamped to 11. A request without slot
// count is refused with ERR_OUT_OF_RANGE. Example: count 3 sends slots 1, 2 and 3 as 12 bytes.
NTSTATUS KavrinDevice::_SendSlots(PIRP irp, Request& rq, int command, unsigned count)
{
    if (count > kMaxSlotWords) count = kMaxSlotWords;
    if (rq.Missing(count)) return rq.RefuseShort();
    ULONG block[kMaxSlotWords];
    for (unsigned i = 0; i < count; ++i) block[i] = rq.Uint(1 + i);
    return ProcessCommandToDSP(irp, command, block, count * sizeof(ULONG));
}

SHORT KavrinDevice::_SlaveType(ULONG node) const
{
    return _NodeInfo(node).SlaveType;
}

void KavrinDevice::_SlaveTypes(SHORT (&types)[kNodeCount]) const
{
    kit::SpinLockGuard hold(m_NodeLock);
    for (ULONG n = 0; n < kNodeCount; ++n) types[n] = m_IoSlaveInfo[n].SlaveType;
}

// A node out of range gives an empty entry typed kSlaveNone; otherwise the entry is copied under
// the node lock, so it is read whole.
TIoSlaveInfo KavrinDevice::_NodeInfo(ULONG node) const
{
    TIoSlaveInfo info = {};
    info.SlaveType = kSlaveNone;
    if (node >= kNodeCount) return info;
    kit::SpinLockGuard hold(m_NodeLock);
    info = m_IoSlaveInfo[node];
    return info;
}

void KavrinDevice::_CopyNodeTable(TIoSlaveInfo (&table)[kNodeCount]) const
{
    kit::SpinLockGuard hold(m_NodeLock);
    RtlCopyMemory(table, m_IoSlaveInfo, sizeof(table));
}

// The table, axis map and data size change under one lock, so no reader pairs a new table with an
// old mask.
void KavrinDevice::_StoreNodeTable(const TIoSlaveInfo (&table)[kNodeCount], ULONG axisMap, ULONG totalDataSize)
{
    kit::SpinLockGuard hold(m_NodeLock);
    RtlCopyMemory(m_IoSlaveInfo, table, sizeof(table));
    m_nAxisMapMask = axisMap;
    m_nTotalDataSize = totalDataSize;
}

ULONG KavrinDevice::_AxisMapMask() const
{
    kit::SpinLockGuard hold(m_NodeLock);
    return m_nAxisMapMask;
}

ULONG KavrinDevice::_TotalDataSize() const
{
    kit::SpinLockGuard hold(m_NodeLock);
    return m_nTotalDataSize;
}

// The destination is zeroed first, so a bad node or a read past Data::REALTIME_MAX leaves zeros.
// The end is summed in 64 bits so it cannot wrap.
void KavrinDevice::_ReadNodeData(ULONG node, ULONG offset, ULONG size, PVOID destination)
{
    RtlZeroMemory(destination, size);
    if (node >= kNodeCount) return;
    // The DPC may be reloading the table: take the offset once and keep the read inside the area.
    const ULONG start = static_cast<ULONG>(_NodeInfo(node).DPRAMoffset) + offset;
    if (static_cast<ULONGLONG>(start) + size > Data::REALTIME_MAX) return;
    m_pDpram->ReadStatusData(Data::REALTIME + start, size, destination);
}

ULONG KavrinDevice::_ReadNodeWord(ULONG node, ULONG offset)
{
    ULONG word = 0;
    _ReadNodeData(node, offset, sizeof(word), &word);
    return word;
}

int KavrinDevice::_AxisMotionState(ULONG axis)
{
    if (axis >= kNodeCount) return 0;
    // Example: a word of 0x6000 gives (0x6000 >> 13) & 0xF = 3.
    const int state = static_cast<int>((_ReadNodeWord(axis, kMotionWord) >> kStateShift) & kStateMask);
    if (state != 0) return state;
    return _AxisMark(axis) != 0 ? kStartedState : 0;
}

// Reads the whole status block; map / 8 picks the word and map % 8 the nibble. Map 10 is bits 8–11
// of word IX_MOTION_STATE / 4 + 1.
int KavrinDevice::_IxMapState(ULONG map)
{
    ULONG block[Data::STATUS_BLOCK_SIZE / sizeof(ULONG)];
    m_pDpram->ReadStatusData(0, sizeof(block), block);
    const ULONG word = block[Data::IX_MOTION_STATE / sizeof(ULONG) + map / 8];
    return static_cast<int>((word >> (4 * (map % 8))) & 0xF);
}

// Reads the mask live from DPRAM and also refreshes the cached m_nAxisMapMask.
bool KavrinDevice::_IsAxisInService(ULONG axis)
{
    ULONG mask = 0;
    _dpReadData(Dpram::AXIS_MAP, sizeof(mask), &mask);
    {
        kit::SpinLockGuard hold(m_NodeLock);
        m_nAxisMapMask = mask;
    }
    return axis < kNodeCount && (mask & (1u << axis)) != 0;
}

NTSTATUS KavrinDevice::_CheckServoNode(Request& rq, ULONG axis)
{
    const SHORT type = _SlaveType(axis);
    if (type == kSlaveServo) return STATUS_SUCCESS;
    return rq.Refuse(type == kSlaveNone ? ERR_NO_NODE : ERR_NOT_SERVO_AXIS);
}

// A present node that is not an in-service servo gets a zero in resultSlot before the refusal. If
// that write fails, its status is returned instead.
NTSTATUS KavrinDevice::_CheckServoInService(Request& rq, ULONG axis, unsigned resultSlot)
{
    const SHORT type = _SlaveType(axis);
    if (type == kSlaveNone) return rq.Refuse(ERR_NO_NODE);
    if (type == kSlaveServo && _IsAxisInService(axis)) return STATUS_SUCCESS;
    const LONG zero = 0;
    const NTSTATUS written = rq.Out(resultSlot, &zero, sizeof(zero));
    return NT_SUCCESS(written) ? rq.Refuse(ERR_NOT_SERVO_AXIS) : written;
}

NTSTATUS KavrinDevice::_ReplyNotGranted(PIRP irp, Request& rq)
{
    rq.SetWord(0, static_cast<LONG>(DSP_REPLY_TIMEOUT));
    kit::Irp(irp).Information() = sizeof(LONG);
    return STATUS_SUCCESS;
}

// A non-servo node counts as idle; a busy servo gives STATUS_CANCELLED.
NTSTATUS KavrinDevice::_CheckAxisIdle(const char* handler, ULONG axis)
{
    const int busy = _SlaveType(axis) == kSlaveServo ? _AxisMotionState(axis) : 0;
    DbgPrint("[%s] dwAxis[%x]nBusyCheck[%x]\n", handler, axis, busy);
    return busy ? STATUS_CANCELLED : STATUS_SUCCESS;
}

// Stops at the first busy servo in the mask; the trace prints only when all of them are idle.
NTSTATUS KavrinDevice::_CheckMaskIdle(const char* handler, ULONG mask)
{
    for (ULONG axis = 0; axis < kNodeCount; ++axis) {
        if (!(mask & (1u << axis)) || _SlaveType(axis) != kSlaveServo) continue;
        if (_AxisMotionState(axis) != 0) return STATUS_CANCELLED;
    }
    DbgPrint("[%s] dwAxis[%x]nBusyCheck[%x]\n", handler, mask, 0);
    return STATUS_SUCCESS;
}
