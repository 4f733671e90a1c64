// The device of the first board, as the benchmarks open it.
#pragma once

#include <windows.h>

#include <benchmark/benchmark.h>

// Opened for plain (not overlapped) calls; INVALID_HANDLE_VALUE when there is no board.
HANDLE OpenFirstBoard();

// The floor of a status read: the request StGetPosition sends (DF_ST_GET_COUNT of axis 0 into a
// variable of the caller), as a bare DeviceIoControl on the first board, once per iteration.
void MeasureBareStatusRead(benchmark::State& state, bool boardsLoaded);
