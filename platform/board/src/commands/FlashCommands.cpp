// Flash commands: the words of a write come from the DPRAM staging area, a read leaves its words
// there before the reply is posted.
#include "Commands.h"

namespace board {
namespace {

using map::status::kBadParameter;

// The staging area runs from the node records to the end of DPRAM.
bool FitsStaging(const Firmware& fw, uint32_t count)
{
    return uint64_t{count} * 4 <= fw.Dpram().Bytes() - map::dpram::kNodeRecords;
}

Reply FlashWrite(Firmware& fw, const Params& p)
{
    const std::optional<uint32_t> first = fw.Flash().Locate(p[0], p[1], p[2]);
    if (!first || !FitsStaging(fw, p[2])) return Fail(kBadParameter);
    for (uint32_t i = 0; i < p[2]; ++i) fw.Flash().SetWord(*first + i, fw.Dpram().Read(map::dpram::kNodeRecords + 4 * i));
    return DeferredOk();
}

Reply FlashRead(Firmware& fw, const Params& p)
{
    const std::optional<uint32_t> first = fw.Flash().Locate(p[0], p[1], p[2]);
    if (!first || !FitsStaging(fw, p[2])) return Fail(kBadParameter);
    for (uint32_t i = 0; i < p[2]; ++i) fw.Dpram().Write(map::dpram::kNodeRecords + 4 * i, fw.Flash().Word(*first + i));
    return DeferredOk();
}

Reply FlashErase(Firmware& fw, const Params& p)
{
    return fw.Flash().Erase(p[0]) ? DeferredOk() : Fail(kBadParameter);
}

constexpr CommandSpec kCommands[] = {
    {514, FlashWrite},
    {516, FlashRead},
    {518, FlashErase},
};

}  // namespace

std::span<const CommandSpec> FlashCommands()
{
    return kCommands;
}

}  // namespace board
