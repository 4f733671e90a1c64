// Board and network control handlers.
#include "KavrinDevice.h"

#include "HwRegs.h"

// Answered from the driver's m_BoardId without a DSP round trip; slot 1 must be present and
// non-null before anything is written.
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
    // Header word 2 carries both the servo count, taken here, and a communication state byte,
    // which WDMKVR_ApiGnGetCommStates reads with selector 2.
    _dpReadData(Dpram::HEADER_WORD2, sizeof(word), &word);
    // Only the bits under SERVO_COUNT_MASK count; the other bits of the word are dropped before
    // the value reaches slot 2.
    const LONG count = static_cast<LONG>(word & Header::SERVO_COUNT_MASK);
    return rq.Out(2, &count, sizeof(count));
}

namespace {

constexpr const char* kSetServoOn = "KavrinDevice::WDMKVR_ApiGnSetServoOn";
// Bit of a servo node's status word 0 that WDMKVR_ApiGnGetServoOn reports as the servo-on state.
constexpr ULONG kStatusServoOn = 0x80;

}  // namespace

// Returns false only when the PC-to-DSP semaphore cannot be taken; otherwise *before gets the busy
// mask as it was read, before any change.
bool KavrinDevice::_ChangeServoOnBusy(ULONG clear, ULONG set, ULONG* before)
{
    // The DSP clears its bits of the same word: it keeps out while the host holds the command area.
    if (_dpLockSemaphore(Sem::dpstPC_TO_DSP, 1, kSemaphoreTries) != 0) return false;
    ULONG mask = 0;
    _dpReadData(Dpram::SERVO_ON_BUSY, sizeof(mask), &mask);
    if (before) *before = mask;
    // A claim is applied only when none of the set bits is already busy; with set 0, as in the
    // release call, the clear always applies.
    if (!(set & mask)) {
        // Example: mask 0x4, clear 0, set 0x1 gives 0x5, which is written; mask 0x5 with set 0x1
        // writes nothing.
        const ULONG changed = (mask & ~clear) | set;
        if (changed != mask) _dpWriteData(Dpram::SERVO_ON_BUSY, sizeof(changed), &changed);
    }
    _dpUnlockSemaphore(Sem::dpstPC_TO_DSP);
    return true;
}

NTSTATUS KavrinDevice::WDMKVR_ApiGnSetServoOn(PIRP irp, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    const ULONG axis = rq.Uint(1);
    const NTSTATUS checked = _CheckServoNode(rq, axis);
    if (checked != STATUS_SUCCESS) return checked;
    // With any acknowledge mode other than 1 the busy word is not used and the command goes
    // straight to the DSP.
    if (m_nCmdAckMode != 1) return _SendSlots(irp, rq, DspCommandOf(DF_GN_SET_SERVO_ON), 2);

    // Axis 3 gives bit 0x8; _CheckServoNode has already vetted the axis.
    const ULONG bit = 1u << axis;
    ULONG mask = 0;
    // If the semaphore is not granted, nothing was claimed, so no release is needed.
    if (!_ChangeServoOnBusy(0, bit, &mask)) return _ReplyNotGranted(irp, rq);
    DbgPrint("[%s] dwAxisMask[%x]nBusyCheck[%x]^&[%x]\n", kSetServoOn, bit, mask, bit & ~mask);
    // mask holds the value before the claim, so a set bit means an earlier servo-on for this axis
    // is still outstanding; this call is cancelled without sending.
    if (mask & bit) return STATUS_CANCELLED;
    DbgPrint("[%s] dwAxisMask|nBusyCheck[%x]\n", kSetServoOn, mask | bit);

    const NTSTATUS status = _SendSlots(irp, rq, DspCommandOf(DF_GN_SET_SERVO_ON), 2);
    // The DSP never took the command, so it will not clear the bit.
    const ULONG word = static_cast<ULONG>(rq.Word(0));
    // Word 0 holds the DSP's reply after the send; on a timeout or a full queue the claimed bit is
    // cleared, or every later call for the axis would be cancelled.
    if (word == DSP_REPLY_TIMEOUT || word == DSP_QUEUE_FULL) _ChangeServoOnBusy(bit, 0, nullptr);
    return status;
}

NTSTATUS KavrinDevice::WDMKVR_ApiGnGetServoOn(PIRP, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    if (rq.IsNull(2)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG axis = rq.Uint(1);
    // An axis beyond the node table succeeds without writing slot 2.
    if (axis >= kNodeCount) return STATUS_SUCCESS;
    const NTSTATUS checked = _CheckServoInService(rq, axis, 2);
    if (checked != STATUS_SUCCESS) return checked;
    // The reply is normalized to 0 or 1, whatever other bits the status word holds.
    const LONG on = (_ReadNodeWord(axis, 0) & kStatusServoOn) ? 1 : 0;
    return rq.Out(2, &on, sizeof(on));
}

NTSTATUS KavrinDevice::WDMKVR_ApiGnSetAlarmRes(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_GN_SET_ALARM_RES), 1);
}

NTSTATUS KavrinDevice::WDMKVR_ApiGnSetSimulMode(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_GN_SET_SIMUL_MODE), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiGnGetSimulMode(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_GN_GET_SIMUL_MODE), 1);
}

NTSTATUS KavrinDevice::WDMKVR_ApiGnSetUpdateInterval(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_GN_SET_UPDATE_INTERVAL), 1);
}

NTSTATUS KavrinDevice::WDMKVR_ApiGnGetUpdateInterval(PIRP irp, Request&)
{
    // Slots of the request are ignored; the DSP gets one zero word, the same as in
    // WDMKVR_ApiGnGetCommPeriod.
    const ULONG block[1] = {0};
    return ProcessCommandToDSP(irp, DspCommandOf(DF_GN_GET_UPDATE_INTERVAL), block, sizeof(block));
}

