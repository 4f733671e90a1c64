/*
 * Answers thread, process and execution-state queries from Linux ids, and records every
 * SetThreadExecutionState call with its thread for tests to take.
 */
#include <windows.h>

#include "Knobs.h"
#include "win32/TestHooks.h"

#include <mutex>
#include <utility>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::mutex g_lock;
std::vector<win32::test::ExecutionStateCall> g_executionStates;
thread_local EXECUTION_STATE t_executionState = ES_CONTINUOUS;

}  // namespace

DWORD WINAPI GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

// WaitableOf maps this value to the current process, which is never signalled.
HANDLE WINAPI GetCurrentProcess() { return INVALID_HANDLE_VALUE; }

EXECUTION_STATE WINAPI SetThreadExecutionState(EXECUTION_STATE flags)
{
    {
        std::lock_guard lk(g_lock);
        g_executionStates.push_back({GetCurrentThreadId(), flags});
    }
    const EXECUTION_STATE previous = t_executionState;
    // Without ES_CONTINUOUS the flags act once and leave the thread's stored state alone; the
    // earlier state is returned either way.
    if (flags & ES_CONTINUOUS) t_executionState = flags;
    return previous;
}

namespace win32 {

void knobs::ResetProcess()
{
    std::lock_guard lk(g_lock);
    g_executionStates.clear();
}

std::vector<test::ExecutionStateCall> test::TakeExecutionStates()
{
    std::lock_guard lk(g_lock);
    return std::exchange(g_executionStates, {});
}

}  // namespace win32
