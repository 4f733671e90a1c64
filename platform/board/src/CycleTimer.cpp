#include "CycleTimer.h"

#include "Dsp.h"
#include "platform/Clock.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

namespace board::cycle_timer {
namespace {

struct Timer {
    std::mutex lock;  // held while cycles run, so that Remove waits for one under way
    std::vector<Dsp*> dsps;
    uint64_t generation = 0;  // a thread runs while the generation it started in lasts
    std::thread thread;
};

// Never destroyed: a machine may outlive static destruction.
Timer& g_timer = *new Timer;

void Run(uint64_t generation)
{
    // The thread runs while a DSP is added, so the next cycle is at most a period away. It sleeps
    // plainly, the cheapest wake-up there is: a DSP added or removed meanwhile is seen on waking.
    std::unique_lock lk(g_timer.lock);
    while (g_timer.generation == generation) {
        const uint64_t now = plat::Clock::NowNs();
        uint64_t next = plat::Clock::kForever;
        for (Dsp* dsp : g_timer.dsps) next = std::min(next, dsp->CycleIfDue(now));
        lk.unlock();
        plat::Clock::SleepUntil(next);
        lk.lock();
    }
}

}  // namespace

void Add(Dsp& dsp)
{
    std::lock_guard lk(g_timer.lock);
    g_timer.dsps.push_back(&dsp);
    if (!g_timer.thread.joinable()) {
        g_timer.thread = std::thread(Run, g_timer.generation);
        pthread_setname_np(g_timer.thread.native_handle(), "board-cycles");
    }
}

void Remove(Dsp& dsp)
{
    std::thread ended;
    {
        std::lock_guard lk(g_timer.lock);
        if (std::erase(g_timer.dsps, &dsp) == 0) return;
        if (g_timer.dsps.empty()) {
            ++g_timer.generation;
            ended = std::move(g_timer.thread);
        }
    }
    if (ended.joinable()) ended.join();
}

}  // namespace board::cycle_timer
