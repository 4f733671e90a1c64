// A driver-managed queue of IRPs: one IRP at a time is current and handed to StartIo; completing
// it through the queue makes the next one current. Every operation may run at DISPATCH_LEVEL.
#pragma once

#include "kit/Irp.h"

#include <wdm.h>

namespace kit {

class PnpDevice;

class IrpQueue {
public:
    IrpQueue();
    IrpQueue(const IrpQueue&) = delete;
    IrpQueue& operator=(const IrpQueue&) = delete;
    virtual ~IrpQueue() = default;

    void Initialize(PnpDevice* device) { m_device = device; }

    // Marks the IRP pending and queues it; when the queue is idle it becomes current at once.
    void QueueIrp(Irp irp);

    PIRP CurrentIrp();

    // Completes the current IRP with its status and information as set, then starts the next.
    // FALSE when the queue has no current IRP.
    bool PnpNextIrp(NTSTATUS status);

    // Takes the current IRP out of the queue for the caller to complete, and starts the next one.
    // nullptr when there is none. The taken IRP is the caller's alone: Remove no longer finds it.
    PIRP TakeCurrent();

    // Takes an IRP out of the queue without completing it (the next one starts if it was current).
    // FALSE when the queue does not hold it.
    bool Remove(PIRP irp);

    // Takes out and returns the current IRP, else the oldest waiting one; nullptr when empty.
    // Nothing is started: for draining a queue whose device goes away.
    PIRP TakeAny();

    // Completes the waiting IRPs of a file object with STATUS_CANCELLED. The current IRP belongs to
    // StartIo's work and is left to it.
    void CleanUp(PFILE_OBJECT file);

protected:
    virtual void StartIo(Irp irp) = 0;

private:
    // With the lock held: makes irp (or nothing) current; a new current IRP is marked as starting.
    void MakeCurrent(PIRP irp);
    // Hands an IRP made current to StartIo. Another thread that wants to complete or remove it
    // waits until StartIo has returned, so StartIo never sees a completed IRP.
    void Start(PIRP irp);
    // With the lock held: releases it until no other thread runs StartIo on irp.
    void WaitForStart(PIRP irp, KIRQL* old);
    PIRP PopWaiting();

    PnpDevice* m_device = nullptr;
    KSPIN_LOCK m_lock;
    LIST_ENTRY m_waiting;
    PIRP m_current = nullptr;
    PIRP m_starting = nullptr;
    PKTHREAD m_startingThread = nullptr;
};

}  // namespace kit
