/*
 * Implements events and waits on one global mutex and condition variable. Every signal change
 * happens under WaitLock and is announced on WaitChanged, and WaitForMultipleObjects tests its
 * objects under the same lock. Handles resolve to Waitable objects: IsSignalled decides readiness,
 * and Acquire consumes the signal once the wait succeeds.
 */
#include "HandleTable.h"
#include "ProcessEnd.h"
#include "WaitState.h"

#include "platform/Clock.h"

#include <vector>

namespace win32 {
namespace {

struct Event : KernelObject, Waitable {
    Event(bool manual, bool initial) : manualReset(manual), signalled(initial) {}
    bool IsSignalled() const override { return signalled; }
    void Acquire() override
    {
        // Only an auto-reset event is consumed by the waiter it releases.
        if (!manualReset) signalled = false;
    }
    const bool manualReset;
    bool signalled;
};

// The current process is never signalled while it runs.
struct ProcessObject : Waitable {
    bool IsSignalled() const override { return false; }
};

Waitable* WaitableOf(HANDLE handle, std::vector<std::shared_ptr<KernelObject>>& keep)
{
    static ProcessObject& process = *new ProcessObject;  // waited on until the process's last moment
    // GetCurrentProcess returns INVALID_HANDLE_VALUE, so that value stands for the current process
    // here.
    if (handle == INVALID_HANDLE_VALUE) return &process;
    auto object = LookupHandle(handle);
    auto* waitable = dynamic_cast<Waitable*>(object.get());
    // keep holds a reference to each object, so a handle closed during the wait does not free it.
    if (waitable) keep.push_back(std::move(object));
    return waitable;
}

bool SetSignal(HANDLE handle, bool signalled)
{
    const auto event = Lookup<Event>(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    std::lock_guard lk(WaitLock());
    event->signalled = signalled;
    // Resetting needs no wake-up, since no waiter can become ready from it.
    if (signalled) WaitChanged().notify_all();
    return true;
}

}  // namespace

// Never destroyed: threads may wait on them, and completions signal them, while the process exits.
std::mutex& WaitLock()
{
    static std::mutex& lock = *new std::mutex;
    return lock;
}

std::condition_variable& WaitChanged()
{
    static std::condition_variable& cv = *new std::condition_variable;
    return cv;
}

}  // namespace win32

using namespace win32;

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR)
{
    return InsertHandle(std::make_shared<Event>(manualReset != FALSE, initialState != FALSE));
}

BOOL WINAPI SetEvent(HANDLE event) { return SetSignal(event, true); }

BOOL WINAPI ResetEvent(HANDLE event) { return SetSignal(event, false); }

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    // Declared first, so the span ends only after every other local of the call is gone.
    const ParkAtProcessEnd span;
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<KernelObject>> keep;
    std::vector<Waitable*> objects;
    for (DWORD i = 0; i < count; ++i) {
        Waitable* waitable = WaitableOf(handles[i], keep);
        if (!waitable) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(waitable);
    }
    const uint64_t deadline = milliseconds == INFINITE
                                  ? plat::Clock::kForever
                                  : plat::Clock::NowNs() + uint64_t{milliseconds} * 1'000'000;
    DWORD satisfied = WAIT_TIMEOUT;
    auto ready = [&] {
        if (waitAll) {
            for (auto* object : objects)
                if (!object->IsSignalled()) return false;
            satisfied = WAIT_OBJECT_0;
            return true;
        }
        // When several objects are signalled, the lowest index wins.
        for (DWORD i = 0; i < count; ++i) {
            if (objects[i]->IsSignalled()) {
                satisfied = WAIT_OBJECT_0 + i;
                return true;
            }
        }
        return false;
    };
    std::unique_lock lk(WaitLock());
    if (!plat::Clock::WaitUntil(lk, WaitChanged(), deadline, ready)) return WAIT_TIMEOUT;
    if (waitAll) {
        // Acquiring under the lock that was held for the check means one signal of an auto-reset
        // event releases only one waiter.
        for (auto* object : objects) object->Acquire();
    } else {
        objects[satisfied - WAIT_OBJECT_0]->Acquire();
    }
    return satisfied;
}
