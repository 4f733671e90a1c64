/*
 * Holds the device object beneath this one in the stack, attached at Initialize and detached at
 * most once. CallAndWait forwards an IRP down and blocks until the lower driver completes it.
 */
#include "kit/LowerDevice.h"

namespace kit {
namespace {

NTSTATUS SignalWhenDone(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    // Returning STATUS_MORE_PROCESSING_REQUIRED stops completion here, so the IRP stays with the
    // caller of CallAndWait, which must complete it.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

}  // namespace

NTSTATUS LowerDevice::Initialize(PDEVICE_OBJECT self, PDEVICE_OBJECT pdo)
{
    m_pdo = pdo;
    m_lower = IoAttachDeviceToDeviceStack(self, pdo);
    return m_lower ? STATUS_SUCCESS : STATUS_NO_SUCH_DEVICE;
}

void LowerDevice::Detach()
{
    if (!m_lower) return;
    IoDetachDevice(m_lower);
    m_lower = nullptr;
}

NTSTATUS LowerDevice::CallAndWait(PIRP irp)
{
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, SignalWhenDone, &done, TRUE, TRUE, TRUE);
    if (IoCallDriver(m_lower, irp) == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    }
    return irp->IoStatus.Status;
}

}  // namespace kit
