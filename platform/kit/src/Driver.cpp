/*
 * Wires the kernel's driver object to the one Driver instance. EnterDriver creates it, records it
 * in s_instance, and routes every major function to the PnpDevice held in the device object's
 * extension; it also installs the AddDevice and unload thunks. Unload destroys devices until none
 * are left, and deleting the driver then frees its pool and clears s_instance. A failed
 * DriverEntry deletes the driver at once.
 */
#include "kit/Driver.h"

#include "kit/PnpDevice.h"

namespace kit {
namespace {

// Reads "BKit" in a pool dump.
constexpr ULONG kKitPoolTag = 'B' | ('K' << 8) | ('i' << 16) | (static_cast<ULONG>('t') << 24);

NTSTATUS DispatchIrp(PDEVICE_OBJECT object, PIRP irp)
{
    // The extension pointer is taken to be the PnpDevice itself, so each device object of this
    // driver must hold its PnpDevice at the very start of its extension.
    return static_cast<PnpDevice*>(object->DeviceExtension)->Dispatch(irp);
}

NTSTATUS AddDeviceThunk(PDRIVER_OBJECT, PDEVICE_OBJECT pdo)
{
    return Driver::DriverInstance()->AddDevice(pdo);
}

void UnloadThunk(PDRIVER_OBJECT)
{
    Driver* driver = Driver::DriverInstance();
    driver->Unload();
    // Goes through Driver::operator delete, which frees with kKitPoolTag and also clears
    // s_instance.
    delete driver;
}

}  // namespace

Driver* Driver::s_instance = nullptr;

void* Driver::operator new(size_t size)
{
    return ExAllocatePoolWithTag(NonPagedPool, size, kKitPoolTag);
}

void Driver::operator delete(void* p)
{
    if (p) ExFreePoolWithTag(p, kKitPoolTag);
    // Clearing s_instance here means DriverInstance returns null after any delete, the
    // failed-entry path included.
    s_instance = nullptr;
}

void Driver::Unload()
{
    while (PnpDevice* device = PnpDevice::FirstDevice()) PnpDevice::Destroy(device);
}

NTSTATUS EnterDriver(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    Driver* driver = CreateDriverObject();
    if (!driver) return STATUS_INSUFFICIENT_RESOURCES;
    // Set before DriverEntry runs, so DriverInstance already works inside it.
    Driver::s_instance = driver;
    driver->m_driverObject = driverObject;
    // The comparison is <= because IRP_MJ_MAXIMUM_FUNCTION is itself a valid index.
    for (ULONG i = 0; i <= IRP_MJ_MAXIMUM_FUNCTION; ++i) driverObject->MajorFunction[i] = DispatchIrp;
    driverObject->DriverExtension->AddDevice = AddDeviceThunk;
    driverObject->DriverUnload = UnloadThunk;
    const NTSTATUS status = driver->DriverEntry(registryPath);
    if (!NT_SUCCESS(status)) delete driver;
    return status;
}

}  // namespace kit

// On Windows the entry also builds and destroys the module's static objects (windows/DriverEntry.cpp);
// here the loader does.
#ifndef _WIN32
extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    return kit::EnterDriver(driverObject, registryPath);
}
#endif
