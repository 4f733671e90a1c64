// Loading a driver module: dlopen, DriverEntry with a fresh driver object; unloading it after
// DriverUnload once nothing of it may run any more.
#include "Kernel.h"

#include <dlfcn.h>
#include <link.h>

namespace ntos::kernel {
namespace {

// Only one handle is kept: a second LoadDriver overwrites it, and UnloadDriver closes whatever is
// held here.
void* g_module = nullptr;
// Start addresses given to AddKernelRange, kept so that UnloadDriver can remove each of them
// again.
std::vector<uintptr_t>& g_imageRanges = *new std::vector<uintptr_t>;

// Default for every major function that DriverEntry leaves alone: completes the IRP with a failure
// status and returns the same status.
NTSTATUS InvalidDeviceRequest(PDEVICE_OBJECT, PIRP irp)
{
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

// The module's loaded segments are kernel memory: probing a pointer into them fails.
void AddImageRanges(void* module)
{
    link_map* map = nullptr;
    // If the link map cannot be had, no ranges are added and loading goes on.
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map) return;
    // The name goes through the data pointer because the callback must be a lambda without
    // captures to convert to a function pointer.
    struct Search {
        const char* name;
    } search{map->l_name};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            // Returning 1 after the match stops dl_iterate_phdr from visiting further objects.
            if (!info->dlpi_name || std::strcmp(info->dlpi_name, s->name) != 0) return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD) continue;
                // dlpi_addr is the load offset, so adding p_vaddr gives the run-time start;
                // p_memsz also covers zero-filled data.
                const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
                AddKernelRange(start, ph.p_memsz);
                g_imageRanges.push_back(start);
            }
            return 1;
        },
        &search);
}

// Example: "/a/foo.drv.so" gives "foo". Without a slash, npos plus one is 0 and the whole name is
// kept.
std::string Stem(const std::string& path)
{
    std::string name = path.substr(path.find_last_of('/') + 1);
    return name.substr(0, name.find('.'));
}

}  // namespace

NTSTATUS LoadDriver(const std::string& path, PDRIVER_OBJECT* driver)
{
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        Violation("driver module %s cannot be loaded: %s", path.c_str(), dlerror());
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    auto entry = reinterpret_cast<PDRIVER_INITIALIZE>(dlsym(module, "DriverEntry"));
    if (!entry) {
        Violation("driver module %s has no DriverEntry", path.c_str());
        dlclose(module);
        return STATUS_INVALID_PARAMETER;
    }
    // One allocation holds the driver object with its extension right after it, which d + 1 points
    // at.
    auto* d = static_cast<PDRIVER_OBJECT>(AllocateKernel(sizeof(DRIVER_OBJECT) + sizeof(DRIVER_EXTENSION)));
    d->Type = 4;
    d->Size = sizeof(DRIVER_OBJECT);
    d->DriverExtension = reinterpret_cast<PDRIVER_EXTENSION>(d + 1);
    d->DriverExtension->DriverObject = d;
    d->DriverInit = entry;
    for (auto& f : d->MajorFunction) f = InvalidDeviceRequest;
    const std::string name = Stem(path);
    MakeUnicodeString("\\Driver\\" + name, &d->DriverName, 'vrDo');
    MakeUnicodeString(name, &d->DriverExtension->ServiceKeyName, 'vrDo');
    UNICODE_STRING registryPath;
    MakeUnicodeString("\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + name, &registryPath, 'vrDo');
    // Ranges and g_module are set before DriverEntry runs, so the UnloadDriver on failure removes
    // them again.
    AddImageRanges(module);
    g_module = module;
    const NTSTATUS status = entry(d, &registryPath);
    // DriverEntry's registry path is freed as soon as it returns.
    RtlFreeUnicodeString(&registryPath);
    if (!NT_SUCCESS(status)) {
        // On failure *driver stays untouched and the object is freed here.
        UnloadDriver(d);
        return status;
    }
    *driver = d;
    return status;
}

void UnloadDriver(PDRIVER_OBJECT driver)
{
    RtlFreeUnicodeString(&driver->DriverName);
    RtlFreeUnicodeString(&driver->DriverExtension->ServiceKeyName);
    // Devices still attached are only reported, not deleted.
    for (PDEVICE_OBJECT d = driver->DeviceObject; d; d = d->NextDevice)
        Violation("device %s left at driver unload", Info(d).name.c_str());
    // DPCs and system threads are finished before the reports and dlclose, so no code of the
    // module runs after it is closed.
    KeFlushQueuedDpcs();
    ReapSystemThreads();
    const bool threadsLeft = SystemThreadsRunning();
    ReportOpenHandles();
    ReportIoMappings();
    ReportMdls();
    ClearSymbolicLinks();
    for (uintptr_t start : g_imageRanges) RemoveKernelRange(start);
    g_imageRanges.clear();
    if (!threadsLeft) dlclose(g_module);  // a thread still in the module keeps it loaded
    g_module = nullptr;
    ReportPoolLeaks();  // after the module's own destructors had their chance to free
    FreeKernel(driver);
}

}  // namespace ntos::kernel
