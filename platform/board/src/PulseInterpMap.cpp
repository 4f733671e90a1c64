/*
 * Drives the channels bound by mask along an InterpPath at a vector speed set by the map's
 * pattern. Start puts every bound channel into following at its current position. Each Advance
 * moves the travelled length by one cycle's speed and hands each channel its coordinate of the
 * resulting path point. Finish releases the channels, and the move runs exactly while m_path holds
 * a path.
 */
#include "PulseInterpMap.h"

#include <algorithm>

namespace board {

std::vector<unsigned> PulseInterpMap::ChannelList() const
{
    std::vector<unsigned> list;
    // Only mask bits below kModuleSlots count; higher bits are ignored.
    for (unsigned c = 0; c < map::node::kModuleSlots; ++c)
        if (m_mask & (1u << c)) list.push_back(c);
    return list;
}

InterpPath::Point PulseInterpMap::Positions(const Channels& channels) const
{
    InterpPath::Point p;
    for (unsigned c : ChannelList()) p.push_back(channels[c].Position());
    return p;
}

void PulseInterpMap::Start(InterpPath path, Channels& channels)
{
    m_path = std::move(path);
    m_travelled = 0;
    m_speed = 0;
    m_stopping = false;
    // Following with dt 0 leaves each position where it is and sets its speed to 0.
    for (unsigned c : ChannelList()) channels[c].Follow(channels[c].Position(), 0, MotionState::Accelerating);
}

void PulseInterpMap::Stop()
{
    // Only sets a flag; Advance does the braking.
    if (Running()) m_stopping = true;
}

void PulseInterpMap::StopEmergency(Channels& channels)
{
    if (Running()) Finish(channels);
}

void PulseInterpMap::Finish(Channels& channels)
{
    for (unsigned c : ChannelList())
        if (channels[c].Following()) channels[c].Release();
    m_path.reset();
    m_speed = 0;
}

void PulseInterpMap::Advance(double dt, Channels& channels)
{
    if (!Running()) return;
    const std::vector<unsigned> list = ChannelList();
    // A stop, servo off or alarm of one channel took it off the path: the other ends there too.
    for (unsigned c : list)
        if (!channels[c].Following()) return Finish(channels);
    const SpeedPattern& pattern = m_pattern.speeds;
    const double before = m_speed;
    const double length = m_path->Length();
    // A stop brakes toward 0 along the path; otherwise the speed approaches the end using the
    // length still left.
    m_speed = m_stopping ? std::max(BrakeSpeed(pattern, m_speed, dt), 0.0)
                         : ApproachSpeed(pattern, m_speed, length - m_travelled, dt);
    m_travelled = std::min(m_travelled + m_speed * dt, length);
    // A stop ends when the speed reaches 0, and a move ends at the path's length; either way the
    // last point is sent before Finish.
    const bool arrived = m_travelled >= length || m_speed <= 0;
    const MotionState state = m_speed > before ? MotionState::Accelerating
                              : m_speed < before ? MotionState::Decelerating
                                                 : MotionState::Constant;
    const InterpPath::Point p = m_path->At(m_travelled);
    // The point's coordinates follow ChannelList order, the same order Positions uses.
    for (size_t i = 0; i < list.size(); ++i) channels[list[i]].Follow(p[i], dt, state);
    if (arrived) Finish(channels);
}

}  // namespace board
