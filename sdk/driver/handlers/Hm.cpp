// Homing handlers: the driver's copy of each axis's homing setup (answered without the DSP), the
// position clear mode, homing starts, and homing progress and success from the motion word.
#include "KavrinDevice.h"

namespace {

constexpr ULONG kMotionWord = 4;
constexpr ULONG kHomingBusy = 1u << 29;
constexpr ULONG kHomingDone = 1u << 30;
constexpr int kHomingStarted = 2;  // m_MotionState kind of an accepted homing start
constexpr ULONG kHomeItems = 4;
constexpr ULONG kHomePatterns = 3;

}  // namespace

NTSTATUS KavrinDevice::WDMKVR_ApiHmSetConfig(PIRP irp, Request& rq)
{
    if (rq.Missing(3)) return rq.RefuseShort();
    const ULONG axis = rq.Uint(1);
    const ULONG item = rq.Uint(2);
    // Kept even when the DSP refuses the command: the table holds what was last sent.
    if (axis < kNodeCount && item < kHomeItems) m_HomeConfig[axis][item] = rq.Int(3);
    return _SendSlots(irp, rq, DspCommandOf(DF_HM_SET_CONFIG), 3);
}

NTSTATUS KavrinDevice::WDMKVR_ApiHmGetConfig(PIRP, Request& rq)
{
    if (rq.Missing(3)) return rq.RefuseShort();
    if (rq.IsNull(3)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG axis = rq.Uint(1);
    const ULONG item = rq.Uint(2);
    const LONG value = axis < kNodeCount && item < kHomeItems ? m_HomeConfig[axis][item] : 0;
    return rq.Out(3, &value, sizeof(value));
}

NTSTATUS KavrinDevice::WDMKVR_ApiHmSetPosClrMode(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_HM_SET_POSCLRMODE), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiHmGetPosClrMode(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_HM_GET_POSCLRMODE), 1);
}

NTSTATUS KavrinDevice::WDMKVR_ApiHmSetSpeedPattern(PIRP irp, Request& rq)
{
    if (rq.Missing(6)) return rq.RefuseShort();
    const ULONG axis = rq.Uint(1);
    const ULONG index = rq.Uint(2);
    if (axis < kNodeCount && index < kHomePatterns)
        m_HomeSpeedPattern[axis][index] = THomeSpeedPattern{rq.Int(3), rq.Int(4), rq.Int(5), rq.Int(6)};
    return _SendSlots(irp, rq, DspCommandOf(DF_HM_SET_SPEEDPATTERN), 6);
}

NTSTATUS KavrinDevice::WDMKVR_ApiHmGetSpeedPattern(PIRP, Request& rq)
{
    if (rq.Missing(6)) return rq.RefuseShort();
    for (unsigned slot = 3; slot <= 6; ++slot)
        if (rq.IsNull(slot)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG axis = rq.Uint(1);
    const ULONG index = rq.Uint(2);
    if (axis >= kNodeCount || index >= kHomePatterns) return STATUS_SUCCESS;
    // Copied under the setter's lock; the caller's memory is written after it.
    THomeSpeedPattern pattern;
    {
        kit::SpinLockGuard hold(m_DispatchLock);
        pattern = m_HomeSpeedPattern[axis][index];
    }
    const LONG values[4] = {pattern.nMode, pattern.nSpeed, pattern.nAcc, pattern.nDec};
    for (unsigned i = 0; i < 4; ++i) {
        const NTSTATUS written = rq.Out(3 + i, &values[i], sizeof(values[i]));
        if (!NT_SUCCESS(written)) return written;
    }
    return STATUS_SUCCESS;
}

NTSTATUS KavrinDevice::WDMKVR_ApiHmMoveStart(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_HM_MOVE_START), 1);
}

NTSTATUS KavrinDevice::WDMKVR_ApiHmMoveAllStart(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_HM_MOVE_ALL_START), 2);
}

// For the passes right after a start the DSP may not report homing yet, nor have cleared the
// success of an earlier homing: the start mark decides then.
NTSTATUS KavrinDevice::WDMKVR_ApiHmIsBusy(PIRP, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    if (rq.IsNull(2)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG axis = rq.Uint(1);
    if (_SlaveType(axis) != kSlaveServo) return STATUS_SUCCESS;
    const bool busy = (_ReadNodeWord(axis, kMotionWord) & kHomingBusy) != 0 ||
                      _AxisMark(axis) == kHomingStarted;
    const LONG value = busy ? 1 : 0;
    return rq.Out(2, &value, sizeof(value));
}

NTSTATUS KavrinDevice::WDMKVR_ApiHmSetSuccess(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_HM_SET_SUCCESS), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiHmGetSuccess(PIRP, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    if (rq.IsNull(2)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG axis = rq.Uint(1);
    if (_SlaveType(axis) != kSlaveServo) return STATUS_SUCCESS;
    const bool done = (_ReadNodeWord(axis, kMotionWord) & kHomingDone) != 0 &&
                      _AxisMark(axis) != kHomingStarted;
    const LONG value = done ? 1 : 0;
    return rq.Out(2, &value, sizeof(value));
}
