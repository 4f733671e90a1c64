// Listed motion: items copied into their queue on the requesting thread, replayed by the device's
// worker thread through the dispatcher in step with the DSP's ready bits and sequence byte.
#include "KavrinDevice.h"

#include "HwRegs.h"
#include "Requests.h"

namespace {

constexpr const char* kEnqueue = "KavrinDevice::_EnqueueListedCommand";
constexpr const char* kThread = "KavrinDevice::_ListedMotionThread";
constexpr LONGLONG kIdleWait100ns = 1000;     // 100 us
constexpr LONGLONG kSeqPoll100ns = 100;       // 10 us
constexpr LONGLONG kSeqTimeout100ns = 10000000;  // 1 s

// Where a replayed slot comes from in the item record: an argument word (unsigned or signed), the
// address of an argument word, or the item's sequence id.
enum class From : UCHAR { End, Word, Signed, Address, SeqId };
// Names one replay slot; the Address form points into the driver's copy, which stays valid until
// the worker frees the item after replay.
struct SlotSource {
    From from;
    UCHAR word;  // argument word k lies at 260 + 4k
};

// A form lists at most nine slots; unlisted trailing slots are zero, which is From::End, so replay
// stops at the first of them.
struct ReplayForm {
    ULONG id;
    const char* in;
    const char* out;
    SlotSource slots[9];
};

constexpr SlotSource W(UCHAR k) { return {From::Word, k}; }
constexpr SlotSource S(UCHAR k) { return {From::Signed, k}; }
constexpr SlotSource A(UCHAR k) { return {From::Address, k}; }
constexpr SlotSource Seq{From::SeqId, 0};

const ReplayForm kReplayForms[] = {
    {DF_CFG_SET_SPEEDPATTERN, "\nDF_CFG_SET_SPEEDPATTERN(Listed Motion)++", "\nDF_CFG_SET_SPEEDPATTERN(Listed Motion)--",
     {W(0), W(1), W(2), W(3), W(4), W(5), W(6)}},
    {DF_SX_MOVE, "\nDF_SX_MOVE (Listed Motion)++", "\nDF_SX_MOVE (Listed Motion) (%d),(%d),(%d)--", {W(0), S(1), Seq}},
    {DF_SX_MOVE_TO, "\nDF_SX_MOVE_TO (Listed Motion)++", "\nDF_SX_MOVE_TO (Listed Motion) (%d),(%d),(%d)--",
     {W(0), S(1), Seq}},
    {DF_MX_MOVE, "\nDF_MX_MOVE (Listed Motion)++", "\nDF_MX_MOVE (Listed Motion)--", {W(0), W(1), A(2), Seq}},
    {DF_MX_MOVE_TO, "\nDF_MX_MOVE_TO (Listed Motion)++", "\nDF_MX_MOVE_TO (Listed Motion)--", {W(0), W(1), A(2), Seq}},
    {DF_IX_MAP_AXES, "\nDF_IX_MAP_AXES (Listed Motion) ++", "\nDF_IX_MAP_AXES (Listed Motion) --", {W(0), W(1), W(2)}},
    {DF_IX_UNMAP_AXES, "\nDF_IX_UNMAP_AXES (Listed Motion) ++", "\nDF_IX_UNMAP_AXES (Listed Motion) --", {W(0)}},
    {DF_IX_SET_SPEEDPATTERN, "\nDF_IX_SET_SPEEDPATTERN (Listed Motion)++", "\nDF_IX_SET_SPEEDPATTERN (Listed Motion)--",
     {W(0), W(1), W(2), W(3), W(4), W(5), W(6), W(7)}},
    {DF_IX_LINE, "\nDF_IX_LINE (Listed Motion) ++", "\nDF_IX_LINE (Listed Motion) --", {W(0), A(1), Seq}},
    {DF_IX_LINE_TO, "\nDF_IX_LINE_TO (Listed Motion) ++", "\nDF_IX_LINE_TO (Listed Motion) --", {W(0), A(1), Seq}},
    {DF_IX_ARCA, "\nDF_IX_ARCA (Listed Motion) ++", "\nDF_IX_ARCA (Listed Motion) --", {W(0), S(1), S(2), S(3), Seq}},
    {DF_IX_ARCA_TO, "\nDF_IX_ARCA_TO (Listed Motion) ++", "\nDF_IX_ARCA_TO (Listed Motion) --",
     {W(0), S(1), S(2), S(3), Seq}},
    {DF_IX_ARCP, "\nDF_IX_ARCP (Listed Motion) ++", "\nDF_IX_ARCP (Listed Motion) --",
     {W(0), S(1), S(2), S(3), S(4), W(5), Seq}},
    {DF_IX_ARCP_TO, "\nDF_IX_ARCP_TO (Listed Motion) ++", "\nDF_IX_ARCP_TO (Listed Motion) --",
     {W(0), S(1), S(2), S(3), S(4), W(5), Seq}},
    {DF_IX_ARC3P, "\nDF_IX_ARC3P (Listed Motion) ++", "\nDF_IX_ARC3P (Listed Motion) --", {W(0), A(1), A(3), S(5), Seq}},
    {DF_IX_ARC3P_TO, "\nDF_IX_ARC3P (Listed Motion) ++", "\nDF_IX_ARC3P (Listed Motion) --",
     {W(0), A(1), A(3), S(5), Seq}},
};

// Linear search; an id with no form returns null and is replayed with only its id.
const ReplayForm* FindReplayForm(ULONG id)
{
    for (const ReplayForm& form : kReplayForms) {
        if (form.id == id) return &form;
    }
    return nullptr;
}

// Word cuts the argument to 32 bits and widens it with zeros; Signed widens it through LONG64 so
// the sign carries to 64 bits; SeqId is also cut to 32 bits.
ULONG64 SlotValue(const TListedMotionItem& item, SlotSource source)
{
    switch (source.from) {
    case From::Word: return static_cast<ULONG>(item.Args[source.word]);
    case From::Signed: return static_cast<ULONG64>(static_cast<LONG64>(item.Args[source.word]));
    case From::Address: return reinterpret_cast<ULONG_PTR>(&item.Args[source.word]);
    case From::SeqId: return static_cast<ULONG>(item.SeqId);
    case From::End: break;
    }
    return 0;
}

// Set on the first replay from KeQueryTimeIncrement and reused after that.
ULONG g_TickLength100ns = 0;  // asked of the system once

}  // namespace

