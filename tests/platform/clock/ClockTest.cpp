/*
 * Tests plat::Clock in its manual and real modes. In manual mode NowNs moves only when Advance is
 * called, and sleeps and timed waits on other threads end only once advanced time reaches their
 * deadline. The ManualClock fixture turns manual mode on before each of its tests and off after
 * it, so the RealClock test without a fixture runs against real time.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using plat::Clock;

namespace {

// One millisecond in the clock's unit: Advance(5 * kMs) moves NowNs by exactly 5 * kMs.
constexpr uint64_t kMs = 1000000;

class ManualClock : public ::testing::Test {
protected:
    void SetUp() override { Clock::SetManual(true); }
    void TearDown() override { Clock::SetManual(false); }
};

// Advances in small steps until done() holds, however late the thread it waits for starts; the
// real-time bound keeps a broken clock from hanging. False when done() never held; the clock is then
// real again, so that the thread can still end.
template <class Done>
bool AdvanceUntil(Done done, uint64_t stepNs)
{
    // Real time, not the clock under test, so the bound still holds while the clock is manual.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            Clock::SetManual(false);
            return false;
        }
        Clock::Advance(stepNs);
        // Yields so the waiting thread can see the new time before the next step.
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

TEST_F(ManualClock, TimeStandsStillUntilAdvanced)
{
    const uint64_t t0 = Clock::NowNs();
    // A real sleep, which manual time must not follow.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(Clock::NowNs(), t0);
    Clock::Advance(5 * kMs);
    EXPECT_EQ(Clock::NowNs(), t0 + 5 * kMs);
}

TEST_F(ManualClock, SleepEndsOnlyWhenTimeReachesItsDeadline)
{
    std::atomic<bool> woke{false};
    uint64_t slept = 0;
    std::thread sleeper([&] {
        const uint64_t start = Clock::NowNs();
        Clock::SleepNs(10 * kMs);
        // Measured in virtual time: with 1 ms steps the sleeper wakes after ten or more steps, so
        // at least 10 ms have passed.
        slept = Clock::NowNs() - start;
        woke = true;
    });
    EXPECT_TRUE(AdvanceUntil([&] { return woke.load(); }, kMs));
    sleeper.join();
    EXPECT_GE(slept, 10 * kMs);
}

TEST_F(ManualClock, TimedWaitTimesOutOnVirtualTimeAndWakesOnNotify)
{
    std::mutex m;
    std::condition_variable cv;
    bool flag = false;

    std::atomic<int> result{-1};
    std::thread waiter([&] {
        std::unique_lock lk(m);
        // The flag is never set here, so only the 3 ms deadline can end this wait; 0 is its
        // timeout result.
        result = Clock::WaitUntil(lk, cv, Clock::NowNs() + 3 * kMs, [&] { return flag; });
    });
    EXPECT_TRUE(AdvanceUntil([&] { return result.load() != -1; }, kMs));
    waiter.join();
    EXPECT_EQ(result.load(), 0);

    result = -1;
    std::thread waiter2([&] {
        std::unique_lock lk(m);
        // kForever cannot time out, so only the notify below can end this wait, and 1 means the
        // predicate held.
        result = Clock::WaitUntil(lk, cv, Clock::kForever, [&] { return flag; });
    });
    {
        // The flag is set under the mutex so the waiter cannot test it, miss the change and then
        // sleep through the notify.
        std::lock_guard lk(m);
        flag = true;
    }
    cv.notify_all();
    waiter2.join();
    EXPECT_EQ(result.load(), 1);
}

TEST(RealClock, SleepTakesRealTime)
{
    const uint64_t t0 = Clock::NowNs();
    Clock::SleepNs(2 * kMs);
    EXPECT_GE(Clock::NowNs() - t0, 2 * kMs);
}
