/*
 * Models one amplifier's numbered parameters: each parameter has a current value and possibly a
 * pending one. Write stores a value as pending, Validate moves every pending value to current, and
 * Set changes the current value at once.
 */
#include "AmplifierParams.h"

namespace board {
namespace {

// The first size bytes of value; size 0 keeps none.
uint32_t Significant(uint32_t value, uint32_t size)
{
    // Sizes of 4 and up take the whole word, which also avoids shifting by 32. Size 2 masks with
    // (1 << 16) - 1 = 0xFFFF, and size 0 masks with 0.
    return size >= 4 ? value : value & ((1u << (8 * size)) - 1);
}

}  // namespace

AmplifierParams::AmplifierParams()
{
    m_values[kGearNumerator] = 1;
    m_values[kGearDenominator] = 1;
}

std::optional<uint32_t> AmplifierParams::Read(uint32_t number, uint32_t size) const
{
    if (number >= kCount || size > kMaxSize) return std::nullopt;
    return Significant(m_values[number], size);
}

bool AmplifierParams::Write(uint32_t number, uint32_t size, uint32_t value)
{
    if (number >= kCount || size > kMaxSize) return false;
    m_pending[number] = Significant(value, size);
    return true;
}

bool AmplifierParams::Set(uint32_t number, uint32_t size, uint32_t value)
{
    if (number >= kCount || size > kMaxSize) return false;
    m_values[number] = Significant(value, size);
    // Dropping the pending value keeps a later Validate from overwriting what Set just stored.
    m_pending[number].reset();
    return true;
}

void AmplifierParams::Validate()
{
    for (uint32_t n = 0; n < kCount; ++n) {
        if (!m_pending[n]) continue;
        m_values[n] = *m_pending[n];
        m_pending[n].reset();
    }
}

}  // namespace board
