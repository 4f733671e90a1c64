#include "DriverTest.h"

#include "Requests.h"
#include "SharedRecords.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr int kRounds = 150;

class StressTest : public DriverTest {};

// Polls until done holds while a stepper thread runs the machine; false if it still does not after
// a minute of wall time, ample for a busy machine.
template <class Done>
bool Await(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    return done();
}

// Requests of every road from several threads while the DPC runs every cycle and the worker replays
// listed items: each request completes exactly once, with its own answer.
TEST_F(StressTest, EveryRequestCompletesOnceWhileTheDpcAndTheReplayRun)
{
    auto file = Open();
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread stepper([&] {
        while (!stop) {
            Step();
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    const auto check = [&](bool ok) {
        if (!ok) ++failures;
    };
    const auto waitDone = [](const Sent& sent) { return Await([&] { return sent.Done(); }); };

    std::vector<std::thread> senders;
    for (int t = 0; t < 2; ++t) {
        senders.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                int32_t id = -1;
                const Sent sent = Request(file, {DF_GN_GET_BOARD_ID, Ptr(&id)});
                check(sent.Done() && sent.Status() == STATUS_SUCCESS && id == 0 && sent.state->completions == 1);
            }
        });
        senders.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                const Sent sent = Request(file, {DF_NETIO_GN_GET_NODE_INFO_TO_DRIVER}, 8);
                check(sent.Done() && sent.Word(0) == static_cast<int32_t>(DSP_REPLY_OK) && sent.state->completions == 1);
            }
        });
        senders.emplace_back([&, t] {
            for (int i = 0; i < kRounds / 3; ++i) {
                const Sent sent = Request(file, {DF_ST_GET_TORQUE_LIMIT, static_cast<uint64_t>(t), 0}, 8);
                check(waitDone(sent) && sent.Status() == STATUS_SUCCESS && sent.Information() == 8u);
            }
        });
    }
    int inserted = 0;
    senders.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            TListedMotionItem item{};
            item.SeqId = i;
            const int32_t args[7] = {i % 4, 2, 1000 + i, 2000, 3000, 0, 0};
            std::copy(std::begin(args), std::end(args), item.Args);
            Request(file, {ListedRequestId(DF_CFG_SET_SPEEDPATTERN, static_cast<uint32_t>(i % 3)), Ptr(&item)});
            ++inserted;
        }
    });
    for (std::thread& s : senders) s.join();

    const auto queued = [&] {
        int32_t count = -1;
        Request(file, {DF_LM_GET_STATES, 0, 5, Ptr(&count)});
        return count;
    };
    Await([&] { return queued() == 0; });
    stop = true;
    stepper.join();

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(queued(), 0);
    const auto lines = JournalLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("50 ", 0) == 0; }),
              inserted);
}

// Items queued on several threads while another ends their list over and over: each item is
// either replayed or freed by an end, once, and the sender never touches it after queuing it.
TEST_F(StressTest, EndingAListWhileItemsArriveFreesEachItemOnce)
{
    Faults().listReadyBits = 0;  // the items wait in the queue until an end frees them
    Step(2);
    auto file = Open();
    std::atomic<bool> stop{false};
    std::thread stepper([&] {
        while (!stop) {
            Step();
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    std::atomic<bool> inserting{true};
    std::atomic<int> failures{0};
    std::thread ender([&] {
        while (inserting) {
            const Sent end = Request(file, {DF_LM_END, 0});
            if (!Await([&] { return end.Done(); })) ++failures;
        }
    });
    std::vector<std::thread> senders;
    for (int t = 0; t < 3; ++t) {
        senders.emplace_back([&] {
            for (int i = 0; i < kRounds * 4; ++i) {
                TListedMotionItem item{};
                const int32_t args[7] = {1, 2, 1000 + i, 2000, 3000, 0, 0};
                std::copy(std::begin(args), std::end(args), item.Args);
                const Sent sent = Request(file, {ListedRequestId(DF_CFG_SET_SPEEDPATTERN, 0), Ptr(&item)});
                if (sent.dispatch != STATUS_SUCCESS) ++failures;
            }
        });
    }
    for (std::thread& s : senders) s.join();
    inserting = false;
    ender.join();
    const Sent last = Request(file, {DF_LM_END, 0});
    Await([&] { return last.Done(); });
    stop = true;
    stepper.join();

    EXPECT_EQ(failures, 0);
    int32_t count = -1;
    Request(file, {DF_LM_GET_STATES, 0, 5, Ptr(&count)});
    EXPECT_EQ(count, 0);
}

}  // namespace
