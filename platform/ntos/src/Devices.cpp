// Device objects, their names, device stacks and symbolic links.
#include "Kernel.h"

#include "ntos/Machine.h"

#include <algorithm>
#include <map>

namespace ntos::kernel {
namespace {

// The device extension starts at the DEVICE_OBJECT size rounded up to this. If that size were
// 0x148, the extension would begin at offset 0x150.
constexpr size_t kExtensionAlignment = 16;

// These objects are allocated with new and never deleted, so static destruction never tears them
// down. g_lock guards all of them.
std::mutex& g_lock = *new std::mutex;
// Keys are lower-cased, so a lookup ignores case.
std::map<std::string, PDEVICE_OBJECT>& g_names = *new std::map<std::string, PDEVICE_OBJECT>;  // lower-case
std::map<std::string, std::string>& g_links = *new std::map<std::string, std::string>;  // link -> device name
// Counts how many upcoming IoCreateDevice calls fail with STATUS_INSUFFICIENT_RESOURCES;
// FailDeviceCreations sets it.
unsigned g_failCreations = 0;  // guarded by g_lock

// Each char is passed to tolower as unsigned char, because a negative value there is undefined.
std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Links are kept under the \?? form; \DosDevices\ names the same directory.
std::string LinkKey(std::string link)
{
    const std::string dos = "\\dosdevices\\";
    link = Lower(std::move(link));
    if (link.rfind(dos, 0) == 0) link = "\\??\\" + link.substr(dos.size());
    return link;
}

}  // namespace

// DeviceObjectExtension holds the DeviceInfo that CreateDevice allocated.
DeviceInfo& Info(PDEVICE_OBJECT device)
{
    return *static_cast<DeviceInfo*>(device->DeviceObjectExtension);
}

// Follows AttachedDevice upward to the highest device in the stack.
PDEVICE_OBJECT TopOfStack(PDEVICE_OBJECT device)
{
    std::lock_guard lk(g_lock);
    while (device->AttachedDevice) device = device->AttachedDevice;
    return device;
}

PDEVICE_OBJECT FindDevice(const std::string& name)
{
    std::lock_guard lk(g_lock);
    auto it = g_names.find(Lower(name));
    return it == g_names.end() ? nullptr : it->second;
}

// Returns an empty string when there is no such link. The target keeps the case it was created
// with.
std::string ResolveSymbolicLink(const std::string& link)
{
    std::lock_guard lk(g_lock);
    auto it = g_links.find(LinkKey(link));
    return it == g_links.end() ? std::string() : it->second;
}

// Every link still present is reported as a violation, and then all of them are removed.
void ClearSymbolicLinks()
{
    std::lock_guard lk(g_lock);
    for (const auto& [link, device] : g_links) Violation("symbolic link %s left at driver unload", link.c_str());
    g_links.clear();
}

NTSTATUS CreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize, const std::string& name,
                      DEVICE_TYPE DeviceType, ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                      PDEVICE_OBJECT* DeviceObject)
{
    const size_t head = (sizeof(DEVICE_OBJECT) + kExtensionAlignment - 1) & ~(kExtensionAlignment - 1);
    // One allocation holds the DEVICE_OBJECT and, at offset head, the driver's extension.
    auto* device = static_cast<PDEVICE_OBJECT>(AllocateKernel(head + DeviceExtensionSize));
    if (!device) return STATUS_INSUFFICIENT_RESOURCES;
    {
        std::lock_guard lk(g_lock);
        // A name is registered before any field is filled, so a collision only frees the memory.
        // Unnamed devices are not registered, so any number of them can exist.
        if (!name.empty() && !g_names.emplace(Lower(name), device).second) {
            FreeKernel(device);
            return STATUS_OBJECT_NAME_COLLISION;
        }
        device->Type = 3;
        device->Size = static_cast<USHORT>(head + DeviceExtensionSize);
        device->DriverObject = DriverObject;
        device->Flags = DO_DEVICE_INITIALIZING | (Exclusive ? DO_EXCLUSIVE : 0);
        device->Characteristics = DeviceCharacteristics;
        device->DeviceExtension = DeviceExtensionSize ? reinterpret_cast<PCHAR>(device) + head : nullptr;
        device->DeviceType = DeviceType;
        device->StackSize = 1;
        device->DeviceObjectExtension = new DeviceInfo{name};
        // The new device is pushed onto the front of the driver's device list.
        device->NextDevice = DriverObject->DeviceObject;
        DriverObject->DeviceObject = device;
    }
    *DeviceObject = device;
    return STATUS_SUCCESS;
}


}  // namespace ntos::kernel

