/*
 * Opens device paths as handles to ntos user-mode files and runs DeviceIoControl and
 * GetOverlappedResult over them. Each request passes ntos::user::DeviceControl a completion
 * callback. The callback records the status and byte count under WaitLock and wakes waiters on
 * WaitChanged. With an OVERLAPPED, the record is the OVERLAPPED itself, marked pending before the
 * request starts. Without one, the record is a shared SyncCompletion that the calling thread waits
 * on when the driver returns pending. Armed test faults are checked before any real open or
 * request.
 */
#include <windows.h>

#include "DeviceFaults.h"
#include "ProcessEnd.h"
#include "Streams.h"
#include "WaitState.h"

#include "ntos/UserIo.h"
#include "platform/Clock.h"

namespace win32 {
namespace {

constexpr int32_t kStatusPending = 0x103;

// NTSTATUS values with the top bit set are negative here and count as failures; informational
// values and the pending value are non-negative.
bool Succeeded(int32_t status) { return status >= 0; }

struct Device : KernelObject {
    explicit Device(ntos::user::FileRef f) : file(f) {}
    ~Device() override { ntos::user::Close(file); }
    const ntos::user::FileRef file;
};

// Where a request's completion lands when the caller gave no OVERLAPPED.
struct SyncCompletion {
    bool done = false;
    bool waiting = false;  // the caller waits on WaitChanged for done
    int32_t status = 0;
    uint64_t information = 0;
};

// The byte count is written out even when the status is a failure.
BOOL Finish(int32_t status, uint64_t information, LPDWORD returned)
{
    if (returned) *returned = static_cast<DWORD>(information);
    if (Succeeded(status)) return TRUE;
    SetLastError(ntos::user::NtStatusToWin32Error(status));
    return FALSE;
}

}  // namespace

HANDLE OpenDevice(const std::string& path)
{
    // An armed open fault takes precedence over the real open.
    if (const auto error = faults::DeviceOpenFailure(path)) {
        SetLastError(*error);
        return INVALID_HANDLE_VALUE;
    }
    ntos::user::FileRef file = nullptr;
    const int32_t status = ntos::user::Open(path, &file);
    if (!Succeeded(status)) {
        SetLastError(ntos::user::NtStatusToWin32Error(status));
        return INVALID_HANDLE_VALUE;
    }
    return InsertHandle(std::make_shared<Device>(file));
}

}  // namespace win32

using namespace win32;

BOOL WINAPI DeviceIoControl(HANDLE handle, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                            LPDWORD returned, LPOVERLAPPED overlapped)
{
    const ParkAtProcessEnd span;
    const auto device = Lookup<Device>(handle);
    // Fails with ERROR_INVALID_HANDLE when the handle does not resolve to a device.
    if (!device) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (const auto error = faults::TakeDeviceIoControlFailure()) {
        SetLastError(*error);
        return FALSE;
    }
    if (overlapped) {
        const HANDLE event = overlapped->hEvent;
        {
            std::lock_guard lk(WaitLock());
            // Marked pending under WaitLock before the request starts, so a concurrent
            // GetOverlappedResult sees either pending or the final status, never a stale one.
            overlapped->Internal = kStatusPending;
            overlapped->InternalHigh = 0;
        }
        if (event) ResetEvent(event);
        // The completion may run later on another thread; the caller keeps the OVERLAPPED and its
        // event alive until then, as on Windows. Two plain pointers: the completion is stored
        // without an allocation.
        auto done = [overlapped, event](int32_t status, uint64_t information) {
            {
                std::lock_guard lk(WaitLock());
                // The status is stored zero-extended through uint32_t and cast back the same way
                // in GetOverlappedResult, so a value such as 0xC0000001 comes back as the same
                // negative int32.
                overlapped->Internal = static_cast<ULONG_PTR>(static_cast<uint32_t>(status));
                overlapped->InternalHigh = information;
                WaitChanged().notify_all();
            }
            if (event) SetEvent(event);
        };
        const int32_t status = ntos::user::DeviceControl(device->file, code, in, inSize, out, outSize, done);
        // A pending request is collected later through GetOverlappedResult or the event.
        if (status == kStatusPending) {
            SetLastError(ERROR_IO_PENDING);
            return FALSE;
        }
        uint64_t information;
        {
            std::lock_guard lk(WaitLock());
            // For a final status, the byte count is whatever the completion stored in
            // InternalHigh, which was reset to 0 above.
            information = overlapped->InternalHigh;
        }
        return Finish(status, information, returned);
    }
    // Shared with the completion: a driver that completes after returning a final status must not
    // write into a frame that is gone.
    auto sync = std::make_shared<SyncCompletion>();
    auto done = [sync](int32_t status, uint64_t information) {
        std::lock_guard lk(WaitLock());
        sync->done = true;
        sync->status = status;
        sync->information = information;
        if (sync->waiting) WaitChanged().notify_all();
    };
    const int32_t status = ntos::user::DeviceControl(device->file, code, in, inSize, out, outSize, done);
    std::unique_lock lk(WaitLock());
    if (status == kStatusPending) {
        // waiting tells the completion to notify. The wait has no timeout and ends only once done
        // is set.
        sync->waiting = true;
        plat::Clock::WaitUntil(lk, WaitChanged(), plat::Clock::kForever, [&] { return sync->done; });
        // Copied under the lock, so the completion cannot change the record while Finish runs.
        const SyncCompletion result = *sync;
        lk.unlock();
        return Finish(result.status, result.information, returned);
    }
    const uint64_t information = sync->information;
    lk.unlock();
    return Finish(status, information, returned);
}

BOOL WINAPI GetOverlappedResult(HANDLE handle, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait)
{
    const ParkAtProcessEnd span;
    if (!Lookup<Device>(handle) || !overlapped) {
        // A missing OVERLAPPED is reported before a bad handle.
        SetLastError(!overlapped ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::unique_lock lk(WaitLock());
    auto completed = [&] { return overlapped->Internal != kStatusPending; };
    // With wait FALSE, an unfinished request fails at once with ERROR_IO_INCOMPLETE. Otherwise the
    // wait below returns immediately if the request has already completed.
    if (!completed() && !wait) {
        SetLastError(ERROR_IO_INCOMPLETE);
        return FALSE;
    }
    plat::Clock::WaitUntil(lk, WaitChanged(), plat::Clock::kForever, completed);
    const auto status = static_cast<int32_t>(static_cast<uint32_t>(overlapped->Internal));
    const uint64_t information = overlapped->InternalHigh;
    lk.unlock();
    return Finish(status, information, transferred);
}
