// The parameters of one servo amplifier as the DSP reaches them: numbered words of up to 4 bytes.
// A written value waits until the amplifier validates its parameters; a set value counts at once.
// They live in the amplifier, so a DSP restart keeps them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace board {

class AmplifierParams {
public:
    static constexpr uint32_t kCount = 256;
    static constexpr uint32_t kMaxSize = 4;
    static constexpr uint32_t kGearNumerator = 6;
    static constexpr uint32_t kGearDenominator = 7;

    AmplifierParams();

    // Each false (nothing changed) for a number or size the amplifier does not have.
    std::optional<uint32_t> Read(uint32_t number, uint32_t size) const;
    bool Write(uint32_t number, uint32_t size, uint32_t value);
    bool Set(uint32_t number, uint32_t size, uint32_t value);
    void Validate();

private:
    std::array<uint32_t, kCount> m_values{};
    std::array<std::optional<uint32_t>, kCount> m_pending{};
};

}  // namespace board
