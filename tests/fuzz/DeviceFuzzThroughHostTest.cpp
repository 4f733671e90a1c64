// Random device I/O control requests through the session host: this process runs no machine of
// its own, so the device, its requests and their completions go to the host, which copies the
// caller's buffers and reaches its addresses through the caller's channel or, when two threads
// call at once, over the socket. Every request must complete within a bounded wall time, and the
// host must end on SIGTERM with no kernel rule broken and no sanitizer finding in its log. Requests
// that may wreck the board are left out: the host's machine does not start afresh within a run
// (the in-process fuzzer sends them).
//
// BRIMLO_FUZZ_SEED and BRIMLO_FUZZ_HOST_REQUESTS choose the run of one thread, BRIMLO_FUZZ_THREADS
// and BRIMLO_FUZZ_HOST_THREAD_REQUESTS that of several, which follows it.
#include "DeviceSender.h"
#include "FirstBoard.h"
#include "FuzzRun.h"
#include "HostSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace brimlo::fuzz {
namespace {

constexpr uint64_t kSampleRequests = 5000;
constexpr uint64_t kSampleThreadRequests = 1000;
// Wall time a request may take before it counts as waiting forever: the longest specified wait, a
// deferred request stalled by the raw DPRAM lock, gives up after 25 s.
constexpr DWORD kMaxWaitMs = 60000;

bool SendAndWait(HANDLE device, Sender& sender, const FuzzRequest& r)
{
    return sender.Start(device, r) || WaitForSingleObject(sender.event, kMaxWaitMs) == WAIT_OBJECT_0;
}

// The next n requests of the sender; false (with the failure added) at the first that does not complete.
bool SendRequests(HANDLE device, Sender& sender, uint64_t n, unsigned slot)
{
    for (uint64_t i = 0; i < n; ++i) {
        const FuzzRequest r = sender.forge.Next();
        const std::string where =
            "seed " + std::to_string(sender.seed) + ", request " + std::to_string(i) + ": " + r.Describe();
        SetInFlight(slot, where);
        const std::optional<FuzzRequest> release = ReleaseOf(r);
        if (!SendAndWait(device, sender, r) || (release && !SendAndWait(device, sender, *release))) {
            ADD_FAILURE() << "still waiting after " << kMaxWaitMs << " ms, " << where;
            return false;
        }
    }
    return true;
}

TEST(DeviceFuzzThroughTheHost, EveryRandomRequestCompletesAndTheHostEndsClean)
{
    ReportInFlightOnDeath();
    const uint64_t seed = EnvNumber("BRIMLO_FUZZ_SEED", 1);
    const uint64_t requests = EnvNumber("BRIMLO_FUZZ_HOST_REQUESTS", kSampleRequests);
    const uint64_t threadRequests = EnvNumber("BRIMLO_FUZZ_HOST_THREAD_REQUESTS", kSampleThreadRequests);
    const auto threads =
        static_cast<unsigned>(std::clamp<uint64_t>(EnvNumber("BRIMLO_FUZZ_THREADS", 3), 1, kMaxInFlight));
    std::vector<std::unique_ptr<Sender>> senders;
    for (unsigned s = 0; s <= threads; ++s) {
        senders.push_back(std::make_unique<Sender>(s == 0 ? seed : seed * 1000 + s));
        for (uint32_t id : kBoardWreckers) senders.back()->forge.Exclude(id);
    }
    std::printf("device fuzz through the session host: seed %llu, %llu requests; then %u threads, %llu each\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(requests), threads,
                static_cast<unsigned long long>(threadRequests));
    std::fflush(stdout);  // the seed is known even if the run dies

    const HANDLE device = OpenFirstBoard(FILE_FLAG_OVERLAPPED);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    const auto start = std::chrono::steady_clock::now();
    if (SendRequests(device, *senders[0], requests, 0)) {
        std::vector<std::thread> workers;
        for (unsigned t = 1; t <= threads; ++t)
            workers.emplace_back([&, t] { SendRequests(device, *senders[t], threadRequests, t); });
        for (std::thread& w : workers) w.join();
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    CloseHandle(device);
    for (const std::string& finding : EndSessionHost()) ADD_FAILURE() << finding;
    std::printf("device fuzz through the session host: %llu requests in %.1f s, %s\n",
                static_cast<unsigned long long>(requests + threads * threadRequests), took.count(),
                HasFailure() ? "some failed" : "none failed");
}

}  // namespace
}  // namespace brimlo::fuzz
