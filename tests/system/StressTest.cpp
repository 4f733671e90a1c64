// Nine threads on the motion, status, config, interpolation, status-buffer and listed-motion exports of
// one board while it runs, and four processes of the same session on the shared blocks: nothing crashes or
// hangs, every started move ends, every queued item is replayed or ended. The threads run for
// BRIMLO_STRESS_SECONDS seconds (default 5); a longer run calls the program itself, beyond ctest's
// time-out.
#include <windows.h>

#include "ChildProcess.h"
#include "LoadedBoardTest.h"
#include "SharedRecords.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Board 0 is the one board every call addresses. List 2 is shared by the listing and ending
// threads. List 9 is opened only after all workers have joined.
constexpr int kBoard = 0;
constexpr int kList = 2;
constexpr int kCountList = 9;
// Axis 2 is driven only through list 2, and axes 0 and 1 only by the two moving threads. Bit 3
// puts axis 3 alone into every interpolation map.
constexpr int kListedAxis = 2;
constexpr unsigned kMappedAxes = 1u << 3;
// This is the default limit for WaitFor. A move or drain that takes longer counts as not finished
// and fails the test.
constexpr auto kSettleTime = std::chrono::seconds(60);

// Gives the run length in seconds, or 5 when the variable is unset. atoi gives 0 for text that is
// not a number, and std::max raises that, or any value below 1, to 1.
int StressSeconds()
{
    const char* text = std::getenv("BRIMLO_STRESS_SECONDS");
    return text != nullptr ? std::max(1, std::atoi(text)) : 5;
}

// Every polling and retry loop sleeps here, so no loop spins flat out against the others.
void Pause()
{
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// Polls until condition holds or the time is up; whether it held.
bool WaitFor(const std::function<bool()>& condition, Clock::duration limit = kSettleTime)
{
    // The condition is tested before the deadline, so one that already holds returns true even
    // with a zero limit.
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end) return false;
        Pause();
    }
    return true;
}

// A move counts as done only when the call succeeds and reports 1. An error code reads as not
// done, so WaitFor keeps polling.
bool MoveDone(int axis)
{
    int done = 0;
    return SxIsDone(kBoard, axis, &done) == 0 && done == 1;
}

class Stress : public brimlo::testing::LoadedBoardTest {
protected:
    void SetUp() override
    {
        LoadedBoardTest::SetUp();
        // Skips the servo calls when the base fixture could not load the board. The base fixture's
        // ASSERTs only leave its own SetUp.
        if (HasFatalFailure()) return;
        // Servo is switched on for axes 0 to 3, each call wrapped in Stepping and required to
        // return 0.
        for (int axis = 0; axis < 4; ++axis)
            ASSERT_EQ(Stepping([axis] { return GnSetServoOn(kBoard, axis, 1); }), 0);
    }
};

