// Kernel time on plat::Clock: a 15.625 ms tick for the tick count, 100 ns units elsewhere.
#include "Kernel.h"

#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace {

constexpr ULONG kTimeIncrement = 156250;  // 100 ns units per clock tick
constexpr LONGLONG kEpochDelta = 116444736000000000LL;  // 1601-01-01 to 1970-01-01 in 100 ns

// System time at clock zero, so that system time moves with plat::Clock (manual mode included).
LONGLONG SystemTimeBase()
{
    static const LONGLONG base = [] {
        const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
        const LONGLONG now100ns = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count() / 100;
        return kEpochDelta + now100ns - static_cast<LONGLONG>(plat::Clock::NowNs() / 100);
    }();
    return base;
}

}  // namespace

VOID KeQueryTickCount(PLARGE_INTEGER CurrentCount)
{
    CurrentCount->QuadPart = static_cast<LONGLONG>(plat::Clock::NowNs() / (kTimeIncrement * 100ull));
}

ULONG KeQueryTimeIncrement()
{
    return kTimeIncrement;
}

VOID KeQuerySystemTime(PLARGE_INTEGER CurrentTime)
{
    CurrentTime->QuadPart = SystemTimeBase() + static_cast<LONGLONG>(plat::Clock::NowNs() / 100);
}

ULONGLONG KeQueryInterruptTime()
{
    return plat::Clock::NowNs() / 100;
}

// A real busy wait, also in manual clock mode: it stands for time the processor spends, which the
// manual clock does not model. The cards answer within it whatever the load of the host machine, so
// that a driver's bounded poll never depends on how its threads are scheduled.
VOID KeStallExecutionProcessor(ULONG MicroSeconds)
{
    // The cards work while the processor stalls: the time they take to settle counts toward the stall.
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(MicroSeconds);
    for (ntos::kernel::Card* card : ntos::kernel::Cards()) card->device->Settle();
    while (std::chrono::steady_clock::now() < end) std::this_thread::yield();
}
