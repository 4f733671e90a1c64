// A process-wide SIGSEGV/SIGBUS handler that only takes the faults of a touch in progress on the
// faulting thread, and hands every other fault to the handler it replaced (or the default action).
// Cheaper by far than asking the kernel about each page: no system call while the pages are there.
#include "PageTouch.h"

#include <wdm.h>

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <mutex>

namespace ntos::kernel {
namespace {

struct sigaction g_previousSegv;
struct sigaction g_previousBus;
// Static TLS, so that the handler may read it on any thread.
thread_local sigjmp_buf* t_touch __attribute__((tls_model("initial-exec"))) = nullptr;

void OnFault(int signal, siginfo_t* info, void* context)
{
    if (sigjmp_buf* touch = t_touch) {
        t_touch = nullptr;
        siglongjmp(*touch, 1);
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
__attribute__((no_sanitize_address, noinline)) void Touch(uintptr_t first, uintptr_t end, bool write)
{
    for (uintptr_t page = first & ~uintptr_t(PAGE_SIZE - 1); page < end; page += PAGE_SIZE) {
        auto* byte = reinterpret_cast<char*>(page < first ? first : page);
        if (write) __atomic_fetch_add(byte, 0, __ATOMIC_RELAXED);
        else (void)*reinterpret_cast<volatile char*>(byte);
    }
}

}  // namespace

bool TouchPages(uintptr_t first, uintptr_t end, bool write)
{
    static std::once_flag installed;
    std::call_once(installed, InstallHandler);
    sigjmp_buf touch;
    if (sigsetjmp(touch, 0)) return false;
    t_touch = &touch;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    Touch(first, end, write);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_touch = nullptr;
    return true;
}

}  // namespace ntos::kernel
