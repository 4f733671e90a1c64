#include "platform/Clock.h"

#include <atomic>
#include <thread>

namespace plat {
namespace {

using Steady = std::chrono::steady_clock;

const Steady::time_point g_start = Steady::now();

std::atomic<bool> g_manual{false};
std::atomic<uint64_t> g_manualNow{0};

// Waiters of manual-mode waits; Advance notifies each under its own mutex so no wake-up is lost.
std::mutex g_waitersLock;
std::condition_variable g_sleepers;  // manual-mode sleeps wait here under g_waitersLock
Clock::Waiter* g_waiters = nullptr;

// Called with g_waitersLock held.
void WakeAll()
{
    g_sleepers.notify_all();
    for (Clock::Waiter* w = g_waiters; w; w = w->next) {
        std::lock_guard wl(*w->mutex);
        w->cv->notify_all();
    }
}

uint64_t RealNowNs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - g_start).count());
}

}  // namespace

uint64_t Clock::NowNs()
{
    return g_manual.load() ? g_manualNow.load() : RealNowNs();
}

void Clock::SetManual(bool manual)
{
    std::lock_guard lk(g_waitersLock);
    if (manual == g_manual.load()) return;
    if (manual) g_manualNow.store(RealNowNs());
    g_manual.store(manual);
    WakeAll();
}

bool Clock::IsManual()
{
    return g_manual.load();
}

void Clock::Advance(uint64_t ns)
{
    std::lock_guard lk(g_waitersLock);
    g_manualNow.fetch_add(ns);
    WakeAll();
}

void Clock::SleepNs(uint64_t ns)
{
    const uint64_t now = NowNs();
    SleepUntil(ns < kForever - now ? now + ns : kForever);
}

void Clock::SleepUntil(uint64_t deadlineNs)
{
    if (!IsManual()) {
        std::this_thread::sleep_until(RealDeadline(deadlineNs));
        return;
    }
    std::unique_lock lk(g_waitersLock);
    g_sleepers.wait(lk, [&] { return !g_manual.load() || g_manualNow.load() >= deadlineNs; });
}

void Clock::Register(Waiter* w)
{
    // Called with w->mutex held; Advance takes g_waitersLock first, then w->mutex.
    // To keep that order, the waiter's mutex is released while it registers.
    w->mutex->unlock();
    {
        std::lock_guard lk(g_waitersLock);
        w->next = g_waiters;
        g_waiters = w;
    }
    w->mutex->lock();
}

void Clock::Unregister(Waiter* w)
{
    w->mutex->unlock();
    {
        std::lock_guard lk(g_waitersLock);
        for (Waiter** p = &g_waiters; *p; p = &(*p)->next) {
            if (*p == w) {
                *p = w->next;
                break;
            }
        }
    }
    w->mutex->lock();
}

Steady::time_point Clock::RealDeadline(uint64_t deadlineNs)
{
    constexpr uint64_t kCenturyNs = 100ull * 365 * 24 * 3600 * 1000000000ull;
    if (deadlineNs > kCenturyNs) deadlineNs = kCenturyNs;
    return g_start + std::chrono::nanoseconds(deadlineNs);
}

}  // namespace plat
