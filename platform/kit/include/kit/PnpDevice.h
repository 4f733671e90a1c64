// A PnP function device: one device object whose extension holds the derived object. The kit
// routes each IRP to an overridable method, runs the standard PnP and power handling around the
// start, stop and remove callbacks, and keeps the device interface enabled while started.
#pragma once

#include "kit/Irp.h"
#include "kit/LowerDevice.h"

#include <wdm.h>

#include <new>
#include <type_traits>
#include <utility>

namespace kit {

class PnpDevice {
public:
    PnpDevice(PDEVICE_OBJECT pdo, const GUID* interfaceClass);
    PnpDevice(const PnpDevice&) = delete;
    PnpDevice& operator=(const PnpDevice&) = delete;
    virtual ~PnpDevice();

    NTSTATUS ConstructorStatus() const { return m_constructorStatus; }
    PDEVICE_OBJECT DeviceObject() const { return m_self; }
    bool IsStarted() const { return m_started; }

    void SetLowerDevice(LowerDevice* lower) { m_lower = lower; }
    LowerDevice* Lower() const { return m_lower; }
    // The standard policies: the kit handles start, stop, remove, queries and power as a
    // function driver does; power handling without wait-wake.
    void SetPnpPolicy() { m_pnpPolicy = true; }
    void SetPowerPolicy(bool waitWake = false) { m_powerPolicy = !waitWake; }

    // Completes a request with no priority boost.
    NTSTATUS PnpComplete(Irp irp, NTSTATUS status);

    virtual NTSTATUS Create(Irp irp);
    virtual NTSTATUS Close(Irp irp);
    virtual NTSTATUS Read(Irp irp);
    virtual NTSTATUS Write(Irp irp);
    virtual NTSTATUS DeviceControl(Irp irp);
    virtual NTSTATUS CleanUp(Irp irp);
    virtual NTSTATUS SystemControl(Irp irp);
    virtual NTSTATUS OnStartDevice(Irp irp);
    virtual NTSTATUS OnStopDevice(Irp irp);
    virtual NTSTATUS OnRemoveDevice(Irp irp);
    virtual NTSTATUS DefaultPnp(Irp irp);
    virtual NTSTATUS DefaultPower(Irp irp);
    virtual NTSTATUS OnDevicePowerUp(Irp irp);
    virtual NTSTATUS OnDeviceSleep(Irp irp);

    // The kit's dispatch: routes one IRP.
    NTSTATUS Dispatch(PIRP irp);

    // Builds T in the extension of a new device object with a unitized name: the ASCII prefix and
    // the unit in decimal. nullptr when the object cannot be created. T derives
    // from PnpDevice alone, so dispatch finds the PnpDevice at the start of the extension.
    template <class T, class... Args>
    static T* Construct(const char* namePrefix, ULONG unit, DEVICE_TYPE type, ULONG characteristics,
                        BOOLEAN exclusive, ULONG flags, Args&&... args)
    {
        PDEVICE_OBJECT object =
            CreateObject(namePrefix, unit, sizeof(T), type, characteristics, exclusive, flags);
        if (!object) return nullptr;
        static_assert(std::is_polymorphic_v<T> && std::is_base_of_v<PnpDevice, T>);
        T* device = new (object->DeviceExtension) T(std::forward<Args>(args)...);
        Constructed(device);
        return device;
    }

    // Destroys the object and deletes its device object.
    static void Destroy(PnpDevice* device);

    // The oldest device that is not destroyed yet, nullptr when none is left.
    static PnpDevice* FirstDevice();

protected:
    // A derived constructor that fails after the base reports it here.
    void SetConstructorStatus(NTSTATUS status) { m_constructorStatus = status; }

private:
    static PDEVICE_OBJECT CreateObject(const char* namePrefix, ULONG unit, ULONG extensionSize,
                                       DEVICE_TYPE type, ULONG characteristics, BOOLEAN exclusive,
                                       ULONG flags);
    static void Constructed(PnpDevice* device);

    NTSTATUS DispatchPnp(Irp irp);
    NTSTATUS DispatchPower(Irp irp);
    NTSTATUS Start(Irp irp);
    NTSTATUS Stop(Irp irp);
    NTSTATUS Remove(Irp irp);
    NTSTATUS PassDown(Irp irp);
    void SetInterface(bool enabled);

    PDEVICE_OBJECT m_self;
    LowerDevice* m_lower = nullptr;
    NTSTATUS m_constructorStatus = STATUS_SUCCESS;
    UNICODE_STRING m_interfaceName{};
    bool m_pnpPolicy = false;
    bool m_powerPolicy = false;
    bool m_started = false;
    bool m_removed = false;

    PnpDevice* m_nextDevice = nullptr;
};

}  // namespace kit
