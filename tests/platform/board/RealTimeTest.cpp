#include "BoardHost.h"

#include <atomic>
#include <chrono>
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
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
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

}  // namespace
