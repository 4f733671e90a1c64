// The shared blocks across real processes: each probe process has the library loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChildProcess.h"

namespace {

class Probe : public ChildProcess {
public:
    explicit Probe(std::vector<std::string> args) : ChildProcess(BRIMLO_PROBE, std::move(args)) {}
};

std::string RunProbe(std::vector<std::string> args)
{
    Probe probe(std::move(args));
    const std::string line = probe.ReadLine();
    EXPECT_EQ(probe.Finish(), 0);
    return line;
}

TEST(SharedBlocks, UnitFactorsAndEmergencyLiveWhileAProcessHoldsTheBlock)
{
    EXPECT_EQ(RunProbe({"unit", "1", "4"}), "1.000 0");
    {
        Probe holder({"hold-unit", "1", "4", "2.5", "1"});
        ASSERT_EQ(holder.ReadLine(), "ready");
        EXPECT_EQ(RunProbe({"unit", "1", "4"}), "2.500 1");
        EXPECT_EQ(RunProbe({"unit", "0", "4"}), "1.000 1");
        holder.Release();
        EXPECT_EQ(holder.Finish(), 0);
    }
    // The last holder has gone: the next process starts from the initial values.
    EXPECT_EQ(RunProbe({"unit", "1", "4"}), "1.000 0");
}

TEST(SharedBlocks, CreatedBlockHoldsOneInEveryFactorTable)
{
    // Distance, speed, pulse-output distance and pulse-output speed factors.
    EXPECT_EQ(RunProbe({"factors"}), "0 0 0 0");
}

TEST(SharedBlocks, EveryLoadResetsTheLogLevelsOfAllProcesses)
{
    Probe holder({"hold-levels", "3", "13", "0"});
    ASSERT_EQ(holder.ReadLine(), "ready");
    EXPECT_EQ(RunProbe({"levels"}), "0 4");
    holder.Release();
    EXPECT_EQ(holder.ReadLine(), "0 4");
    EXPECT_EQ(holder.Finish(), 0);
}

}  // namespace
