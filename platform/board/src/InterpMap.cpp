/*
 * Runs one map's interpolated move. Start stores the path and puts each bound axis into following
 * at its own position. Advance, called once per cycle, takes the vector speed from the pattern,
 * moves the travelled distance along the path, and hands each axis its coordinate. Finish releases
 * the axes and drops the path, and Running tests for that path. Stop only sets a flag so that
 * Advance brakes instead of approaching the end, while StopEmergency finishes at once.
 */
#include "InterpMap.h"

#include <algorithm>

namespace board {

std::vector<unsigned> InterpMap::AxisList() const
{
    std::vector<unsigned> axes;
    // Bits are tested from 0 up, so coordinate i of a path point belongs to the i-th lowest set
    // bit of the mask.
    for (unsigned a = 0; a < 32; ++a)
        if (m_mask & (1u << a)) axes.push_back(a);
    return axes;
}

InterpPath::Point InterpMap::Positions(const Axes& axes) const
{
    InterpPath::Point p;
    for (unsigned a : AxisList()) p.push_back(axes[a].Position());
    return p;
}

void InterpMap::Start(InterpPath path, Axes& axes)
{
    m_path = std::move(path);
    m_travelled = 0;
    m_speed = 0;
    m_stopping = false;
    m_lastError = 0;
    m_state = MotionState::Accelerating;
    // Before the first Advance, each axis is told to follow its present position with a zero time
    // step.
    for (unsigned a : AxisList()) axes[a].Follow(axes[a].Position(), 0, m_state);
}

void InterpMap::Stop()
{
    if (Running()) m_stopping = true;
}

void InterpMap::StopEmergency(Axes& axes)
{
    if (Running()) Finish(axes);
}

void InterpMap::Finish(Axes& axes)
{
    for (unsigned a : AxisList())
        if (axes[a].Following()) axes[a].Release();
    m_path.reset();
    m_speed = 0;
    m_state = MotionState::Rest;
}

void InterpMap::Advance(double dt, Axes& axes)
{
    if (!Running()) return;
    const std::vector<unsigned> list = AxisList();
    for (unsigned a : list) {
        if (axes[a].Following()) continue;
        // A stop, servo off or alarm of one axis took it off the path: the others end there too.
        if (axes[a].AlarmCode()) m_lastError = kLastErrorAlarm;
        return Finish(axes);
    }
    // The previous speed is kept only to decide below whether this cycle accelerated, decelerated
    // or held constant.
    const double before = m_speed;
    const double length = m_path->Length();
    // While stopping, the braking speed is floored at zero. Otherwise ApproachSpeed is given the
    // distance still left to the end of the path.
    m_speed = m_stopping ? std::max(BrakeSpeed(m_pattern, m_speed, dt), 0.0)
                         : ApproachSpeed(m_pattern, m_speed, length - m_travelled, dt);
    // The clamp stops the distance from overshooting the path's length.
    m_travelled = std::min(m_travelled + m_speed * dt, length);
    // A speed of zero also ends the move, so a braked stop finishes wherever its speed reaches
    // zero.
    const bool arrived = m_travelled >= length || m_speed <= 0;
    m_state = m_speed > before ? MotionState::Accelerating
              : m_speed < before ? MotionState::Decelerating
                                 : MotionState::Constant;
    const InterpPath::Point p = m_path->At(m_travelled);
    for (size_t i = 0; i < list.size(); ++i) axes[list[i]].Follow(p[i], dt, m_state);
    // Finish comes after the last Follow, so every axis gets the final point before it is
    // released.
    if (arrived) Finish(axes);
}

}  // namespace board
