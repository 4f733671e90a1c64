// Listed-motion control handlers: start, suspend, resume and end a list, its states and sequence id.
#include "KavrinDevice.h"

#include "HwRegs.h"

namespace {

// Capacity that selector 4 of WDMKVR_ApiLmGetStates subtracts the queued items from.
constexpr LONG kLmQueueRoom = 1000;

bool IsQueueIndex(ULONG q)
{
    return q < static_cast<ULONG>(kLmQueueCount);
}

// Holds one read of the whole status block, so all fields of a query come from the same moment.
struct LmStatusCopy {
    UCHAR bytes[Data::STATUS_BLOCK_SIZE];
    ULONG Word(ULONG offset) const
    {
        ULONG w;
        // Copied byte-wise so that any offset works regardless of alignment.
        RtlCopyMemory(&w, bytes + offset, sizeof(w));
        return w;
    }
    ULONG SeqId(ULONG q) const
    {
        USHORT id;
        // Sequence ids are 16-bit, one per queue: queue 2 reads at LM_SEQ_ID + 4.
        RtlCopyMemory(&id, bytes + Data::LM_SEQ_ID + 2 * q, sizeof(id));
        return id;
    }
};

}  // namespace

// Always returns STATUS_SUCCESS; callers need not check it.
NTSTATUS KavrinDevice::EmptyLmQueue(int lmIdx, const char* handler)
{
    // An empty queue leaves m_nLmItemCount as it is.
    if (m_pLmQueues->IsEmpty(lmIdx)) return STATUS_SUCCESS;
    DbgPrint("[%s] LmQueue was not empty. RemoveLmQueueAll ++", handler);
    // Only what this queue held leaves the count: the other lists keep theirs.
    InterlockedExchangeAdd(&m_nLmItemCount, -m_pLmQueues->RemoveLmQueueAll(lmIdx));
    DbgPrint("[%s] LmQueue was not empty. RemoveLmQueueAll --", handler);
    return STATUS_SUCCESS;
}

NTSTATUS KavrinDevice::WDMKVR_ApiLmStart(PIRP irp, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    // The queue index is taken from slot 0 here, while WDMKVR_ApiLmEnd reads it from slot 1.
    const ULONG q = rq.Uint(0);
    if (!IsQueueIndex(q)) return rq.Refuse(ERR_OUT_OF_RANGE);
    const ULONG block[3] = {q, rq.Uint(1), rq.Uint(2)};
    // The driver's queue is emptied before the DSP sees the start, so stale items of an earlier
    // run are not fed into the new one.
    EmptyLmQueue(static_cast<int>(q), "KavrinDevice::WDMKVR_ApiLmStart");
    return ProcessCommandToDSP(irp, DspCommandOf(DF_LM_START), block, sizeof(block));
}

NTSTATUS KavrinDevice::WDMKVR_ApiLmEnd(PIRP irp, Request& rq)
{
    if (rq.Missing(1)) return rq.RefuseShort();
    const ULONG q = rq.Uint(1);
    if (!IsQueueIndex(q)) return rq.Refuse(ERR_OUT_OF_RANGE);
    const ULONG block[1] = {q};
    // Held items are dropped before the end command reaches the DSP.
    EmptyLmQueue(static_cast<int>(q), "KavrinDevice::WDMKVR_ApiLmEnd");
    return ProcessCommandToDSP(irp, DspCommandOf(DF_LM_END), block, sizeof(block));
}

NTSTATUS KavrinDevice::WDMKVR_ApiLmSuspend(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_LM_SUSPEND), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiLmResume(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_LM_RESUME), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiLmSetSeqId(PIRP irp, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    DbgPrint("\n[%s] LmIdx = %d, SeqId = %d++", "KavrinDevice::WDMKVR_ApiLmSetSeqId", rq.Int(1), rq.Int(2));
    return _SendSlots(irp, rq, DspCommandOf(DF_LM_SET_SEQ_ID), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiLmGetStates(PIRP, Request& rq)
{
    if (rq.Missing(3)) return rq.RefuseShort();
    if (rq.IsNull(3)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG q = rq.Uint(1);
    const ULONG selector = rq.Uint(2);
    const bool valid = IsQueueIndex(q);
    // An invalid queue gives bit 0, so the bit-tested selectors report 0 for it.
    const ULONG bit = valid ? (1u << q) : 0;
    LmStatusCopy status;
    // The whole block is read from offset 0, although each query uses a single field.
    m_pDpram->ReadStatusData(0, sizeof(status.bytes), status.bytes);

    LONG value;
    switch (selector) {
    // Active only if the driver still holds items for the queue and the DSP's state A bit is set.
    case 0: value = valid && !m_pLmQueues->IsEmpty(static_cast<int>(q)) && (status.Word(Data::LM_STATE_A) & bit); break;
    case 1: value = (status.Word(Data::LM_STATE_B) & bit) ? 1 : 0; break;
    case 2: value = valid ? static_cast<LONG>(status.SeqId(q)) : 0; break;
    case 3: value = (status.Word(Data::LM_READY) & bit) ? 1 : 0; break;
    // Example: 250 queued items report 750; an invalid queue reports the full 1000.
    case 4: value = kLmQueueRoom - (valid ? static_cast<LONG>(m_pLmQueues->Count(static_cast<int>(q))) : 0); break;
    // The count across all lists, not just queue q.
    case 5: value = LmItemCount(); break;
    // An unknown selector succeeds without writing slot 3.
    default: return STATUS_SUCCESS;
    }
    return rq.Out(3, &value, sizeof(value));
}

NTSTATUS KavrinDevice::WDMKVR_ApiLmGetSeqId(PIRP, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    if (rq.IsNull(2)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG q = rq.Uint(1);
    LmStatusCopy status;
    m_pDpram->ReadStatusData(0, sizeof(status.bytes), status.bytes);
    // An invalid queue reports 0 instead of reading past the id table.
    const LONG value = IsQueueIndex(q) ? static_cast<LONG>(status.SeqId(q)) : 0;
    return rq.Out(2, &value, sizeof(value));
}
