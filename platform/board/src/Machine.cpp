/*
 * Builds one Card per board description, numbered in order, and starts each one. Manual mode
 * switches the platform clock to manual, and Step then advances it. BootDriver hands the cards to
 * the kernel. The destructor shuts the kernel down, then stops the cards, then restores the clock.
 */
#include "board/Machine.h"

#include "ntos/Machine.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace board {

Machine::Machine(const MachineDescription& description, ClockMode mode, uint64_t periodNs)
    : m_mode(mode), m_periodNs(periodNs)
{
    if (mode == ClockMode::Manual) plat::Clock::SetManual(true);
    const char* journal = std::getenv("BRIMLO_DSP_JOURNAL");
    if (journal && *journal) {
        // The journal file is emptied once here, because each card then opens it for appending and
        // writes into the same file.
        if (std::FILE* f = std::fopen(journal, "w")) std::fclose(f);
    }
    for (const BoardDescription& b : description.boards) {
        m_cards.push_back(std::make_unique<Card>(b, static_cast<unsigned>(m_cards.size())));
        if (journal && *journal && !m_cards.back()->CommandJournal().OpenFile(journal))
            std::fprintf(stderr, "BRIMLO_DSP_JOURNAL: cannot open %s\n", journal);
        m_cards.back()->Start(mode == ClockMode::RealTime, periodNs);
    }
}

Machine::~Machine()
{
    if (m_driverBooted) ntos::ShutdownMachine();
    for (auto& c : m_cards) c->Stop();
    if (m_mode == ClockMode::Manual) plat::Clock::SetManual(false);
}

int32_t Machine::BootDriver(const std::string& driverModule)
{
    std::vector<ntos::HwDevice*> cards;
    for (auto& c : m_cards) cards.push_back(c.get());
    m_driverBooted = true;  // a partial boot is shut down all the same
    return ntos::BootMachine(driverModule, cards);
}

void Machine::Step(unsigned cycles)
{
    for (unsigned i = 0; i < cycles; ++i) {
        // Each step advances the clock by the longest card period. With no cards it uses the
        // constructor's period.
        uint64_t period = m_cards.empty() ? m_periodNs : 0;
        for (auto& c : m_cards) period = std::max(period, c->CyclePeriodNs());
        plat::Clock::Advance(period);
        // What the new time set off in the kernel's threads runs before the cycle, so that a step
        // always lands at the same point.
        if (m_driverBooted) ntos::SettleSystemThreads();
        // The cards cycle only after the clock and the kernel threads have settled.
        for (auto& c : m_cards) c->Cycle();
    }
}

MachineDescription DescriptionFromEnvironment()
{
    const char* path = std::getenv("BRIMLO_MACHINE");
    // With no path set, the default description is used.
    if (!path || !*path) return DefaultMachineDescription();
    DescriptionResult r = LoadMachineDescription(path);
    for (const std::string& notice : r.notices) std::fprintf(stderr, "%s\n", notice.c_str());
    if (r.machine) return *r.machine;
    std::fprintf(stderr, "%s\n", r.error.c_str());
    // When loading fails, the error is printed and an empty description is returned, which makes a
    // machine with no cards.
    return MachineDescription{};
}

}  // namespace board
