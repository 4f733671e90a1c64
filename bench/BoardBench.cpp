// The simulated board's own cost: an idle board in real time (how fast its DSP takes a command is
// measured beside the commands of a client, in bench_session).
#include "CpuTime.h"
#include "board/Machine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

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

}  // namespace

BENCHMARK_MAIN();
