// The scheduler's view of a thread of this process, for tests that run board time only while the
// thread they drive waits.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

namespace brimlo::testing {

// Whether the thread sleeps in a wait, rather than runs or waits for a processor. False for 0 (a
// thread not yet known).
inline bool ThreadBlocked(pid_t thread)
{
    if (thread == 0) return false;
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name = line.rfind(')');  // the state follows the name, which may hold spaces
    return name != std::string::npos && line.compare(name, 3, ") S") == 0;
}

}  // namespace brimlo::testing
