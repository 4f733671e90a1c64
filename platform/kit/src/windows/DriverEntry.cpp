// The module's entry on Windows. No runtime builds a driver's static objects: the entry constructs
// them before the driver's DriverEntry and destroys them after its unload (or its failed entry).
#include "kit/Driver.h"

#include "StaticObjects.h"

namespace {

PDRIVER_UNLOAD g_kitUnload = nullptr;

void UnloadDriver(PDRIVER_OBJECT driverObject)
{
    g_kitUnload(driverObject);
    kit::DestroyStaticObjects();
}

}  // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    kit::ConstructStaticObjects();
    const NTSTATUS status = kit::EnterDriver(driverObject, registryPath);
    if (!NT_SUCCESS(status)) {
        kit::DestroyStaticObjects();
        return status;
    }
    g_kitUnload = driverObject->DriverUnload;
    driverObject->DriverUnload = UnloadDriver;
    return status;
}
