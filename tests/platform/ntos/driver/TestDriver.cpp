// A small raw WDM driver for the kernel's tests: one device per card, every kernel path the tests
// need behind a device I/O control request.
#include <wdm.h>

#include "TestDriverIo.h"

using namespace ntos::testdriver;

namespace {

// Pool tag for the shared buffer StartDevice allocates and ReleaseResources frees.
constexpr ULONG kTag = 'tseT';
// Size of the shared buffer that kMapView maps into user processes.
constexpr ULONG kSharedBytes = 8192;

// The device interface registered for each device, built from the fields TestDriverIo.h shares
// with the user side.
const GUID kInterface = {kGuidData1, kGuidData2, kGuidData3,
                         {kGuidData4[0], kGuidData4[1], kGuidData4[2], kGuidData4[3], kGuidData4[4], kGuidData4[5],
                          kGuidData4[6], kGuidData4[7]}};

// Per-device state living in the device object's extension that IoCreateDevice zero-fills.
// Pointers left null mean "not acquired", which ReleaseResources relies on.
struct Extension {
    PDEVICE_OBJECT self, lower, pdo;
    ULONG unit;
    UNICODE_STRING interfaceLink;
    WCHAR dosName[32];
    bool started;

    // One mapping per memory window StartDevice found, at most five, matching the card's window
    // count.
    PVOID windows[5];
    ULONG windowLength[5];
    Resources resources;

    PKINTERRUPT interrupt;
    KSPIN_LOCK interruptLock;
    KDPC dpc;
    KDPC badDpc;

    // Guards both request lists. The Dpc, the cancel routines and cleanup all take it.
    KSPIN_LOCK queueLock;
    LIST_ENTRY pending;
    // Requests on parked have no cancel routine and are completed only by CompleteParked.
    LIST_ENTRY parked;  // until the device stops

    PVOID shared;
    PMDL sharedMdl;

    KEVENT event;
    KEVENT stopThread;
    HANDLE thread;
    // Incremented by the system thread and read without a lock by kThreadRounds and StopThread.
    volatile LONG threadRounds;

    // Counted with interlocked increments, read as plain values by kCounters and by the open-file
    // check at removal.
    volatile LONG creates, cleanups, closes, interrupts, dpcs;
};

// Number of the next device. AddDevice increments it only on success, so a failed AddDevice leaves
// its number for the next one.
ULONG g_nextUnit = 0;

Extension* Ext(PDEVICE_OBJECT device)
{
    return static_cast<Extension*>(device->DeviceExtension);
}

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

ULONG ReadRegister(Extension* ext, ULONG window, ULONG offset)
{
    // Window and offset are not checked: window must be one StartDevice mapped and offset inside
    // its length.
    return READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(static_cast<PUCHAR>(ext->windows[window]) + offset));
}

VOID WriteRegister(Extension* ext, ULONG window, ULONG offset, ULONG value)
{
    WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(static_cast<PUCHAR>(ext->windows[window]) + offset), value);
    // The barrier keeps the write ordered before whatever the caller does next, such as the Isr
    // queueing its DPC after the acknowledge.
    KeMemoryBarrier();
}

// ---- interrupt and DPC

BOOLEAN Isr(PKINTERRUPT, PVOID context)
{
    // Offsets 0, 4, 8 and 12 of window 0 are the card's status, acknowledge, data and trigger
    // registers.
    auto* ext = static_cast<Extension*>(context);
    // Status bit 0 clear means the level-triggered line is not this card's. Returning FALSE leaves
    // it unclaimed.
    if (!(ReadRegister(ext, 0, 0) & 1)) return FALSE;
    // Acknowledging lowers the line, so the level-sensitive interrupt does not fire again at once.
    WriteRegister(ext, 0, 4, 1);
    InterlockedIncrement(&ext->interrupts);
    KeInsertQueueDpc(&ext->dpc, nullptr, nullptr);
    return TRUE;
}

