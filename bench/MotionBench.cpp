// The library's main road on the default machine in real time with the real driver: a status read
// through the export against a bare DeviceIoControl of the same request (its floor). An immediate DSP
// command in this process is measured beside the same from a client, in bench_session.
#include <windows.h>

#include <benchmark/benchmark.h>

#include <cstdint>

#include "Brimlo.h"
#include "Device.h"
#include "LoadedMachine.h"

namespace {

constexpr int kBoard = 0;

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

}  // namespace

BENCHMARK_MAIN();
