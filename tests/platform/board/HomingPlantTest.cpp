// Homing as the DSP model runs it: search to the home sensor, Z-phase creep in the homing direction,
// offset move, each on its own pattern; the homing bits of the motion word.
#include "BoardHost.h"

#include <algorithm>

using namespace boardtest;

namespace {

constexpr uint32_t kAxisMoving = 0x50000014;
constexpr uint32_t kHomingBit = 1u << 29;
constexpr uint32_t kHomedBit = 1u << 30;
constexpr int32_t kSensor = 3000;

board::MachineDescription WithHomeSensor()
{
    board::MachineDescription d = board::DefaultMachineDescription();
    d.boards[0].homeSensor = kSensor;
    return d;
}

class HomingPlant : public BoardTest {
protected:
    HomingPlant() : BoardTest(WithHomeSensor()) {}

    void SetUp() override { ASSERT_EQ(host.Status(6, {1, 1}), kReplyOk); }

    uint32_t Motion() { return host.ServoWord(1, 4); }
    int32_t Speed() { return int32_t(host.ServoWord(1, 16)); }

    // Steps until homing ends; the signed speeds seen on the way.
    std::vector<int32_t> RunHoming()
    {
        std::vector<int32_t> speeds;
        do {
            machine.Step();
            speeds.push_back(Speed());
        } while ((Motion() & kHomingBit) && speeds.size() < 20000);
        return speeds;
    }
};

TEST_F(HomingPlant, RunsItsThreePhasesOnTheirOwnPatterns)
{
    // axis, index, mode, working speed, acceleration, deceleration
    host.Send(132, {1, 0, 2, 50000, 1000000, 1000000});
    host.Send(132, {1, 1, 2, 5000, 1000000, 1000000});
    host.Send(132, {1, 2, 2, 1000, 1000000, 1000000});
    host.Send(124, {1, 1, 1});    // direction: negative
    host.Send(124, {1, 3, 2});    // two Z-phase marks
    host.Send(124, {1, 2, 300});  // offset
    host.Send(128, {1, 1});       // keep the counters

    ASSERT_EQ(host.Status(136, {1}), kReplyOk);
    machine.Step();
    EXPECT_TRUE(Motion() & kHomingBit);
    EXPECT_EQ((Motion() >> 17) & 0xF, 8u) << "homing mode, outside the interpolation modes";
    EXPECT_GT(Speed(), 0) << "toward the sensor, whatever the homing direction";
    const std::vector<int32_t> speeds = RunHoming();
    ASSERT_FALSE(Motion() & kHomingBit);
    EXPECT_TRUE(Motion() & kHomedBit);
    EXPECT_EQ(host.MotionState(1), 0u);
    EXPECT_EQ(host.Counter0(1), kSensor - 2000 + 300);

    // The search runs up to its working speed, the creep back at its own, the offset slowest.
    EXPECT_EQ(*std::max_element(speeds.begin(), speeds.end()), 50000);
    EXPECT_EQ(*std::min_element(speeds.begin(), speeds.end()), -5000);
    const auto lastBack = std::find_if(speeds.rbegin(), speeds.rend(), [](int32_t s) { return s < 0; });
    EXPECT_LE(*std::max_element(speeds.rbegin(), lastBack), 1000);
}

TEST_F(HomingPlant, HomeStaysWhereTheSensorIsWhateverTheCountersSay)
{
    ASSERT_EQ(host.Status(136, {1}), kReplyOk);
    EXPECT_GT(RunHoming().size(), 100u);
    EXPECT_TRUE(Motion() & kHomedBit);
    EXPECT_EQ(host.Counter0(1), 0) << "position clear mode 0: home counts as 0";
    EXPECT_EQ(int32_t(host.ServoWord(1, 12)), 0);
    EXPECT_EQ(host.Send(130, {1}, 2)[1], 0u);

    host.Send(152, {1, 2, 5000});
    host.Send(128, {1, 1});
    ASSERT_EQ(host.Status(136, {1}), kReplyOk);
    RunHoming();
    EXPECT_EQ(host.Counter0(1), 5000);
    EXPECT_EQ(host.Send(130, {1}, 2)[1], 1u);
}

TEST_F(HomingPlant, StopsAndFaultsEndHomingWithoutSuccess)
{
    const uint32_t stops[][2] = {{68, 1}, {70, 1}, {6, 1}};  // stop, emergency stop, servo off
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop[0]);
        ASSERT_EQ(host.Status(6, {1, 1}), kReplyOk);
        host.Send(140, {1, 1});
        ASSERT_EQ(host.Status(136, {1}), kReplyOk);
        machine.Step(30);
        ASSERT_TRUE(Motion() & kHomingBit);
        EXPECT_FALSE(Motion() & kHomedBit) << "a start clears the success of the homing before";
        EXPECT_EQ(host.Status(136, {1}), kAxisMoving);
        host.Send(uint16_t(stop[0]), stop[0] == 6 ? std::vector<uint32_t>{1, 0} : std::vector<uint32_t>{1});
        machine.Step(200);
        EXPECT_FALSE(Motion() & (kHomingBit | kHomedBit));
        EXPECT_EQ(host.MotionState(1), 0u);
    }
}

}  // namespace
