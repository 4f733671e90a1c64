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

    void MoveBy(int32_t distance);
    void MoveTo(int32_t target);
    void MoveVelocity(bool negative) { m_motor.MoveVelocity(negative); }
    void Stop() { m_motor.Stop(); }
    void StopEmergency() { m_motor.StopEmergency(); }
    void Advance(double seconds) { m_motor.Advance(seconds); }

    // Driven along an interpolation map's path (see ServoAxis::Follow).
    void Follow(double position, double dt, MotionState state) { m_motor.Follow(position, dt, state); }
    bool Following() const { return m_motor.Following(); }
    void Release() { m_motor.Release(); }
    double Position() const { return m_motor.Position(); }

    // The target of the last point-to-point move, as its start or an override set it.
    int32_t Target() const { return m_target; }
    // Changes to a running move; false when there is none (or it is a homing).
    bool OverrideSpeed();
    bool OverrideDistance(int32_t distance);
    bool OverrideTarget(int32_t target);

    // sensor: the home sensor's position on the channel's travel, as counted from power-up.
    void StartHoming(double sensor) { m_motor.StartHoming(sensor); }
    bool HomingBusy() const { return m_motor.HomingBusy(); }
    bool Homed() const { return m_motor.Homed(); }
    void SetHomed(bool homed) { m_motor.SetHomed(homed); }

    // The latch input: a rising edge captures both counters.
    void SetLatchInput(bool level);
    bool Latched() const { return m_latched; }
    // Latch index 0 and 1: the captured counters; any other index 0.
    int32_t LatchedCounter(uint32_t index) const { return index < 2 ? m_latch[index] : 0; }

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
    // Only its servo-on bit and the alarm bit of its motion-I/O status; the rest of the block stays.
    void PublishStatus(uint8_t (&block)[kBlockBytes], unsigned half) const;

private:
    SpeedPattern m_pattern;
    ServoAxis m_motor;
    int32_t m_target = 0;
    int32_t m_moveStart = 0;
    bool m_latchInput = false;
    bool m_latched = false;
    int32_t m_latch[2] = {};
};

}  // namespace board
