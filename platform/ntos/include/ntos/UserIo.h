// What user mode (platform/win32) asks of the stand-in kernel: the device interfaces, opening a
// device, and device I/O control through the I/O manager. Plain types, no kernel headers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ntos::user {

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

using FileRef = void*;  // an opened file object; one per successful Open

// Called before the first enumeration or open while no machine runs, to boot the default machine;
// once, and again after a ShutdownMachine. The machine layer installs it; without one, there are no
// devices.
void SetBootHook(std::function<void()> hook);

// Paths of the present, enabled interfaces of the class, in a stable order (registration order).
std::vector<std::string> EnumerateInterfaces(const Guid& interfaceClass);

// IRP_MJ_CREATE on the device behind an interface path or a \\.\ name. Returns the NTSTATUS.
int32_t Open(const std::string& path, FileRef* file);

// IRP_MJ_CLEANUP then IRP_MJ_CLOSE (the last handle of the file object went away).
void Close(FileRef file);

// Completion of a request: the IRP's final IoStatus after the output copy.
using Completion = std::function<void(int32_t status, uint64_t information)>;

// IRP_MJ_DEVICE_CONTROL, METHOD_BUFFERED: one system buffer of max(inLen, outLen) holding the input.
// Returns the dispatch routine's status. When the IRP completes (before the return, or later on any
// thread after STATUS_PENDING), min(Information, outLen) bytes are copied to out unless the
// completion status is an error, then done() runs exactly once. A file that is gone (closed, or its
// machine shut down) fails with STATUS_INVALID_HANDLE, a buffer the caller may not pass (null,
// unmapped, read-only output) with STATUS_ACCESS_VIOLATION; neither reaches the driver, and done()
// runs before the return.
int32_t DeviceControl(FileRef file, uint32_t code, const void* in, uint32_t inLen, void* out,
                      uint32_t outLen, Completion done);

// The caller's buffers of a device control, probed as the I/O manager does (read the input, write the
// output): 0, or the status of the first that fails.
int32_t ProbeBuffers(const void* in, uint32_t inLen, void* out, uint32_t outLen);

// Where these calls go while no machine runs in this process: the session host. A file it opened
// has an odd FileRef (a file object of this process's kernel never has), so it stays the host's
// even if a machine boots here later.
class Remote {
public:
    virtual ~Remote() = default;
    virtual std::vector<std::string> EnumerateInterfaces(const Guid& interfaceClass) = 0;
    virtual int32_t Open(const std::string& path, FileRef* file) = 0;
    virtual void Close(FileRef file) = 0;
    virtual int32_t DeviceControl(FileRef file, uint32_t code, const void* in, uint32_t inLen, void* out,
                                  uint32_t outLen, Completion done) = 0;
};

// The boot hook installs it; nullptr removes it. The process's exit removes it before it destroys
// any static object built before this call, so a static remote may go at exit.
void SetRemote(Remote* remote);

inline bool IsRemoteFile(FileRef file) { return reinterpret_cast<uintptr_t>(file) & 1; }

// RtlNtStatusToDosError for the statuses the I/O path produces.
uint32_t NtStatusToWin32Error(int32_t status);

}  // namespace ntos::user
