// A view of an IRP and its current stack location.
#pragma once

#include <wdm.h>

namespace kit {

class Irp {
public:
    // A non-owning view, built implicitly from a PIRP; every accessor dereferences it, so it must
    // not be null.
    Irp(PIRP irp) : m_irp(irp) {}

    PIRP Get() const { return m_irp; }
    explicit operator bool() const { return m_irp != nullptr; }

    // These return references, so callers set the I/O status fields through them.
    ULONG_PTR& Information() const { return m_irp->IoStatus.Information; }
    NTSTATUS& Status() const { return m_irp->IoStatus.Status; }

    // Reads the current stack location; read parameters before skipping or copying it for the
    // lower driver.
    PIO_STACK_LOCATION Stack() const { return IoGetCurrentIrpStackLocation(m_irp); }
    UCHAR MajorFunction() const { return Stack()->MajorFunction; }
    UCHAR MinorFunction() const { return Stack()->MinorFunction; }
    PFILE_OBJECT FileObject() const { return Stack()->FileObject; }

    ULONG IoctlCode() const { return Stack()->Parameters.DeviceIoControl.IoControlCode; }
    ULONG IoctlInputBufferSize() const { return Stack()->Parameters.DeviceIoControl.InputBufferLength; }
    ULONG IoctlOutputBufferSize() const { return Stack()->Parameters.DeviceIoControl.OutputBufferLength; }
    // For buffered control codes the same system buffer carries the input and then the output.
    PVOID IoctlBuffer() const { return m_irp->AssociatedIrp.SystemBuffer; }

    ULONG ReadSize() const { return Stack()->Parameters.Read.Length; }
    ULONG WriteSize() const { return Stack()->Parameters.Write.Length; }

    PCM_RESOURCE_LIST TranslatedList() const { return Stack()->Parameters.StartDevice.AllocatedResourcesTranslated; }
    PCM_RESOURCE_LIST AllocatedResources() const { return Stack()->Parameters.StartDevice.AllocatedResources; }

    // Must come before a dispatch routine returns STATUS_PENDING for this IRP.
    void MarkPending() const { IoMarkIrpPending(m_irp); }
    void SkipStackLocation() const { IoSkipCurrentIrpStackLocation(m_irp); }
    void CopyStackLocationToNext() const { IoCopyCurrentIrpStackLocationToNext(m_irp); }

    void Complete(NTSTATUS status, CCHAR boost = IO_NO_INCREMENT) const
    {
        // Only the status is set here; Information must be set before, and after IoCompleteRequest
        // the IRP must not be touched.
        m_irp->IoStatus.Status = status;
        IoCompleteRequest(m_irp, boost);
    }

private:
    PIRP m_irp;
};

}  // namespace kit