VOID Dpc(PKDPC, PVOID context, PVOID, PVOID)
{
    auto* ext = static_cast<Extension*>(context);
    InterlockedIncrement(&ext->dpcs);
    // The data register is read once and handed to every request completed by this DPC.
    const ULONG data = ReadRegister(ext, 0, 8);
    LIST_ENTRY done;
    InitializeListHead(&done);
    // Requests are moved to a local list under the lock and completed after it is released, so
    // completion runs without the queue lock held.
    KeAcquireSpinLockAtDpcLevel(&ext->queueLock);
    while (!IsListEmpty(&ext->pending)) {
        PLIST_ENTRY entry = RemoveHeadList(&ext->pending);
        PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
        // A null result means cancellation already took the cancel routine; that IRP is left to
        // CancelPending.
        if (!IoSetCancelRoutine(irp, nullptr)) {
            // Linking the entry to itself lets CancelPending's RemoveEntryList run on it
            // harmlessly after the entry has left pending.
            InitializeListHead(entry);  // its cancel routine is on the way and removes it again
            continue;
        }
        InsertTailList(&done, entry);
    }
    KeReleaseSpinLockFromDpcLevel(&ext->queueLock);
    while (!IsListEmpty(&done)) {
        PIRP irp = CONTAINING_RECORD(RemoveHeadList(&done), IRP, Tail.Overlay.ListEntry);
        *static_cast<PULONG>(irp->AssociatedIrp.SystemBuffer) = data;
        Complete(irp, STATUS_SUCCESS, sizeof(ULONG));
    }
}

VOID DpcAtWrongIrql(PKDPC, PVOID, PVOID, PVOID)
{
    KeLowerIrql(PASSIVE_LEVEL);
}

// ---- pending requests

VOID CancelPending(PDEVICE_OBJECT device, PIRP irp)
{
    // The cancel spin lock is released first, then the queue lock is taken, so the two locks are
    // never held together here.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    Extension* ext = Ext(device);
    KIRQL old;
    KeAcquireSpinLock(&ext->queueLock, &old);
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    KeReleaseSpinLock(&ext->queueLock, old);
    Complete(irp, STATUS_CANCELLED);
}

NTSTATUS Pend(Extension* ext, PIRP irp)
{
    // The Dpc writes one ULONG into the output buffer, so shorter buffers are refused at once.
    if (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength < sizeof(ULONG))
        return Complete(irp, STATUS_BUFFER_TOO_SMALL);
    // The IRP is marked pending before it becomes visible on the list, because the Dpc or a cancel
    // may complete it as soon as the lock is released.
    IoMarkIrpPending(irp);
    KIRQL old;
    KeAcquireSpinLock(&ext->queueLock, &old);
    InsertTailList(&ext->pending, &irp->Tail.Overlay.ListEntry);
    // The cancel routine is installed under the queue lock, so the Dpc and cleanup always see a
    // request together with its routine.
    IoSetCancelRoutine(irp, CancelPending);
    KeReleaseSpinLock(&ext->queueLock, old);
    return STATUS_PENDING;
}

VOID CancelAllPending(Extension* ext)
{
    // Only the first 16 pending requests are cancelled per call. Later ones stay queued.
    PIRP irps[16];
    ULONG count = 0;
    KIRQL old;
    KeAcquireSpinLock(&ext->queueLock, &old);
    for (PLIST_ENTRY e = ext->pending.Flink; e != &ext->pending && count < 16; e = e->Flink)
        irps[count++] = CONTAINING_RECORD(e, IRP, Tail.Overlay.ListEntry);
    KeReleaseSpinLock(&ext->queueLock, old);
    // IoCancelIrp runs outside the lock because it calls CancelPending, which takes the queue lock
    // itself.
    for (ULONG i = 0; i < count; ++i) IoCancelIrp(irps[i]);
}

// Completes the pending requests of one file object, as a cleanup must.
VOID CancelFileRequests(Extension* ext, PFILE_OBJECT file)
{
    LIST_ENTRY cancelled;
    InitializeListHead(&cancelled);
    KIRQL old;
    KeAcquireSpinLock(&ext->queueLock, &old);
    for (PLIST_ENTRY e = ext->pending.Flink; e != &ext->pending;) {
        PIRP irp = CONTAINING_RECORD(e, IRP, Tail.Overlay.ListEntry);
        // The next link is saved before the current entry may be moved to the cancelled list.
        e = e->Flink;
        // Requests of other files are kept. So are those whose cancel routine was already taken,
        // because CancelPending completes them.
        if (IoGetCurrentIrpStackLocation(irp)->FileObject != file || !IoSetCancelRoutine(irp, nullptr)) continue;
        RemoveEntryList(&irp->Tail.Overlay.ListEntry);
        InsertTailList(&cancelled, &irp->Tail.Overlay.ListEntry);
    }
    KeReleaseSpinLock(&ext->queueLock, old);
    while (!IsListEmpty(&cancelled))
        Complete(CONTAINING_RECORD(RemoveHeadList(&cancelled), IRP, Tail.Overlay.ListEntry), STATUS_CANCELLED);
}

