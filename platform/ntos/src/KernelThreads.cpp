// The kernel's own threads while a machine runs: DPCs and interrupts in real clock mode, and deferred
// work (closing a file object whose last request completed at raised IRQL).
#include "Kernel.h"

#include "platform/Clock.h"

#include <deque>
#include <thread>

namespace ntos::kernel {

void WakeDpcThread();

namespace {

struct Threads {
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    bool interrupted = false;  // a line changed since the interrupt thread last looked
    std::deque<std::function<void()>> work;
    int working = 0;
    std::condition_variable idle;
    std::thread dpc, interrupt, worker;
};

Threads& State()
{
    static Threads* threads = new Threads;  // kept past exit: threads may still look at it
    return *threads;
}

bool Stopping()
{
    Threads& t = State();
    std::lock_guard lk(t.lock);
    return t.stop;
}

void DpcLoop()
{
    while (!Stopping()) DpcThreadStep();
}

void InterruptLoop()
{
    Threads& t = State();
    for (;;) {
        {
            std::unique_lock lk(t.lock);
            t.wake.wait_for(lk, std::chrono::milliseconds(20), [&] { return t.stop || t.interrupted; });
            if (t.stop) return;
            t.interrupted = false;
        }
        if (plat::Clock::IsManual()) continue;
        for (Card* card : Cards())
            if (card->line->TakeSignal()) card->line->Service();
    }
}

void WorkLoop()
{
    Threads& t = State();
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lk(t.lock);
            t.wake.wait(lk, [&] { return t.stop || !t.work.empty(); });
            if (t.work.empty()) return;
            job = std::move(t.work.front());
            t.work.pop_front();
            ++t.working;
        }
        job();
        std::lock_guard lk(t.lock);
        --t.working;
        t.idle.notify_all();
    }
}

}  // namespace

void StartKernelThreads()
{
    Threads& t = State();
    std::lock_guard lk(t.lock);
    if (t.dpc.joinable()) return;
    t.stop = false;
    t.dpc = std::thread(DpcLoop);
    t.interrupt = std::thread(InterruptLoop);
    t.worker = std::thread(WorkLoop);
}

void StopKernelThreads()
{
    Threads& t = State();
    FlushWork();
    {
        std::lock_guard lk(t.lock);
        if (!t.dpc.joinable()) return;
        t.stop = true;
        t.wake.notify_all();
    }
    WakeDpcThread();
    t.dpc.join();
    t.interrupt.join();
    t.worker.join();
}

void WakeInterruptThread()
{
    Threads& t = State();
    std::lock_guard lk(t.lock);
    t.interrupted = true;
    t.wake.notify_all();
}

void QueueWork(std::function<void()> work)
{
    Threads& t = State();
    std::lock_guard lk(t.lock);
    if (!t.worker.joinable()) {
        Violation("work queued while no machine runs");
        return;
    }
    t.work.push_back(std::move(work));
    t.wake.notify_all();
}

void FlushWork()
{
    Threads& t = State();
    std::unique_lock lk(t.lock);
    t.idle.wait(lk, [&] { return t.work.empty() && t.working == 0; });
}

}  // namespace ntos::kernel
