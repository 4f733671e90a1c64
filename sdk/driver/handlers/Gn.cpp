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

namespace {

constexpr const char* kSetServoOn = "KavrinDevice::WDMKVR_ApiGnSetServoOn";
constexpr ULONG kStatusServoOn = 0x80;

}  // namespace

bool KavrinDevice::_ChangeServoOnBusy(ULONG clear, ULONG set, ULONG* before)
{
    // The DSP clears its bits of the same word: it keeps out while the host holds the command area.
    if (_dpLockSemaphore(Sem::dpstPC_TO_DSP, 1, kSemaphoreTries) != 0) return false;
    ULONG mask = 0;
    _dpReadData(Dpram::SERVO_ON_BUSY, sizeof(mask), &mask);
    if (before) *before = mask;
    if (!(set & mask)) {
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
    if (m_nCmdAckMode != 1) return _SendSlots(irp, rq, DspCommandOf(DF_GN_SET_SERVO_ON), 2);

    const ULONG bit = 1u << axis;
    ULONG mask = 0;
    if (!_ChangeServoOnBusy(0, bit, &mask)) return _ReplyNotGranted(irp, rq);
    DbgPrint("[%s] dwAxisMask[%x]nBusyCheck[%x]^&[%x]\n", kSetServoOn, bit, mask, bit & ~mask);
    if (mask & bit) return STATUS_CANCELLED;
    DbgPrint("[%s] dwAxisMask|nBusyCheck[%x]\n", kSetServoOn, mask | bit);

    const NTSTATUS status = _SendSlots(irp, rq, DspCommandOf(DF_GN_SET_SERVO_ON), 2);
    // The DSP never took the command, so it will not clear the bit.
    const ULONG word = static_cast<ULONG>(rq.Word(0));
    if (word == DSP_REPLY_TIMEOUT || word == DSP_QUEUE_FULL) _ChangeServoOnBusy(bit, 0, nullptr);
    return status;
}

NTSTATUS KavrinDevice::WDMKVR_ApiGnGetServoOn(PIRP, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    if (rq.IsNull(2)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG axis = rq.Uint(1);
    if (axis >= kNodeCount) return STATUS_SUCCESS;
    const NTSTATUS checked = _CheckServoInService(rq, axis, 2);
    if (checked != STATUS_SUCCESS) return checked;
    const LONG on = (_ReadNodeWord(axis, 0) & kStatusServoOn) ? 1 : 0;
    return rq.Out(2, &on, sizeof(on));
}
