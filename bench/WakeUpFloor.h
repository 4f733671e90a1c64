// The floor of a machine's idle CPU on this host: a bare thread that wakes every millisecond, as the
// boards' cycle does. Idle goals are stated as multiples of it, measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

// Reports the thread's share of one core, in percent, as the counter "cpu_percent_of_one_core".
void MeasureMillisecondWakeUpFloor(benchmark::State& state);
