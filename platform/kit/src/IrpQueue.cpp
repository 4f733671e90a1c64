/*
 * Serializes IRPs so that at most one is current. QueueIrp marks an IRP pending and then either
 * makes it current and starts it or appends it to the waiting list. Taking or removing the current
 * IRP promotes the head of the waiting list and starts it outside the lock. m_starting and
 * m_startingThread mark an IRP whose StartIo is still running. WaitForStart makes other threads
 * spin until that call returns, while the starting thread itself passes, so StartIo may take its
 * own IRP.
 */
#include "kit/IrpQueue.h"

#include "kit/PnpDevice.h"

namespace kit {
namespace {

PLIST_ENTRY LinkOf(PIRP irp)
{
    return &irp->Tail.Overlay.ListEntry;
}

PIRP IrpOf(PLIST_ENTRY link)
{
    return CONTAINING_RECORD(link, IRP, Tail.Overlay.ListEntry);
}

}  // namespace

IrpQueue::IrpQueue()
{
    KeInitializeSpinLock(&m_lock);
    InitializeListHead(&m_waiting);
}

PIRP IrpQueue::PopWaiting()
{
    return IsListEmpty(&m_waiting) ? nullptr : IrpOf(RemoveHeadList(&m_waiting));
}

void IrpQueue::MakeCurrent(PIRP irp)
{
    m_current = irp;
    m_starting = irp;
    // A thread is recorded only when an IRP actually becomes current; null clears both markers.
    m_startingThread = irp ? KeGetCurrentThread() : nullptr;
}

void IrpQueue::WaitForStart(PIRP irp, KIRQL* old)
{
    // The lock is dropped for each 1-microsecond stall so that Start can take it and clear
    // m_starting; the loop also ends at once for a null IRP or on the starting thread.
    while (irp && m_starting == irp && m_startingThread != KeGetCurrentThread()) {
        KeReleaseSpinLock(&m_lock, *old);
        KeStallExecutionProcessor(1);
        KeAcquireSpinLock(&m_lock, old);
    }
}

void IrpQueue::Start(PIRP irp)
{
    // StartIo runs without the lock; afterwards the marker is cleared only if it still names this
    // IRP, because StartIo may have taken it and started a successor whose marker must stay.
    StartIo(irp);
    KIRQL old;
    KeAcquireSpinLock(&m_lock, &old);
    if (m_starting == irp) {
        m_starting = nullptr;
        m_startingThread = nullptr;
    }
    KeReleaseSpinLock(&m_lock, old);
}

void IrpQueue::QueueIrp(Irp irp)
{
    irp.MarkPending();
    KIRQL old;
    KeAcquireSpinLock(&m_lock, &old);
    const bool idle = m_current == nullptr;
    if (idle) {
        MakeCurrent(irp.Get());
    } else {
        InsertTailList(&m_waiting, LinkOf(irp.Get()));
    }
    KeReleaseSpinLock(&m_lock, old);
    if (idle) Start(irp.Get());
}

PIRP IrpQueue::CurrentIrp()
{
    KIRQL old;
    KeAcquireSpinLock(&m_lock, &old);
    PIRP irp = m_current;
    KeReleaseSpinLock(&m_lock, old);
    return irp;
}

bool IrpQueue::PnpNextIrp(NTSTATUS status)
{
    PIRP done = TakeCurrent();
    // An idle queue returns false and completes nothing.
    if (!done) return false;
    m_device->PnpComplete(done, status);
    return true;
}

PIRP IrpQueue::TakeCurrent()
{
    KIRQL old;
    KeAcquireSpinLock(&m_lock, &old);
    WaitForStart(m_current, &old);
    PIRP taken = m_current;
    PIRP next = nullptr;
    if (taken) {
        next = PopWaiting();
        MakeCurrent(next);
    }
    KeReleaseSpinLock(&m_lock, old);
    if (next) Start(next);
    return taken;
}

bool IrpQueue::Remove(PIRP irp)
{
    KIRQL old;
    KeAcquireSpinLock(&m_lock, &old);
    WaitForStart(irp, &old);
    bool found = false;
    PIRP next = nullptr;
    if (m_current == irp) {
        found = true;
        next = PopWaiting();
        MakeCurrent(next);
    } else {
        // A waiting IRP is unlinked without starting anything; false when the IRP is in neither
        // place.
        for (PLIST_ENTRY e = m_waiting.Flink; e != &m_waiting; e = e->Flink) {
            if (IrpOf(e) != irp) continue;
            RemoveEntryList(e);
            found = true;
            break;
        }
    }
    KeReleaseSpinLock(&m_lock, old);
    if (next) Start(next);
    return found;
}

PIRP IrpQueue::TakeAny()
{
    KIRQL old;
    KeAcquireSpinLock(&m_lock, &old);
    WaitForStart(m_current, &old);
    PIRP irp = m_current;
    if (irp) {
        // The current IRP is taken without promoting a successor, and later calls hand out waiting
        // IRPs one at a time, so calling until null drains the queue.
        MakeCurrent(nullptr);
    } else {
        irp = PopWaiting();
    }
    KeReleaseSpinLock(&m_lock, old);
    return irp;
}

void IrpQueue::CleanUp(PFILE_OBJECT file)
{
    LIST_ENTRY cancelled;
    InitializeListHead(&cancelled);
    KIRQL old;
    KeAcquireSpinLock(&m_lock, &old);
    for (PLIST_ENTRY e = m_waiting.Flink; e != &m_waiting;) {
        PLIST_ENTRY next = e->Flink;
        // Only waiting IRPs whose stack location names this file are moved; the current IRP is
        // left alone. They are completed as cancelled after the lock is released.
        if (IoGetCurrentIrpStackLocation(IrpOf(e))->FileObject == file) {
            RemoveEntryList(e);
            InsertTailList(&cancelled, e);
        }
        e = next;
    }
    KeReleaseSpinLock(&m_lock, old);
    while (!IsListEmpty(&cancelled)) {
        PIRP irp = IrpOf(RemoveHeadList(&cancelled));
        irp->IoStatus.Information = 0;
        m_device->PnpComplete(irp, STATUS_CANCELLED);
    }
}

}  // namespace kit
