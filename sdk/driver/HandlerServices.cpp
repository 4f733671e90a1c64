// What handlers share beyond the request record: reads of a node's real-time data, the node checks
// and the busy check of motion starts.
#include "KavrinDevice.h"

#include "HwRegs.h"

namespace {

// The DSP's motion state sits in bits 13-16 of the node's motion word; a word of 0x6000 gives
// (0x6000 >> 13) & 0xF = 3.
constexpr ULONG kMotionStateShift = 13;
constexpr ULONG kMotionStateMask = 0xF;
// Reported while a start mark is set but the DSP still shows state 0, so an axis that has just
// been started already counts as busy.
constexpr int kStartedNotYetMoving = 14;

}  // namespace

bool KavrinDevice::ReadNodeWord(ULONG node, ULONG offset, ULONG* value)
{
    *value = 0;
    if (node >= kNodeCount) return false;
    // The DSP publishes the offsets: a node whose data would lie outside the real-time area reads 0.
    const ULONGLONG at = static_cast<ULONGLONG>(m_IoSlaveInfo[node].DPRAMoffset) + offset;
    // The sum is 64-bit, so a large offset cannot wrap below the bound; the four bytes must end at
    // or below REALTIME_MAX.
    if (at + sizeof(ULONG) > Data::REALTIME_MAX) return false;
    return m_pDpram->ReadStatusData(Data::REALTIME + static_cast<ULONG>(at), sizeof(ULONG), value) == 0;
}

int KavrinDevice::AxisBusyState(ULONG axis)
{
    ULONG motion = 0;
    // A failed read leaves motion at 0, because ReadNodeWord zeroes it first, so the result then
    // falls back to the start mark.
    ReadNodeWord(axis, kNodeMotionWord, &motion);
    const int state = static_cast<int>((motion >> kMotionStateShift) & kMotionStateMask);
    if (state != 0) return state;
    return m_MotionState[axis].nAxisKind != 0 ? kStartedNotYetMoving : 0;
}

bool KavrinDevice::IsServoNode(ULONG node) const
{
    return node < kNodeCount && m_IoSlaveInfo[node].SlaveType == kSlaveServo;
}

NTSTATUS KavrinDevice::CheckAxisIdle(const char* handler, ULONG axis)
{
    // A node that is not a servo node is never reported busy.
    const int busy = IsServoNode(axis) ? AxisBusyState(axis) : 0;
    DbgPrint("[%s] dwAxis[%x]nBusyCheck[%x]\n", handler, axis, busy);
    return busy ? STATUS_CANCELLED : STATUS_SUCCESS;
}

NTSTATUS KavrinDevice::CheckAxesIdle(const char* handler, ULONG mask)
{
    for (ULONG axis = 0; axis < kNodeCount; ++axis) {
        // Only mask bits below kNodeCount are looked at; the first busy servo axis cancels the
        // request before the trace line is printed.
        if ((mask & (1u << axis)) && IsServoNode(axis) && AxisBusyState(axis) != 0) return STATUS_CANCELLED;
    }
    DbgPrint("[%s] dwAxis[%x]nBusyCheck[%x]\n", handler, mask, 0);
    return STATUS_SUCCESS;
}

NTSTATUS KavrinDevice::CheckServoAxis(Request& rq, ULONG axis, unsigned resultSlot)
{
    if (axis >= kNodeCount || m_IoSlaveInfo[axis].SlaveType == kSlaveNone) return rq.Refuse(ERR_NO_NODE);
    if (m_IoSlaveInfo[axis].SlaveType == kSlaveServo) {
        // The axis map is reloaded from DPRAM on every check, so a servo node passes only while
        // its bit is set there now.
        _dpReadData(Dpram::AXIS_MAP, sizeof(m_nAxisMapMask), &m_nAxisMapMask);
        if (m_nAxisMapMask & (1u << axis)) return STATUS_SUCCESS;
    }
    const LONG zero = 0;
    // If writing the 0 into the result slot fails, that status is returned instead of the refusal.
    const NTSTATUS written = rq.Out(resultSlot, &zero, sizeof(zero));
    return NT_SUCCESS(written) ? rq.Refuse(ERR_NOT_SERVO_AXIS) : written;
}

NTSTATUS KavrinDevice::CheckIoNode(Request& rq, ULONG node)
{
    if (node >= kNodeCount || m_IoSlaveInfo[node].SlaveType == kSlaveNone) return rq.Refuse(ERR_NO_NODE);
    // A node that is present but of any kind other than I/O is refused with ERR_NOT_IO_NODE.
    if (m_IoSlaveInfo[node].SlaveType != kSlaveIo) return rq.Refuse(ERR_NOT_IO_NODE);
    return STATUS_SUCCESS;
}
