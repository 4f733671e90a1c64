#include "WakeUpFloor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {

constexpr auto kMeasured = std::chrono::seconds(3);

double ThreadCpuSeconds(clockid_t clock)
{
    timespec cpu{};
    clock_gettime(clock, &cpu);
    return double(cpu.tv_sec) + double(cpu.tv_nsec) / 1e9;
}

}  // namespace

void MeasureMillisecondWakeUpFloor(benchmark::State& state)
{
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        std::mutex lock;
        std::condition_variable never;
        std::unique_lock lk(lock);
        auto next = std::chrono::steady_clock::now();
        while (!stop) never.wait_until(lk, next += std::chrono::milliseconds(1));
    });
    clockid_t clock{};
    pthread_getcpuclockid(ticker.native_handle(), &clock);
    double cpuPercent = 0;
    for (auto _ : state) {
        const auto wall0 = std::chrono::steady_clock::now();
        const double cpu0 = ThreadCpuSeconds(clock);
        std::this_thread::sleep_for(kMeasured);
        const double cpu = ThreadCpuSeconds(clock) - cpu0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        cpuPercent = 100.0 * cpu / wall;
    }
    stop = true;
    ticker.join();
    state.counters["cpu_percent_of_one_core"] = cpuPercent;
}
