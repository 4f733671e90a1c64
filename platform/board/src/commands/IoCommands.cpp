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

Reply DoPutOne(Firmware& fw, const Params& p)
{
    IoNode* io = fw.IoAt(p[0]);
    if (!io || !io->PutOutput(IoFamily::Do, p.Int(1), p[2] != 0)) return Fail(kBadParameter);
    return Ok();
}

Reply DoPutMulti(Firmware& fw, const Params& p)
{
    return Run(fw, p, IoFamily::Do, [](IoNode& io, int64_t c, bool on) { io.PutOutput(IoFamily::Do, c, on); });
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

Reply DioPutOne(Firmware& fw, const Params& p)
{
    IoNode* io = fw.IoAt(p[0]);
    if (!io || !io->PutOutput(IoFamily::Dio, p.Int(1), p[2] != 0)) return Fail(kBadParameter);
    return Ok();
}

// Inputs of the run are skipped.
Reply DioPutMulti(Firmware& fw, const Params& p)
{
    return Run(fw, p, IoFamily::Dio, [](IoNode& io, int64_t c, bool on) { io.PutOutput(IoFamily::Dio, c, on); });
}

Reply AoOut(Firmware& fw, const Params& p)
{
    IoNode* io = fw.IoAt(p[0]);
    if (!io || !io->SetAnalogOutput(p.Int(1), p.Int(2))) return Fail(kBadParameter);
    return Ok();
}

constexpr CommandSpec kCommands[] = {
    {kDoPutOne, DoPutOne},       {kDoPutMulti, DoPutMulti}, {kDioSetIomode, DioSetIomode},
    {kDioSetIomodeMulti, DioSetIomodeMulti}, {kDioPutOne, DioPutOne}, {kDioPutMulti, DioPutMulti},
    {kAoOut, AoOut},
};

}  // namespace

std::span<const CommandSpec> IoCommands()
{
    return kCommands;
}

}  // namespace board
