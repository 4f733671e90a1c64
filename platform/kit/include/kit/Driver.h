// The driver object. The kit owns the module's entry point: it obtains the one driver object from
// CreateDriverObject, routes the I/O manager's calls to it and to the devices it creates.
#pragma once

#include <wdm.h>

namespace kit {

class PnpDevice;

class Driver {
public:
    Driver() = default;
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;
    virtual ~Driver() = default;

    virtual NTSTATUS DriverEntry(PUNICODE_STRING registryPath) = 0;
    virtual NTSTATUS AddDevice(PDEVICE_OBJECT pdo) = 0;
    // Deletes the devices that are left.
    virtual void Unload();

    static Driver* DriverInstance() { return s_instance; }
    PDRIVER_OBJECT DriverObject() const { return m_driverObject; }

    // Non-paged pool, like every object of the driver.
    static void* operator new(size_t size);
    static void operator delete(void* p);

private:
    friend NTSTATUS EnterDriver(PDRIVER_OBJECT, PUNICODE_STRING);
    static Driver* s_instance;
    PDRIVER_OBJECT m_driverObject = nullptr;
};

// Defined by the driver: its one driver object.
Driver* CreateDriverObject();

// The module's entry (DriverEntry) calls it: it sets up the dispatch and runs the driver's DriverEntry.
NTSTATUS EnterDriver(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

}  // namespace kit
