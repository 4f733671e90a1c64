// The library's main road on the default machine in real time with the real driver: a status read
// through the export against a bare DeviceIoControl of the same request (its floor), and an immediate
// DSP command through the export. The command's floor, the board's doorbell-to-acknowledgement time,
// is bench_board's BM_DoorbellToAcknowledge.
#include <windows.h>

#include <benchmark/benchmark.h>

#include <cstdint>

#include "Brimlo.h"
#include "Device.h"
#include "board/Machine.h"

namespace {

constexpr int kBoard = 0;

// The default machine with the driver started and the library's boards loaded.
class LoadedMachine {
public:
    LoadedMachine() : m_machine(board::DefaultMachineDescription(), board::ClockMode::RealTime)
    {
        m_bReady = m_machine.BootDriver(BRIMLO_DRIVER_MODULE) == 0 && GnLoadDevice(nullptr, nullptr, nullptr) == 0;
    }
    ~LoadedMachine() { GnUnloadDevice(); }
    bool Ready() const { return m_bReady; }

private:
    board::Machine m_machine;
    bool m_bReady = false;
};

void BM_StGetPosition(benchmark::State& state)
{
    LoadedMachine machine;
    if (!machine.Ready()) return state.SkipWithError("the machine did not start");
    double position = 0.0;
    for (auto _ : state) {
        if (StGetPosition(kBoard, 0, 0, &position) != 0) return state.SkipWithError("StGetPosition failed");
        benchmark::DoNotOptimize(position);
    }
}
BENCHMARK(BM_StGetPosition)->Unit(benchmark::kNanosecond);

// The same request as StGetPosition sends, as one bare call: what the status read cannot go below.
void BM_DeviceIoControlFloor(benchmark::State& state)
{
    LoadedMachine machine;
    MeasureBareStatusRead(state, machine.Ready());
}
BENCHMARK(BM_DeviceIoControlFloor)->Unit(benchmark::kNanosecond);

// A decelerating stop of an idle axis: one immediate DSP command and its acknowledgement per call.
void BM_SxStopRoundTrip(benchmark::State& state)
{
    LoadedMachine machine;
    if (!machine.Ready()) return state.SkipWithError("the machine did not start");
    for (auto _ : state) {
        if (SxStop(kBoard, 0) != 0) return state.SkipWithError("SxStop failed");
    }
}
BENCHMARK(BM_SxStopRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
