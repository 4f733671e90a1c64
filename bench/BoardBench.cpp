// The simulated board's own cost: an idle board in real time, and how fast the DSP takes a command.
#include "board/Machine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

namespace {

constexpr unsigned kDpram = 1, kRegs = 4;
constexpr uint32_t kCmdHeader = 12, kParams = 16, kDoorbell = 16;
constexpr uint16_t kGetCommandAckMode = 466;

double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// CPU time of the whole process while one default board runs in real time and nobody talks to it.
void BM_IdleBoardCpu(benchmark::State& state)
{
    board::Machine machine(board::DefaultMachineDescription(), board::ClockMode::RealTime);
    double cpuPercent = 0;
    for (auto _ : state) {
        const auto wall0 = std::chrono::steady_clock::now();
        const double cpu0 = ProcessCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double cpu = ProcessCpuSeconds() - cpu0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        cpuPercent = 100.0 * cpu / wall;
    }
    state.counters["cpu_percent_of_one_core"] = cpuPercent;
}
BENCHMARK(BM_IdleBoardCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

// From the doorbell's rising edge to the busy byte reading 0, the host polling as fast as it can.
void BM_DoorbellToAcknowledge(benchmark::State& state)
{
    board::Machine machine(board::DefaultMachineDescription(), board::ClockMode::RealTime);
    board::Card& card = machine.CardAt(0);
    std::vector<double> latenciesUs;
    for (auto _ : state) {
        card.Write32(kDpram, kParams, 0);
        card.Write32(kDpram, kCmdHeader, kGetCommandAckMode | 4u << 16 | 1u << 24);
        card.Write32(kRegs, kDoorbell, 0);
        const auto t0 = std::chrono::steady_clock::now();
        card.Write32(kRegs, kDoorbell, 1);
        while (card.Read32(kDpram, kCmdHeader) >> 24) {
        }
        const auto t1 = std::chrono::steady_clock::now();
        latenciesUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        // The DSP goes back to waiting between commands; the host stays busy, as the driver polling
        // its acknowledgement does (a sleeping poller adds the scheduler's wake-up time, not the DSP's).
        const auto idleUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
        while (std::chrono::steady_clock::now() < idleUntil) {
        }
    }
    std::sort(latenciesUs.begin(), latenciesUs.end());
    state.counters["median_us"] = latenciesUs[latenciesUs.size() / 2];
    state.counters["p99_us"] = latenciesUs[latenciesUs.size() * 99 / 100];
}
BENCHMARK(BM_DoorbellToAcknowledge)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
