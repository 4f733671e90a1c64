/*
 * Base class for a driver's devices. Dispatch routes IRPs by major function to virtual handlers
 * whose defaults complete the IRP or pass it down. With m_pnpPolicy, start, stop and remove IRPs
 * run the On* hooks and switch the registered device interface; with m_powerPolicy, device
 * set-power IRPs call the power hooks first. Devices sit in a global list in creation order:
 * Constructed appends a device and clears DO_DEVICE_INITIALIZING, and Destroy unlinks it, runs its
 * destructor and deletes its device object.
 */
#include "kit/PnpDevice.h"

#include "kit/Driver.h"

namespace kit {
namespace {

// Devices of the driver in creation order; PnP calls arrive one at a time, unload after all.
PnpDevice* g_devices = nullptr;
KSPIN_LOCK g_devicesLock;
// The lock is set up on first use, relying on calls arriving one at a time, as noted above, so
// that two callers never initialize it together.
bool g_devicesLockReady = false;

KIRQL LockDevices()
{
    if (!g_devicesLockReady) {
        KeInitializeSpinLock(&g_devicesLock);
        g_devicesLockReady = true;
    }
    KIRQL old;
    KeAcquireSpinLock(&g_devicesLock, &old);
    return old;
}

// The driver's device object whose extension starts with this device (Construct builds it there).
// A search, because kernel code has no thread-local storage to hand the object over in.
PDEVICE_OBJECT ObjectOfExtension(const void* extension)
{
    for (PDEVICE_OBJECT d = Driver::DriverInstance()->DriverObject()->DeviceObject; d; d = d->NextDevice)
        if (d->DeviceExtension == extension) return d;
    return nullptr;
}

}  // namespace

// m_self is found by searching, so the device object must already exist with this object at the
// start of its extension; otherwise m_self is null.
PnpDevice::PnpDevice(PDEVICE_OBJECT pdo, const GUID* interfaceClass) : m_self(ObjectOfExtension(this))
{
    if (interfaceClass) {
        // A failure is kept in m_constructorStatus for the caller to check, and construction goes
        // on.
        m_constructorStatus = IoRegisterDeviceInterface(pdo, interfaceClass, nullptr, &m_interfaceName);
    }
}

PnpDevice::~PnpDevice()
{
    if (m_interfaceName.Buffer) RtlFreeUnicodeString(&m_interfaceName);
}

PDEVICE_OBJECT PnpDevice::CreateObject(const char* namePrefix, ULONG unit, ULONG extensionSize,
                                       DEVICE_TYPE type, ULONG characteristics, BOOLEAN exclusive,
                                       ULONG flags)
{
    constexpr USHORT kMax = 127;
    WCHAR buffer[kMax + 1];
    USHORT length = 0;
    // The prefix is cut at kMax - 10 = 117 characters, which leaves room for up to 10 digits of a
    // ULONG plus the NUL at index 127 of the 128-character buffer.
    while (namePrefix[length] && length < kMax - 10) {
        buffer[length] = static_cast<WCHAR>(namePrefix[length]);
        ++length;
    }
    WCHAR digits[10];
    int count = 0;
    // Digits are collected least significant first and copied back reversed: unit 205 collects
    // '5','0','2' and appends "205". The do-while makes unit 0 give "0".
    do {
        digits[count++] = static_cast<WCHAR>(L'0' + unit % 10);
        unit /= 10;
    } while (unit);
    while (count) buffer[length++] = digits[--count];
    buffer[length] = 0;
    UNICODE_STRING unicodeName;
    unicodeName.Buffer = buffer;
    unicodeName.Length = static_cast<USHORT>(length * sizeof(WCHAR));
    unicodeName.MaximumLength = static_cast<USHORT>((length + 1) * sizeof(WCHAR));

    PDEVICE_OBJECT object = nullptr;
    const NTSTATUS status = IoCreateDevice(Driver::DriverInstance()->DriverObject(), extensionSize,
                                           &unicodeName, type, characteristics, exclusive, &object);
    if (!NT_SUCCESS(status)) return nullptr;
    object->Flags |= flags;
    return object;
}

void PnpDevice::Constructed(PnpDevice* device)
{
    const KIRQL old = LockDevices();
    PnpDevice** tail = &g_devices;
    while (*tail) tail = &(*tail)->m_nextDevice;
    *tail = device;
    KeReleaseSpinLock(&g_devicesLock, old);
    // The flag is cleared only after the device is in the list.
    device->m_self->Flags &= ~DO_DEVICE_INITIALIZING;
}

void PnpDevice::Destroy(PnpDevice* device)
{
    const KIRQL old = LockDevices();
    // A device that is not in the list skips the unlink but is still destroyed.
    for (PnpDevice** p = &g_devices; *p; p = &(*p)->m_nextDevice) {
        if (*p != device) continue;
        *p = device->m_nextDevice;
        break;
    }
    KeReleaseSpinLock(&g_devicesLock, old);
    PDEVICE_OBJECT object = device->m_self;
    // An explicit destructor call rather than delete, because the object lives in the device
    // object's extension, which IoDeleteDevice frees. m_self is read first because the destructor
    // ends the object's life.
    device->~PnpDevice();
    IoDeleteDevice(object);
}

PnpDevice* PnpDevice::FirstDevice()
{
    const KIRQL old = LockDevices();
    PnpDevice* first = g_devices;
    KeReleaseSpinLock(&g_devicesLock, old);
    return first;
}

NTSTATUS PnpDevice::PnpComplete(Irp irp, NTSTATUS status)
{
    // Returns the status it was given, so handlers can return the call directly.
    irp.Complete(status);
    return status;
}

NTSTATUS PnpDevice::Dispatch(PIRP pirp)
{
    Irp irp(pirp);
    switch (irp.MajorFunction()) {
    case IRP_MJ_CREATE: return Create(irp);
    case IRP_MJ_CLOSE: return Close(irp);
    case IRP_MJ_READ: return Read(irp);
    case IRP_MJ_WRITE: return Write(irp);
    case IRP_MJ_DEVICE_CONTROL: return DeviceControl(irp);
    case IRP_MJ_CLEANUP: return CleanUp(irp);
    case IRP_MJ_SYSTEM_CONTROL: return SystemControl(irp);
    case IRP_MJ_PNP: return DispatchPnp(irp);
    case IRP_MJ_POWER: return DispatchPower(irp);
    default: return PnpComplete(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

NTSTATUS PnpDevice::DispatchPnp(Irp irp)
{
    // Without m_pnpPolicy, every PnP IRP goes to DefaultPnp, which passes it down.
    if (!m_pnpPolicy) return DefaultPnp(irp);
    switch (irp.MinorFunction()) {
    case IRP_MN_START_DEVICE: return Start(irp);
    case IRP_MN_STOP_DEVICE: return Stop(irp);
    case IRP_MN_REMOVE_DEVICE: return Remove(irp);
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
        irp.Status() = STATUS_SUCCESS;
        return PassDown(irp);
    default: return DefaultPnp(irp);
    }
}

NTSTATUS PnpDevice::Start(Irp irp)
{
    // The IRP goes down first and this thread waits for it, so OnStartDevice runs only after the
    // lower drivers succeeded. The IRP is completed here because the completion routine kept it.
    NTSTATUS status = m_lower ? m_lower->CallAndWait(irp.Get()) : STATUS_SUCCESS;
    if (NT_SUCCESS(status)) status = OnStartDevice(irp);
    if (NT_SUCCESS(status)) {
        m_started = true;
        SetInterface(true);
    }
    return PnpComplete(irp, status);
}

NTSTATUS PnpDevice::Stop(Irp irp)
{
    // A stop on a device that is not started only passes the IRP down.
    if (m_started) {
        SetInterface(false);
        OnStopDevice(irp);
        m_started = false;
    }
    irp.Status() = STATUS_SUCCESS;
    return PassDown(irp);
}

NTSTATUS PnpDevice::Remove(Irp irp)
{
    // The hooks run whether or not the device was started. After Destroy nothing of this object
    // may be touched, which is why the status is saved first.
    SetInterface(false);
    OnRemoveDevice(irp);
    m_started = false;
    irp.Status() = STATUS_SUCCESS;
    const NTSTATUS status = PassDown(irp);
    if (m_lower) m_lower->Detach();
    Destroy(this);
    return status;
}

NTSTATUS PnpDevice::DispatchPower(Irp irp)
{
    PIO_STACK_LOCATION stack = irp.Stack();
    // Only SET_POWER IRPs of a device power state reach the hooks: D0 powers up and any other
    // state sleeps. The hook results are ignored, and every power IRP goes on to DefaultPower.
    if (m_powerPolicy && stack->MinorFunction == IRP_MN_SET_POWER &&
        stack->Parameters.Power.Type == DevicePowerState) {
        if (stack->Parameters.Power.State.DeviceState == PowerDeviceD0) {
            OnDevicePowerUp(irp);
        } else {
            OnDeviceSleep(irp);
        }
    }
    return DefaultPower(irp);
}

NTSTATUS PnpDevice::PassDown(Irp irp)
{
    // With no lower device, the IRP is completed with whatever status it already carries.
    if (!m_lower) return PnpComplete(irp, irp.Status());
    irp.SkipStackLocation();
    return m_lower->PnpCall(irp.Get());
}

void PnpDevice::SetInterface(bool enabled)
{
    // Does nothing when no interface was registered.
    if (m_interfaceName.Buffer) IoSetDeviceInterfaceState(&m_interfaceName, enabled ? TRUE : FALSE);
}

NTSTATUS PnpDevice::Create(Irp irp)
{
    irp.Information() = 0;
    return PnpComplete(irp, STATUS_SUCCESS);
}

NTSTATUS PnpDevice::Close(Irp irp)
{
    irp.Information() = 0;
    return PnpComplete(irp, STATUS_SUCCESS);
}

NTSTATUS PnpDevice::Read(Irp irp) { return PnpComplete(irp, STATUS_INVALID_DEVICE_REQUEST); }
NTSTATUS PnpDevice::Write(Irp irp) { return PnpComplete(irp, STATUS_INVALID_DEVICE_REQUEST); }
NTSTATUS PnpDevice::DeviceControl(Irp irp) { return PnpComplete(irp, STATUS_INVALID_DEVICE_REQUEST); }

NTSTATUS PnpDevice::CleanUp(Irp irp)
{
    irp.Information() = 0;
    return PnpComplete(irp, STATUS_SUCCESS);
}

NTSTATUS PnpDevice::SystemControl(Irp irp) { return PassDown(irp); }
NTSTATUS PnpDevice::OnStartDevice(Irp) { return STATUS_SUCCESS; }
NTSTATUS PnpDevice::OnStopDevice(Irp) { return STATUS_SUCCESS; }
NTSTATUS PnpDevice::OnRemoveDevice(Irp) { return STATUS_SUCCESS; }
NTSTATUS PnpDevice::DefaultPnp(Irp irp) { return PassDown(irp); }

NTSTATUS PnpDevice::DefaultPower(Irp irp)
{
    // Called for every power IRP before it is forwarded or completed, including ones completed
    // here.
    PoStartNextPowerIrp(irp.Get());
    if (!m_lower) return PnpComplete(irp, STATUS_SUCCESS);
    irp.SkipStackLocation();
    return m_lower->PnpPowerCall(irp.Get());
}

NTSTATUS PnpDevice::OnDevicePowerUp(Irp) { return STATUS_SUCCESS; }
NTSTATUS PnpDevice::OnDeviceSleep(Irp) { return STATUS_SUCCESS; }

}  // namespace kit
