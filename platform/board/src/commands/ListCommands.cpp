// Listed-motion list control: start, end, suspend, resume, sequence id.
#include "Commands.h"

namespace board {
namespace {

// Turns a list operation's accepted flag into the reply; any refusal becomes kBadParameter,
// whatever its cause.
Reply Answer(bool accepted)
{
    return accepted ? Ok() : Fail(map::status::kBadParameter);
}

// Start takes the list from word 0 and its second argument from word 2; word 1 is not read.
Reply Start(Firmware& fw, const Params& p) { return Answer(fw.Lists().Start(p[0], p[2])); }
Reply End(Firmware& fw, const Params& p) { return Answer(fw.Lists().End(p[0])); }
// Suspend and Resume are one call, differing only in the flag.
Reply Suspend(Firmware& fw, const Params& p) { return Answer(fw.Lists().Suspend(p[0], true)); }
Reply Resume(Firmware& fw, const Params& p) { return Answer(fw.Lists().Suspend(p[0], false)); }
Reply SetSeqId(Firmware& fw, const Params& p) { return Answer(fw.Lists().SetSeqId(p[0], p[1])); }

constexpr CommandSpec kCommands[] = {
    {164, Start}, {166, End}, {168, Suspend}, {170, Resume}, {172, SetSeqId},
};

}  // namespace

std::span<const CommandSpec> ListCommands()
{
    return kCommands;
}

}  // namespace board
