// Flash handlers: the DSP writes, reads and erases the board's flash; the data passes through the
// DPRAM staging area.
#include "KavrinDevice.h"

#include "HwRegs.h"

NTSTATUS KavrinDevice::WDMKVR_ApiAdvFlsWrite(PIRP irp, Request& rq)
{
    if (rq.Missing(4)) return rq.RefuseShort();
    const LONG count = rq.Int(3);
    // Bounded by the staging copy and by what DPRAM holds from the staging area on.
    const ULONGLONG room = m_ResMgr.m_MemLength[WINDOW_DPRAM] > Dpram::FLASH_STAGING
                               ? (m_ResMgr.m_MemLength[WINDOW_DPRAM] - Dpram::FLASH_STAGING) / sizeof(ULONG)
                               : 0;
    if (count < 0 || static_cast<ULONG>(count) > RTL_NUMBER_OF(m_FlashStaging) || static_cast<ULONG>(count) > room) {
        return rq.Refuse(ERR_OUT_OF_RANGE);
    }
    const ULONG bytes = static_cast<ULONG>(count) * sizeof(ULONG);
    if (bytes) {
        const NTSTATUS taken = rq.In(4, m_FlashStaging, bytes);
        if (!NT_SUCCESS(taken)) return taken;
        // The DSP keeps off the staging area while the host holds its semaphore.
        if (_dpLockSemaphore(Sem::dpstFLASHDATA, 1, kSemaphoreTries) != 0) return _ReplyNotGranted(irp, rq);
        _dpWriteData(Dpram::FLASH_STAGING, bytes, m_FlashStaging);
        _dpUnlockSemaphore(Sem::dpstFLASHDATA);
    }
    const ULONG block[3] = {rq.Uint(1), rq.Uint(2), static_cast<ULONG>(count)};
    return ProcessCommandToDSP(irp, DspCommandOf(DF_ADV_FLS_WRITE), block, sizeof(block));
}

NTSTATUS KavrinDevice::WDMKVR_ApiAdvFlsRead(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_ADV_FLS_READ), 3);
}

NTSTATUS KavrinDevice::WDMKVR_ApiAdvFlsErase(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_ADV_FLS_ERASE), 1);
}
