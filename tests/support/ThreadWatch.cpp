/*
 * Judges whether a watched thread is waiting on board time: Attach, run on that thread, records
 * its CPU clock, CPU time and id; each WaitingForTime then answers yes when the thread used CPU
 * since the previous check, or when its /proc state shows it asleep in a wait.
 */
#include "ThreadWatch.h"

#include <pthread.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace brimlo::testing {
namespace {

uint64_t CpuNs(clockid_t clock)
{
    timespec t{};
    if (clock_gettime(clock, &t) != 0) return 0;
    // 2 s and 5 ns give 2000000005; a failed read gives 0, which is never greater than the stored
    // time and so never counts as having run.
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

// Whether the thread sleeps in a wait.
bool Sleeping(pid_t thread)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name = line.rfind(')');  // the state follows the name, which may hold spaces
    return name != std::string::npos && line.compare(name, 3, ") S") == 0;
}

}  // namespace

void ThreadWatch::Attach()
{
    pthread_getcpuclockid(pthread_self(), &m_clock);
    m_cpuNs = CpuNs(m_clock);
    // The id is stored last: WaitingForTime does nothing until the id is nonzero, and by then the
    // clock and start time are set.
    m_thread = gettid();
}

bool ThreadWatch::WaitingForTime()
{
    const pid_t thread = m_thread;
    if (thread == 0) return false;
    const uint64_t cpuNs = CpuNs(m_clock);
    const bool ran = cpuNs > m_cpuNs;
    if (ran) m_cpuNs = cpuNs;
    return ran || Sleeping(thread);
}

}  // namespace brimlo::testing
