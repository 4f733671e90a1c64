/*
 * Builds the machine each test runs on and judges it at the end: SetUp drops kernel violations
 * left from earlier tests, builds a manual-clock machine from Description(), boots DriverModule()
 * unless it is empty, then calls ApplyFault; TearDown gathers each card's unknown commands and
 * bad-access count before destroying the machine, then reports them with the violations its
 * shutdown raised.
 */
#include "MachineTest.h"

#include "ntos/Machine.h"

namespace brimlo::testing {

std::string MachineTest::DriverModule() const
{
    return BRIMLO_DRIVER_MODULE;
}

board::MachineDescription MachineTest::Describe(const std::string& xml)
{
    board::DescriptionResult r = board::ParseMachineDescription(xml, "test description");
    if (!r.machine) ADD_FAILURE() << r.error;
    // A text that does not parse still yields a default-built description, so the caller goes on
    // after the failure is recorded.
    return r.machine.value_or(board::MachineDescription{});
}

void MachineTest::SetUp()
{
    ntos::TakeViolations();
    m_machine = std::make_unique<board::Machine>(Description(), board::ClockMode::Manual);
    const std::string module = DriverModule();
    if (!module.empty()) {
        ASSERT_EQ(m_machine->BootDriver(module), 0) << "booting " << module;
    }
    ApplyFault();
}

bool MachineTest::StepUntil(const std::function<bool()>& condition, unsigned maxCycles)
{
    // The condition is read once per cycle: some conditions consume what they read.
    for (unsigned i = 0; i < maxCycles; ++i) {
        if (condition()) return true;
        Step();
    }
    // One more read after the last step, so a condition first true after cycle maxCycles still
    // counts: with 1000, the condition is read up to 1001 times.
    return condition();
}

void MachineTest::TearDown()
{
    if (!m_machine) return;
    std::vector<std::string> unknown;
    uint32_t badAccesses = 0;
    for (size_t i = 0; i < m_machine->CardCount(); ++i) {
        for (std::string& line : Card(i).TakeUnknownCommands()) unknown.push_back(std::move(line));
        badAccesses += Card(i).BadAccesses();
    }
    m_machine.reset();  // shuts the kernel down; pool left at unload shows up as a violation
    for (const std::string& v : ntos::TakeViolations()) ADD_FAILURE() << "kernel rule violated: " << v;
    for (const std::string& line : unknown) ADD_FAILURE() << "DSP command the board model does not know: " << line;
    EXPECT_EQ(badAccesses, 0u) << "misaligned or out-of-window register accesses";
}

}  // namespace brimlo::testing
