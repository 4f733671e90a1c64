// The default machine in this process, in real time, with the driver started and the library's
// boards loaded (the library's calls go to it rather than to a session host while it runs).
#pragma once

#include "Brimlo.h"
#include "board/Machine.h"

class LoadedMachine {
public:
    LoadedMachine() : m_machine(board::DefaultMachineDescription(), board::ClockMode::RealTime)
    {
        m_bReady = m_machine.BootDriver(BRIMLO_DRIVER_MODULE) == 0 && GnLoadDevice(nullptr, nullptr, nullptr) == 0;
    }
    ~LoadedMachine() { GnUnloadDevice(); }
    LoadedMachine(const LoadedMachine&) = delete;
    LoadedMachine& operator=(const LoadedMachine&) = delete;
    bool Ready() const { return m_bReady; }

private:
    board::Machine m_machine;
    bool m_bReady = false;
};
