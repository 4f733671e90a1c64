// The machine of a session host: booted on the first device enumeration or open, from
// BRIMLO_MACHINE or the built-in description, with the driver module of the run-time folder; shut
// down at process exit.
#include "board/Machine.h"

#include "ntos/Machine.h"
#include "ntos/RuntimeFolder.h"
#include "ntos/UserIo.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace board {
namespace {

MachineDescription g_description;
std::unique_ptr<Machine> g_machine;

void BootDefaultMachine()
{
    if (g_machine || ntos::MachineRunning()) return;
    g_machine = std::make_unique<Machine>(g_description, ClockMode::RealTime);
    if (g_machine->CardCount() == 0) return;
    const std::string module = ntos::RuntimeFolder() + "/Brimlo.sys";
    if (!std::filesystem::is_regular_file(module)) {
        std::fprintf(stderr, "brimlo: driver module %s not found; the machine has no board\n", module.c_str());
        g_machine.reset();
        return;
    }
    const int32_t status = g_machine->BootDriver(module);
    if (status == 0) return;
    std::fprintf(stderr, "brimlo: starting %s failed with status 0x%08X\n", module.c_str(),
                 static_cast<uint32_t>(status));
    g_machine.reset();
}

const struct Owner {
    ~Owner() { g_machine.reset(); }
} g_owner;

}  // namespace

void ServeDefaultMachine(MachineDescription description)
{
    g_description = std::move(description);
    ntos::user::SetBootHook(BootDefaultMachine);
}

}  // namespace board
