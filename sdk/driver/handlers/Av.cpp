// Firmware, real-time status and node configuration handlers.
#include "KavrinDevice.h"

#include "HwRegs.h"

NTSTATUS KavrinDevice::WDMKVR_ApiFwSetFwuBit(PIRP irp, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    const ULONG selector = rq.Uint(1);
    const ULONG bit = selector == 0 ? Header::FWU_BIT0 : selector == 1 ? Header::FWU_BIT1 : 0;
    const ULONG set = (rq.Uint(2) & 1) ? bit : 0;
    if (!_UpdateHeaderWord1(bit, set)) {
        rq.SetWord(0, static_cast<LONG>(DSP_REPLY_TIMEOUT));
        kit::Irp(irp).Information() = sizeof(LONG);
    }
    return STATUS_SUCCESS;
}
