/*
 * Holds the failures that tests arm through the test:: hooks and that device code queries through
 * faults::, all under one mutex. Queries only read the armed state, except
 * TakeDeviceIoControlFailure, which uses one up. Open failures are armed by member index but
 * looked up by path, so RememberInterfaces must have recorded the latest enumeration for them to
 * match.
 */
#include "DeviceFaults.h"

#include "Knobs.h"
#include "win32/TestHooks.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace win32 {
namespace {

struct Faults {
    std::optional<DWORD> classDevs;
    // Keyed by member index and by whether the call is the size query, so the two calls of a
    // detail lookup can fail separately.
    std::map<std::pair<DWORD, bool>, DWORD> detail;  // (member, size query) -> error
    std::map<DWORD, DWORD> open;                     // member -> error
    DWORD ioctlError = 0;
    int ioctlTimes = 0;  // < 0: every call
};

// Never destroyed: a device control still in flight at exit takes its fault here.
std::mutex& g_lock = *new std::mutex;
Faults& g_faults = *new Faults;
std::vector<std::string>& g_lastInterfaces = *new std::vector<std::string>;

}  // namespace

std::optional<DWORD> faults::ClassDevsFailure()
{
    std::lock_guard lk(g_lock);
    return g_faults.classDevs;
}

std::optional<DWORD> faults::InterfaceDetailFailure(DWORD memberIndex, bool sizeQuery)
{
    std::lock_guard lk(g_lock);
    const auto it = g_faults.detail.find({memberIndex, sizeQuery});
    if (it == g_faults.detail.end()) return std::nullopt;
    return it->second;
}

void faults::RememberInterfaces(const std::vector<std::string>& paths)
{
    std::lock_guard lk(g_lock);
    g_lastInterfaces = paths;
}

std::optional<DWORD> faults::DeviceOpenFailure(const std::string& path)
{
    std::lock_guard lk(g_lock);
    const auto it = std::find(g_lastInterfaces.begin(), g_lastInterfaces.end(), path);
    if (it == g_lastInterfaces.end()) return std::nullopt;
    // A path's position in the remembered list is its member index: with paths {A, B} and a fault
    // armed for index 1, opening B fails. For a repeated path, the first position counts.
    const auto fault = g_faults.open.find(static_cast<DWORD>(it - g_lastInterfaces.begin()));
    if (fault == g_faults.open.end()) return std::nullopt;
    return fault->second;
}

std::optional<DWORD> faults::TakeDeviceIoControlFailure()
{
    std::lock_guard lk(g_lock);
    // A count of 0 means no failure. A positive count counts down: 2 fails two calls and lets the
    // third through. A negative count is never decremented, so every call fails.
    if (g_faults.ioctlTimes == 0) return std::nullopt;
    if (g_faults.ioctlTimes > 0) --g_faults.ioctlTimes;
    return g_faults.ioctlError;
}

void knobs::ResetDevices()
{
    std::lock_guard lk(g_lock);
    g_faults = Faults{};
}

void test::FailClassDevs(DWORD error)
{
    std::lock_guard lk(g_lock);
    g_faults.classDevs = error;
}

void test::FailInterfaceDetail(DWORD memberIndex, DetailCall call, DWORD error)
{
    std::lock_guard lk(g_lock);
    g_faults.detail[{memberIndex, call == DetailCall::SizeQuery}] = error;
}

void test::FailDeviceOpen(DWORD memberIndex, DWORD error)
{
    std::lock_guard lk(g_lock);
    g_faults.open[memberIndex] = error;
}

void test::FailDeviceIoControl(DWORD error, int times)
{
    std::lock_guard lk(g_lock);
    g_faults.ioctlError = error;
    g_faults.ioctlTimes = times;
}

}  // namespace win32
