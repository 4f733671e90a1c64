/*
 * Creates the driver object and gives each physical device object one KavrinDevice, numbered from
 * a counter that DriverEntry resets to zero. AddDevice builds the device on the stack with the
 * current unit number, destroys it if its constructor reported a failing status, and on success
 * advances the unit and records the device as being in D0.
 */
#include "KavrinDriver.h"

#include "KavrinDevice.h"

kit::TraceChannel g_KavrinTrace("Kavrin");

kit::Driver* kit::CreateDriverObject()
{
    return new KavrinDriver;
}

NTSTATUS KavrinDriver::DriverEntry(PUNICODE_STRING)
{
    g_KavrinTrace.Write(1, "KavrinDriver::DriverEntry++. Compiled at %s on %s\n", __TIME__, __DATE__);
    m_nUnit = 0;
    g_KavrinTrace.Write(1, "KavrinDriver::DriverEntry--. STATUS %x\n", static_cast<unsigned>(STATUS_SUCCESS));
    return STATUS_SUCCESS;
}

NTSTATUS KavrinDriver::AddDevice(PDEVICE_OBJECT pdo)
{
    g_KavrinTrace.Write(1, "KavrinDriver::AddDevice++.\n");
    NTSTATUS status = STATUS_SUCCESS;
    KavrinDevice* device = kit::PnpDevice::Construct<KavrinDevice>(
        "\\Device\\BRXDevice", m_nUnit, FILE_DEVICE_UNKNOWN, 0, FALSE, DO_BUFFERED_IO | DO_POWER_PAGABLE,
        pdo, m_nUnit);
    if (!device) {
        status = STATUS_INSUFFICIENT_RESOURCES;
    } else if (!NT_SUCCESS(device->ConstructorStatus())) {
        status = device->ConstructorStatus();
        kit::PnpDevice::Destroy(device);
    } else {
        // The unit advances only on success, so after units 0 and 1 a failed add leaves 2 for the
        // next board.
        ++m_nUnit;
        POWER_STATE state;
        state.DeviceState = PowerDeviceD0;
        PoSetPowerState(device->DeviceObject(), DevicePowerState, state);
    }
    g_KavrinTrace.Write(1, "KavrinDriver::AddDevice--. STATUS %x\n", static_cast<unsigned>(status));
    return status;
}

void KavrinDriver::Unload()
{
    g_KavrinTrace.Write(1, "KavrinDriver::Unload++.\n");
    kit::Driver::Unload();
    g_KavrinTrace.Write(1, "KavrinDriver::Unload--.\n");
}
