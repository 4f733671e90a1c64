// Servo axis commands: servo on and alarms, configuration, single- and multi-axis motion, status setters.
#include "Commands.h"

#include <bit>

namespace board {
namespace {

using map::status::kAxisNotReady;
using map::status::kBadParameter;

// Axis masks are 32 bits wide, with bit a standing for axis a, so every mask loop here runs over
// 32 axes.
constexpr unsigned kAxes = 32;


Reply ServoOn(Firmware& fw, const Params& p)
{
    ServoAxis* axis = fw.ServoAxisAt(p[0]);
    if (!axis) return Fail(kBadParameter);
    // The busy bit goes once the command is dealt with, whatever its outcome.
    if (fw.CommandAckMode() == 1) fw.ServoOnDone(p[0]);
    // Servo on is refused while the axis reports an alarm code; servo off always goes through.
    if (p[1] && axis->AlarmCode()) return Fail(kAxisNotReady);
    axis->SetServo(p[1] != 0);
    return Ok();
}

Reply AlarmReset(Firmware& fw, const Params& p)
{
    ServoAxis* axis = fw.ServoAxisAt(p[0]);
    if (!axis) return Fail(kBadParameter);
    axis->ResetAlarm();
    return Ok();
}

Reply SetMioProperty(Firmware& fw, const Params& p)
{
    if (!fw.ServoAxisAt(p[0])) return Fail(kBadParameter);
    // The key is the axis shifted left by 8, combined with the property's low byte: axis 3 with
    // property 5 gives 0x305. Properties that differ only above the low byte share one entry.
    fw.StoreSetting(p.command, p[0] << 8 | (p[1] & 0xFF), {p[2]});
    return Ok();
}

Reply SetSpeedPattern(Firmware& fw, const Params& p)
{
    ServoAxis* axis = fw.ServoAxisAt(p[0]);
    if (!axis) return Fail(kBadParameter);
    axis->SetPattern(SpeedPattern{p.Int(1), p.Int(2), p.Int(3), p.Int(4), p.Int(5), p.Int(6)});
    return Ok();
}

// Setter/getter pairs whose values the DSP keeps per axis and echoes, keyed by the setter's id.
template <unsigned kCount>
Reply SetAxisSetting(Firmware& fw, const Params& p)
{
    if (!fw.ServoAxisAt(p[0])) return Fail(kBadParameter);
    std::vector<uint32_t> values;
    // Word 0 is the axis, so the kCount values start at word 1 and are stored in order.
    for (unsigned i = 1; i <= kCount; ++i) values.push_back(p[i]);
    fw.StoreSetting(p.command, p[0], std::move(values));
    return Ok();
}

// Reads back the kCount words that setter kSetter stored for this axis; kDeferred changes only how
// the reply is sent.
template <uint16_t kSetter, unsigned kCount, bool kDeferred = false>
Reply GetAxisSetting(Firmware& fw, const Params& p)
{
    if (!fw.ServoAxisAt(p[0])) return Fail(kBadParameter);
    std::vector<uint32_t> v = fw.RecallSetting(kSetter, p[0], kCount);
    return kDeferred ? DeferredOk(std::move(v)) : Ok(std::move(v));
}

Reply SetTorqueLimit(Firmware& fw, const Params& p)
{
    if (!fw.ServoAxisAt(p[0])) return Fail(kBadParameter);
    if (p[1] > 1) return Fail(kBadParameter);
    // The key is twice the axis plus the limit index, and that index must be 0 or 1: axis 3 with
    // index 1 gives key 7. Refusing indices above 1 keeps the keys of neighbouring axes apart.
    fw.StoreSetting(p.command, p[0] << 1 | p[1], {p[2]});
    return Ok();
}

Reply GetTorqueLimit(Firmware& fw, const Params& p)
{
    if (!fw.ServoAxisAt(p[0])) return Fail(kBadParameter);
    if (p[1] > 1) return Fail(kBadParameter);
    return DeferredOk(fw.RecallSetting(482, p[0] << 1 | p[1], 1));
}

Reply GetRingCounter(Firmware& fw, const Params& p)
{
    constexpr uint32_t kListForm = 0x10000;
    // Bit 16 of word 0 asks for a list instead of an axis. For example, 0x10002 reads list 2 and
    // replies with the count of items it has taken, followed by two zero words.
    if (p[0] & kListForm) {
        const uint32_t list = p[0] & 0xFFFF;
        if (list >= ListedMotion::kLists) return Fail(kBadParameter);
        return Ok({fw.Lists().ItemsTaken(list), 0, 0});
    }
    // Otherwise word 0 is an axis, and the three words stored by setter 490 come back.
    return GetAxisSetting<490, 3>(fw, p);
}

Reply Move(Firmware& fw, const Params& p)
{
    ServoAxis* axis = fw.ServoAxisAt(p[0]);
    if (!axis) return Fail(kBadParameter);
    if (!axis->Ready()) return Fail(kAxisNotReady);
    if (p.command == 62)
        axis->MoveBy(p.Int(1));
    else
        axis->MoveTo(p.Int(1));
    // The move is reported to the listed motion with a single-axis mask, where axis 5 gives 0x20,
    // and with word 2 as the item id.
    fw.Lists().TakeItem(1u << p[0], p[2]);
    return Ok();
}

Reply VelocityMove(Firmware& fw, const Params& p)
{
    ServoAxis* axis = fw.ServoAxisAt(p[0]);
    if (!axis) return Fail(kBadParameter);
    if (!axis->Ready()) return Fail(kAxisNotReady);
    axis->MoveVelocity(p[1] != 0);
    return Ok();
}

Reply Stop(Firmware& fw, const Params& p)
{
    ServoAxis* axis = fw.ServoAxisAt(p[0]);
    if (!axis) return Fail(kBadParameter);
    if (p.command == 68)
        axis->Stop();
    else
        axis->StopEmergency();
    return Ok();
}

Reply MultiMove(Firmware& fw, const Params& p)
{
    constexpr unsigned kFirstValue = 2, kItemId = 34;
    const uint32_t mask = p[1];
    // Word 0 must equal the number of set bits in the mask in word 1; for example, mask 0b1010
    // needs a count of 2.
    if (p[0] > kAxes || p[0] != static_cast<uint32_t>(std::popcount(mask))) return Fail(kBadParameter);
    // All axes are checked to exist first and then to be ready, before any of them moves. A
    // refusal therefore leaves every axis untouched, and a missing axis is reported ahead of one
    // that is not ready.
    if (!CheckMask(fw, mask, false)) return Fail(kBadParameter);
    if (!CheckMask(fw, mask, true)) return Fail(kAxisNotReady);
    unsigned k = 0;
    for (unsigned a = 0; a < kAxes; ++a) {
        if (!(mask & (1u << a))) continue;
        // Values are taken from word 2 upward in rising axis order: for mask 0b1010, axis 1 takes
        // word 2 and axis 3 takes word 3.
        const int32_t v = p.Int(kFirstValue + k++);
        if (p.command == 78)
            fw.Axis(a).MoveBy(v);
        else
            fw.Axis(a).MoveTo(v);
    }
    // The item id sits at word 34 whatever the count, after room for 32 values.
    fw.Lists().TakeItem(mask, p[kItemId]);
    return Ok();
}

Reply MultiVelocityMove(Firmware& fw, const Params& p)
{
    const uint32_t mask = p[1];
    if (!CheckMask(fw, mask, false)) return Fail(kBadParameter);
    if (!CheckMask(fw, mask, true)) return Fail(kAxisNotReady);
    for (unsigned a = 0; a < kAxes; ++a)
        if (mask & (1u << a)) fw.Axis(a).MoveVelocity((p[2] >> a) & 1);
    return Ok();
}

Reply MultiStop(Firmware& fw, const Params& p)
{
    const uint32_t mask = p[1];
    // Only existence is checked, so axes that are not ready can still be stopped; 84 decelerates
    // to a stop and 86 stops at once.
    if (!CheckMask(fw, mask, false)) return Fail(kBadParameter);
    for (unsigned a = 0; a < kAxes; ++a) {
        if (!(mask & (1u << a))) continue;
        if (p.command == 84)
            fw.Axis(a).Stop();
        else
            fw.Axis(a).StopEmergency();
    }
    return Ok();
}

Reply SetCount(Firmware& fw, const Params& p)
{
    ServoAxis* axis = fw.ServoAxisAt(p[0]);
    if (!axis) return Fail(kBadParameter);
    // Word 1 names the counter and word 2 gives its signed value; a counter that SetCounter
    // rejects is refused.
    return axis->SetCounter(p[1], p.Int(2)) ? Ok() : Fail(kBadParameter);
}

Reply SetMultiRevCount(Firmware& fw, const Params& p)
{
    ServoAxis* axis = fw.ServoAxisAt(p[0]);
    if (!axis) return Fail(kBadParameter);
    axis->SetMultiRevCnt(p.Int(1));
    return Ok();
}

Reply SetOneRevPosition(Firmware& fw, const Params& p)
{
    ServoAxis* axis = fw.ServoAxisAt(p[0]);
    if (!axis) return Fail(kBadParameter);
    axis->SetOneRevPos(p.Int(1));
    return Ok();
}

Reply SetTorque(Firmware& fw, const Params& p)
{
    ServoAxis* axis = fw.ServoAxisAt(p[0]);
    if (!axis) return Fail(kBadParameter);
    axis->SetTorque(p.Int(1));
    return Ok();
}

// Each setter id is paired with a getter two above it. 492 reads the values stored by 490 through
// GetRingCounter.
constexpr CommandSpec kCommands[] = {
    {6, ServoOn},
    {30, AlarmReset},
    {46, SetMioProperty},
    {50, SetSpeedPattern},
    {54, SetAxisSetting<3>},
    {56, GetAxisSetting<54, 3>},
    {58, SetAxisSetting<2>},
    {60, GetAxisSetting<58, 2>},
    {62, Move},
    {64, Move},
    {66, VelocityMove},
    {68, Stop},
    {70, Stop},
    {74, SetAxisSetting<4>},
    {76, GetAxisSetting<74, 4>},
    {78, MultiMove},
    {80, MultiMove},
    {82, MultiVelocityMove},
    {84, MultiStop},
    {86, MultiStop},
    {152, SetCount},
    {160, SetMultiRevCount},
    {162, SetOneRevPosition},
    {476, SetTorque},
    {478, SetAxisSetting<1>},
    {480, GetAxisSetting<478, 1, true>},
    {482, SetTorqueLimit},
    {484, GetTorqueLimit},
    {486, SetAxisSetting<1>},
    {488, GetAxisSetting<486, 1>},
    {490, SetAxisSetting<3>},
    {492, GetRingCounter},
};

}  // namespace

// Returns true when every axis whose bit is set exists and, with mustBeReady, is also ready. A
// zero mask passes, so MultiVelocityMove and MultiStop accept it as a command that touches no
// axis.
bool CheckMask(Firmware& fw, uint32_t mask, bool mustBeReady)
{
    for (unsigned a = 0; a < kAxes; ++a) {
        if (!(mask & (1u << a))) continue;
        const ServoAxis* axis = fw.ServoAxisAt(a);
        if (!axis || (mustBeReady && !axis->Ready())) return false;
    }
    return true;
}

std::span<const CommandSpec> ServoCommands()
{
    return kCommands;
}

}  // namespace board
