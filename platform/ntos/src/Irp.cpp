// IRPs: allocation, passing down a stack, completion (completion routines bottom-up, then the
// owner), cancellation.
#include "Kernel.h"

namespace ntos::kernel {
namespace {

// Cancel with SL_INVOKE_ON_CANCEL takes precedence. Otherwise the IRP's status picks either the
// success flag or the error flag. A location without a routine never invokes anything.
bool Invokes(const IO_STACK_LOCATION* s, PIRP irp)
{
    if (!s->CompletionRoutine) return false;
    if (irp->Cancel && (s->Control & SL_INVOKE_ON_CANCEL)) return true;
    return NT_SUCCESS(irp->IoStatus.Status) ? (s->Control & SL_INVOKE_ON_SUCCESS) != 0
                                            : (s->Control & SL_INVOKE_ON_ERROR) != 0;
}

IO_STACK_LOCATION* Stacks(PIRP irp)
{
    // The stack locations sit directly after the IRP in the same allocation that IoAllocateIrp
    // made.
    return reinterpret_cast<IO_STACK_LOCATION*>(irp + 1);
}

}  // namespace
}  // namespace ntos::kernel

using namespace ntos::kernel;

PIRP IoAllocateIrp(CCHAR StackSize, BOOLEAN)
{
    if (StackSize < 1) return nullptr;
    const size_t bytes = sizeof(IRP) + size_t(StackSize) * sizeof(IO_STACK_LOCATION);
    auto* irp = static_cast<PIRP>(AllocateKernel(bytes));
    if (!irp) return nullptr;
    irp->Type = 6;
    irp->Size = static_cast<USHORT>(bytes);
    irp->StackCount = StackSize;
    // Both the index and the pointer start one past the last location, and IoCallDriver decrements
    // them before use. With StackSize 2, the first call takes location 2, which is Stacks + 1.
    irp->CurrentLocation = static_cast<CHAR>(StackSize + 1);
    irp->Tail.Overlay.CurrentStackLocation = Stacks(irp) + StackSize;
    InitializeListHead(&irp->Tail.Overlay.ListEntry);
    return irp;
}

VOID IoFreeIrp(PIRP Irp)
{
    FreeKernel(Irp);
}

NTSTATUS IoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    // A value of 1 or less means every location has already been used, so the IRP is completed
    // with an error instead of overrunning the array.
    if (Irp->CurrentLocation <= 1) {
        Violation("IoCallDriver to %s: the IRP has no stack location left", Info(DeviceObject).name.c_str());
        Irp->IoStatus.Status = STATUS_INVALID_PARAMETER;
        IoCompleteRequest(Irp, IO_NO_INCREMENT);
        return STATUS_INVALID_PARAMETER;
    }
    Irp->CurrentLocation--;
    PIO_STACK_LOCATION stack = --Irp->Tail.Overlay.CurrentStackLocation;
    stack->DeviceObject = DeviceObject;
    return DeviceObject->DriverObject->MajorFunction[stack->MajorFunction](DeviceObject, Irp);
}

NTSTATUS PoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    return IoCallDriver(DeviceObject, Irp);
}

VOID PoStartNextPowerIrp(PIRP)
{
}

VOID IoCompleteRequest(PIRP Irp, CCHAR)
{
    if (Self().irql > DISPATCH_LEVEL) Violation("IoCompleteRequest at IRQL %u", Self().irql);
    // Completion leaves CurrentLocation at StackCount + 1, so a second completion is caught here.
    if (Irp->CurrentLocation > Irp->StackCount) {
        Violation("IoCompleteRequest of IRP %p that was already completed", (void*)Irp);
        return;
    }
    if (Irp->IoStatus.Status == STATUS_PENDING)
        Violation("IoCompleteRequest of IRP %p with status STATUS_PENDING", (void*)Irp);
    // Any cancel routine is cleared so it cannot run against a completed IRP. Still having one
    // counts as a driver error.
    if (IoSetCancelRoutine(Irp, nullptr))
        Violation("IoCompleteRequest of IRP %p that still has a cancel routine", (void*)Irp);

    // Move up the stack: the routine set by each driver for the one below runs with that driver's device.
    for (PIO_STACK_LOCATION s = IoGetCurrentIrpStackLocation(Irp); Irp->CurrentLocation <= Irp->StackCount; ++s) {
        Irp->CurrentLocation++;
        Irp->Tail.Overlay.CurrentStackLocation++;
        // PendingReturned reflects the location being left, which the driver below set with
        // IoMarkIrpPending.
        Irp->PendingReturned = (s->Control & SL_PENDING_RETURNED) != 0;
        const bool invoke = Invokes(s, Irp);
        const PIO_COMPLETION_ROUTINE routine = s->CompletionRoutine;
        PVOID context = s->Context;
        // The location is cleared before its routine runs, so no later pass over the IRP invokes
        // it again.
        s->Control = 0;
        s->CompletionRoutine = nullptr;
        s->Context = nullptr;
        if (invoke) {
            // The routine runs with the device of the driver one level up, the one that set it. At
            // the top there is no such driver, so it gets null.
            PDEVICE_OBJECT device =
                Irp->CurrentLocation > Irp->StackCount ? nullptr : IoGetCurrentIrpStackLocation(Irp)->DeviceObject;
            // The walk stops here. The IRP then belongs to whoever returned this status, and its
            // owner is neither told nor freed.
            if (routine(device, Irp, context) == STATUS_MORE_PROCESSING_REQUIRED) return;
        } else if (Irp->PendingReturned && Irp->CurrentLocation <= Irp->StackCount) {
            // When a location's routine does not run, its pending mark is still carried up to the
            // caller above.
            IoMarkIrpPending(Irp);
        }
    }
    if (auto* owner = static_cast<IoRequest*>(Irp->IoManagerRequest)) owner->Completed(Irp);
    else IoFreeIrp(Irp);  // a driver's own IRP that nobody kept
}

BOOLEAN IoCancelIrp(PIRP Irp)
{
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    Irp->Cancel = TRUE;
    const PDRIVER_CANCEL routine = IoSetCancelRoutine(Irp, nullptr);
    if (!routine) {
        IoReleaseCancelSpinLock(irql);
        return FALSE;
    }
    Irp->CancelIrql = irql;
    // CancelIrql lets the routine give back the IRQL saved when the cancel lock was taken.
    routine(IoGetCurrentIrpStackLocation(Irp)->DeviceObject, Irp);  // releases the cancel spin lock
    return TRUE;
}
