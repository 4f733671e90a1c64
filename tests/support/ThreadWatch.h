// A thread of this process as the scheduler sees it, for tests that run board time only while the
// thread they drive waits for it.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <cstdint>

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

}  // namespace brimlo::testing