NTSTATUS KavrinDevice::WDMKVR_ApiGnSetCommPeriod(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_GN_SET_COMM_PERIOD), 1);
}

NTSTATUS KavrinDevice::WDMKVR_ApiGnGetCommPeriod(PIRP irp, Request&)
{
    const ULONG block[1] = {0};
    return ProcessCommandToDSP(irp, DspCommandOf(DF_GN_GET_COMM_PERIOD), block, sizeof(block));
}

NTSTATUS KavrinDevice::WDMKVR_ApiGnSetParam330(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_GN_SET_PARAM_330), 5);
}

NTSTATUS KavrinDevice::WDMKVR_ApiGnGetParam330(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_GN_GET_PARAM_330), 3);
}

NTSTATUS KavrinDevice::WDMKVR_ApiGnGetAxisMap(PIRP, Request& rq)
{
    if (rq.Missing(1)) return rq.RefuseShort();
    if (rq.IsNull(1)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG mask = _AxisMapMask();
    return rq.Out(1, &mask, sizeof(mask));
}

NTSTATUS KavrinDevice::WDMKVR_ApiGnGetCommStates(PIRP, Request& rq)
{
    if (rq.Missing(3)) return rq.RefuseShort();
    if (rq.IsNull(3)) return rq.Refuse(ERR_NULL_POINTER);
    ULONG word = 0;
    LONG value = 0;
    // Slot 2 selects the source; any other selector still writes 0 to slot 3.
    switch (rq.Uint(2)) {
    case 0:
        m_pDpram->ReadStatusData(Data::COMM_STATE_LOW, sizeof(word), &word);
        // Only the low byte counts: a status word of 0x1234 reports 0x34.
        value = static_cast<LONG>(word & 0xFF);
        break;
    case 1:
        m_pDpram->ReadStatusData(Data::COMM_STATE, sizeof(word), &word);
        value = static_cast<LONG>(word);
        break;
    case 2:
        _dpReadData(Dpram::HEADER_WORD2, sizeof(word), &word);
        value = static_cast<LONG>((word >> Header::COMM_STATE_SHIFT) & 0xFF);
        break;
    default:
        break;
    }
    return rq.Out(3, &value, sizeof(value));
}

NTSTATUS KavrinDevice::WDMKVR_ApiGnSetCommStates(PIRP irp, Request& rq)
{
    // STATUS_PENDING means the DSP took the command; any other status leaves the driver's tables
    // as they were.
    const NTSTATUS status = _SendSlots(irp, rq, DspCommandOf(DF_GN_SET_COMM_STATES), 3);
    // Accepted: the network restarts, and the table is void until the DSP publishes it again.
    if (status == STATUS_PENDING) {
        {
            // The slave table is cleared under m_NodeLock, which guards it against concurrent
            // readers; the arrays below are zeroed without it.
            kit::SpinLockGuard hold(m_NodeLock);
            RtlZeroMemory(m_IoSlaveInfo, sizeof(m_IoSlaveInfo));
        }
        // The nodes forget directions, outputs and range modes; the logic bits stay.
        RtlZeroMemory(m_DioIoMode, sizeof(m_DioIoMode));
        RtlZeroMemory(m_DoImage, sizeof(m_DoImage));
        RtlZeroMemory(m_AiRangemode, sizeof(m_AiRangemode));
    }
    return status;
}

namespace {

// Bits of slot 1 of WDMKVR_ApiGnResetDevice; bit 0x04 has no driver table here and only travels to
// the DSP.
constexpr ULONG kResetMioProperty = 0x01;
constexpr ULONG kResetIxSpeedPattern = 0x02;
constexpr ULONG kResetSpeedPattern = 0x08;
constexpr ULONG kResetHoming = 0x10;

}  // namespace

// Example: flags 0x18 resets the speed patterns and the homing setup, but keeps the interpolation
// patterns and the MIO properties.
NTSTATUS KavrinDevice::WDMKVR_ApiGnResetDevice(PIRP irp, Request& rq)
{
    if (rq.Missing(1)) return rq.RefuseShort();
    const ULONG flags = rq.Uint(1);
    // The defaults hold from now on, whatever the DSP answers.
    if (flags & kResetIxSpeedPattern) {
        for (auto& row : m_IxSpeedPattern) {
            // In table order: selector, mode, working, acceleration, deceleration, initial, end.
            const int defaults[7] = {1, 2, 400000, 400000, 400000, 0, 0};
            for (int i = 0; i < 7; ++i) row[i] = defaults[i];
        }
    }
    if (flags & kResetSpeedPattern) {
        // Same defaults as the interpolation rows, without the selector: mode, working,
        // acceleration, deceleration, initial, end.
        for (auto& pattern : m_SpeedPattern) pattern = {2, 400000, 400000, 400000, 0, 0};
    }
    if (flags & kResetHoming) {
        for (auto& patterns : m_HomeSpeedPattern) {
            // Three homing patterns per axis, each with mode 2 and speeds falling by a factor of
            // 20 and then 10.
            patterns[0] = {2, 400000, 400000, 400000};
            patterns[1] = {2, 20000, 20000, 20000};
            patterns[2] = {2, 2000, 2000, 2000};
        }
        // The Z-phase count (item 3) stays.
        for (auto& config : m_HomeConfig) {
            config[0] = 1;
            config[1] = 0;
            config[2] = 0;
        }
    }
    if (flags & kResetMioProperty) RtlZeroMemory(m_MioProperty, sizeof(m_MioProperty));
    // The flags go to the DSP only after the driver's copies have been reset.
    return _SendSlots(irp, rq, DspCommandOf(DF_GN_RESET_DEVICE), 1);
}
