// The next device of the stack below a function device.
#pragma once

#include <wdm.h>

namespace kit {

class LowerDevice {
public:
    NTSTATUS Initialize(PDEVICE_OBJECT self, PDEVICE_OBJECT pdo);
    void Detach();

    PDEVICE_OBJECT Get() const { return m_lower; }
    PDEVICE_OBJECT Pdo() const { return m_pdo; }

    // Passes the IRP down (the caller has set up the next stack location).
    NTSTATUS PnpCall(PIRP irp) { return IoCallDriver(m_lower, irp); }
    NTSTATUS PnpPowerCall(PIRP irp) { return PoCallDriver(m_lower, irp); }
    // Passes the IRP down and waits until the lower devices have completed it; the IRP is then
    // ours again.
    NTSTATUS CallAndWait(PIRP irp);

private:
    PDEVICE_OBJECT m_lower = nullptr;
    PDEVICE_OBJECT m_pdo = nullptr;
};

}  // namespace kit
