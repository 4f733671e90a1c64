// Events and waits. One lock and one condition for all dispatcher objects: every signal wakes every
// waiter, which re-checks its own objects. Time-outs run on plat::Clock.
#include "Kernel.h"

#include "ntos/Machine.h"
#include "platform/Clock.h"

namespace ntos::kernel {
namespace {

// Never destroyed: system threads may still wait while the process exits.
std::mutex& g_lock = *new std::mutex;
std::condition_variable& g_signalled = *new std::condition_variable;

constexpr uint64_t kTickNs = 1000000;  // waits end on whole milliseconds of waiting
std::atomic<size_t> g_blocked{0};      // threads in a timed or untimed kernel wait now

struct Blocked {
    Blocked() { g_blocked++; }
    ~Blocked() { g_blocked--; }
};

bool IsSignalled(const DISPATCHER_HEADER* h)
{
    return h->SignalState > 0;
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
    const uint64_t rounded = (static_cast<uint64_t>(waitNs) + kTickNs - 1) / kTickNs * kTickNs;
    return now + rounded;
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
        Blocked blocked;
        plat::Clock::WaitUntil(lk, g_signalled, deadline, ready);
    }
    return satisfied >= 0 ? STATUS_WAIT_0 + satisfied : STATUS_TIMEOUT;
}

}  // namespace ntos::kernel

size_t ntos::KernelWaiters()
{
    return kernel::g_blocked.load();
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
        Blocked blocked;
        plat::Clock::SleepNs(deadline - now);
    }
    return STATUS_SUCCESS;
}
