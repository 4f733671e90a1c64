// Network I/O: digital outputs and directions, one channel or a run, and analog outputs. Channels are
// numbered per family over the node's module slots, with the directions the node has now.
#include "Commands.h"

namespace board {
namespace {

using map::status::kBadParameter;

constexpr uint16_t kDoPutOne = 230;
constexpr uint16_t kDoPutMulti = 234;
constexpr uint16_t kDioSetIomode = 240;
constexpr uint16_t kDioSetIomodeMulti = 244;
constexpr uint16_t kDioPutOne = 254;
constexpr uint16_t kDioPutMulti = 258;
constexpr uint16_t kAoOut = 270;

// Runs: {node, first, count, mask}; channel first + i takes mask bit i mod 32. Every channel of the
// run must map before any changes.
template <class Apply>
Reply Run(Firmware& fw, const Params& p, IoFamily family, Apply apply)
{
    IoNode* io = fw.IoAt(p[0]);
    if (!io) return Fail(kBadParameter);
    const int64_t first = p.Int(1);
    const int64_t count = p.Int(2);
    unsigned slot = 0, local = 0;
    for (int64_t i = 0; i < count; ++i)
        if (!io->Locate(family, first + i, &slot, &local)) return Fail(kBadParameter);
    for (int64_t i = 0; i < count; ++i) apply(*io, first + i, (p[3] >> (i % 32) & 1u) != 0);
    return Ok();
}

template <IoFamily family>
Reply PutOne(Firmware& fw, const Params& p)
{
    IoNode* io = fw.IoAt(p[0]);
    if (!io || !io->PutOutput(family, p.Int(1), p[2] != 0)) return Fail(kBadParameter);
    return Ok();
}

// Inputs of a dio run are skipped.
template <IoFamily family>
Reply PutMulti(Firmware& fw, const Params& p)
{
    return Run(fw, p, family, [](IoNode& io, int64_t c, bool on) { io.PutOutput(family, c, on); });
}

Reply DioSetIomode(Firmware& fw, const Params& p)
{
    IoNode* io = fw.IoAt(p[0]);
    if (!io || !io->SetDirection(p.Int(1), p[2] != 0)) return Fail(kBadParameter);
    return Ok();
}

Reply DioSetIomodeMulti(Firmware& fw, const Params& p)
{
    return Run(fw, p, IoFamily::Dio, [](IoNode& io, int64_t c, bool out) { io.SetDirection(c, out); });
}

Reply AoOut(Firmware& fw, const Params& p)
{
    IoNode* io = fw.IoAt(p[0]);
    if (!io || !io->SetAnalogOutput(p.Int(1), p.Int(2))) return Fail(kBadParameter);
    return Ok();
}

constexpr CommandSpec kCommands[] = {
    {kDoPutOne, PutOne<IoFamily::Do>},
    {kDoPutMulti, PutMulti<IoFamily::Do>},
    {kDioSetIomode, DioSetIomode},
    {kDioSetIomodeMulti, DioSetIomodeMulti},
    {kDioPutOne, PutOne<IoFamily::Dio>},
    {kDioPutMulti, PutMulti<IoFamily::Dio>},
    {kAoOut, AoOut},
};

}  // namespace

std::span<const CommandSpec> IoCommands()
{
    return kCommands;
}

}  // namespace board
