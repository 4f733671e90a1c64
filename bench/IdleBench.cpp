// What an idle process costs: a machine in real time with the real driver and the library's boards
// loaded, nothing moving, nobody calling. CPU time of the whole process over a few
// seconds of wall time, for the default machine and for a full one of 16 boards with 18 axes each
// (the most a board without an I/O node may have), beside its floor on this host over the same seconds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Brimlo.h"
#include "CpuTime.h"
#include "Goals.h"
#include "WakeUpFloor.h"
#include "board/Machine.h"

namespace {

constexpr auto kWarmUp = std::chrono::milliseconds(500);
constexpr int kWindows = 9;  // seconds measured

size_t ThreadCount()
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

board::MachineDescription FullMachine()
{
    board::MachineDescription machine;
    for (unsigned id = 0; id < 16; ++id) {
        board::BoardDescription b;
        b.id = id;
        b.axes = 18;
        machine.boards.push_back(b);
    }
    return machine;
}

void MeasureIdle(benchmark::State& state, const board::MachineDescription& description)
{
    board::Machine machine(description, board::ClockMode::RealTime);
    if (machine.BootDriver(BRIMLO_DRIVER_MODULE) != 0 || GnLoadDevice(nullptr, nullptr, nullptr) != 0) {
        GnUnloadDevice();
        return state.SkipWithError("the machine did not start");
    }
    WakeUpFloor floor;
    std::this_thread::sleep_for(kWarmUp);
    WakeUpFloor::Shares shares{};
    for (auto _ : state)
        shares = floor.Measure([&] { return ProcessCpuSeconds() - floor.CpuSeconds(); }, kWindows);
    state.counters["cpu_percent_of_one_core"] = shares.measured;
    state.counters["floor_percent_of_one_core"] = shares.floor;
    state.counters["over_floor_median"] = shares.medianRatio;
    state.counters["threads"] = double(ThreadCount());
    GnUnloadDevice();
}

void BM_IdleDefaultMachine(benchmark::State& state)
{
    MeasureIdle(state, board::DefaultMachineDescription());
}
BENCHMARK(BM_IdleDefaultMachine)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Idle16Boards18Axes(benchmark::State& state)
{
    MeasureIdle(state, FullMachine());
}
BENCHMARK(BM_Idle16Boards18Axes)->Iterations(1)->Unit(benchmark::kMillisecond);

const std::vector<bench::Goal> kGoals = {
    {"idle process, 16 boards x 18 axes / a thread waking every ms, median of seconds", "x", 8.0,
     [](const bench::Results& r) {
         return r.Counter("BM_Idle16Boards18Axes", "over_floor_median");
     }},
};

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunWithGoals(argc, argv, kGoals);
}
