/*
 * The constructor starts a thread that wakes every millisecond until the destructor sets m_stop
 * and joins it. That thread's own CPU clock lets CpuSeconds read it alone, and Measure sets the
 * caller's CPU count against it over one-second windows.
 */
#include "WakeUpFloor.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <vector>

WakeUpFloor::WakeUpFloor()
    : m_ticker([this] {
          std::mutex lock;
          std::condition_variable never;
          std::unique_lock lk(lock);
          // Deadlines step by exactly 1 ms from the start, so the schedule does not drift by the
          // loop's own cost; nothing notifies the condition variable, which serves only as a timed
          // wait.
          auto next = std::chrono::steady_clock::now();
          while (!m_stop) never.wait_until(lk, next += std::chrono::milliseconds(1));
      })
{
    pthread_getcpuclockid(m_ticker.native_handle(), &m_clock);
}

WakeUpFloor::~WakeUpFloor()
{
    m_stop = true;
    m_ticker.join();
}

double WakeUpFloor::CpuSeconds() const
{
    timespec cpu{};
    clock_gettime(m_clock, &cpu);
    return double(cpu.tv_sec) + double(cpu.tv_nsec) / 1e9;
}

WakeUpFloor::Shares WakeUpFloor::Measure(const std::function<double()>& cpuSeconds, int windows) const
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    double measured = 0, floor = 0, wall = 0;
    for (int w = 0; w < windows; ++w) {
        const auto wall0 = Clock::now();
        const double measured0 = cpuSeconds(), floor0 = CpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double measuredHere = cpuSeconds() - measured0, floorHere = CpuSeconds() - floor0;
        measured += measuredHere;
        floor += floorHere;
        wall += std::chrono::duration<double>(Clock::now() - wall0).count();
        if (floorHere > 0) ratios.push_back(measuredHere / floorHere);
    }
    std::sort(ratios.begin(), ratios.end());
    // With 9 windows the median is ratios[4]. Windows where the floor used no CPU are left out,
    // and with none left the median is 0.
    const double median = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    return {100 * measured / wall, 100 * floor / wall, median, wall};
}
