// What tests read of a board's DSP model.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace board {

struct AxisSnapshot {
    bool servoOn = false;
    uint32_t alarmCode = 0;
    bool moving = false;
    int32_t counter0 = 0;  // command position
    int32_t counter1 = 0;  // feedback position
    int32_t speed = 0;     // pulses/s, signed
};

struct CommandRecord {
    uint16_t command = 0;
    std::vector<uint32_t> params;
    std::vector<uint32_t> reply;  // as journaled: the immediate reply, or the deferred one
};

}  // namespace board

namespace board {

// What an I/O node drives, per module slot.
struct IoNodeSnapshot {
    std::array<uint32_t, 9> outputs{};     // digital output states, bit = local channel
    std::array<uint16_t, 9> directions{};  // digital input/output modules: bit set = output
    std::array<int32_t, 9> analogOut{};    // analog output digits
};

}  // namespace board
