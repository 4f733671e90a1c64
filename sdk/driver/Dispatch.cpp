// The device I/O control entry: direct handlers, listed-motion inserts, the dispatcher under the
// dispatch lock, and the completion of each outcome.
#include "KavrinDevice.h"

#include "Requests.h"

namespace {

// TraceDirect prints only the TrDirect kinds, and TraceRun only the TrRun kinds and TrAsStart. Any
// other kind prints nothing on that path.
enum class RequestTrace { TrNone, TrDirect, TrDirectDot, TrDirectDotNoBlank, TrRun, TrSilent, TrRunNoBlank, TrRunStatus, TrAsStart };

struct HandlerRow {
    ULONG id;
    const char* name;
    RequestRoute route;
    RequestTrace trace;
    UserSlots user;
    KavrinDevice::Handler handler;
};

#define USER_NONE UserSlots{}
#define USER_OUT(s, b) UserSlots{{UserSlot{s, UserDir::Out, b}}}
#define USER_IN2(s1, b1, s2, b2) UserSlots{{UserSlot{s1, UserDir::In, b1}, UserSlot{s2, UserDir::In, b2}}}
#define USER_IN_N(s, count, element, max) UserSlots{{UserSlot{s, UserDir::In, 0, count, element, max}}}

// One row per BRIMLO_REQUEST line of RequestTable.def; its handler is the WDMKVR_Api member named
// by the row.
const HandlerRow kHandlers[] = {
#define BRIMLO_REQUEST(name, id, family, route, dsp, reply, handler, trace, user) \
    {id, #name, RequestRoute::route, RequestTrace::trace, user, &KavrinDevice::WDMKVR_Api##handler},
#include "RequestTable.def"
#undef BRIMLO_REQUEST
};

#undef USER_NONE
#undef USER_OUT
#undef USER_IN2
#undef USER_IN_N

// Returns the first row with this id and the Direct route; FindDispatched returns the first with
// any other route.
const HandlerRow* FindDirect(ULONG slot0)
{
    for (const HandlerRow& row : kHandlers) {
        if (row.id == slot0 && row.route == RequestRoute::Direct) return &row;
    }
    return nullptr;
}

const HandlerRow* FindDispatched(ULONG slot0)
{
    for (const HandlerRow& row : kHandlers) {
        if (row.id == slot0 && row.route != RequestRoute::Direct) return &row;
    }
    return nullptr;
}

// Only the first row with the id decides; an unknown id is not listed.
bool IsListedId(ULONG id)
{
    for (const HandlerRow& row : kHandlers) {
        if (row.id == id) return row.route == RequestRoute::Listed;
    }
    return false;
}

void TraceDirect(const HandlerRow& row, const char* phase)
{
    switch (row.trace) {
    case RequestTrace::TrDirect: DbgPrint(" %s %s. (Direct processing)\n", row.name, phase); break;
    case RequestTrace::TrDirectDot: DbgPrint(" %s %s. (Direct processing.)\n", row.name, phase); break;
    case RequestTrace::TrDirectDotNoBlank: DbgPrint("%s %s. (Direct processing.)\n", row.name, phase); break;
    default: break;
    }
}

void TraceRun(const HandlerRow& row, const char* phase)
{
    switch (row.trace) {
    case RequestTrace::TrRun:
    case RequestTrace::TrRunStatus: DbgPrint(" %s %s. \n", row.name, phase); break;
    case RequestTrace::TrRunNoBlank: DbgPrint("%s %s. \n", row.name, phase); break;
    // Prints the name of the next id, id + 1.
    case RequestTrace::TrAsStart: DbgPrint(" %s %s. \n", RequestName(row.id + 1), phase); break;
    default: break;
    }
}

}  // namespace

// STATUS_PENDING comes back untouched and the IRP is not completed here. STATUS_INVALID_PARAMETER
// completes as success, with the error word as a 4-byte reply (less if the buffer is smaller), yet
// the original status is returned. Information never exceeds the output length.
NTSTATUS KavrinDevice::CompleteRequest(kit::Irp irp, NTSTATUS status)
{
    if (status == STATUS_PENDING) return status;
    // A request parked and taken back again was marked pending; its caller learns the outcome
    // from the completion.
    const bool markedPending = (irp.Stack()->Control & SL_PENDING_RETURNED) != 0;
    const ULONG outLen = irp.IoctlOutputBufferSize();
    NTSTATUS returned = status;
    if (status == STATUS_INVALID_PARAMETER) {
        irp.Information() = outLen < sizeof(LONG) ? outLen : sizeof(LONG);
        status = STATUS_SUCCESS;
    }
    if (irp.Information() > outLen) irp.Information() = outLen;
    PnpComplete(irp, status);
    // Once an IRP is marked pending, the dispatch routine must return STATUS_PENDING whatever the
    // outcome.
    return markedPending ? STATUS_PENDING : returned;
}

NTSTATUS KavrinDevice::DeviceControl(kit::Irp irp)
{
    const ULONG in = irp.IoctlInputBufferSize();
    const ULONG out = irp.IoctlOutputBufferSize();
    const ULONG code = irp.IoctlCode();
    irp.Information() = 0;
    if (code != IOCTL_KAVRIN && code != IOCTL_TEST_HELICALONCE && code != IOCTL_TEST_LMXSTART) {
        return CompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
    // Slot 0 must be there to be read.
    if (in < kSlotBytes) return CompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST);
    Request rq(irp.IoctlBuffer(), in, out, false);

    // The two test codes run a fixed handler under the dispatch lock, whatever slot 0 holds.
    if (code == IOCTL_TEST_HELICALONCE) {
        return CompleteRequest(irp, LockedCall(irp.Get(), rq, &KavrinDevice::WDMKVR_ApiIxHelonce,
                                               "IOCTL_TEST_HELICALONCE\n"));
    }
    if (code == IOCTL_TEST_LMXSTART) {
        return CompleteRequest(irp, LockedCall(irp.Get(), rq, &KavrinDevice::WDMKVR_ApiLmStart,
                                               "IOCTL_TEST_LMXSTART\n"));
    }

    const ULONG slot0 = rq.Uint(0);
    // Direct handlers run without the dispatch lock, the capture or the board-ready check, so
    // their pointer slots are probed on the calling thread.
    if (const HandlerRow* row = FindDirect(slot0)) {
        TraceDirect(*row, "++");
        const NTSTATUS status = (this->*row->handler)(irp.Get(), rq);
        TraceDirect(*row, "--");
        return CompleteRequest(irp, status);
    }

    // Slot 0 of a listed item carries the flag and the queue index. The bare id is written over
    // slot 0 of the buffer that rq reads. An unlisted id is only logged and completes with
    // STATUS_SUCCESS.
    if (slot0 & kListedItemFlag) {
        const int lmIdx = static_cast<int>((slot0 & kListedQueueMask) >> kListedQueueShift);
        const ULONG bare = slot0 & ~(kListedQueueMask | kListedItemFlag);
        RtlCopyMemory(irp.IoctlBuffer(), &bare, sizeof(bare));
        DbgPrint("[%08s] LM Command ID = [%08d], LM Idx = [%02d], inputSize = [%02d], outputSize = [%02d] ++\n",
                 "KavrinDevice::DeviceControl", bare, lmIdx, in, out);
        NTSTATUS status = STATUS_SUCCESS;
        if (IsListedId(bare)) {
            DbgPrint("ZRB List motion Queue insert\n");
            status = _EnqueueListedCommand(rq, lmIdx);
        } else {
            DbgPrint("\n[%08s] Invalid Listed Command --", "KavrinDevice::DeviceControl");
        }
        irp.Information() = 0;
        return CompleteRequest(irp, status);
    }

    // The caller's memory is probed and captured here, on the requesting thread: the handler runs
    // at DISPATCH_LEVEL where it must not fault.
    UserCapture capture;
    // Only a known dispatched id gets a capture; an unknown one runs with an empty capture and
    // RunApi answers STATUS_INVALID_DEVICE_REQUEST.
    if (const HandlerRow* row = FindDispatched(slot0)) {
        const NTSTATUS status = capture.Take(row->user, rq);
        if (!NT_SUCCESS(status)) return CompleteRequest(irp, status);
    }
    rq.SetCapture(&capture);
    m_DispatchLock.Lock();
    // If the board is not ready, the request gets STATUS_DEVICE_NOT_READY without any handler
    // running.
    NTSTATUS status = m_bBoardReady ? RunApi(irp.Get(), rq) : STATUS_DEVICE_NOT_READY;
    m_DispatchLock.Unlock();
    // A pending request gets no write-back. Otherwise a failed write-back replaces the handler's
    // status.
    if (status != STATUS_PENDING) {
        const NTSTATUS given = capture.Give();
        if (!NT_SUCCESS(given)) status = given;
    }
    return CompleteRequest(irp, status);
}

// Serves the test codes with the same lock and readiness check as the dispatcher, but with an
// empty capture.
NTSTATUS KavrinDevice::LockedCall(PIRP irp, Request& rq, Handler handler, const char* trace)
{
    UserCapture capture;
    rq.SetCapture(&capture);
    m_DispatchLock.Lock();
    DbgPrint("%s", trace);
    const NTSTATUS status = m_bBoardReady ? (this->*handler)(irp, rq) : STATUS_DEVICE_NOT_READY;
    m_DispatchLock.Unlock();
    return status;
}

// Called with the dispatch lock held; an id with no dispatched row gives
// STATUS_INVALID_DEVICE_REQUEST, and TrRunStatus also prints the handler's status.
NTSTATUS KavrinDevice::RunApi(PIRP irp, Request& rq)
{
    const ULONG id = rq.Uint(0);
    NTSTATUS status = STATUS_INVALID_DEVICE_REQUEST;
    if (const HandlerRow* row = FindDispatched(id)) {
        TraceRun(*row, "++");
        status = (this->*row->handler)(irp, rq);
        if (row->trace == RequestTrace::TrRunStatus) DbgPrint("Status : [%x]\n", status);
        TraceRun(*row, "--");
    }
    DbgPrint("runapi return status : %x\n", status);
    return status;
}

// Reads slot 0 only for the trace and returns STATUS_PENDING.
NTSTATUS KavrinDevice::Serial_IOCTL_KAVRIN_Handler(kit::Irp irp)
{
    const char* name = "KavrinDevice::Serial_IOCTL_KAVRIN_Handler";
    ULONG slot0 = 0;
    RtlCopyMemory(&slot0, irp.IoctlBuffer(), sizeof(slot0));
    DbgPrint("STATUS_SUCCESS = %d\n", STATUS_SUCCESS);
    DbgPrint("%s [FUNID=%04x] ++.\n", name, slot0);
    DbgPrint("%s [%08x]--.\n", name, static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(irp.IoctlBuffer())));
    return STATUS_PENDING;
}
