// Fault knobs of one board. Tests change one knob from its good default; the model reads each knob
// at the place where the fault happens.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace board {

struct Faults {
    std::atomic<bool> noAcknowledge{false};     // doorbells are ignored: the busy byte stays set
    std::atomic<int> queueFullCommands{0};      // the next N commands are answered with queue full
    std::atomic<bool> noDeferredReply{false};   // deferred replies due are dropped instead of posted
    std::atomic<uint32_t> dspHeldSemaphores{0};  // semaphore bits the DSP holds: never granted to the host
    std::array<std::atomic<uint32_t>, 32> alarmCode{};  // per axis; non-zero raises that alarm on the next tick
    std::array<std::atomic<uint32_t>, 32> pulseAlarms{};  // per node, a bit per pulse-output channel to alarm on the next tick
    std::array<std::atomic<uint32_t>, 32> pulseServoStuck{};  // per node, pulse-output channels whose servo ignores on and off
    std::array<std::atomic<uint32_t>, 32> pulseLatchInputs{};  // per node, pulse-output channels whose latch input is high
    std::atomic<uint32_t> removedNodes{0};      // nodes taken off the network on the next tick
    std::atomic<uint32_t> listReadyBits{0xFFFF};  // listed-motion ready bits the DSP shows, from the next read on
};

}  // namespace board
