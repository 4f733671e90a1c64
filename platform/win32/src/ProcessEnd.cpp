#include "ProcessEnd.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace win32 {
namespace {

// A thread amid library calls gets this long to reach a span; one that has gone back to the
// program's own work does not come, and the end goes on without it.
constexpr auto kPatience = std::chrono::seconds(1);

std::atomic<bool> g_ending{false};
std::atomic<int> g_callers{0};  // threads alive that have held a span
std::atomic<int> g_inside{0};   // threads holding one now, the parked among them
// Held to tell the ending thread of a change, so that it cannot miss one between look and wait.
std::mutex& g_lock = *new std::mutex;
std::condition_variable& g_changed = *new std::condition_variable;

thread_local bool t_endsTheProcess = false;
thread_local bool t_caller = false;
thread_local bool t_ended = false;  // the thread is ending: no longer counted, never again
thread_local int t_depth = 0;

// In a child only the forking thread lives on; the lock is taken across the fork.
[[maybe_unused]] const bool g_forkHandled = [] {
    pthread_atfork([] { g_lock.lock(); }, [] { g_lock.unlock(); },
                   [] {
                       g_callers = t_caller ? 1 : 0;
                       g_inside = t_depth > 0 ? 1 : 0;
                       g_lock.unlock();
                   });
    return true;
}();

void Tell()
{
    std::lock_guard lk(g_lock);
    g_changed.notify_all();
}

[[noreturn]] void Park()
{
    Tell();
    for (;;) pause();
}

struct Caller {
    Caller()
    {
        t_caller = true;
        ++g_callers;
    }
    ~Caller()
    {
        t_caller = false;
        t_ended = true;
        --g_callers;
        if (g_ending) Tell();
    }
};

void Enter()
{
    if (!t_caller && !t_ended) {
        thread_local Caller caller;  // counted until the thread ends
    }
    if (t_depth++ == 0) ++g_inside;
}

// The other threads' callers all inside a span, or ended.
bool OthersSettled()
{
    const int othersInside = g_inside - (t_depth > 0 ? 1 : 0);
    const int otherCallers = g_callers - (t_caller ? 1 : 0);
    return othersInside >= otherCallers;
}

}  // namespace

void BeginProcessEnd()
{
    if (g_ending.exchange(true)) return;
    t_endsTheProcess = true;
    std::unique_lock lk(g_lock);
    g_changed.wait_for(lk, kPatience, OthersSettled);
}

ParkAtProcessEnd::ParkAtProcessEnd()
{
    Enter();
    if (g_ending && !t_endsTheProcess) Park();
}

// Counted out before the look at the flag: an ending thread that still counts this one inside has
// set the flag before, and this one then sees it and stays.
ParkAtProcessEnd::~ParkAtProcessEnd()
{
    if (--t_depth == 0) --g_inside;
    if (!g_ending || t_endsTheProcess) return;
    Enter();
    Park();
}

}  // namespace win32