// Reserves a place in the device-wide count before allocating: at 8192 items the increment gives
// 8193, which is undone and refused. A reservation whose item could not be queued is handed back.
NTSTATUS KavrinDevice::_EnqueueListedCommand(Request& rq, int lmIdx)
{
    // The item's place in the device count is taken first, so the bound holds against every sender.
    if (InterlockedIncrement(&m_nLmItemCount) > kLmItemLimit) {
        InterlockedDecrement(&m_nLmItemCount);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    if (!_QueueListedItem(rq, lmIdx)) InterlockedDecrement(&m_nLmItemCount);
    return STATUS_SUCCESS;
}

// Builds the queue item: a header holding the request's first word cut to 17 bits, the queue's
// next command step, and a pool copy of the record at argument 1. Returns false with nothing
// queued if input 1 is missing, an allocation fails or the copy fails.
bool KavrinDevice::_QueueListedItem(Request& rq, int lmIdx)
{
    auto* item = static_cast<TLmItem*>(KavrinAlloc(sizeof(TLmItem)));
    if (!item) {
        DbgPrint("Memory Allocation failed in [%s][%04d]\n", kEnqueue, __LINE__);
        return false;
    }
    RtlZeroMemory(item, sizeof(*item));
    item->ItemHeader.bit.nCommandID = static_cast<int>(rq.Uint(0) & 0x1FFFF);
    item->nCommandStep = m_pLmQueues->NextCommandStep(lmIdx);
    item->LmIdx = static_cast<USHORT>(lmIdx);
    if (rq.Missing(1)) {
        DbgPrint("nInputSize too small in [%s][%04d]\n", kEnqueue, __LINE__);
        KavrinFree(item);
        return false;
    }
    auto* copy = static_cast<TListedMotionItem*>(KavrinAlloc(sizeof(TListedMotionItem)));
    if (!copy) {
        DbgPrint("Memory Allocation failed in [%s][%04d]\n", kEnqueue, __LINE__);
        KavrinFree(item);
        return false;
    }
    if (!NT_SUCCESS(rq.In(1, copy, sizeof(*copy)))) {
        KavrinFree(copy);
        KavrinFree(item);
        return false;
    }
    // The complete mark is set only after the copy has succeeded, just before the item becomes
    // visible to the worker.
    item->ItemHeader.bit.complete = kLmItemComplete;
    item->pItemRecord = copy;
    // Once queued the item belongs to the queue: the worker or an end of the list may free it at once.
    const int step = item->nCommandStep;
    m_pLmQueues->Insert(lmIdx, item);
    DbgPrint("* EC * [%s] CMD ID : [%d], I : [%d], O : [%d], nCommandStep : [%d], Queue Count : [%d]\n", kEnqueue,
             rq.Int(0), rq.InputLength(), rq.OutputLength(), step, m_pLmQueues->Count(lmIdx));
    return true;
}

void KavrinDevice::ListedMotionThreadEntry(PVOID context)
{
    static_cast<KavrinDevice*>(context)->_ListedMotionThread();
    PsTerminateSystemThread(STATUS_SUCCESS);
}

// Every 100 us, unless stopped, it reads the DSP's ready word and takes one item from each
// non-empty queue whose ready bit is set. For example, ready 0x0005 lets queues 0 and 2 send, and
// the rest wait for a later pass.
void KavrinDevice::_ListedMotionThread()
{
    KeSetPriorityThread(KeGetCurrentThread(), LOW_REALTIME_PRIORITY);
    for (;;) {
        // The stop wait doubles as the idle delay; a stop seen here is cleared on the way out.
        if (m_StopEvent.Wait(kIdleWait100ns) == STATUS_SUCCESS) {
            m_StopEvent.Clear();
            DbgPrint("\n [%s] Exit Thread.", kThread);
            return;
        }
        // Nothing queued: no queue lock is taken on an idle pass.
        if (LmItemCount() <= 0) continue;
        ULONG ready = 0;
        m_pDpram->ReadStatusData(Data::LM_READY, sizeof(ready), &ready);
        // Only 16 bits matter, one per queue.
        ready &= 0xFFFF;
        for (int q = 0; q < kLmQueueCount; ++q) {
            if (m_pLmQueues->IsEmpty(q) || KavrinLmQueueList::IsDspBusy(q, ready)) continue;
            TLmItem* item = m_pLmQueues->RemoveHead(q);
            DbgPrint("\n Execute Listed Motion Item [%s] [%08d]++", kThread, LmItemCount());
            if (item) {
                _DoListedCommandProcess(item);
                // The count drops only after replay, so an item under replay still counts against
                // the limit.
                InterlockedDecrement(&m_nLmItemCount);
                FreeLmItem(item);
            }
            DbgPrint("\n Execute Listed Motion Item [%s] [%08d]--", kThread, LmItemCount());
        }
    }
}

// Replays one item. Slot 0 carries the id, the form fills slots 1 onward, and the request built
// over the slots goes through RunApi. It then polls the DPRAM sequence byte every 10 us until
// _IsSeqIdPassed accepts it against the value read before dispatch, 1 s passes, or the stop event
// is set. Always returns 0.
int KavrinDevice::_DoListedCommandProcess(TLmItem* item)
{
    const int id = item->ItemHeader.bit.nCommandID;
    const TListedMotionItem& record = *item->pItemRecord;
    DbgPrint("\n (Listed Motion) pLmItem->ItemHeader.bit.nCommandID [0x%x] ++", id);

    ULONG64 slots[12] = {};
    slots[0] = static_cast<ULONG64>(static_cast<LONG64>(id));
    const ReplayForm* form = FindReplayForm(static_cast<ULONG>(id));
    if (form) {
        for (int i = 0; i < 9 && form->slots[i].from != From::End; ++i) slots[i + 1] = SlotValue(record, form->slots[i]);
        DbgPrint("%s", form->in);
    }
    Request rq(slots, sizeof(slots), sizeof(slots), true);

    const auto sequenceByte = [this]() {
        ULONG word = 0;
        m_pDpram->ReadData(Dpram::HEADER_WORD2, sizeof(word), &word);
        return static_cast<int>((word >> Header::SEQUENCE_SHIFT) & 0xFF);
    };
    // Read before dispatch, as the reference that the wait compares against.
    const int previous = sequenceByte();

    // This is the same lock that OnStartDevice and QuiesceBoard take to change m_bBoardReady.
    m_DispatchLock.Lock();
    RunApi(nullptr, rq);
    m_DispatchLock.Unlock();
    if (form) DbgPrint(form->out, id, static_cast<LONG>(slots[1]), static_cast<LONG>(slots[2]));

    if (!g_TickLength100ns) g_TickLength100ns = KeQueryTimeIncrement();
    LARGE_INTEGER start;
    KeQueryTickCount(&start);
    for (;;) {
        const int current = sequenceByte();
        LARGE_INTEGER now;
        KeQueryTickCount(&now);
        // Ticks times tick length gives elapsed 100 ns units. With a 156250 increment, 64 ticks
        // make exactly 10,000,000 and do not time out; the 65th does.
        if ((now.QuadPart - start.QuadPart) * static_cast<LONGLONG>(g_TickLength100ns) > kSeqTimeout100ns) {
            DbgPrint("\n [KVR Device Driver] DSP_NOWAIT Listed Motion Time-out with [%s], CmdId = [%04d], SeqId = [%04d] "
                     "(GLOB:%d)(PREV:%d)in 1 sec",
                     "KavrinDevice::_DoListedCommandProcess", id, record.SeqId, current, previous);
            break;
        }
        if (_IsSeqIdPassed(current, previous)) break;
        // A stop cuts the wait short; the item has been handed over already.
        if (m_StopEvent.Wait(kSeqPoll100ns) == STATUS_SUCCESS) break;
    }
    DbgPrint("\n (Listed Motion) pLmItem->ItemHeader.bit.nCommandID [0x%x] --", id);
    return 0;
}
