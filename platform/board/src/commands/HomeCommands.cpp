// Homing and override commands: the homing setup of an axis, homing starts, the homed flag, and
// changes to a running move.
#include "Commands.h"

namespace board {
namespace {

using map::status::kAxisMoving;
using map::status::kAxisNotReady;
using map::status::kBadParameter;
using map::status::kNotMoving;

// Bounds for the index word p[1]: four config words and three homing speed patterns per axis.
constexpr uint32_t kHomeItems = 4;
constexpr uint32_t kHomePatterns = 3;
// One axis per bit of a 32-bit mask.
constexpr unsigned kAxes = 32;

Reply SetHomeConfig(Firmware& fw, const Params& p)
{
    ServoAxis* axis = fw.ServoAxisAt(p[0]);
    // A missing servo axis or an index past the last config word fails the command.
    if (!axis || p[1] >= kHomeItems) return Fail(kBadParameter);
    axis->Homing().config[p[1]] = p.Int(2);
    return Ok();
}

Reply SetPosClearMode(Firmware& fw, const Params& p)
{
    ServoAxis* axis = fw.ServoAxisAt(p[0]);
    if (!axis) return Fail(kBadParameter);
    axis->Homing().clearMode = p[1];
    return Ok();
}

Reply GetPosClearMode(Firmware& fw, const Params& p)
{
    ServoAxis* axis = fw.ServoAxisAt(p[0]);
    if (!axis) return Fail(kBadParameter);
    return Ok({axis->Homing().clearMode});
}

Reply SetHomeSpeedPattern(Firmware& fw, const Params& p)
{
    ServoAxis* axis = fw.ServoAxisAt(p[0]);
    if (!axis || p[1] >= kHomePatterns) return Fail(kBadParameter);
    // Word 3 goes to the fourth member, and words 4 and 5 to the second and third; the last two
    // members are zero.
    axis->Homing().patterns[p[1]] = SpeedPattern{p.Int(2), p.Int(4), p.Int(5), p.Int(3), 0, 0};
    return Ok();
}

Reply HomeStart(Firmware& fw, const Params& p)
{
    ServoAxis* axis = fw.ServoAxisAt(p[0]);
    if (!axis) return Fail(kBadParameter);
    // Readiness is checked before motion, so an axis with an alarm reports not ready even while it
    // moves.
    if (!axis->Ready()) return Fail(kAxisNotReady);
    if (axis->Moving()) return Fail(kAxisMoving);
    axis->StartHoming(fw.HomeSensor());
    return Ok();
}

Reply HomeStartAll(Firmware& fw, const Params& p)
{
    // The mask is in word 1; word 0 is not read here.
    const uint32_t mask = p[1];
    if (!CheckMask(fw, mask, false)) return Fail(kBadParameter);
    if (!CheckMask(fw, mask, true)) return Fail(kAxisNotReady);
    // Every check covers the whole mask before the first start, so either all axes of the mask
    // begin homing or none does.
    for (unsigned a = 0; a < kAxes; ++a)
        if ((mask & (1u << a)) && fw.Axis(a).Moving()) return Fail(kAxisMoving);
    for (unsigned a = 0; a < kAxes; ++a)
        if (mask & (1u << a)) fw.Axis(a).StartHoming(fw.HomeSensor());
    return Ok();
}

Reply SetHomed(Firmware& fw, const Params& p)
{
    ServoAxis* axis = fw.ServoAxisAt(p[0]);
    if (!axis) return Fail(kBadParameter);
    // Any nonzero word marks the axis homed.
    axis->SetHomed(p[1] != 0);
    return Ok();
}

// A move of the homing procedure is the DSP's own: it takes no override.
Reply Override(Firmware& fw, const Params& p)
{
    ServoAxis* axis = fw.ServoAxisAt(p[0]);
    if (!axis) return Fail(kBadParameter);
    // Checked first, so a homing move reports moving rather than taking the override.
    if (axis->HomingBusy()) return Fail(kAxisMoving);
    bool taken = false;
    switch (p.command) {
    // Takes no value: the axis's pattern for the next move becomes the running move's speed.
    case 176: taken = axis->OverrideSpeed(); break;
    case 178: taken = axis->OverrideDistance(p.Int(1)); break;
    // Only 180 reaches this case; the new target may make the axis stop first and then move there.
    default: taken = axis->OverrideTarget(p.Int(1)); break;
    }
    // False means the axis has no running single-axis move to change.
    return taken ? Ok() : Fail(kNotMoving);
}

constexpr CommandSpec kCommands[] = {
    {124, SetHomeConfig},
    {128, SetPosClearMode},
    {130, GetPosClearMode},
    {132, SetHomeSpeedPattern},
    {136, HomeStart},
    {138, HomeStartAll},
    {140, SetHomed},
    {176, Override},
    {178, Override},
    {180, Override},
};

}  // namespace

std::span<const CommandSpec> HomeCommands()
{
    return kCommands;
}

}  // namespace board
