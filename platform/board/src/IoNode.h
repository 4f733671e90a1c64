// The modules of one network I/O node as the firmware drives them: output states, the direction of
// each digital input/output channel, analog output digits, and the inputs the outside world sets.
#pragma once

#include "Network.h"
#include "board/Snapshots.h"
#include "board/WordMemory.h"

#include <array>
#include <cstdint>

namespace board {

enum class IoFamily { Di, Do, Dio, Ai, Ao };

class IoNode {
public:
    IoNode() = default;
    explicit IoNode(const NodeLayout& layout) : m_slots(layout.slots), m_pulseChannels(layout.pulseChannels) {}

    // The slot and local channel of a family's channel, numbered over the slots with the present
    // directions. False when no slot holds it.
    bool Locate(IoFamily family, int64_t channel, unsigned* slot, unsigned* local) const;
    unsigned Channels(IoFamily family) const;

    // Writes an output of the Do or Dio family; false when the channel is no output.
    bool PutOutput(IoFamily family, int64_t channel, bool on);
    // Sets the direction of a Dio channel; fixed channels keep theirs. False when it does not map.
    bool SetDirection(int64_t channel, bool output);
    bool SetAnalogOutput(int64_t channel, int32_t digit);

    // Outputs, directions and analog outputs back to their power-up state; inputs stay.
    void ResetOutputs();
    void SetInputs(unsigned slot, uint32_t bits);
    void SetAnalogInput(unsigned channel, uint32_t digit);  // 13 bits, 4096 = zero of a bipolar range

    // Input bits, analog values and their sign bits after the node's pulse-output blocks.
    void Publish(WordMemory& data, uint32_t nodeBase, uint32_t dataBytes) const;
    IoNodeSnapshot Snapshot() const;

private:
    unsigned Type(unsigned slot) const { return (m_slots[slot] >> 4) & 7; }
    bool Flagged(unsigned slot) const { return (m_slots[slot] & 0x80) != 0; }
    unsigned SlotChannels(unsigned slot, IoFamily family) const;
    bool IsOutput(unsigned slot, unsigned local) const;

    std::array<uint8_t, 9> m_slots{};
    unsigned m_pulseChannels = 0;
    std::array<uint32_t, 9> m_outputs{};
    std::array<uint16_t, 9> m_directions{};  // type-2 slots: bit set = output
    std::array<int32_t, 9> m_analogOut{};
    std::array<uint32_t, 9> m_inputs{};
    std::array<uint32_t, 9> m_analogIn{};
};

}  // namespace board
