// Random device I/O control requests against the driver on an in-process machine, sent the way the
// library sends them: the device found through its interface class, opened for overlapped I/O,
// requests sent through DeviceIoControl, from one thread or several. Every request must complete
// within a bounded board time, break no kernel rule, and leave no pool behind at unload (checked at
// every restart of the machine and in the fixture's TearDown).
//
// BRIMLO_FUZZ_SEED and BRIMLO_FUZZ_REQUESTS choose the run of one thread, BRIMLO_FUZZ_THREADS and
// BRIMLO_FUZZ_THREAD_REQUESTS that of several. A failing request is printed with its seed and
// number (also when a sanitizer ends the process), so the one-thread run reproduces it.
#include "DeviceSender.h"
#include "FirstBoard.h"
#include "FuzzRun.h"

#include "MachineTest.h"
#include "ntos/Machine.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace brimlo::fuzz {
namespace {

constexpr uint64_t kSampleRequests = 20000;
constexpr uint64_t kSampleThreadRequests = 3000;
// Board time a request may take before it counts as waiting forever: the longest specified wait,
// a deferred request stalled by the raw DPRAM lock, gives up after 25 s.
constexpr unsigned kMaxWaitCycles = 60000;
// The machine starts afresh this often, so that unload meets whatever the requests left queued.
constexpr uint64_t kRestartEvery = 5000;
// Requests that still meet a board a raw request wrecked, before the machine starts afresh.
constexpr unsigned kRequestsOnAWreck = 3;

class DeviceFuzz : public testing::MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        if (HasFatalFailure()) return;
        m_device = OpenFirstBoard(FILE_FLAG_OVERLAPPED);
        ASSERT_NE(m_device, INVALID_HANDLE_VALUE);
        ReportInFlightOnDeath();
    }

    void TearDown() override
    {
        if (m_device != INVALID_HANDLE_VALUE) CloseHandle(m_device);
        // A request left pending completes into its sender's buffers while the machine shuts down.
        MachineTest::TearDown();
        m_senders.clear();
    }

    // Shuts the machine down (the base fixture's checks of unload) and boots a new one.
    void Restart()
    {
        CloseHandle(m_device);
        m_device = INVALID_HANDLE_VALUE;
        MachineTest::TearDown();
        MachineTest::SetUp();
        m_device = OpenFirstBoard(FILE_FLAG_OVERLAPPED);
    }

    Sender& AddSender(uint64_t seed)
    {
        m_senders.push_back(std::make_unique<Sender>(seed));
        return *m_senders.back();
    }

    // Sends the request and waits until it completed: stepping the machine itself, or, while a
    // stepper thread runs, watching its cycle count. False if it still waits after kMaxWaitCycles
    // from when it pends: the cycles a busy machine runs before this thread dispatches it do not count.
    bool Send(Sender& sender, const FuzzRequest& r)
    {
        if (sender.Start(m_device, r)) return true;
        const uint64_t start = m_cycles;
        while (m_cycles - start < kMaxWaitCycles) {
            if (WaitForSingleObject(sender.event, m_stepping ? 1 : 0) == WAIT_OBJECT_0) return true;
            if (!m_stepping) StepCounted();
        }
        return WaitForSingleObject(sender.event, 0) == WAIT_OBJECT_0;
    }

    void StepCounted()
    {
        Step();
        ++m_cycles;
    }

    bool Release(Sender& sender, const FuzzRequest& r)
    {
        const std::optional<FuzzRequest> release = ReleaseOf(r);
        return !release || Send(sender, *release);
    }

    // Sends the sender's next request; false (with the failure added) when it did not complete.
    bool SendNext(Sender& sender, uint64_t n, unsigned slot, bool& wrecks)
    {
        const FuzzRequest r = sender.forge.Next();
        const std::string where = "seed " + std::to_string(sender.seed) + ", request " + std::to_string(n) + ": " + r.Describe();
        SetInFlight(slot, where);
        if (!Send(sender, r) || !Release(sender, r)) {
            std::string others;
            for (unsigned t = 0; t < m_senders.size(); ++t) {
                if (t != slot) others += "\nmeanwhile " + InFlight(t);
            }
            ADD_FAILURE() << "still waiting after " << kMaxWaitCycles << " cycles, " << where << others;
            return false;
        }
        wrecks = MayWreckTheBoard(r);
        return true;
    }

    // Kernel-rule violations since the last call fail the test, named with what was sent.
    bool NoViolations(const std::string& after)
    {
        const std::vector<std::string> violations = ntos::TakeViolations();
        for (const std::string& v : violations) ADD_FAILURE() << "kernel rule violated: " << v << "\nafter " << after;
        ntos::TakeDebugPrints();
        return violations.empty();
    }

    HANDLE m_device = INVALID_HANDLE_VALUE;
    std::atomic<uint64_t> m_cycles{0};
    std::atomic<bool> m_stepping{false};
    std::vector<std::unique_ptr<Sender>> m_senders;
};

