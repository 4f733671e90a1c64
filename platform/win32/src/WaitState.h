// One lock and condition for every waitable object of the process: a wait on several objects
// then needs no lock ordering, and the waits stay few and short.
#pragma once

#include <condition_variable>
#include <mutex>

namespace win32 {

std::mutex& WaitLock();
std::condition_variable& WaitChanged();  // notify_all after any signal, under WaitLock

// Implemented by objects that can be waited on; called with WaitLock held.
struct Waitable {
    virtual ~Waitable() = default;
    virtual bool IsSignalled() const = 0;
    virtual void Acquire() {}  // a satisfied wait consumes an auto-reset event
};

}  // namespace win32
