// A thread of this process as the scheduler sees it, for tests that run board time only while the
// thread they drive waits for it.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>

namespace brimlo::testing {

class ThreadWatch {
public:
    // Called on the thread to watch.
    void Attach();
    // Whether the thread, since the last call, slept in a wait or ran (a poll), rather than only
    // waited for a processor on a busy machine. False until it attached.
    bool WaitingForTime();

private:
    clockid_t m_clock{};
    std::atomic<pid_t> m_thread{0};
    uint64_t m_cpuNs = 0;
};

// Steps board time while the watched caller waits or polls, until its call's result is ready: a caller
// slow to be scheduled sees no more cycles than an idle machine would give it. False when the result is
// still not ready after maxCycles steps.
template <class Result, class Step>
bool StepUntilReady(std::future<Result>& result, ThreadWatch& caller, unsigned maxCycles, Step step)
{
    for (unsigned cycle = 0; cycle < maxCycles;) {
        if (result.wait_for(std::chrono::microseconds(50)) == std::future_status::ready) return true;
        if (!caller.WaitingForTime()) continue;
        step();
        ++cycle;
    }
    return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace brimlo::testing
