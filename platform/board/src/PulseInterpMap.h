// One interpolation map of a pulse-output node: the node's channels bound to it by mask, its velocity
// correction and vector speed pattern, and the move that drives those channels along a path.
#pragma once

#include "InterpPath.h"
#include "PulseChannel.h"
#include "board/Map.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace board {

class PulseInterpMap {
public:
    static constexpr unsigned kMaps = 18;  // per node
    using Channels = std::array<PulseChannel, map::node::kModuleSlots>;

    struct Pattern {
        uint32_t selector = 0;
        SpeedPattern speeds;
    };

    uint32_t Mask() const { return m_mask; }
    // The bound channels in ascending order.
    std::vector<unsigned> ChannelList() const;
    bool Running() const { return m_path.has_value(); }

    void Bind(uint32_t mask) { m_mask = mask; }
    void SetVelCorr(uint32_t first, uint32_t second) { m_velCorr = {first, second}; }
    const std::array<uint32_t, 2>& VelCorr() const { return m_velCorr; }
    void SetPattern(const Pattern& p) { m_pattern = p; }
    const Pattern& GetPattern() const { return m_pattern; }

    // The bound channels' command positions, in mask order.
    InterpPath::Point Positions(const Channels& channels) const;
    // Starts a move along path from the channels' current positions.
    void Start(InterpPath path, Channels& channels);
    // Decelerates along the path down to rest.
    void Stop();
    // Ends the move where the channels are.
    void StopEmergency(Channels& channels);
    void Advance(double dt, Channels& channels);

private:
    void Finish(Channels& channels);

    uint32_t m_mask = 0;
    std::array<uint32_t, 2> m_velCorr{};
    Pattern m_pattern;
    std::optional<InterpPath> m_path;
    double m_travelled = 0;
    double m_speed = 0;
    bool m_stopping = false;
};

}  // namespace board