TEST_F(Stress, ThreadsAndProcessesShareOneBoardAndTheSessionBlocks)
{
    const int seconds = StressSeconds();
    std::vector<std::unique_ptr<ChildProcess>> processes;
    // Four children of the same session run the probe's "hammer" for the same length, given in
    // milliseconds. Each must later print "torn 0" and exit 0.
    for (int i = 0; i < 4; ++i) {
        processes.push_back(std::make_unique<ChildProcess>(
            BRIMLO_PROBE, std::vector<std::string>{"hammer", std::to_string(seconds * 1000)}));
    }

    std::atomic<bool> stepping{true};
    // The stepper keeps calling Step every 50 µs through the workers and the final waits. It is
    // stopped only after the list drain has been checked.
    std::thread stepper([&] {
        while (stepping) {
            Step();
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });

    const auto until = Clock::now() + std::chrono::seconds(seconds);
    // Every worker loop tests this one deadline, so all nine threads stop at the same moment.
    const auto running = [until] { return Clock::now() < until; };
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<int> queued{0};

    const auto moving = [&](int axis) {
        for (int i = 0; running(); ++i) {
            // i advances even when a start fails, so the direction flips on every attempt: +300,
            // then -300, and so on. A refused start is neither counted nor waited for.
            if (SxMoveStart(kBoard, axis, (i & 1) ? -300.0 : 300.0) != 0) continue;
            ++started;
            // A move is counted finished only if it ends within kSettleTime; the test later
            // requires finished == started.
            if (WaitFor([axis] { return MoveDone(axis); })) ++finished;
        }
    };
    const auto listing = [&] {
        while (running()) {
            if (LmxStart(kBoard, kList, 0, 1u << kListedAxis) != 0) {
                Pause();  // the axis still runs the last list's move
                continue;
            }
            // Twenty pairs of speed pattern and ±5 move are queued per list. Every call returning
            // 0 counts, even if the ending thread's LmxEnd has just cut the list.
            for (int i = 0; i < 20; ++i) {
                if (CfgSetSpeedPattern(kBoard, kListedAxis, 2, 20000, 200000, 200000, 0, 0) == 0) ++queued;
                if (SxMove(kBoard, kListedAxis, (i & 1) ? -5.0 : 5.0, 0) == 0) ++queued;
            }
            LmxEnd(kBoard, kList);
        }
    };
    const auto ending = [&] {
        while (running()) {
            // Ends list 2 every millisecond, whatever state the listing thread has it in, to race
            // its start, queue and end.
            LmxEnd(kBoard, kList);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    const auto status = [&] {
        // Cycles axes 0 to 3 through every status read. The values are discarded, so only a crash
        // or hang would show here.
        for (int i = 0; running(); ++i) {
            const int axis = i % 4;
            int value = 0;
            double real = 0;
            StGetCount(kBoard, axis, 0, &value);
            StGetPosition(kBoard, axis, 0, &real);
            StGetSpeed(kBoard, axis, 0, &real);
            StSxReadMotionState(kBoard, axis, &value);
            StReadMioStatuses(kBoard, axis, &value);
            GnGetServoOn(kBoard, axis, &value);
            LmxGetStates(kBoard, kList, 5, &value);
        }
    };
    const auto config = [&] {
        // Mixes writes (unit speed 3, func level 599 alternating 1 and 2) with getters. i % 3
        // walks the home pattern selector through 0, 1 and 2.
        for (int i = 0; running(); ++i) {
            const int axis = i % 4;
            int mode = 0;
            double work = 0, accel = 0, decel = 0, init = 0, end = 0;
            CfgGetSpeedPattern(kBoard, axis, &mode, &work, &accel, &decel, &init, &end);
            HomeGetSpeedPattern(kBoard, axis, i % 3, &mode, &work, &accel, &decel);
            CfgSetUnitSpeed(kBoard, 3, 1.0);
            CfgGetUnitSpeed(kBoard, 3, &work);
            GnSetFuncLevel(599, 1 + (i & 1));
            GnGetFuncLevel(599, &mode);
        }
    };
    // Switches the status buffer's nodes on and off, re-times and disables it while the DPC rebuilds it;
    // what the buffer shows stays within the board's servo nodes.
    std::atomic<bool> rebuiltSeen{false};
    // Counts reads in which the shared buffer's node mask has a bit above the low four, meaning a
    // node outside servo nodes 0 to 3.
    std::atomic<int> strayMasks{0};
    const auto statusBuffer = [&] {
        void* view = nullptr;
        // The buffer pointer is taken once and then read directly while the calls below rebuild
        // the buffer underneath it.
        ASSERT_EQ(AdvGetRtsMemPtr(kBoard, &view), 0);
        const auto* rts = static_cast<const TRtsBuffer*>(view);
        for (int i = 0; running(); ++i) {
            const int node = i % 4;
            AdvSetRtsMode(kBoard, node, 1);
            // The interval cycles through 1, 2 and 3. Every eighth pass disables the buffer, and
            // every fifth switches the current node off again.
            AdvSetRtsUpdateInterval(kBoard, 1 + i % 3);
            if (rts->dwServoNodeMask & ~0xFu) ++strayMasks;
            if (i % 8 == 7) AdvSetRtsEnable(kBoard, 0);
            if (i % 5 == 4) AdvSetRtsMode(kBoard, node, 0);
        }
        AdvSetRtsMode(kBoard, 0, 1);
        // After the churn, node 0 is switched on and its bit must appear within the limit. Only
        // then are all four nodes switched off.
        rebuiltSeen = WaitFor([rts] { return (rts->dwServoNodeMask & 1u) != 0; });
        for (int node = 0; node < 4; ++node) AdvSetRtsMode(kBoard, node, 0);
    };
    const auto interpolating = [&](int firstMap) {
        for (int i = 0; running(); ++i) {
            // The two interpolating threads start at maps 0 and 8, so they cycle 0–7 and 8–15 and
            // never share a map. The work speed varies from 10000 to 10099.
            const int map = firstMap + i % 8;
            int selector = 0, mode = 0, done = 0;
            double init = 0, end = 0, work = 0, accel = 0, decel = 0;
            IxMapAxes(kBoard, map, kMappedAxes, 0);
            IxSetSpeedPattern(kBoard, map, 0, 2, 0, 0, 10000 + i % 100, 100000, 100000);
            IxGetSpeedPattern(kBoard, map, &selector, &mode, &init, &end, &work, &accel, &decel);
            IxIsDone(kBoard, map, &done);
            StIxReadMotionState(kBoard, map, &mode);
            IxUnMapAxes(kBoard, map);
        }
    };

    std::vector<std::thread> threads;
    threads.emplace_back(moving, 0);
    threads.emplace_back(moving, 1);
    threads.emplace_back(listing);
    threads.emplace_back(ending);
    threads.emplace_back(status);
    threads.emplace_back(config);
    threads.emplace_back(interpolating, 0);
    threads.emplace_back(interpolating, 8);
    threads.emplace_back(statusBuffer);
    // Only the nine workers are joined here. The stepper still runs, so the moves left in flight
    // can finish.
    for (std::thread& t : threads) t.join();

    // What is still queued replays or is ended; every axis comes to rest. The device's item count is
    // read through a list of its own on a resting axis.
    EXPECT_EQ(LmxEnd(kBoard, kList), 0);
    // Only axes 0 to 2 are awaited, since axis 3 is only ever mapped, never moved.
    for (int axis = 0; axis < 3; ++axis) EXPECT_TRUE(WaitFor([axis] { return MoveDone(axis); })) << axis;
    // List 9 is separate from list 2. items starts at -1, so a failing LmxGetStates can never
    // satisfy the wait.
    ASSERT_EQ(LmxStart(kBoard, kCountList, 0, 1u << 0), 0);
    EXPECT_TRUE(WaitFor([] {
        int items = -1;
        return LmxGetStates(kBoard, kCountList, 5, &items) == 0 && items == 0;
    }));
    EXPECT_EQ(LmxEnd(kBoard, kCountList), 0);
    stepping = false;
    stepper.join();

    std::printf("%d s: %d moves started, %d finished; %d listed calls\n", seconds, started.load(), finished.load(),
                queued.load());
    EXPECT_GT(started, 0);
    // Every started move must have reported done within the settle limit.
    EXPECT_EQ(finished, started);
    EXPECT_GT(queued, 0);
    EXPECT_TRUE(rebuiltSeen) << "the status buffer was never seen rebuilt";
    EXPECT_EQ(strayMasks, 0);
    for (auto& process : processes) {
        // The children ran on their own clock. The first line of each is compared, then its exit
        // code.
        EXPECT_EQ(process->ReadLine(), "torn 0");
        EXPECT_EQ(process->Finish(), 0);
    }
}

}  // namespace