void ntos::FailDeviceCreations(unsigned count)
{
    std::lock_guard lk(kernel::g_lock);
    kernel::g_failCreations = count;
}

using namespace ntos::kernel;

NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize, PUNICODE_STRING DeviceName,
                        DEVICE_TYPE DeviceType, ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                        PDEVICE_OBJECT* DeviceObject)
{
    // A wrong IRQL is reported, but creation still goes ahead.
    if (Self().irql != PASSIVE_LEVEL) Violation("IoCreateDevice at IRQL %u", Self().irql);
    {
        std::lock_guard lk(g_lock);
        // Each call consumes one forced failure before anything is allocated.
        if (g_failCreations) {
            g_failCreations--;
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    return CreateDevice(DriverObject, DeviceExtensionSize, Narrow(DeviceName), DeviceType, DeviceCharacteristics,
                        Exclusive, DeviceObject);
}

VOID IoDeleteDevice(PDEVICE_OBJECT DeviceObject)
{
    // The violations below are reported, but the device is deleted anyway.
    if (Self().irql != PASSIVE_LEVEL) Violation("IoDeleteDevice at IRQL %u", Self().irql);
    DeviceInfo* info = &Info(DeviceObject);
    {
        std::lock_guard lk(g_lock);
        if (DeviceObject->AttachedDevice)
            Violation("IoDeleteDevice of %s while a device is attached to it", info->name.c_str());
        if (info->lower)
            Violation("IoDeleteDevice of %s while it is attached (IoDetachDevice first)", info->name.c_str());
        // Walks pointer-to-pointer, so unlinking the head of the list and unlinking a later device
        // use the same step.
        for (PDEVICE_OBJECT* p = &DeviceObject->DriverObject->DeviceObject; *p; p = &(*p)->NextDevice) {
            if (*p == DeviceObject) {
                *p = DeviceObject->NextDevice;
                break;
            }
        }
        // Erasing the name lets a later device reuse it. The DeviceInfo is deleted before the
        // device memory, because Info reads it through that memory.
        if (!info->name.empty()) g_names.erase(Lower(info->name));
    }
    delete info;
    FreeKernel(DeviceObject);
}

PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT SourceDevice, PDEVICE_OBJECT TargetDevice)
{
    std::lock_guard lk(g_lock);
    // Attaches above the current top, not directly to TargetDevice. With a target StackSize of 1
    // the source gets 2, and the next device attached gets 3.
    PDEVICE_OBJECT top = TargetDevice;
    while (top->AttachedDevice) top = top->AttachedDevice;
    top->AttachedDevice = SourceDevice;
    Info(SourceDevice).lower = top;
    SourceDevice->StackSize = static_cast<CCHAR>(top->StackSize + 1);
    SourceDevice->AlignmentRequirement = top->AlignmentRequirement;
    return top;
}

VOID IoDetachDevice(PDEVICE_OBJECT TargetDevice)
{
    std::lock_guard lk(g_lock);
    // TargetDevice is the lower device. Both directions of the link are cleared.
    PDEVICE_OBJECT above = TargetDevice->AttachedDevice;
    if (!above) {
        Violation("IoDetachDevice of %s, which has nothing attached", Info(TargetDevice).name.c_str());
        return;
    }
    Info(above).lower = nullptr;
    TargetDevice->AttachedDevice = nullptr;
}

NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING SymbolicLinkName, PUNICODE_STRING DeviceName)
{
    std::lock_guard lk(g_lock);
    if (!g_links.emplace(LinkKey(Narrow(SymbolicLinkName)), Narrow(DeviceName)).second)
        return STATUS_OBJECT_NAME_COLLISION;
    return STATUS_SUCCESS;
}

NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING SymbolicLinkName)
{
    std::lock_guard lk(g_lock);
    return g_links.erase(LinkKey(Narrow(SymbolicLinkName))) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}
