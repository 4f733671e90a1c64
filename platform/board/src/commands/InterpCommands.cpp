// Interpolation commands: binding axes to a map, its vector speed pattern, line, arc, helical and
// spline moves along a path, and the stops of a map.
#include "Commands.h"

#include <bit>
#include <cmath>
#include <numbers>
#include <optional>

namespace board {
namespace {

using map::status::kAxisNotReady;
using map::status::kBadParameter;

// The map of a start: it exists, has at least minAxes axes, all servo axes and ready.
std::optional<Reply> Refusal(Firmware& fw, const InterpMap* map, size_t minAxes)
{
    if (!map || map->AxisList().size() < minAxes) return Fail(kBadParameter);
    for (unsigned a : map->AxisList()) {
        const ServoAxis* axis = fw.ServoAxisAt(a);
        if (!axis) return Fail(kBadParameter);
        if (!axis->Ready()) return Fail(kAxisNotReady);
    }
    return std::nullopt;
}

Reply Go(Firmware& fw, InterpMap& map, InterpPath path, uint32_t itemId)
{
    // An axis follows one map: any other map moving one of these axes ends where it is.
    for (unsigned k = 0; k < InterpMap::kMaps; ++k) {
        InterpMap* other = fw.MapAt(k);
        if (other != &map && (other->Mask() & map.Mask())) other->StopEmergency(fw.Axes());
    }
    map.Start(std::move(path), fw.Axes());
    fw.Lists().TakeItem(map.Mask(), itemId);
    return Ok();
}

// Words: map, axis mask, option (not used by the model).
Reply MapAxes(Firmware& fw, const Params& p)
{
    InterpMap* map = fw.MapAt(p[0]);
    if (!map || p[1] == 0) return Fail(kBadParameter);
    for (unsigned a = 0; a < 32; ++a)
        if ((p[1] & (1u << a)) && !fw.ServoAxisAt(a)) return Fail(kBadParameter);
    if (map->Running()) return Fail(kAxisNotReady);
    map->Bind(p[1]);
    return Ok();
}

Reply UnmapAxes(Firmware& fw, const Params& p)
{
    InterpMap* map = fw.MapAt(p[0]);
    if (!map) return Fail(kBadParameter);
    map->StopEmergency(fw.Axes());
    map->Bind(0);
    return Ok();
}

// Words: map, selector (not used by the model), mode, initial, end, working, acc, dec.
Reply SetMapPattern(Firmware& fw, const Params& p)
{
    InterpMap* map = fw.MapAt(p[0]);
    if (!map) return Fail(kBadParameter);
    SpeedPattern pattern;
    pattern.mode = p.Int(2);
    pattern.start = p.Int(3);
    pattern.end = p.Int(4);
    pattern.working = p.Int(5);
    pattern.acc = p.Int(6);
    pattern.dec = p.Int(7);
    map->SetPattern(pattern);
    return Ok();
}

// Words: map, one value per axis of the map in ascending order (32 words), item id.
Reply Line(Firmware& fw, const Params& p)
{
    constexpr unsigned kItemId = 33;
    InterpMap* map = fw.MapAt(p[0]);
    if (auto refused = Refusal(fw, map, 1)) return *refused;
    const InterpPath::Point start = map->Positions(fw.Axes());
    InterpPath::Point end = start;
    for (unsigned i = 0; i < end.size(); ++i) end[i] = MoveOrigin(start, i, p.command == 98) + p.Int(1 + i);
    return Go(fw, *map, InterpPath::Line(start, end), p[kItemId]);
}

Reply Arc(Firmware& fw, InterpMap& map, const InterpPath::Point& start, const std::optional<InterpPath::Arc>& arc,
          uint32_t itemId)
{
    if (!arc) return Fail(kBadParameter);
    return Go(fw, map, InterpPath::Curve(start, *arc), itemId);
}

// The arcs lie in the plane of the map's lowest and highest axis.
// Words: map, centre x, y, swept angle (single-precision degrees, positive counter-clockwise, at most
// ten turns), item id.
Reply ArcByAngle(Firmware& fw, const Params& p)
{
    InterpMap* map = fw.MapAt(p[0]);
    if (auto refused = Refusal(fw, map, 2)) return *refused;
    const InterpPath::Point start = map->Positions(fw.Axes());
    const bool relative = p.command == 102;
    const unsigned x = 0, y = unsigned(start.size() - 1);
    return Arc(fw, *map, start,
               ArcBySweep(x, y, MoveOrigin(start, x, relative) + p.Int(1), MoveOrigin(start, y, relative) + p.Int(2),
                          double(std::bit_cast<float>(p[3])) * std::numbers::pi / 180),
               p[4]);
}

// Words: map, centre x, y, end point x, y, direction (0 counter-clockwise, else clockwise), item id.
Reply ArcByPoint(Firmware& fw, const Params& p)
{
    InterpMap* map = fw.MapAt(p[0]);
    if (auto refused = Refusal(fw, map, 2)) return *refused;
    const InterpPath::Point start = map->Positions(fw.Axes());
    const bool relative = p.command == 106;
    const unsigned x = 0, y = unsigned(start.size() - 1);
    const double ox = MoveOrigin(start, x, relative), oy = MoveOrigin(start, y, relative);
    return Arc(fw, *map, start,
               ArcToPoint(start, x, y, ox + p.Int(1), oy + p.Int(2), ox + p.Int(3), oy + p.Int(4), p[5] != 0), p[6]);
}

// Words: map, second point x, y, third (end) point x, y, end angle (not used by the model), item id.
Reply ArcThreePoint(Firmware& fw, const Params& p)
{
    InterpMap* map = fw.MapAt(p[0]);
    if (auto refused = Refusal(fw, map, 2)) return *refused;
    const InterpPath::Point start = map->Positions(fw.Axes());
    const bool relative = p.command == 110;
    const unsigned x = 0, y = unsigned(start.size() - 1);
    const double ox = MoveOrigin(start, x, relative), oy = MoveOrigin(start, y, relative);
    return Arc(fw, *map, start,
               ArcThroughPoints(start, x, y, ox + p.Int(1), oy + p.Int(2), ox + p.Int(3), oy + p.Int(4)), p[6]);
}

// Words: map, centre x, y (from the start), rise of the third axis, direction (0 counter-clockwise,
// else clockwise): one full turn of the first two axes of the map while the third rises.
Reply HelicalOnce(Firmware& fw, const Params& p)
{
    InterpMap* map = fw.MapAt(p[0]);
    if (auto refused = Refusal(fw, map, 3)) return *refused;
    const InterpPath::Point start = map->Positions(fw.Axes());
    InterpPath::Arc arc;
    arc.z = 2;
    arc.cx = MoveOrigin(start, arc.x, true) + p.Int(1);
    arc.cy = MoveOrigin(start, arc.y, true) + p.Int(2);
    if (std::hypot(start[arc.x] - arc.cx, start[arc.y] - arc.cy) < 0.5) return Fail(kBadParameter);
    arc.rise = p.Int(3);
    arc.sweep = p[4] == 0 ? InterpPath::kTurn : -InterpPath::kTurn;
    return Go(fw, *map, InterpPath::Curve(start, arc), 0);
}

// Words: map, 20 points (x, y from the start), point count, a value not used by the model.
Reply Spline(Firmware& fw, const Params& p)
{
    constexpr unsigned kPoints = 20, kCount = 41;
    InterpMap* map = fw.MapAt(p[0]);
    if (auto refused = Refusal(fw, map, 2)) return *refused;
    if (p[kCount] > kPoints) return Fail(kBadParameter);
    const InterpPath::Point start = map->Positions(fw.Axes());
    const unsigned x = 0, y = unsigned(start.size() - 1);
    std::vector<double> xy;
    for (unsigned i = 0; i < p[kCount]; ++i) {
        xy.push_back(MoveOrigin(start, x, true) + p.Int(1 + 2 * i));
        xy.push_back(MoveOrigin(start, y, true) + p.Int(2 + 2 * i));
    }
    return Go(fw, *map, InterpPath::Spline(start, x, y, xy), 0);
}

Reply StopMap(Firmware& fw, const Params& p)
{
    InterpMap* map = fw.MapAt(p[0]);
    if (!map) return Fail(kBadParameter);
    if (p.command == 118)
        map->Stop();
    else
        map->StopEmergency(fw.Axes());
    return Ok();
}

constexpr CommandSpec kCommands[] = {
    {90, MapAxes},
    {92, UnmapAxes},
    {94, SetMapPattern},
    {98, Line},
    {100, Line},
    {102, ArcByAngle},
    {104, ArcByAngle},
    {106, ArcByPoint},
    {108, ArcByPoint},
    {110, ArcThreePoint},
    {112, ArcThreePoint},
    {114, HelicalOnce},
    {116, Spline},
    {118, StopMap},
    {120, StopMap},
};

}  // namespace

std::span<const CommandSpec> InterpCommands()
{
    return kCommands;
}

}  // namespace board
