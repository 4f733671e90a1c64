// A critical section for the library's process-wide tables, and a guard holding one for a scope.
#pragma once

#include <windows.h>

class CKavrinLock {
public:
    CKavrinLock() { InitializeCriticalSection(&m_Section); }
    ~CKavrinLock() { DeleteCriticalSection(&m_Section); }
    CKavrinLock(const CKavrinLock&) = delete;
    CKavrinLock& operator=(const CKavrinLock&) = delete;

    void Enter() { EnterCriticalSection(&m_Section); }
    void Leave() { LeaveCriticalSection(&m_Section); }

private:
    CRITICAL_SECTION m_Section;
};

class CKavrinLockGuard {
public:
    explicit CKavrinLockGuard(CKavrinLock& lock) : m_Lock(lock) { m_Lock.Enter(); }
    ~CKavrinLockGuard() { m_Lock.Leave(); }
    CKavrinLockGuard(const CKavrinLockGuard&) = delete;
    CKavrinLockGuard& operator=(const CKavrinLockGuard&) = delete;

private:
    CKavrinLock& m_Lock;
};
