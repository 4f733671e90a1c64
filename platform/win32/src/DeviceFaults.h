// Faults that tests inject into device discovery and device I/O (set through win32/TestHooks.h).
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace win32::faults {

std::optional<DWORD> ClassDevsFailure();
std::optional<DWORD> InterfaceDetailFailure(DWORD memberIndex, bool sizeQuery);
// The interface paths of the latest snapshot, so that an open can be failed by member index.
void RememberInterfaces(const std::vector<std::string>& paths);
std::optional<DWORD> DeviceOpenFailure(const std::string& path);
// Counts the failure down.
std::optional<DWORD> TakeDeviceIoControlFailure();

}  // namespace win32::faults
