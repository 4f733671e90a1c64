// Pulse-output channel commands around a move: the speed ratio and the single-channel options the
// DSP keeps, the target position, overrides of a running move and the latch.
#include "PulseSettings.h"

namespace board {
namespace {

using map::status::kBadParameter;
using map::status::kNotMoving;

constexpr unsigned kChannels = 2;

Reply GetTarget(Firmware& fw, const Params& p)
{
    const PulseChannel* ch = fw.PulseAt(p[0], p[1]);
    if (!ch) return Fail(kBadParameter);
    return DeferredOk({static_cast<uint32_t>(ch->Target())});
}

Reply OverrideSpeed(Firmware& fw, const Params& p)
{
    PulseChannel* ch = fw.PulseAt(p[0], p[1]);
    if (!ch) return Fail(kBadParameter);
    return ch->OverrideSpeed() ? Ok() : Fail(kNotMoving);
}

// Word 1 the channel mask (bits 0 and 1); the channels that run take the speed.
Reply OverrideSpeedAll(Firmware& fw, const Params& p)
{
    bool taken = false;
    for (unsigned c = 0; c < kChannels; ++c) {
        if (!((p[1] >> c) & 1)) continue;
        PulseChannel* ch = fw.PulseAt(p[0], c);
        if (!ch) return Fail(kBadParameter);
        taken = ch->OverrideSpeed() || taken;
    }
    return taken ? Ok() : Fail(kNotMoving);
}

// Reply word 1: 1 when the running move took the new distance or target, 0 when there was none.
Reply OverrideMove(Firmware& fw, const Params& p)
{
    PulseChannel* ch = fw.PulseAt(p[0], p[1]);
    if (!ch) return Fail(kBadParameter);
    const bool taken = p.command == 442 ? ch->OverrideDistance(p.Int(2)) : ch->OverrideTarget(p.Int(2));
    return DeferredOk({taken ? 1u : 0u});
}

Reply IsLatched(Firmware& fw, const Params& p)
{
    const PulseChannel* ch = fw.PulseAt(p[0], p[1]);
    if (!ch) return Fail(kBadParameter);
    return DeferredOk({ch->Latched() ? 1u : 0u});
}

Reply ReadLatch(Firmware& fw, const Params& p)
{
    const PulseChannel* ch = fw.PulseAt(p[0], p[1]);
    if (!ch) return Fail(kBadParameter);
    return DeferredOk({static_cast<uint32_t>(ch->LatchedCounter(p[2]))});
}

constexpr CommandSpec kCommands[] = {
    {358, SetSetting<4>},
    {360, GetSetting<358, 4>},
    {374, GetTarget},
    {376, SetSetting<1>},
    {378, GetSetting<376, 1>},
    {380, SetSetting<1>},
    {382, GetSetting<380, 1>},
    {384, SetSetting<4>},
    {386, GetSetting<384, 4, true>},
    {388, SetSetting<3>},
    {390, GetSetting<388, 3, true>},
    {392, SetSetting<3>},
    {394, GetSetting<392, 3, true>},
    {438, OverrideSpeed},
    {440, OverrideSpeedAll},
    {442, OverrideMove},
    {444, OverrideMove},
    {460, IsLatched},
    {462, ReadLatch},
};

}  // namespace

std::span<const CommandSpec> PulseOutputRunCommands()
{
    return kCommands;
}

}  // namespace board
