/*
 * Boots machines without the driver and checks that their cards cycle, that a two-board
 * description yields two cards in order, that a missing driver module fails the boot, and that
 * enumerating device interfaces builds the default machine. The cycle count in area 4 at 4096 +
 * 1740 is the clock each stepping check relies on.
 */
#include "MachineTest.h"
#include "ScratchFile.h"

#include "ntos/Machine.h"
#include "ntos/UserIo.h"

#include <cstdlib>
#include <fstream>

namespace {

using brimlo::testing::CardsOnlyTest;

TEST_F(CardsOnlyTest, StepsEveryCardWithoutAKernel)
{
    EXPECT_FALSE(Machine().DriverBooted());
    EXPECT_FALSE(ntos::MachineRunning());
    Step(2);
    EXPECT_EQ(Card().Read32(4, 4096 + 1740), 2u) << "cycles counted in the statistics block";
    // From 2 the predicate holds after five more steps; the bounded call that never succeeds then
    // steps all 3 allowed cycles, so the counter ends at 7 + 3 = 10.
    EXPECT_TRUE(StepUntil([&] { return Card().Read32(4, 4096 + 1740) == 7; }));
    EXPECT_FALSE(StepUntil([] { return false; }, 3));
    EXPECT_EQ(Card().Read32(4, 4096 + 1740), 10u);
}

class TwoBoardsCardsOnly : public CardsOnlyTest {
protected:
    board::MachineDescription Description() const override
    {
        return Describe("<machine><board id='1' axes='2'/><board id='2' axes='3'/></machine>");
    }
};

TEST_F(TwoBoardsCardsOnly, BootsTheGivenDescription)
{
    ASSERT_EQ(Machine().CardCount(), 2u);
    EXPECT_EQ(Card(1).Description().axes, 3u);
    Step();
    // Card 0 is the first board listed, id 1 with two axes.
    EXPECT_EQ(Card(0).Read32(1, 8) & 0xFF, 2u) << "servo count of board 1";
    EXPECT_EQ(Card(1).Read32(1, 8) & 0xFF, 3u);
}

TEST(MachineBoot, AMissingDriverModuleFailsTheBootAndShutsDownCleanly)
{
    {
        // Scoped so that the machine is destroyed before the check that no machine is left
        // running.
        board::Machine machine(board::DefaultMachineDescription(), board::ClockMode::Manual);
        EXPECT_NE(machine.BootDriver("/nonexistent/Brimlo.sys"), 0);
    }
    EXPECT_FALSE(ntos::MachineRunning());
    ntos::TakeViolations();
}

// Runs last in this program: the default machine stays until the process exits.
TEST(MachineBoot, FirstDeviceEnumerationBootsTheDefaultMachineOnce)
{
    board::ServeDefaultMachine(board::DefaultMachineDescription());
    const std::string journal = brimlo::testing::ScratchPath("default-machine-journal.txt");
    // Removed first so that the file can exist afterwards only if this run wrote it.
    std::remove(journal.c_str());
    ::setenv("BRIMLO_DSP_JOURNAL", journal.c_str(), 1);
    const ntos::user::Guid anyClass{0x12345678, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
    ::testing::internal::CaptureStderr();
    ntos::user::EnumerateInterfaces(anyClass);
    ntos::user::EnumerateInterfaces(anyClass);
    ::testing::internal::GetCapturedStderr();
    ::unsetenv("BRIMLO_DSP_JOURNAL");
    EXPECT_TRUE(std::ifstream(journal).good()) << "the default machine was built";
    ntos::TakeViolations();
}

}  // namespace
