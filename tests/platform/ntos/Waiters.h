// Lets a test advance the manual clock only once the threads it expects are blocked in a kernel wait
// (their deadlines set), instead of guessing with a sleep.
#pragma once

#include "ntos/Machine.h"

#include <chrono>
#include <thread>

namespace ntos::test {

inline bool AwaitKernelWaiters(size_t count)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (KernelWaiters() != count) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// For checks that something did not happen: time for a wrongly woken thread to show it.
inline void Linger()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace ntos::test
