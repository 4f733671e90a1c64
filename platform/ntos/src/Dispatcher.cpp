// Events and waits. One lock and one condition for all dispatcher objects: every signal wakes every
// waiter, which re-checks its own objects. Time-outs run on plat::Clock.
#include "Kernel.h"

#include "ntos/Machine.h"
#include "platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <map>

namespace ntos::kernel {
namespace {

// Never destroyed: system threads may still wait while the process exits.
std::mutex& g_lock = *new std::mutex;
std::condition_variable& g_signalled = *new std::condition_variable;

// Manual clock: waits end on whole milliseconds of waiting, the step of a test's clock.
constexpr uint64_t kManualTickNs = 1000000;
std::atomic<size_t> g_blocked{0};      // threads in a timed or untimed kernel wait now

// What a system thread is waiting for, so that a test can tell when they all have come to rest.
struct SystemWait {
    bool blocked = false;
    uint64_t deadline = 0;
    DISPATCHER_HEADER* const* objects = nullptr;
    ULONG count = 0;
    WAIT_TYPE type = WaitAny;
};
// Guarded by g_lock; keyed by the thread object, from its creation on.
std::map<PKTHREAD, SystemWait>& g_systemWaits = *new std::map<PKTHREAD, SystemWait>;
// Told of changes to g_systemWaits while a thread settles, so that waiters of objects are not woken
// each time a system thread blocks or resumes.
std::condition_variable& g_restChanged = *new std::condition_variable;
int g_settling = 0;  // threads in SettleSystemThreads; guarded by g_lock

void SystemWaitsChanged()
{
    if (g_settling > 0) g_restChanged.notify_all();
}

// Counts the calling thread as blocked; a system thread also records its wait. g_lock is held.
class Blocked {
public:
    explicit Blocked(const SystemWait& wait) : m_record(Record())
    {
        g_blocked++;
        if (m_record) {
            *m_record = wait;
            m_record->blocked = true;
            SystemWaitsChanged();
        }
    }
    ~Blocked()
    {
        g_blocked--;
        if (m_record) {
            m_record->blocked = false;
            SystemWaitsChanged();
        }
    }

private:
    static SystemWait* Record()
    {
        auto it = g_systemWaits.find(Self().thread);
        return it == g_systemWaits.end() ? nullptr : &it->second;
    }

    SystemWait* m_record;
};

bool IsSignalled(const DISPATCHER_HEADER* h)
{
    return h->SignalState > 0;
}

bool Satisfiable(const SystemWait& w)
{
    if (w.count == 0) return false;
    if (w.type == WaitAll) return std::all_of(w.objects, w.objects + w.count, IsSignalled);
    return std::any_of(w.objects, w.objects + w.count, IsSignalled);
}

// At rest: blocked in a wait that neither the current time nor a signalled object ends.
bool SystemThreadsAtRest()
{
    const uint64_t now = plat::Clock::NowNs();
    for (const auto& [thread, w] : g_systemWaits)
        if (!w.blocked || w.deadline <= now || Satisfiable(w)) return false;
    return true;
}

// A synchronization event lets one waiter through and resets itself.
void Consume(DISPATCHER_HEADER* h)
{
    if (h->Type == SynchronizationEvent) h->SignalState = 0;
}

bool CheckWaitIrql(const LARGE_INTEGER* timeout, const char* caller)
{
    const KIRQL irql = Self().irql;
    const bool poll = timeout && timeout->QuadPart == 0;
    if (irql > DISPATCH_LEVEL || (irql == DISPATCH_LEVEL && !poll)) {
        Violation("%s with a non-zero time-out at IRQL %u", caller, irql);
        return false;
    }
    return true;
}

}  // namespace

void SignalObject(DISPATCHER_HEADER* header)
{
    std::lock_guard lk(g_lock);
    header->SignalState = 1;
    g_signalled.notify_all();
}

uint64_t DeadlineNs(const LARGE_INTEGER* timeout)
{
    if (!timeout) return plat::Clock::kForever;
    const uint64_t now = plat::Clock::NowNs();
    LONGLONG waitNs;
    if (timeout->QuadPart < 0) {
        waitNs = -timeout->QuadPart * 100;
    } else {
        LARGE_INTEGER systemTime;
        KeQuerySystemTime(&systemTime);
        waitNs = (timeout->QuadPart - systemTime.QuadPart) * 100;
        if (waitNs <= 0) return now;
    }
    if (plat::Clock::IsManual())
        return now + (static_cast<uint64_t>(waitNs) + kManualTickNs - 1) / kManualTickNs * kManualTickNs;
    // Real clock: a timer expires on the first clock tick at or after it is due.
    const uint64_t tickNs = uint64_t{KeQueryTimeIncrement()} * 100;
    return (now + static_cast<uint64_t>(waitNs) + tickNs - 1) / tickNs * tickNs;
}

NTSTATUS WaitForObjects(ULONG count, DISPATCHER_HEADER* const* objects, WAIT_TYPE type,
                        const LARGE_INTEGER* timeout, const char* caller)
{
    for (ULONG i = 0; i < count; ++i) {
        const UCHAR t = objects[i]->Type;
        if (t != NotificationEvent && t != SynchronizationEvent && t != kThreadObjectType) {
            Violation("%s on an object of type %u that cannot be waited for", caller, t);
            return STATUS_INVALID_PARAMETER;
        }
    }
    const bool poll = !CheckWaitIrql(timeout, caller) || (timeout && timeout->QuadPart == 0);
    const uint64_t deadline = poll ? 0 : DeadlineNs(timeout);

    int satisfied = -1;
    auto ready = [&] {
        if (satisfied >= 0) return true;
        if (type == WaitAll) {
            for (ULONG i = 0; i < count; ++i)
                if (!IsSignalled(objects[i])) return false;
            for (ULONG i = 0; i < count; ++i) Consume(objects[i]);
            satisfied = 0;
            return true;
        }
        for (ULONG i = 0; i < count; ++i) {
            if (IsSignalled(objects[i])) {
                Consume(objects[i]);
                satisfied = static_cast<int>(i);
                return true;
            }
        }
        return false;
    };
    std::unique_lock lk(g_lock);
    if (poll) {
        ready();
    } else {
        Blocked blocked(SystemWait{true, deadline, objects, count, type});
        plat::Clock::WaitUntil(lk, g_signalled, deadline, ready);
    }
    return satisfied >= 0 ? STATUS_WAIT_0 + satisfied : STATUS_TIMEOUT;
}

void RegisterSystemThread(PKTHREAD thread)
{
    std::lock_guard lk(g_lock);
    g_systemWaits[thread] = SystemWait{};
    SystemWaitsChanged();
}

void UnregisterSystemThread(PKTHREAD thread)
{
    std::lock_guard lk(g_lock);
    g_systemWaits.erase(thread);
    SystemWaitsChanged();
}

}  // namespace ntos::kernel

