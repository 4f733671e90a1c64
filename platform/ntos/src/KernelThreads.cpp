// The kernel's own threads while a machine runs: DPCs queued outside interrupt service in real clock
// mode, and deferred work (closing a file object whose last request completed at raised IRQL).
#include "Kernel.h"

#include <deque>
#include <thread>

#include <pthread.h>

namespace ntos::kernel {
namespace {

struct Threads {
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    std::deque<std::function<void()>> work;
    int working = 0;
    std::condition_variable idle;
    std::thread dpc, worker;
};

Threads& State()
{
    static Threads* threads = new Threads;  // kept past exit: threads may still look at it
    return *threads;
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
    t.dpc = std::thread(DpcThreadMain);
    t.worker = std::thread(WorkLoop);
    pthread_setname_np(t.dpc.native_handle(), "kernel-dpc");
    pthread_setname_np(t.worker.native_handle(), "kernel-work");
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
    StopDpcThread();
    t.dpc.join();
    t.worker.join();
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
