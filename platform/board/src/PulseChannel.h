// One channel of a pulse-output module as the DSP drives it: servo on/off and alarm of the driver it
// feeds, a position profile along the channel's speed pattern, and the words of its half of a status
// block in the node's real-time data.
#pragma once

#include "ServoAxis.h"

#include <cstdint>

namespace board {

class PulseChannel {
public:
    static constexpr uint32_t kStateError = 15;  // a move that an alarm cut short
    static constexpr uint16_t kMioAlarm = 0x0002;
    static constexpr uint16_t kMioSpeedTimes100 = 0x2000;  // the speed word counts hundreds

    bool ServoOn() const { return m_motor.ServoOn(); }
    bool Alarm() const { return m_motor.AlarmCode() != 0; }
    bool Ready() const { return m_motor.Ready(); }
    bool Moving() const { return m_motor.Moving(); }

    void SetServo(bool on) { m_motor.SetServo(on); }
    void RaiseAlarm() { m_motor.RaiseAlarm(1); }
    void ResetAlarm() { m_motor.ResetAlarm(); }
    void SetPattern(const SpeedPattern& p)
    {
        m_pattern = p;
        m_motor.SetPattern(p);
    }
    const SpeedPattern& Pattern() const { return m_pattern; }

    void MoveBy(int32_t distance) { m_motor.MoveBy(distance); }
    void MoveTo(int32_t target) { m_motor.MoveTo(target); }
    void MoveVelocity(bool negative) { m_motor.MoveVelocity(negative); }
    void Stop() { m_motor.Stop(); }
    void StopEmergency() { m_motor.StopEmergency(); }
    void Advance(double seconds) { m_motor.Advance(seconds); }

    // Driven along an interpolation map's path (see ServoAxis::Follow).
    void Follow(double position, double dt, MotionState state) { m_motor.Follow(position, dt, state); }
    bool Following() const { return m_motor.Following(); }
    void Release() { m_motor.Release(); }
    double Position() const { return m_motor.Position(); }

    int32_t Counter(unsigned which) const { return m_motor.Counter(which); }
    // Counter 0 (command), 1 (feedback) or 2 (both); false for another.
    bool SetCounter(uint32_t which, int32_t value) { return m_motor.SetCounter(which, value); }
    int32_t Speed() const { return m_motor.Speed(); }
    // 0 at rest, 1-3 accelerating, constant, decelerating; kStateError after a move cut short.
    uint32_t State() const;
    uint16_t MioStatus() const;
    uint16_t SpeedWord() const;

    // Bytes of a channel pair's 26-byte status block.
    static constexpr unsigned kBlockBytes = 26;
    // Writes this channel's fields as half h (0 or 1) of a status block.
    void Publish(uint8_t (&block)[kBlockBytes], unsigned half) const;

private:
    SpeedPattern m_pattern;
    ServoAxis m_motor;
};

}  // namespace board
