// The CPU time this process has used so far, all its threads, in seconds.
#pragma once

#include <ctime>

inline double ProcessCpuSeconds()
{
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return double(cpu.tv_sec) + double(cpu.tv_nsec) / 1e9;
}