NTSTATUS Park(Extension* ext, PIRP irp)
{
    // Parked requests get no cancel routine, so they stay until CompleteParked runs at stop.
    IoMarkIrpPending(irp);
    KIRQL old;
    KeAcquireSpinLock(&ext->queueLock, &old);
    InsertTailList(&ext->parked, &irp->Tail.Overlay.ListEntry);
    KeReleaseSpinLock(&ext->queueLock, old);
    return STATUS_PENDING;
}

// At DISPATCH_LEVEL, as from a DPC: what the I/O manager does after a completion cannot run here.
VOID CompleteParked(Extension* ext)
{
    KIRQL old;
    // Completing while the spin lock is held puts each completion at DISPATCH_LEVEL.
    KeAcquireSpinLock(&ext->queueLock, &old);
    while (!IsListEmpty(&ext->parked))
        Complete(CONTAINING_RECORD(RemoveHeadList(&ext->parked), IRP, Tail.Overlay.ListEntry), STATUS_CANCELLED);
    KeReleaseSpinLock(&ext->queueLock, old);
}

// ---- system thread

VOID ThreadMain(PVOID context)
{
    auto* ext = static_cast<Extension*>(context);
    // Runs at low real-time priority while it waits on the manual clock.
    KeSetPriorityThread(KeGetCurrentThread(), LOW_REALTIME_PRIORITY);
    LARGE_INTEGER timeout;
    // A negative value is a relative timeout in 100 ns units, so -1000 is 100 us.
    timeout.QuadPart = -1000;  // 100 us
    // Each timeout counts one round. Any other result, the stop event being set, ends the loop.
    while (KeWaitForSingleObject(&ext->stopThread, Executive, KernelMode, FALSE, &timeout) == STATUS_TIMEOUT)
        InterlockedIncrement(&ext->threadRounds);
    PsTerminateSystemThread(STATUS_SUCCESS);
}

ULONG StopThread(Extension* ext)
{
    // With no thread started, it returns 0 and touches nothing.
    if (!ext->thread) return 0;
    // stopThread is a notification event, so it stays set until kStartThread clears it for the
    // next thread.
    KeSetEvent(&ext->stopThread, IO_NO_INCREMENT, FALSE);
    PVOID thread;
    if (NT_SUCCESS(ObReferenceObjectByHandle(ext->thread, SYNCHRONIZE, *PsThreadType, KernelMode, &thread, nullptr))) {
        // Waiting on the thread object ensures the thread has terminated before its handle is
        // closed and the count returned.
        KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr);
        ObDereferenceObject(thread);
    }
    ZwClose(ext->thread);
    ext->thread = nullptr;
    // The count is read after the thread has ended, so it is final.
    return static_cast<ULONG>(ext->threadRounds);
}

// ---- synchronized with the ISR

struct SyncContext {
    Extension* ext;
    SynchronizedResult* result;
};

BOOLEAN RaiseInterruptInside(PVOID context)
{
    auto* c = static_cast<SyncContext*>(context);
    // Writes the card's trigger register, raising the line while the interrupt's lock is held.
    WriteRegister(c->ext, 0, 12, 1);
    // KeSynchronizeExecution holds the interrupt spin lock at the interrupt's level. These fields
    // show that level, and the count before the ISR for this trigger has run; interruptsAfter is
    // read once the lock is released.
    c->result->irqlInside = KeGetCurrentIrql();
    c->result->interruptsInside = static_cast<ULONG>(c->ext->interrupts);
    return TRUE;
}

// ---- start and stop

