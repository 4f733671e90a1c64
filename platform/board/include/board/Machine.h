// The simulated PC: the cards built from a machine description, their DSPs, and (with a driver
// module) the stand-in kernel started on them. One machine runs at a time in a process.
#pragma once

#include "board/Card.h"
#include "board/MachineDescription.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace board {

enum class ClockMode {
    RealTime,  // each DSP runs its cycle every period by itself
    Manual,    // plat::Clock is manual; cycles run only in Step, on the caller's thread
};

class Machine {
public:
    static constexpr uint64_t kDefaultPeriodNs = 1000000;  // the network's communication period

    // Builds and starts the cards. Manual mode switches plat::Clock to manual until destruction.
    Machine(const MachineDescription& description, ClockMode mode, uint64_t periodNs = kDefaultPeriodNs);
    // Shuts the kernel down first when a driver was booted, then stops the cards.
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Loads the driver module and starts a device on every card (ntos::BootMachine). Returns the first
    // failing NTSTATUS, else 0. At most once per machine.
    int32_t BootDriver(const std::string& driverModule);
    bool DriverBooted() const { return m_driverBooted; }

    // Manual mode: n times, advances plat::Clock by the longest period the cards run at, lets the kernel's system threads
    // settle, and runs one cycle of every card; the kernel services each cycle's interrupt (ISR and
    // DPCs) before this returns.
    void Step(unsigned cycles = 1);

    ClockMode Mode() const { return m_mode; }
    uint64_t PeriodNs() const { return m_periodNs; }
    size_t CardCount() const { return m_cards.size(); }
    Card& CardAt(size_t index) { return *m_cards.at(index); }

private:
    ClockMode m_mode;
    uint64_t m_periodNs;
    bool m_driverBooted = false;
    std::vector<std::unique_ptr<Card>> m_cards;
};

// BRIMLO_MACHINE, or the default description; a description that cannot be read is reported on
// stderr with its file and line, and gives a machine without boards.
MachineDescription DescriptionFromEnvironment();

// Boots a real-time machine of this description (with the driver module of the run-time folder) on
// this process's first device enumeration or open: what the session host runs.
void ServeDefaultMachine(MachineDescription description);

}  // namespace board
