// The machine of a session host: booted on the first device enumeration or open, from
// BRIMLO_MACHINE or the built-in description, with the driver module the build produced; shut down
// at process exit.
#include "board/Machine.h"

#include "ntos/Machine.h"
#include "ntos/UserIo.h"

#include <cstdio>
#include <memory>

namespace board {
namespace {

std::unique_ptr<Machine> g_machine;

void BootDefaultMachine()
{
    if (g_machine || ntos::MachineRunning()) return;
    g_machine = std::make_unique<Machine>(DescriptionFromEnvironment(), ClockMode::RealTime);
    if (g_machine->CardCount() == 0) return;
    const int32_t status = g_machine->BootDriver(BRIMLO_DRIVER_MODULE);
    if (status == 0) return;
    std::fprintf(stderr, "brimlo: starting %s failed with status 0x%08X\n", BRIMLO_DRIVER_MODULE,
                 static_cast<uint32_t>(status));
    g_machine.reset();
}

const struct Owner {
    ~Owner() { g_machine.reset(); }
} g_owner;

}  // namespace

void ServeDefaultMachine()
{
    ntos::user::SetBootHook(BootDefaultMachine);
}

}  // namespace board
