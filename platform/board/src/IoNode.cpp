/*
 * Tracks one node's modules. Bits 4 to 6 of a slot byte give the module type and bit 7 a flag.
 * Each family's channels are numbered across the slots in slot order, each slot adding
 * SlotChannels. Locate inverts that numbering, and on a digital input/output module it maps the
 * index onto the matching direction bits. Outputs, directions and analog outputs are written
 * through Locate. Publish packs the inputs and analog inputs into the node's data area after its
 * pulse blocks.
 */
#include "IoNode.h"

#include <array>
#include <bit>
#include <vector>

namespace board {
namespace {

constexpr unsigned kTypeDo = 0;
constexpr unsigned kTypeDi = 1;
constexpr unsigned kTypeDio = 2;
constexpr unsigned kTypeAi = 3;
constexpr unsigned kTypeAo = 4;
constexpr unsigned kDioChannels = 16;
constexpr uint32_t kSignBit = 0x1000;

// Sets or clears a bit of a byte area; bits beyond it are dropped.
void PutBit(std::vector<uint8_t>& area, uint32_t at, unsigned bit, bool on)
{
    const uint32_t byte = at + bit / 8;
    if (byte >= area.size()) return;
    const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
    area[byte] = on ? (area[byte] | mask) : (area[byte] & ~mask);
}

}  // namespace

unsigned IoNode::SlotChannels(unsigned slot, IoFamily family) const
{
    const unsigned type = Type(slot);
    // The set direction bits are the outputs. For example, 0x00F0 gives 4 outputs and 12 inputs.
    const unsigned outputs = static_cast<unsigned>(std::popcount(m_directions[slot]));
    switch (family) {
    case IoFamily::Di: return type == kTypeDi ? 32 : type == kTypeDio ? kDioChannels - outputs : 0;
    case IoFamily::Do: return type == kTypeDo ? 32 : type == kTypeDio ? outputs : 0;
    // The Dio family counts every channel of a digital module, whatever its direction.
    case IoFamily::Dio: return type == kTypeDo || type == kTypeDi ? 32 : type == kTypeDio ? kDioChannels : 0;
    // Analog modules contribute one channel only when their flag bit is set.
    case IoFamily::Ai: return type == kTypeAi && Flagged(slot) ? 1 : 0;
    case IoFamily::Ao: return type == kTypeAo && Flagged(slot) ? 1 : 0;
    }
    return 0;
}

unsigned IoNode::Channels(IoFamily family) const
{
    unsigned total = 0;
    for (unsigned s = 0; s < m_slots.size(); ++s) total += SlotChannels(s, family);
    return total;
}

bool IoNode::Locate(IoFamily family, int64_t channel, unsigned* slot, unsigned* local) const
{
    if (channel < 0) return false;
    int64_t rest = channel;
    for (unsigned s = 0; s < m_slots.size(); ++s) {
        const unsigned here = SlotChannels(s, family);
        // Whole slots are skipped until the rest falls inside one.
        if (rest >= here) {
            rest -= here;
            continue;
        }
        *slot = s;
        *local = static_cast<unsigned>(rest);
        // Inputs and outputs of a digital input/output module are the clear and the set direction bits.
        if (Type(s) == kTypeDio && (family == IoFamily::Di || family == IoFamily::Do)) {
            const bool wantOutput = family == IoFamily::Do;
            for (unsigned bit = 0; bit < kDioChannels; ++bit) {
                if (IsOutput(s, bit) != wantOutput) continue;
                // This picks the rest-th bit of the wanted direction. With directions 0x000F, Di
                // channel 3 of the slot skips output bits 0 to 3 and lands on bit 7.
                if (rest-- == 0) {
                    *local = bit;
                    break;
                }
            }
        }
        return true;
    }
    return false;
}

bool IoNode::IsOutput(unsigned slot, unsigned local) const
{
    if (Type(slot) == kTypeDo) return true;
    return Type(slot) == kTypeDio && (m_directions[slot] >> local & 1u);
}

bool IoNode::PutOutput(IoFamily family, int64_t channel, bool on)
{
    unsigned slot = 0, local = 0;
    // A Dio-family channel can land on an input bit, so IsOutput rejects it here.
    if (!Locate(family, channel, &slot, &local) || !IsOutput(slot, local)) return false;
    if (on)
        m_outputs[slot] |= 1u << local;
    else
        m_outputs[slot] &= ~(1u << local);
    return true;
}

bool IoNode::SetDirection(int64_t channel, bool output)
{
    unsigned slot = 0, local = 0;
    if (!Locate(IoFamily::Dio, channel, &slot, &local)) return false;
    // A Dio-family channel can also land on a fixed Di or Do module, which keeps its direction and
    // still counts as success.
    if (Type(slot) != kTypeDio) return true;
    const uint16_t bit = static_cast<uint16_t>(1u << local);
    // Changing a direction renumbers the Di and Do channels of this slot and of every later slot.
    m_directions[slot] = output ? (m_directions[slot] | bit) : (m_directions[slot] & ~bit);
    return true;
}

bool IoNode::SetAnalogOutput(int64_t channel, int32_t digit)
{
    unsigned slot = 0, local = 0;
    if (!Locate(IoFamily::Ao, channel, &slot, &local)) return false;
    m_analogOut[slot] = digit;
    return true;
}

void IoNode::ResetOutputs()
{
    m_outputs.fill(0);
    m_directions.fill(0);
    m_analogOut.fill(0);
}

void IoNode::SetInputs(unsigned slot, uint32_t bits)
{
    if (slot < m_inputs.size()) m_inputs[slot] = bits;
}

void IoNode::SetAnalogInput(unsigned channel, uint32_t digit)
{
    unsigned slot = 0, local = 0;
    // Only the low 13 bits are kept, so the sign bit 0x1000 stays part of the value.
    if (Locate(IoFamily::Ai, channel, &slot, &local)) m_analogIn[slot] = digit & 0x1FFF;
}

void IoNode::Publish(WordMemory& data, uint32_t nodeBase, uint32_t dataBytes) const
{
    const uint32_t pulseBytes = map::node::kPulseBytesPerChannel * m_pulseChannels;
    // Nothing is published when the area holds no more than the pulse blocks.
    if (dataBytes <= pulseBytes) return;
    std::vector<uint8_t> area(dataBytes - pulseBytes);
    // One walk over the slots in channel order, as Locate numbers them: the input bits (of a digital
    // input/output module its clear direction bits, from the lowest), and the analog inputs' slots.
    unsigned diChannels = 0;
    std::array<unsigned, map::node::kModuleSlots> aiSlots{};
    unsigned aiChannels = 0;
    for (unsigned s = 0; s < m_slots.size(); ++s) {
        const unsigned type = Type(s);
        const unsigned bits = type == kTypeDi ? 32 : type == kTypeDio ? kDioChannels : 0;
        for (unsigned bit = 0; bit < bits; ++bit)
            if (!IsOutput(s, bit)) PutBit(area, 0, diChannels++, m_inputs[s] >> bit & 1u);
        if (type == kTypeAi && Flagged(s)) aiSlots[aiChannels++] = s;
    }
    // Two 12-bit magnitudes per 3 bytes, then one sign bit per channel where the host looks for them
    // (for an odd count that is over the last magnitude's low byte).
    const uint32_t analog = diChannels / 8;
    for (unsigned a = 0; a < aiChannels; ++a) {
        // Pairs share 3 bytes: an even channel takes bits 0 to 11 and an odd channel bits 12 to
        // 23. Channel 3 therefore sits at byte offset 3 in bits 12 to 23.
        const unsigned shift = a % 2 == 0 ? 0 : 12;
        for (unsigned bit = 0; bit < 12; ++bit)
            PutBit(area, analog + a / 2 * 3, shift + bit, m_analogIn[aiSlots[a]] >> bit & 1u);
    }
    // The sign bits start after the complete pairs. With 4 channels they start at offset 6.
    const uint32_t signs = analog + aiChannels / 2 * 3;
    for (unsigned a = 0; a < aiChannels; ++a) PutBit(area, signs, a, (m_analogIn[aiSlots[a]] & kSignBit) != 0);
    data.WriteBytes(nodeBase + pulseBytes, area.data(), static_cast<uint32_t>(area.size()));
}

IoNodeSnapshot IoNode::Snapshot() const
{
    // The snapshot holds the driven outputs, directions and analog outputs. The inputs are not
    // included.
    return IoNodeSnapshot{m_outputs, m_directions, m_analogOut};
}

}  // namespace board
