// The device of the first board, as the benchmarks open it.
#pragma once

#include <windows.h>

// Opened for plain (not overlapped) calls; INVALID_HANDLE_VALUE when there is no board.
HANDLE OpenFirstBoard();