void ReleaseResources(Extension* ext)
{
    // Safe on a partly started device: each resource is freed only if set, then reset, so calling
    // it twice does nothing more.
    if (ext->interrupt) {
        IoDisconnectInterrupt(ext->interrupt);
        KeFlushQueuedDpcs();  // a DPC the last interrupt queued must not find the windows gone
    }
    ext->interrupt = nullptr;
    // Every window slot is cleared, including any left by a StartDevice that failed partway.
    for (ULONG i = 0; i < 5; ++i) {
        if (ext->windows[i]) MmUnmapIoSpace(ext->windows[i], ext->windowLength[i]);
        ext->windows[i] = nullptr;
    }
    if (ext->sharedMdl) IoFreeMdl(ext->sharedMdl);
    ext->sharedMdl = nullptr;
    if (ext->shared) ExFreePoolWithTag(ext->shared, kTag);
    ext->shared = nullptr;
    ext->started = false;
}

NTSTATUS StartDevice(Extension* ext, PCM_RESOURCE_LIST translated)
{
    // Without a translated list the device cannot be started. Only the first full descriptor list
    // is used.
    if (!translated || translated->Count == 0) return STATUS_INSUFFICIENT_RESOURCES;
    Resources& r = ext->resources;
    // The resources are cleared so that values from an earlier start do not carry over.
    r = {};
    const CM_PARTIAL_RESOURCE_LIST& list = translated->List[0].PartialResourceList;
    for (ULONG i = 0; i < list.Count; ++i) {
        const CM_PARTIAL_RESOURCE_DESCRIPTOR& d = list.PartialDescriptors[i];
        // Memory descriptors beyond the fifth are ignored. For ports and interrupts, the last
        // descriptor of each kind wins.
        if (d.Type == CmResourceTypeMemory && r.memoryCount < 5) {
            r.memoryStart[r.memoryCount] = static_cast<uint64_t>(d.u.Memory.Start.QuadPart);
            r.memoryLength[r.memoryCount] = d.u.Memory.Length;
            r.memoryCount++;
        } else if (d.Type == CmResourceTypePort) {
            r.portBase = d.u.Port.Start.LowPart;
            r.portLength = d.u.Port.Length;
        } else if (d.Type == CmResourceTypeInterrupt) {
            r.vector = d.u.Interrupt.Vector;
            r.irql = d.u.Interrupt.Level;
        }
    }
    for (ULONG i = 0; i < r.memoryCount; ++i) {
        PHYSICAL_ADDRESS pa;
        pa.QuadPart = static_cast<LONGLONG>(r.memoryStart[i]);
        ext->windows[i] = MmMapIoSpace(pa, r.memoryLength[i], MmNonCached);
        ext->windowLength[i] = r.memoryLength[i];
        // On failure the windows mapped so far are left for the caller's ReleaseResources.
        if (!ext->windows[i]) return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The DPC must be initialized before the interrupt is connected, since the Isr may queue it at
    // once.
    KeInitializeDpc(&ext->dpc, Dpc, ext);
    // The connection is level-sensitive and shared, on one processor set, using interruptLock. The
    // same translated level serves as both the IRQL and the synchronize IRQL.
    NTSTATUS status = IoConnectInterrupt(&ext->interrupt, Isr, ext, &ext->interruptLock, r.vector,
                                         static_cast<KIRQL>(r.irql), static_cast<KIRQL>(r.irql), LevelSensitive,
                                         TRUE, 1, FALSE);
    if (!NT_SUCCESS(status)) {
        ext->interrupt = nullptr;
        return status;
    }
    ext->shared = ExAllocatePoolWithTag(NonPagedPool, kSharedBytes, kTag);
    if (!ext->shared) return STATUS_INSUFFICIENT_RESOURCES;
    // The buffer is filled with kSharedFill, so user views can check they show this memory.
    RtlFillMemory(ext->shared, kSharedBytes, kSharedFill);
    ext->sharedMdl = IoAllocateMdl(ext->shared, kSharedBytes, FALSE, FALSE, nullptr);
    if (!ext->sharedMdl) return STATUS_INSUFFICIENT_RESOURCES;
    // The MDL describes nonpaged pool, so it needs no locking before MmMapLockedPagesSpecifyCache
    // maps it into user space.
    MmBuildMdlForNonPagedPool(ext->sharedMdl);
    ext->started = true;
    return STATUS_SUCCESS;
}

NTSTATUS SignalLowerDone(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    // Returning STATUS_MORE_PROCESSING_REQUIRED stops completion, so the IRP comes back to
    // ForwardAndWait and can be completed again by DispatchPnp.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Passes the IRP down and waits until the lower driver completed it.
NTSTATUS ForwardAndWait(Extension* ext, PIRP irp)
{
    KEVENT done;
    // The event lives on this stack frame, which is safe because the function does not return
    // before the completion routine has run.
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(irp);
    // The routine is set for success, error and cancel alike, so the wait always ends.
    IoSetCompletionRoutine(irp, SignalLowerDone, &done, TRUE, TRUE, TRUE);
    // The wait is needed only when the lower driver pends. Otherwise completion has already run.
    if (IoCallDriver(ext->lower, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    return irp->IoStatus.Status;
}

NTSTATUS PassDown(Extension* ext, PIRP irp)
{
    // The lower driver gets this stack location, and this driver sees no completion.
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(ext->lower, irp);
}

// ---- dispatch routines

NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp)
{
    Extension* ext = Ext(device);
    PIO_STACK_LOCATION s = IoGetCurrentIrpStackLocation(irp);
    switch (s->MinorFunction) {
    case IRP_MN_START_DEVICE: {
        // The lower driver must finish the start before this driver touches the hardware.
        NTSTATUS status = ForwardAndWait(ext, irp);
        if (NT_SUCCESS(status)) status = StartDevice(ext, s->Parameters.StartDevice.AllocatedResourcesTranslated);
        if (NT_SUCCESS(status)) {
            // rawLevel comes from the untranslated list, so tests can compare it with the
            // translated level. The last interrupt descriptor wins, and it stays 0 without one.
            ext->resources.rawLevel = 0;
            PCM_RESOURCE_LIST raw = s->Parameters.StartDevice.AllocatedResources;
            for (ULONG i = 0; raw && i < raw->List[0].PartialResourceList.Count; ++i)
                if (raw->List[0].PartialResourceList.PartialDescriptors[i].Type == CmResourceTypeInterrupt)
                    ext->resources.rawLevel = raw->List[0].PartialResourceList.PartialDescriptors[i].u.Interrupt.Level;
            // The interface is enabled only once the device is fully started.
            IoSetDeviceInterfaceState(&ext->interfaceLink, TRUE);
        } else {
            // A failed start gives back whatever StartDevice had acquired before completing the
            // IRP with the failure.
            ReleaseResources(ext);
        }
        return Complete(irp, status);
    }
    case IRP_MN_STOP_DEVICE:
        // The interface is disabled first. Then the thread is stopped and parked requests are
        // completed, before the resources they might use are released.
        IoSetDeviceInterfaceState(&ext->interfaceLink, FALSE);
        StopThread(ext);
        CompleteParked(ext);
        ReleaseResources(ext);
        // The status is set before passing down, as a stop must succeed.
        irp->IoStatus.Status = STATUS_SUCCESS;
        return PassDown(ext, irp);
    case IRP_MN_REMOVE_DEVICE: {
        IoSetDeviceInterfaceState(&ext->interfaceLink, FALSE);
        StopThread(ext);
        ReleaseResources(ext);
        irp->IoStatus.Status = STATUS_SUCCESS;
        // The request is passed down before the names and the device are deleted. IoDetachDevice
        // must come before IoDeleteDevice.
        const NTSTATUS status = PassDown(ext, irp);
        UNICODE_STRING dos;
        RtlInitUnicodeString(&dos, ext->dosName);
        IoDeleteSymbolicLink(&dos);
        RtlFreeUnicodeString(&ext->interfaceLink);
        // Files still open at removal are only reported, not closed.
        if (const LONG open = ext->creates - ext->closes)
            DbgPrint("TestDriver: unit %u removed with %ld files open\n", ext->unit, open);
        IoDetachDevice(ext->lower);
        IoDeleteDevice(device);
        return status;
    }
    default: return PassDown(ext, irp);
    }
}

NTSTATUS DispatchPower(PDEVICE_OBJECT device, PIRP irp)
{
    // PoStartNextPowerIrp is called before passing on, so the next power IRP can be sent.
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(Ext(device)->lower, irp);
}

NTSTATUS DispatchCreate(PDEVICE_OBJECT device, PIRP irp)
{
    InterlockedIncrement(&Ext(device)->creates);
    return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchCleanup(PDEVICE_OBJECT device, PIRP irp)
{
    Extension* ext = Ext(device);
    InterlockedIncrement(&ext->cleanups);
    // Cleanup completes this file's pending requests as cancelled. Requests of other files stay
    // queued.
    CancelFileRequests(ext, IoGetCurrentIrpStackLocation(irp)->FileObject);
    return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchClose(PDEVICE_OBJECT device, PIRP irp)
{
    InterlockedIncrement(&Ext(device)->closes);
    return Complete(irp, STATUS_SUCCESS);
}

// Each case does something a driver may not do. It waits while holding a spin lock, releases a
// spin lock it never acquired, or queues a DPC that lowers the IRQL. Unknown rules return
// STATUS_INVALID_PARAMETER.
NTSTATUS BreakRule(Extension* ext, ULONG rule)
{
    switch (rule) {
    case kWaitAtDispatch: {
        KIRQL old;
        KeAcquireSpinLock(&ext->queueLock, &old);
        LARGE_INTEGER timeout;
        // A relative timeout of 1 ms, in 100 ns units.
        timeout.QuadPart = -10000;
        KeWaitForSingleObject(&ext->event, Executive, KernelMode, FALSE, &timeout);
        KeReleaseSpinLock(&ext->queueLock, old);
        return STATUS_SUCCESS;
    }
    case kReleaseUnheldLock: {
        KIRQL old;
        // Raising to DISPATCH_LEVEL alone makes the release look like it came from a holder at the
        // right IRQL.
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        KeReleaseSpinLock(&ext->queueLock, old);
        return STATUS_SUCCESS;
    }
    case kDpcAtWrongIrql:
        KeInitializeDpc(&ext->badDpc, DpcAtWrongIrql, ext);
        KeInsertQueueDpc(&ext->badDpc, nullptr, nullptr);
        return STATUS_SUCCESS;
    default: return STATUS_INVALID_PARAMETER;
    }
}

NTSTATUS DispatchControl(PDEVICE_OBJECT device, PIRP irp)
{
    Extension* ext = Ext(device);
    PIO_STACK_LOCATION s = IoGetCurrentIrpStackLocation(irp);
    // With buffered I/O, the system buffer holds the input on entry and is copied back as output,
    // so each case reads its request before overwriting it.
    const ULONG inLen = s->Parameters.DeviceIoControl.InputBufferLength;
    const ULONG outLen = s->Parameters.DeviceIoControl.OutputBufferLength;
    PVOID buffer = irp->AssociatedIrp.SystemBuffer;
    switch (s->Parameters.DeviceIoControl.IoControlCode) {
    // Returns as many bytes as came in, which are still the input in the system buffer.
    case kEcho: return Complete(irp, STATUS_SUCCESS, inLen);
    case kComplete: {
        if (inLen < sizeof(CompleteRequest)) return Complete(irp, STATUS_INVALID_PARAMETER);
        // The request is copied out before the fill overwrites the buffer it came in.
        const CompleteRequest rq = *static_cast<CompleteRequest*>(buffer);
        RtlFillMemory(buffer, outLen, static_cast<UCHAR>(rq.fill));
        Complete(irp, rq.status, rq.information);
        // The dispatch routine's return value is whatever the caller asked for, independent of the
        // completed status, so tests can send mismatched pairs.
        return rq.dispatchReturn;
    }
    case kPend: return Pend(ext, irp);
    case kPendUntilStop: return Park(ext, irp);
    case kCancelPending: CancelAllPending(ext); return Complete(irp, STATUS_SUCCESS);
    case kCounters: {
        if (outLen < sizeof(Counters)) return Complete(irp, STATUS_BUFFER_TOO_SMALL);
        *static_cast<Counters*>(buffer) = Counters{static_cast<uint32_t>(ext->creates),
                                                   static_cast<uint32_t>(ext->cleanups),
                                                   static_cast<uint32_t>(ext->closes),
                                                   static_cast<uint32_t>(ext->interrupts),
                                                   static_cast<uint32_t>(ext->dpcs), ext->unit};
        return Complete(irp, STATUS_SUCCESS, sizeof(Counters));
    }
    case kReadRegister:
    case kWriteRegister:
    case kReadPort: {
        if (inLen < sizeof(RegisterAccess)) return Complete(irp, STATUS_INVALID_PARAMETER);
        const RegisterAccess a = *static_cast<RegisterAccess*>(buffer);
        // Register writes return no data. The other two cases return one ULONG.
        if (s->Parameters.DeviceIoControl.IoControlCode == kWriteRegister) {
            WriteRegister(ext, a.window, a.offset, a.value);
            return Complete(irp, STATUS_SUCCESS);
        }
        // The port address is the port base plus the offset, with the window ignored. The card
        // places port ranges at 0xE000 plus 0x100 per card.
        auto* port = reinterpret_cast<PULONG>(ULONG_PTR{ext->resources.portBase + a.offset});
        const ULONG value = s->Parameters.DeviceIoControl.IoControlCode == kReadPort
                                ? READ_PORT_ULONG(port)
                                : ReadRegister(ext, a.window, a.offset);
        *static_cast<PULONG>(buffer) = value;
        return Complete(irp, STATUS_SUCCESS, sizeof(ULONG));
    }
    case kMapView: {
        PVOID view = nullptr;
        try {
            // Mapping for UserMode raises an NtStatusException on failure instead of returning
            // null. The status it carries completes the request.
            view = MmMapLockedPagesSpecifyCache(ext->sharedMdl, UserMode, MmCached, nullptr, FALSE, NormalPagePriority);
        } catch (const NtStatusException& e) {
            return Complete(irp, e.Status());
        }
        *static_cast<uint64_t*>(buffer) = reinterpret_cast<uint64_t>(view);
        return Complete(irp, STATUS_SUCCESS, sizeof(uint64_t));
    }
    case kUnmapView:
        // The view address comes from the buffer unchecked. It is unmapped for the calling
        // process.
        MmUnmapLockedPages(reinterpret_cast<PVOID>(*static_cast<uint64_t*>(buffer)), ext->sharedMdl);
        return Complete(irp, STATUS_SUCCESS);
    case kProbe: {
        const ProbeRequest rq = *static_cast<ProbeRequest*>(buffer);
        auto* target = reinterpret_cast<PULONG>(rq.address);
        NTSTATUS status = STATUS_SUCCESS;
        try {
            if (rq.write) {
                // The probes ask only for byte alignment, so misalignment is never the reason a
                // request fails here.
                ProbeForWrite(target, rq.length, sizeof(UCHAR));
                *target = kProbeMark;
            } else {
                ProbeForRead(target, rq.length, sizeof(UCHAR));
            }
        } catch (const NtStatusException& e) {
            status = e.Status();
        }
        return Complete(irp, status);
    }
    // The block is never freed, so it stays on the 'kaeL' count.
    case kLeakPool: ExAllocatePoolWithTag(NonPagedPool, 32, 'kaeL'); return Complete(irp, STATUS_SUCCESS);
    case kBreakRule: return Complete(irp, BreakRule(ext, *static_cast<PULONG>(buffer)));
    case kWait: {
        LARGE_INTEGER timeout;
        timeout.QuadPart = *static_cast<int64_t*>(buffer);
        // event is a synchronization event, so a successful wait resets it. A zero timeout only
        // polls.
        const NTSTATUS wait = KeWaitForSingleObject(&ext->event, Executive, KernelMode, FALSE, &timeout);
        *static_cast<int32_t*>(buffer) = wait;
        return Complete(irp, STATUS_SUCCESS, sizeof(int32_t));
    }
    case kSetEvent: KeSetEvent(&ext->event, IO_NO_INCREMENT, FALSE); return Complete(irp, STATUS_SUCCESS);
    case kStartThread: {
        // Only one thread at a time. A second start is refused until kStopThread.
        if (ext->thread) return Complete(irp, STATUS_INVALID_DEVICE_STATE);
        ext->threadRounds = 0;
        // The stop event is cleared, because the last StopThread left it set.
        KeClearEvent(&ext->stopThread);
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, nullptr, OBJ_KERNEL_HANDLE, nullptr, nullptr);
        // The request completes with the creation status. On failure the handle is not set, so
        // StopThread has nothing to stop.
        return Complete(irp, PsCreateSystemThread(&ext->thread, THREAD_ALL_ACCESS, &attributes, nullptr, nullptr,
                                                  ThreadMain, ext));
    }
    case kStopThread:
        *static_cast<PULONG>(buffer) = StopThread(ext);
        return Complete(irp, STATUS_SUCCESS, sizeof(ULONG));
    case kThreadRounds:
        *static_cast<PULONG>(buffer) = static_cast<ULONG>(ext->threadRounds);
        return Complete(irp, STATUS_SUCCESS, sizeof(ULONG));
    case kSynchronized: {
        SynchronizedResult result{};
        SyncContext context{ext, &result};
        // ext->interrupt is used as is, so this needs a started device with a connected interrupt.
        KeSynchronizeExecution(ext->interrupt, RaiseInterruptInside, &context);
        result.interruptsAfter = static_cast<ULONG>(ext->interrupts);
        *static_cast<SynchronizedResult*>(buffer) = result;
        return Complete(irp, STATUS_SUCCESS, sizeof(result));
    }
    case kResources:
        *static_cast<Resources*>(buffer) = ext->resources;
        return Complete(irp, STATUS_SUCCESS, sizeof(Resources));
    default: return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
{
    // A unit number picks both names. For example, unit 3 gets \Device\NtosTest3 and
    // \DosDevices\NtosTest3.
    const ULONG unit = g_nextUnit;
    WCHAR nameBuffer[64] = L"\\Device\\NtosTest";
    UNICODE_STRING name{0, sizeof(nameBuffer), nameBuffer};
    // 16 is the character count of \Device\NtosTest, so the digits are appended right after it.
    name.Length = static_cast<USHORT>(16 * sizeof(WCHAR));
    WCHAR digits[12];
    UNICODE_STRING number{0, sizeof(digits), digits};
    RtlIntegerToUnicodeString(unit, 10, &number);
    RtlAppendUnicodeStringToString(&name, &number);

    PDEVICE_OBJECT device;
    // The extension is zero-filled, so every pointer and count in it starts as null or zero.
    NTSTATUS status = IoCreateDevice(driver, sizeof(Extension), &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
    if (!NT_SUCCESS(status)) return status;
    Extension* ext = Ext(device);
    ext->self = device;
    ext->pdo = pdo;
    ext->unit = unit;
    KeInitializeSpinLock(&ext->queueLock);
    KeInitializeSpinLock(&ext->interruptLock);
    InitializeListHead(&ext->pending);
    InitializeListHead(&ext->parked);
    KeInitializeEvent(&ext->event, SynchronizationEvent, FALSE);
    KeInitializeEvent(&ext->stopThread, NotificationEvent, FALSE);
    // On failure the device is deleted and g_nextUnit is not advanced.
    status = IoRegisterDeviceInterface(pdo, &kInterface, nullptr, &ext->interfaceLink);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(device);
        return status;
    }
    // dosName holds 32 characters: the 20 of the prefix plus the unit's digits.
    UNICODE_STRING dos{0, sizeof(ext->dosName), ext->dosName};
    RtlAppendUnicodeToString(&dos, L"\\DosDevices\\NtosTest");
    RtlAppendUnicodeStringToString(&dos, &number);
    IoCreateSymbolicLink(&dos, &name);
    ext->lower = IoAttachDeviceToDeviceStack(device, pdo);
    // Buffered I/O is what gives DispatchControl its single SystemBuffer for input and output.
    device->Flags |= DO_BUFFERED_IO | DO_POWER_PAGABLE;
    // DO_DEVICE_INITIALIZING is cleared last, once the device is attached and its flags are set.
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    POWER_STATE d0;
    d0.DeviceState = PowerDeviceD0;
    PoSetPowerState(device, DevicePowerState, d0);
    g_nextUnit++;
    DbgPrint("TestDriver: AddDevice unit %u\n", unit);
    return STATUS_SUCCESS;
}

VOID Unload(PDRIVER_OBJECT)
{
    DbgPrint("TestDriver: Unload\n");
}

}  // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    DbgPrint("TestDriver: DriverEntry %s\n", registryPath->Length ? "with a registry path" : "without a registry path");
    // Resetting the counter makes the first device after each load unit 0.
    g_nextUnit = 0;
    driver->DriverExtension->AddDevice = AddDevice;
    driver->DriverUnload = Unload;
    driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
    driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
    driver->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
    driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
    driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
    return STATUS_SUCCESS;
}
