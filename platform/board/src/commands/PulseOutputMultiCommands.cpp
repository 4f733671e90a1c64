// Pulse-output commands of several channels of one node: moves, velocity moves and stops of a channel
// mask, and the node's interpolation maps with their line and arc moves. Block word 0 is the node.
#include "Commands.h"

#include <cmath>
#include <numbers>
#include <optional>

namespace board {
namespace {

using map::status::kAxisNotReady;
using map::status::kBadParameter;

// The channels of a mask (bit 0 channel 0, bit 1 channel 1), lowest first.
std::vector<unsigned> ChannelsOf(uint32_t mask)
{
    std::vector<unsigned> list;
    for (unsigned c = 0; c < 2; ++c)
        if (mask & (1u << c)) list.push_back(c);
    return list;
}

// Every channel exists (and is ready, when asked) before any of them moves.
std::optional<Reply> Refusal(Firmware& fw, uint32_t node, const std::vector<unsigned>& list, bool mustBeReady)
{
    if (list.empty()) return Fail(kBadParameter);
    for (unsigned c : list) {
        const PulseChannel* ch = fw.PulseAt(node, c);
        if (!ch) return Fail(kBadParameter);
        if (mustBeReady && !ch->Ready()) return Fail(kAxisNotReady);
    }
    return std::nullopt;
}

// Words: node, count, mask, one value per counted channel of the mask.
Reply MultiMove(Firmware& fw, const Params& p)
{
    std::vector<unsigned> list = ChannelsOf(p[2]);
    if (p.Int(1) < 0 || static_cast<size_t>(p.Int(1)) < list.size()) list.resize(std::max(p.Int(1), 0));
    if (auto refused = Refusal(fw, p[0], list, true)) return *refused;
    for (size_t k = 0; k < list.size(); ++k) {
        PulseChannel* ch = fw.PulseAt(p[0], list[k]);
        if (p.command == 396)
            ch->MoveBy(p.Int(3 + unsigned(k)));
        else
            ch->MoveTo(p.Int(3 + unsigned(k)));
    }
    return Ok();
}

// Words: node, count, mask, direction mask (a set bit runs its channel the negative way).
Reply MultiVelocityMove(Firmware& fw, const Params& p)
{
    const std::vector<unsigned> list = ChannelsOf(p[2]);
    if (auto refused = Refusal(fw, p[0], list, true)) return *refused;
    for (unsigned c : list) fw.PulseAt(p[0], c)->MoveVelocity((p[3] >> c) & 1);
    return Ok();
}

// Words: node, count, mask, and for 402 the stop mode (0 decelerating, 1 at once).
Reply MultiStop(Firmware& fw, const Params& p)
{
    const std::vector<unsigned> list = ChannelsOf(p[2]);
    if (auto refused = Refusal(fw, p[0], list, false)) return *refused;
    const bool atOnce = p.command == 404 || p[3] == 1;
    for (unsigned c : list) {
        PulseChannel* ch = fw.PulseAt(p[0], c);
        if (atOnce)
            ch->StopEmergency();
        else
            ch->Stop();
    }
    return Ok();
}

// Words: node, map, mask.
Reply MapAxes(Firmware& fw, const Params& p)
{
    PulseInterpMap* map = fw.PulseMapAt(p[0], p[1]);
    if (!map || p[2] > 3) return Fail(kBadParameter);
    if (auto refused = Refusal(fw, p[0], ChannelsOf(p[2]), false)) return *refused;
    if (map->Running()) return Fail(kAxisNotReady);
    map->Bind(p[2]);
    return Ok();
}

Reply UnmapAxes(Firmware& fw, const Params& p)
{
    PulseInterpMap* map = fw.PulseMapAt(p[0], p[1]);
    if (!map) return Fail(kBadParameter);
    map->StopEmergency(fw.PulseChannels(p[0]));
    map->Bind(0);
    return Ok();
}

Reply SetVelCorr(Firmware& fw, const Params& p)
{
    PulseInterpMap* map = fw.PulseMapAt(p[0], p[1]);
    if (!map) return Fail(kBadParameter);
    map->SetVelCorr(p[2], p[3]);
    return Ok();
}

Reply GetVelCorr(Firmware& fw, const Params& p)
{
    const PulseInterpMap* map = fw.PulseMapAt(p[0], p[1]);
    if (!map) return Fail(kBadParameter);
    return DeferredOk({map->VelCorr()[0], map->VelCorr()[1]});
}

// Words: node, map, selector, mode, working speed, acceleration, deceleration.
Reply SetMapPattern(Firmware& fw, const Params& p)
{
    PulseInterpMap* map = fw.PulseMapAt(p[0], p[1]);
    if (!map) return Fail(kBadParameter);
    PulseInterpMap::Pattern pattern;
    pattern.selector = p[2];
    pattern.speeds.mode = p.Int(3);
    pattern.speeds.working = p.Int(4);
    pattern.speeds.acc = p.Int(5);
    pattern.speeds.dec = p.Int(6);
    map->SetPattern(pattern);
    return Ok();
}

Reply GetMapPattern(Firmware& fw, const Params& p)
{
    const PulseInterpMap* map = fw.PulseMapAt(p[0], p[1]);
    if (!map) return Fail(kBadParameter);
    const PulseInterpMap::Pattern& s = map->GetPattern();
    return DeferredOk({s.selector, uint32_t(s.speeds.mode), uint32_t(s.speeds.working), uint32_t(s.speeds.acc),
                       uint32_t(s.speeds.dec)});
}

// A start's map: it exists with at least minChannels channels, every one ready.
PulseInterpMap* StartingMap(Firmware& fw, const Params& p, size_t minChannels, uint32_t& refusal)
{
    PulseInterpMap* map = fw.PulseMapAt(p[0], p[1]);
    refusal = kBadParameter;
    if (!map || map->ChannelList().size() < minChannels) return nullptr;
    if (auto refused = Refusal(fw, p[0], map->ChannelList(), true)) {
        refusal = refused->status;
        return nullptr;
    }
    return map;
}

Reply Go(Firmware& fw, const Params& p, PulseInterpMap& map, InterpPath path)
{
    map.Start(std::move(path), fw.PulseChannels(p[0]));
    return Ok();
}

// Words: node, map, first value, second value (in the order of the map's channels).
Reply Line(Firmware& fw, const Params& p)
{
    uint32_t refusal;
    PulseInterpMap* map = StartingMap(fw, p, 1, refusal);
    if (!map) return Fail(refusal);
    const InterpPath::Point start = map->Positions(fw.PulseChannels(p[0]));
    InterpPath::Point end = start;
    for (unsigned i = 0; i < end.size(); ++i) end[i] = MoveOrigin(start, i, p.command == 418) + p.Int(2 + i);
    return Go(fw, p, *map, InterpPath::Line(start, end));
}

// An arc of a two-channel map from where its channels stand. shape builds it from the start and the
// origin of the command's coordinates: the start for the relative command, else zero.
template <class Shape>
Reply StartArc(Firmware& fw, const Params& p, uint16_t relativeCommand, Shape shape)
{
    uint32_t refusal;
    PulseInterpMap* map = StartingMap(fw, p, 2, refusal);
    if (!map) return Fail(refusal);
    const InterpPath::Point start = map->Positions(fw.PulseChannels(p[0]));
    const bool relative = p.command == relativeCommand;
    const std::optional<InterpPath::Arc> arc =
        shape(start, MoveOrigin(start, 0, relative), MoveOrigin(start, 1, relative));
    if (!arc) return Fail(kBadParameter);
    return Go(fw, p, *map, InterpPath::Curve(start, *arc));
}

// Words: node, map, centre x, y, swept angle (whole degrees, positive counter-clockwise, at most ten
// turns).
Reply ArcByAngle(Firmware& fw, const Params& p)
{
    return StartArc(fw, p, 422, [&](const InterpPath::Point&, double ox, double oy) {
        return ArcBySweep(0, 1, ox + p.Int(2), oy + p.Int(3), p.Int(4) * std::numbers::pi / 180);
    });
}

// Words: node, map, centre x, y, end point x, y, direction (0 counter-clockwise, else clockwise).
Reply ArcByPoint(Firmware& fw, const Params& p)
{
    return StartArc(fw, p, 426, [&](const InterpPath::Point& start, double ox, double oy) {
        return ArcToPoint(start, 0, 1, ox + p.Int(2), oy + p.Int(3), ox + p.Int(4), oy + p.Int(5), p[6] != 0);
    });
}

// Words: node, map, passing point x, y, end point x, y, a value the model does not use.
Reply ArcThreePoint(Firmware& fw, const Params& p)
{
    return StartArc(fw, p, 430, [&](const InterpPath::Point& start, double ox, double oy) {
        return ArcThroughPoints(start, 0, 1, ox + p.Int(2), oy + p.Int(3), ox + p.Int(4), oy + p.Int(5));
    });
}

Reply StopMap(Firmware& fw, const Params& p)
{
    PulseInterpMap* map = fw.PulseMapAt(p[0], p[1]);
    if (!map) return Fail(kBadParameter);
    if (p.command == 434)
        map->Stop();
    else
        map->StopEmergency(fw.PulseChannels(p[0]));
    return Ok();
}

constexpr CommandSpec kCommands[] = {
    {396, MultiMove},
    {398, MultiMove},
    {400, MultiVelocityMove},
    {402, MultiStop},
    {404, MultiStop},
    {406, MapAxes},
    {408, UnmapAxes},
    {410, SetVelCorr},
    {412, GetVelCorr},
    {414, SetMapPattern},
    {416, GetMapPattern},
    {418, Line},
    {420, Line},
    {422, ArcByAngle},
    {424, ArcByAngle},
    {426, ArcByPoint},
    {428, ArcByPoint},
    {430, ArcThreePoint},
    {432, ArcThreePoint},
    {434, StopMap},
    {436, StopMap},
};

}  // namespace

std::span<const CommandSpec> PulseOutputMultiCommands()
{
    return kCommands;
}

}  // namespace board