TEST_F(DeviceFuzz, EveryRandomRequestCompletesWithoutBreakingAKernelRule)
{
    const uint64_t seed = EnvNumber("BRIMLO_FUZZ_SEED", 1);
    const uint64_t requests = EnvNumber("BRIMLO_FUZZ_REQUESTS", kSampleRequests);
    std::printf("device fuzz: seed %llu, %llu requests\n", static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(requests));
    std::fflush(stdout);  // the seed is known even if the run dies
    Sender& sender = AddSender(seed);
    unsigned restartIn = 0;  // requests until a wrecked board is replaced; 0: none is due
    for (uint64_t n = 0; n < requests; ++n) {
        bool wrecks = false;
        ASSERT_TRUE(SendNext(sender, n, 0, wrecks));
        if (wrecks && restartIn == 0) restartIn = kRequestsOnAWreck + 1;
        for (uint64_t steps = sender.forge.Below(4); steps; --steps) StepCounted();
        ASSERT_TRUE(NoViolations(InFlight(0)));
        if ((restartIn && --restartIn == 0) || (n + 1) % kRestartEvery == 0) {
            restartIn = 0;
            Restart();
            ASSERT_FALSE(HasFailure()) << "at the restart after " << InFlight(0);
            ASSERT_NE(m_device, INVALID_HANDLE_VALUE);
        }
        if ((n + 1) % 100000 == 0) std::printf("device fuzz: %llu requests sent\n", static_cast<unsigned long long>(n + 1));
    }
    std::printf("device fuzz: %llu requests sent, none failed\n", static_cast<unsigned long long>(requests));
}

// Several threads send at once while a stepper thread runs the machine, as the DSP and the DPC run
// beside the callers of a real board: the interleaving differs from run to run, each thread's
// requests do not (its seed replays them alone in the test above).
TEST_F(DeviceFuzz, RandomRequestsFromSeveralThreadsEachComplete)
{
    const uint64_t seed = EnvNumber("BRIMLO_FUZZ_SEED", 1);
    const uint64_t requests = EnvNumber("BRIMLO_FUZZ_THREAD_REQUESTS", kSampleThreadRequests);
    const auto threads = static_cast<unsigned>(std::clamp<uint64_t>(EnvNumber("BRIMLO_FUZZ_THREADS", 3), 1, kMaxInFlight));
    for (unsigned t = 0; t < threads; ++t) {
        Sender& sender = AddSender(seed * 1000 + t + 1);
        // Raw writes into DPRAM and registers would land amid another thread's DSP command: what
        // the DSP then reads is the writer's doing. The test above sends them.
        sender.forge.Exclude(DF_DPRAM_WRITE);
        sender.forge.Exclude(DF_WRITE_MEM_PORT_DW);
        std::printf("device fuzz: thread %u seed %llu, %llu requests\n", t, static_cast<unsigned long long>(sender.seed),
                    static_cast<unsigned long long>(requests));
    }
    std::fflush(stdout);  // the seeds are known even if the run dies
    std::vector<uint64_t> sent(threads, 0);
    std::atomic<bool> failed{false};
    // Rounds of requests until every thread sent its share; the machine starts afresh between
    // rounds, and a round ends early once a request may have wrecked the board.
    while (!failed && *std::min_element(sent.begin(), sent.end()) < requests) {
        std::atomic<bool> roundOver{false};
        m_stepping = true;
        std::thread stepper([&] {
            while (m_stepping) {
                StepCounted();
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        });
        std::vector<std::thread> senders;
        for (unsigned t = 0; t < threads; ++t) {
            senders.emplace_back([&, t] {
                Sender& sender = *m_senders[t];
                for (uint64_t inRound = 0; inRound < kRestartEvery / threads && sent[t] < requests && !roundOver; ++inRound) {
                    bool wrecks = false;
                    if (!SendNext(sender, sent[t]++, t, wrecks)) failed = true;
                    if (wrecks || failed) roundOver = true;
                }
            });
        }
        for (std::thread& s : senders) s.join();
        m_stepping = false;
        stepper.join();
        std::string after;
        for (unsigned t = 0; t < threads; ++t) after += "\n" + InFlight(t);
        if (!NoViolations(after)) failed = true;
        if (failed) break;
        Restart();
        ASSERT_FALSE(HasFailure()) << "at the restart after" << after;
        ASSERT_NE(m_device, INVALID_HANDLE_VALUE);
    }
    ASSERT_FALSE(failed);
    std::printf("device fuzz: %u threads sent %llu requests each, none failed\n", threads,
                static_cast<unsigned long long>(requests));
}

}  // namespace
}  // namespace brimlo::fuzz
