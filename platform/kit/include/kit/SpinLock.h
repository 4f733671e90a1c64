// A spin lock that remembers the IRQL to restore at release.
#pragma once

#include <wdm.h>

namespace kit {

// Keeps the IRQL saved at acquire inside the object, so Lock and Unlock must pair on one holder at
// a time.
class SpinLock {
public:
    SpinLock() { KeInitializeSpinLock(&m_lock); }
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    // Raises to DISPATCH_LEVEL.
    void Lock()
    {
        KIRQL old;
        KeAcquireSpinLock(&m_lock, &old);
        // Stored only after the lock is held, so a spinning waiter cannot overwrite the holder's
        // saved IRQL.
        m_oldIrql = old;
    }
    void Unlock() { KeReleaseSpinLock(&m_lock, m_oldIrql); }

    PKSPIN_LOCK Get() { return &m_lock; }

private:
    KSPIN_LOCK m_lock;
    KIRQL m_oldIrql = PASSIVE_LEVEL;
};

// Holds the lock for the guard's scope; destruction releases it and restores the IRQL saved at
// Lock.
class SpinLockGuard {
public:
    explicit SpinLockGuard(SpinLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~SpinLockGuard() { m_lock.Unlock(); }
    SpinLockGuard(const SpinLockGuard&) = delete;
    SpinLockGuard& operator=(const SpinLockGuard&) = delete;

private:
    SpinLock& m_lock;
};

}  // namespace kit
