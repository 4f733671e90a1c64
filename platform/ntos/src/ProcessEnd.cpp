// The end of a process as Windows has it: its other threads end first, wherever they are, so that none
// runs on into objects the exit then destroys. A Linux exit runs the static destructors while they
// still run; here each is held in a signal handler instead, for good: the process's end takes it.
#include "ntos/UserIo.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <set>
#include <signal.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> g_stopped{0};
thread_local bool t_servesTheEnd = false;

void Stop(int)
{
    g_stopped.fetch_add(1);
    if (t_servesTheEnd) return;
    for (;;) pause();  // every signal blocked: only the process's end comes
}

pid_t ThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// The process's threads but the caller, as they are now.
std::set<pid_t> OtherThreads()
{
    std::set<pid_t> threads;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return threads;
    const pid_t self = ThreadId();
    while (const dirent* entry = readdir(tasks)) {
        const pid_t id = static_cast<pid_t>(std::atoi(entry->d_name));
        if (id > 0 && id != self) threads.insert(id);
    }
    closedir(tasks);
    return threads;
}

}  // namespace

void ntos::user::ServeTheProcessEnd() { t_servesTheEnd = true; }

void ntos::user::StopOtherThreads()
{
    static std::atomic<bool> stopping{false};
    if (stopping.exchange(true)) return;
    const int signal = SIGRTMIN + 7;
    struct sigaction action = {};
    action.sa_handler = Stop;
    sigfillset(&action.sa_mask);
    sigaction(signal, &action, nullptr);

    // A thread may start another before it stops: signal until a look finds none new. One that blocks
    // the signal never answers; it is given up on after a while, as a thread that ends meanwhile is.
    std::set<pid_t> signalled;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        bool fresh = false;
        for (const pid_t id : OtherThreads())
            if (signalled.insert(id).second) {
                fresh = true;
                syscall(SYS_tgkill, getpid(), id, signal);
            }
        const bool allStopped = g_stopped.load() >= static_cast<int>(signalled.size());
        if ((!fresh && allStopped) || std::chrono::steady_clock::now() > deadline) return;
        std::this_thread::yield();
    }
}
