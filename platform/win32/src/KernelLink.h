// Until the stand-in kernel is part of the build, its user-mode entry points are weak: without
// it there are no devices.
#pragma once

#include "ntos/UserIo.h"

namespace ntos::user {
[[gnu::weak]] std::vector<std::string> EnumerateInterfaces(const Guid& interfaceClass);
[[gnu::weak]] int32_t Open(const std::string& path, FileRef* file);
[[gnu::weak]] void Close(FileRef file);
[[gnu::weak]] int32_t DeviceControl(FileRef file, uint32_t code, const void* in, uint32_t inLen, void* out,
                                    uint32_t outLen, Completion done);
[[gnu::weak]] uint32_t NtStatusToWin32Error(int32_t status);
}  // namespace ntos::user

namespace win32 {
inline bool KernelPresent() { return &ntos::user::Open != nullptr; }
}  // namespace win32
