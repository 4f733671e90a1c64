// Bare requests to the device of the first board.
#pragma once

#include <windows.h>

#include <benchmark/benchmark.h>

// The floor of a status read: the request StGetPosition sends (DF_ST_GET_COUNT of axis 0 into a
// variable of the caller), as a bare DeviceIoControl on the first board, once per iteration.
void MeasureBareStatusRead(benchmark::State& state, bool boardsLoaded);
