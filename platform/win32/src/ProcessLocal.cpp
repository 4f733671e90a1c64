/*
 * Counts forks: the first call registers an atfork child handler that bumps the counter in each
 * child.
 */
#include "ProcessLocal.h"

#include <pthread.h>

namespace win32 {

unsigned ForkGeneration()
{
    static std::atomic<unsigned> generation = [] {
        pthread_atfork(nullptr, nullptr, [] { generation.fetch_add(1, std::memory_order_relaxed); });
        return 0u;
    }();
    return generation.load(std::memory_order_relaxed);
}

}  // namespace win32
