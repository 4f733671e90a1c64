// One interpolation map of the DSP: the servo axes bound to it, its vector speed pattern, and the
// interpolated move that drives those axes along a path, cycle by cycle.
#pragma once

#include "InterpPath.h"
#include "ServoAxis.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace board {

class InterpMap {
public:
    static constexpr unsigned kMaps = 16;
    using Axes = std::array<ServoAxis, 32>;

    uint32_t Mask() const { return m_mask; }
    // The bound axes in ascending order.
    std::vector<unsigned> AxisList() const;
    bool Running() const { return m_path.has_value(); }
    MotionState State() const { return m_state; }
    int8_t LastError() const { return m_lastError; }

    void Bind(uint32_t mask) { m_mask = mask; }
    void SetPattern(const SpeedPattern& pattern) { m_pattern = pattern; }

    // The bound axes' command positions, in mask order.
    InterpPath::Point Positions(const Axes& axes) const;
    // Starts a move along path from the axes' current positions.
    void Start(InterpPath path, Axes& axes);
    // Decelerates along the path down to rest.
    void Stop();
    // Ends the move where the axes are.
    void StopEmergency(Axes& axes);
    void Advance(double dt, Axes& axes);

private:
    void Finish(Axes& axes);

    uint32_t m_mask = 0;
    SpeedPattern m_pattern;
    std::optional<InterpPath> m_path;
    double m_travelled = 0;
    double m_speed = 0;
    bool m_stopping = false;
    MotionState m_state = MotionState::Rest;
    int8_t m_lastError = 0;
};

}  // namespace board
