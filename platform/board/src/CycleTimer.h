// One thread runs the communication cycle of every real-time DSP in the process, each on its own
// period, and sleeps on plat::Clock until the next one is due.
#pragma once

#include <cstdint>

namespace board {

class Dsp;

namespace cycle_timer {

// The timer thread runs while at least one DSP is added.
void Add(Dsp& dsp);
// Returns once no cycle of dsp runs and none will.
void Remove(Dsp& dsp);

}  // namespace cycle_timer

}  // namespace board
