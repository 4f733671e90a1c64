// DPCs. Those queued while an interrupt or DPC is serviced run on the servicing thread as soon as
// its IRQL drops below DISPATCH_LEVEL. Others run on the DPC thread in real mode; in manual clock mode
// they too run on the thread that queued them, and only there, so that a test knows they ran when
// its call returns.
#include "Kernel.h"

#include "platform/Clock.h"

#include <deque>
#include <utility>

namespace ntos::kernel {
namespace {

// Never destroyed: kernel threads may still run while the process exits.
std::mutex& g_lock = *new std::mutex;
std::condition_variable& g_changed = *new std::condition_variable;        // a DPC ran or left the queue
std::condition_variable& g_dpcThreadWake = *new std::condition_variable;  // work for the DPC thread
struct Queued {
    PKDPC dpc;
    const ThreadState* owner;  // the thread that queued it
};
std::deque<Queued>& g_queue = *new std::deque<Queued>;
int g_running = 0;
bool g_stopDpcThread = false;  // the DPC thread returns on seeing it, clearing it

struct Call {
    PKDPC dpc;
    PKDEFERRED_ROUTINE routine;
    PVOID context, argument1, argument2;
};

// Takes the oldest DPC (of the owner's only, when one is given).
bool Take(Call* call, const ThreadState* owner)
{
    std::lock_guard lk(g_lock);
    auto it = std::find_if(g_queue.begin(), g_queue.end(), [&](const Queued& q) { return !owner || q.owner == owner; });
    if (it == g_queue.end()) return false;
    PKDPC dpc = it->dpc;
    g_queue.erase(it);
    *call = Call{dpc, dpc->DeferredRoutine, dpc->DeferredContext, dpc->SystemArgument1, dpc->SystemArgument2};
    dpc->DpcData = nullptr;  // may be queued again from here on, also while it runs
    ++g_running;
    return true;
}

void Run(const Call& call)
{
    ThreadState& self = Self();
    const KIRQL entry = self.irql;
    const bool servicing = self.servicing;
    self.servicing = true;  // lowering inside the routine must not start other DPCs
    self.irql = DISPATCH_LEVEL;
    call.routine(call.dpc, call.context, call.argument1, call.argument2);
    if (self.irql != DISPATCH_LEVEL)
        Violation("DPC routine %p returned at IRQL %u", reinterpret_cast<void*>(call.routine), self.irql);
    self.irql = entry;
    self.servicing = servicing;
    std::lock_guard lk(g_lock);
    --g_running;
    g_changed.notify_all();
}

}  // namespace

void DrainDpcs()
{
    Call call;
    while (Take(&call, &Self())) Run(call);
}

void DrainAllDpcs()
{
    Call call;
    while (Take(&call, nullptr)) Run(call);
}

void DpcThreadMain()
{
    for (;;) {
        {
            // In manual mode the queuing threads run their own DPCs; while it lasts, a switch back to
            // real mode is seen within 20 ms. In real mode the thread sleeps until a DPC is queued.
            std::unique_lock lk(g_lock);
            auto due = [] { return g_stopDpcThread || (!g_queue.empty() && !plat::Clock::IsManual()); };
            while (!due()) {
                if (plat::Clock::IsManual())
                    g_dpcThreadWake.wait_for(lk, std::chrono::milliseconds(20));
                else
                    g_dpcThreadWake.wait(lk);
            }
            if (std::exchange(g_stopDpcThread, false)) return;
        }
        Call call;
        if (Take(&call, nullptr)) Run(call);
    }
}

void HandOverDpcs()
{
    std::lock_guard lk(g_lock);
    g_dpcThreadWake.notify_all();
}

void StopDpcThread()
{
    std::lock_guard lk(g_lock);
    g_stopDpcThread = true;
    g_dpcThreadWake.notify_all();
}

}  // namespace ntos::kernel

using namespace ntos::kernel;

VOID KeInitializeDpc(PRKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext)
{
    *Dpc = {};
    Dpc->Type = 19;
    Dpc->DeferredRoutine = DeferredRoutine;
    Dpc->DeferredContext = DeferredContext;
}

BOOLEAN KeInsertQueueDpc(PRKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2)
{
    const bool manual = plat::Clock::IsManual();
    if (!manual) StartKernelThreads();
    ThreadState& self = Self();
    {
        std::lock_guard lk(g_lock);
        if (Dpc->DpcData) return FALSE;
        Dpc->DpcData = Dpc;
        Dpc->SystemArgument1 = SystemArgument1;
        Dpc->SystemArgument2 = SystemArgument2;
        g_queue.push_back(Queued{Dpc, &self});
        if (manual || !self.servicing) g_dpcThreadWake.notify_all();  // else this thread runs it
    }
    if (manual && self.irql < DISPATCH_LEVEL && !self.servicing) {
        self.servicing = true;
        DrainDpcs();
        self.servicing = false;
    }
    return TRUE;
}

BOOLEAN KeRemoveQueueDpc(PRKDPC Dpc)
{
    std::lock_guard lk(g_lock);
    if (!Dpc->DpcData) return FALSE;
    std::erase_if(g_queue, [&](const Queued& q) { return q.dpc == Dpc; });
    Dpc->DpcData = nullptr;
    g_changed.notify_all();
    return TRUE;
}

VOID KeFlushQueuedDpcs()
{
    if (Self().irql != PASSIVE_LEVEL) Violation("KeFlushQueuedDpcs at IRQL %u", Self().irql);
    if (plat::Clock::IsManual()) DrainAllDpcs();
    std::unique_lock lk(g_lock);
    g_changed.wait(lk, [] { return g_queue.empty() && g_running == 0; });
}
