#include "BoardHost.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

using namespace boardtest;

namespace {

class CountingSink : public ntos::HwInterruptSink {
public:
    void LineChanged() override { ++notices; }
    std::atomic<int> notices{0};
};

// Waits in real time for something the board's own cycle must bring; the bound only keeps a broken
// board from hanging the test.
template <class Done>
bool Eventually(Done done)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

std::set<std::string> ThreadNames()
{
    std::set<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name)) names.insert(name);
    }
    return names;
}

TEST(RealTimeBoard, RunsItsCycleByItselfAndInterruptsEachTime)
{
    board::Machine machine(board::DefaultMachineDescription(), board::ClockMode::RealTime);
    board::Card& card = machine.CardAt(0);
    CountingSink sink;
    card.SetInterruptSink(&sink);
    Host host{card};
    host.EnableInterrupt();

    host.Send(6, {0, 1});
    ASSERT_EQ(host.Status(62, {0, 2000, 0}), kReplyOk);
    ASSERT_EQ(host.Status(480, {0}), kReplyOk);
    EXPECT_TRUE(Eventually([&] { return host.Dpram(kDeferredHeader) != 0; })) << "deferred reply posted";
    EXPECT_TRUE(Eventually([&] { return host.Counter0(0) == 2000 && host.MotionState(0) == 0; })) << "move done";
    EXPECT_TRUE(Eventually([&] { return sink.notices.load() >= 1; }));
    card.SetInterruptSink(nullptr);
}

// Every board of a machine cycles by itself, whichever its place, also after another machine ran;
// one named timer thread runs the cycles, a named thread per card takes its commands.
TEST(RealTimeBoard, EveryBoardOfAMachineCycles)
{
    constexpr uint32_t kCycleCount = 1740;
    board::MachineDescription description;
    for (unsigned id = 0; id < 3; ++id) description.boards.push_back(board::BoardDescription{id, 2, {}});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        board::Machine machine(description, board::ClockMode::RealTime);
        const std::set<std::string> names = ThreadNames();
        for (const char* name : {"board-cycles", "board0-dsp", "board2-dsp"}) EXPECT_TRUE(names.count(name)) << name;
        for (size_t c = 0; c < machine.CardCount(); ++c) {
            Host host{machine.CardAt(c)};
            const uint32_t before = host.Data(kCycleCount);
            EXPECT_TRUE(Eventually([&] { return host.Data(kCycleCount) > before + 2; })) << "card " << c;
        }
    }
}

}  // namespace