size_t ntos::KernelWaiters()
{
    return kernel::g_blocked.load();
}

bool ntos::SettleSystemThreads()
{
    using namespace kernel;
    if (!plat::Clock::IsManual()) return true;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::unique_lock lk(g_lock);
    ++g_settling;
    bool atRest;
    // A signalled object is seen on the next look at the latest.
    while (!(atRest = SystemThreadsAtRest()) && std::chrono::steady_clock::now() <= giveUp)
        g_restChanged.wait_for(lk, std::chrono::milliseconds(1));
    --g_settling;
    return atRest;
}

using namespace ntos::kernel;

VOID KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State)
{
    *Event = {};
    Event->Header.Type = static_cast<UCHAR>(Type);
    Event->Header.SignalState = State ? 1 : 0;
}

LONG KeSetEvent(PRKEVENT Event, KPRIORITY, BOOLEAN)
{
    std::lock_guard lk(g_lock);
    const LONG previous = Event->Header.SignalState;
    Event->Header.SignalState = 1;
    g_signalled.notify_all();
    return previous;
}

VOID KeClearEvent(PRKEVENT Event)
{
    std::lock_guard lk(g_lock);
    Event->Header.SignalState = 0;
}

LONG KeResetEvent(PRKEVENT Event)
{
    std::lock_guard lk(g_lock);
    return std::exchange(Event->Header.SignalState, 0);
}

LONG KeReadStateEvent(PRKEVENT Event)
{
    std::lock_guard lk(g_lock);
    return Event->Header.SignalState;
}

NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Timeout)
{
    DISPATCHER_HEADER* header = static_cast<DISPATCHER_HEADER*>(Object);
    return WaitForObjects(1, &header, WaitAny, Timeout, "KeWaitForSingleObject");
}

NTSTATUS KeWaitForMultipleObjects(ULONG Count, PVOID Object[], WAIT_TYPE WaitType, KWAIT_REASON,
                                  KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Timeout, PVOID)
{
    std::vector<DISPATCHER_HEADER*> headers(Count);
    for (ULONG i = 0; i < Count; ++i) headers[i] = static_cast<DISPATCHER_HEADER*>(Object[i]);
    return WaitForObjects(Count, headers.data(), WaitType, Timeout, "KeWaitForMultipleObjects");
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Interval)
{
    if (Self().irql > APC_LEVEL) {
        Violation("KeDelayExecutionThread at IRQL %u", Self().irql);
        return STATUS_SUCCESS;
    }
    const uint64_t deadline = DeadlineNs(Interval);
    const uint64_t now = plat::Clock::NowNs();
    if (deadline > now) {
        std::unique_lock lk(g_lock);
        Blocked blocked(SystemWait{true, deadline});
        lk.unlock();
        plat::Clock::SleepNs(deadline - now);
        lk.lock();
    }
    return STATUS_SUCCESS;
}
