// One process-wide SIGSEGV/SIGBUS handler that only takes the faults of a guarded access in
// progress on the faulting thread. Cheaper by far than asking the kernel about each page.
#include "ntos/GuardedAccess.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <ucontext.h>

namespace ntos {
namespace {

constexpr uintptr_t kPageBytes = 4096;

std::once_flag g_installed;
struct sigaction g_previousSegv;
struct sigaction g_previousBus;
// Static TLS, so that the handler may read it on any thread.
thread_local sigjmp_buf* t_guard __attribute__((tls_model("initial-exec"))) = nullptr;

void OnFault(int signal, siginfo_t* info, void* context)
{
    if (sigjmp_buf* guard = t_guard) {
        t_guard = nullptr;
        // The mask of the faulting access again: a runtime that runs handlers for us (the thread
        // sanitizer's) may block more while they run, and siglongjmp alone would keep it so.
        pthread_sigmask(SIG_SETMASK, &static_cast<ucontext_t*>(context)->uc_sigmask, nullptr);
        siglongjmp(*guard, 1);
    }
    const struct sigaction& previous = signal == SIGBUS ? g_previousBus : g_previousSegv;
    if (previous.sa_flags & SA_SIGINFO) {
        previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) {
        sigaction(signal, &previous, nullptr);  // the faulting access runs again and meets it
    } else {
        previous.sa_handler(signal);
    }
}

// Once per process: a second install would record this handler as the one it replaced.
void InstallHandler()
{
    struct sigaction action{};
    action.sa_sigaction = OnFault;
    // No signal blocked while it runs: leaving it by siglongjmp needs no mask restored.
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &g_previousSegv);
    sigaction(SIGBUS, &action, &g_previousBus);
}

// Plain accesses the sanitizers must not check: the range is the caller's claim, not an object.
__attribute__((no_sanitize("address", "thread"), noinline)) void Touch(uintptr_t first, uintptr_t end, bool write)
{
    for (uintptr_t page = first & ~(kPageBytes - 1); page < end; page += kPageBytes) {
        auto* byte = reinterpret_cast<char*>(page < first ? first : page);
        if (write) __atomic_fetch_add(byte, 0, __ATOMIC_RELAXED);
        else (void)*reinterpret_cast<volatile char*>(byte);
    }
}

__attribute__((no_sanitize("address", "thread"), noinline)) void Copy(void* to, const void* from, size_t bytes)
{
    auto* d = static_cast<volatile unsigned char*>(to);
    const auto* s = static_cast<const volatile unsigned char*>(from);
    for (size_t i = 0; i < bytes; ++i) d[i] = s[i];
}

// Runs access() with this thread's faults taken; false when one came.
template <class Access>
bool Guarded(Access access)
{
    std::call_once(g_installed, InstallHandler);
    sigjmp_buf guard;
    if (sigsetjmp(guard, 0)) return false;
    t_guard = &guard;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    access();
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_guard = nullptr;
    return true;
}

}  // namespace

bool TouchPages(uintptr_t first, uintptr_t end, bool write)
{
    return Guarded([&] { Touch(first, end, write); });
}

bool GuardedCopy(void* to, const void* from, size_t bytes)
{
    return Guarded([&] { Copy(to, from, bytes); });
}

}  // namespace ntos
