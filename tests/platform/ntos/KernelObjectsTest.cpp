// IRQL, spin locks, events and waits on the manual clock, kernel time.
#include "KernelFixture.h"
#include "Waiters.h"

#include <atomic>
#include <functional>
#include <thread>

namespace ntos::test {
namespace {

// Adds Waiter, which runs one kernel wait on a thread of its own. Callers must join that thread
// before the atomic status it writes goes out of scope.
class KernelObjects : public KernelTest {
protected:
    // Starts a thread that waits for the objects; its status is -1 until the wait ends.
    std::thread Waiter(std::vector<PVOID> objects, WAIT_TYPE type, LONGLONG timeout, std::atomic<int32_t>* status)
    {
        *status = -1;
        // Captures by copy, so the objects, wait type, timeout and status pointer stay valid after
        // Waiter returns.
        return std::thread([=] {
            LARGE_INTEGER t;
            t.QuadPart = timeout;
            // A by-copy capture is const inside a non-mutable lambda. Copying it again gives the
            // non-const PVOID array that KeWaitForMultipleObjects takes.
            std::vector<PVOID> o = objects;
            *status = KeWaitForMultipleObjects(static_cast<ULONG>(o.size()), o.data(), type, Executive, KernelMode,
                                               FALSE, &t, nullptr);
        });
    }
};

// Acquiring from PASSIVE_LEVEL reports that level as the old IRQL and raises to DISPATCH_LEVEL.
// The DPC-level acquire and release leave the IRQL unchanged, and the final release restores
// PASSIVE_LEVEL.
TEST_F(KernelObjects, SpinLockRaisesToDispatchAndRestores)
{
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    KIRQL old;
    KeAcquireSpinLock(&lock, &old);
    EXPECT_EQ(old, PASSIVE_LEVEL);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    KSPIN_LOCK inner;
    KeInitializeSpinLock(&inner);
    KeAcquireSpinLockAtDpcLevel(&inner);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    KeReleaseSpinLockFromDpcLevel(&inner);
    KeReleaseSpinLock(&lock, old);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    // A released lock reads as zero.
    EXPECT_EQ(lock, 0u);
}

// Two cases are reported: releasing a lock nobody acquired, and releasing one held by a thread
// that ended without releasing it. In the second case the lock's value is left nonzero.
TEST_F(KernelObjects, ReleasingALockHeldByNobodyOrAnotherThreadIsReported)
{
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    KIRQL old;
    // The IRQL is raised by hand so that the release's lowering back to old is itself valid, and
    // only the unheld lock is reported.
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    KeReleaseSpinLock(&lock, old);
    EXPECT_TRUE(Mentions(TakeViolations(), "KeReleaseSpinLock of spin lock"));

    std::thread holder([&] {
        KIRQL o;
        KeAcquireSpinLock(&lock, &o);
    });
    holder.join();
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    KeReleaseSpinLock(&lock, old);
    EXPECT_TRUE(Mentions(TakeViolations(), "that this thread does not hold"));
    EXPECT_NE(lock, 0u) << "the other thread's hold is left alone";
}

// The messages give IRQLs as numbers: PASSIVE_LEVEL is 0, APC_LEVEL is 1 and DISPATCH_LEVEL is 2.
// The bad raise still takes the IRQL to 0, as the lowering's message shows.
TEST_F(KernelObjects, RaisingDownOrLoweringUpIsReported)
{
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    KeLowerIrql(APC_LEVEL);
    KeRaiseIrql(PASSIVE_LEVEL, &old);
    KeLowerIrql(DISPATCH_LEVEL);
    const std::vector<std::string> seen = TakeViolations();
    EXPECT_TRUE(Mentions(seen, "KeRaiseIrql to 0 from the higher IRQL 1"));
    EXPECT_TRUE(Mentions(seen, "KeLowerIrql to 2 from the lower IRQL 0"));
    // Brings the thread back to PASSIVE_LEVEL, which TearDown checks.
    KeLowerIrql(PASSIVE_LEVEL);
}

// One set releases both waiters and the event stays signalled. KeSetEvent returns the previous
// state 0, and KeResetEvent returns the previous state 1.
TEST_F(KernelObjects, NotificationEventReleasesEveryWaiterAndStaysSignalled)
{
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    std::atomic<int32_t> a, b;
    // A negative timeout is relative, in 100 ns units: -10000000 is 1 s. The manual clock is never
    // advanced, so only the event can end these waits.
    std::thread ta = Waiter({&event}, WaitAny, -10000000, &a);
    std::thread tb = Waiter({&event}, WaitAny, -10000000, &b);
    ASSERT_TRUE(AwaitKernelWaiters(2));
    EXPECT_EQ(KeSetEvent(&event, IO_NO_INCREMENT, FALSE), 0);
    ta.join();
    tb.join();
    EXPECT_EQ(a, STATUS_SUCCESS);
    EXPECT_EQ(b, STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateEvent(&event), 1);
    EXPECT_EQ(KeResetEvent(&event), 1);
    EXPECT_EQ(KeReadStateEvent(&event), 0);
}

// A set lets exactly one waiter through and resets the event. Which thread wins is not fixed, so
// the checks count outcomes instead of naming threads.
TEST_F(KernelObjects, SynchronizationEventReleasesOneWaiterAtATime)
{
    KEVENT event;
    KeInitializeEvent(&event, SynchronizationEvent, FALSE);
    std::atomic<int32_t> a, b;
    // -20 * 10000 in 100 ns units is 20 ms, the same span as the 20 * kMs advance below, which
    // times out the second waiter.
    std::thread ta = Waiter({&event}, WaitAny, -20 * 10000, &a);
    std::thread tb = Waiter({&event}, WaitAny, -20 * 10000, &b);
    ASSERT_TRUE(AwaitKernelWaiters(2));
    KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
    ASSERT_TRUE(AwaitKernelWaiters(1));
    EXPECT_EQ(KeReadStateEvent(&event), 0) << "reset by the waiter it let through";
    plat::Clock::Advance(20 * kMs);
    ta.join();
    tb.join();
    EXPECT_EQ((a == STATUS_SUCCESS) + (b == STATUS_SUCCESS), 1);
    EXPECT_EQ((a == STATUS_TIMEOUT) + (b == STATUS_TIMEOUT), 1);
}

// Each row gives a relative timeout, an advance that must not end the wait, and a total advance
// that must. -1000 is 100 us and needs 1 ms. -50000 is exactly 5 ms, so 4 ms is not yet enough.
// -15001 is just over 1.5 ms and needs 2 ms.
TEST_F(KernelObjects, RelativeWaitsRoundUpToWholeMilliseconds)
{
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    const struct {
        LONGLONG timeout;
        uint64_t notYet, enough;
    } rows[] = {{-1000, 0, 1 * kMs}, {-50000, 4 * kMs, 5 * kMs}, {-15001, 1 * kMs, 2 * kMs}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.timeout);
        std::atomic<int32_t> status;
        std::thread t = Waiter({&event}, WaitAny, row.timeout, &status);
        ASSERT_TRUE(AwaitKernelWaiters(1));
        plat::Clock::Advance(row.notYet);
        Linger();
        EXPECT_EQ(status, -1);
        // Advances by the remainder, so the total since the wait began equals row.enough.
        plat::Clock::Advance(row.enough - row.notYet);
        t.join();
        EXPECT_EQ(status, STATUS_TIMEOUT);
    }
}

// A positive timeout is an absolute system time, here 30 ms (30 * 10000 units) after now. The 29
// ms advance leaves the waiter blocked, and the next 1 ms ends the wait.
TEST_F(KernelObjects, AbsoluteWaitEndsAtItsSystemTime)
{
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    std::atomic<int32_t> status;
    std::thread t = Waiter({&event}, WaitAny, now.QuadPart + 30 * 10000, &status);
    ASSERT_TRUE(AwaitKernelWaiters(1));
    plat::Clock::Advance(29 * kMs);
    Linger();
    EXPECT_EQ(status, -1);
    plat::Clock::Advance(1 * kMs);
    t.join();
    EXPECT_EQ(status, STATUS_TIMEOUT);
}

// A zero timeout polls without blocking. WaitAny returns STATUS_WAIT_1, the index of the already
// signalled second event. WaitAll times out until the first event is also set, then returns
// STATUS_WAIT_0.
TEST_F(KernelObjects, WaitForMultipleObjectsAnyAndAll)
{
    KEVENT first, second;
    KeInitializeEvent(&first, NotificationEvent, FALSE);
    KeInitializeEvent(&second, NotificationEvent, TRUE);
    PVOID objects[] = {&first, &second};
    LARGE_INTEGER poll{};
    EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE, &poll, nullptr),
              STATUS_WAIT_1);
    EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAll, Executive, KernelMode, FALSE, &poll, nullptr),
              STATUS_TIMEOUT);
    KeSetEvent(&first, IO_NO_INCREMENT, FALSE);
    EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAll, Executive, KernelMode, FALSE, &poll, nullptr),
              STATUS_WAIT_0);
}

// At DISPATCH_LEVEL a zero-timeout poll is allowed. The -10000 wait, the wait with no timeout and
// the delay are each reported, three in all. None of them blocks: each returns STATUS_TIMEOUT at
// once.
TEST_F(KernelObjects, WaitWithATimeOutAtDispatchLevelIsReportedAndDoesNotBlock)
{
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    LARGE_INTEGER poll{};
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &poll), STATUS_TIMEOUT);
    EXPECT_TRUE(TakeViolations().empty()) << "polling is allowed at DISPATCH_LEVEL";
    LARGE_INTEGER timeout;
    timeout.QuadPart = -10000;
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
    // A null timeout means waiting forever; at this IRQL it still returns at once.
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr), STATUS_TIMEOUT);
    KeDelayExecutionThread(KernelMode, FALSE, &timeout);
    KeLowerIrql(old);
    const std::vector<std::string> seen = TakeViolations();
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_TRUE(Mentions(seen, "KeWaitForSingleObject with a non-zero time-out at IRQL 2"));
    EXPECT_TRUE(Mentions(seen, "KeDelayExecutionThread at IRQL 2"));
}

// The time increment is 156250 units of 100 ns, or 15.625 ms per tick. The delay does not end
// until the manual clock moves, and a 1 ms advance is enough to end it.
TEST_F(KernelObjects, DelayAndTickCountFollowTheManualClock)
{
    EXPECT_EQ(KeQueryTimeIncrement(), 156250u);
    LARGE_INTEGER before, after;
    KeQueryTickCount(&before);
    std::atomic<bool> done{false};
    std::thread sleeper([&] {
        LARGE_INTEGER interval;
        interval.QuadPart = -100;  // 10 us, one tick of waiting
        KeDelayExecutionThread(KernelMode, FALSE, &interval);
        done = true;
    });
    ASSERT_TRUE(AwaitKernelWaiters(1));
    Linger();
    EXPECT_FALSE(done);
    plat::Clock::Advance(1 * kMs);
    sleeper.join();
    // 156250 * 100 ns * 10 is 156.25 ms, ten ticks. Subtracting the 1 ms already advanced makes
    // the total since before exactly ten ticks.
    plat::Clock::Advance(156250 * 100 * 10 - 1 * kMs);
    KeQueryTickCount(&after);
    EXPECT_EQ(after.QuadPart - before.QuadPart, 10);
}

// On the real clock, a 10 us delay or wait ends only after a tick boundary has passed. tickNs is
// 156250 * 100, or 15,625,000 ns, and the test compares the tick index before and after each wait.
TEST_F(KernelObjects, RealClockTimeOutsEndOnTheNextClockTick)
{
    plat::Clock::SetManual(false);
    const uint64_t tickNs = uint64_t{KeQueryTimeIncrement()} * 100;
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    LARGE_INTEGER interval;
    interval.QuadPart = -100;  // 10 us
    const struct {
        const char* what;
        std::function<void()> wait;
    } rows[] = {
        {"delay", [&] { KeDelayExecutionThread(KernelMode, FALSE, &interval); }},
        {"wait",
         [&] { EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &interval), STATUS_TIMEOUT); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const uint64_t start = plat::Clock::NowNs();
        row.wait();
        EXPECT_GT(plat::Clock::NowNs() / tickNs, start / tickNs);
    }
}

// The stall spends real time, at least 50 us on steady_clock, yet leaves the manual clock where it
// was.
TEST_F(KernelObjects, StallIsARealBusyWaitEvenOnTheManualClock)
{
    const uint64_t before = plat::Clock::NowNs();
    const auto start = std::chrono::steady_clock::now();
    KeStallExecutionProcessor(50);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(50));
    EXPECT_EQ(plat::Clock::NowNs(), before);
}

// Increment and decrement return the new value, while exchange and compare-exchange return the
// previous one. Trace: 5 becomes 6, then 5; the exchange sets 9 and returns 5. Comparand 8 is not
// 9, so v stays 9; comparand 9 then stores 1, and both calls return 9.
TEST_F(KernelObjects, InterlockedOperationsReturnWhatWindowsReturns)
{
    volatile LONG v = 5;
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 8), 9) << "no exchange when the comparand differs";
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 9), 9);
    EXPECT_EQ(v, 1);
}

TEST_F(KernelObjects, UnicodeStringHelpersBuildUnitNames)
{
    WCHAR buffer[32] = L"\\Device\\Unit";
    // The fields are Length, MaximumLength and Buffer. Length covers the 12 characters of the
    // initial text, and MaximumLength is the whole 64-byte buffer, which leaves room to append.
    UNICODE_STRING name{static_cast<USHORT>(12 * sizeof(WCHAR)), sizeof(buffer), buffer};
    WCHAR digits[8];
    UNICODE_STRING number{0, sizeof(digits), digits};
    ASSERT_EQ(RtlIntegerToUnicodeString(42, 10, &number), STATUS_SUCCESS);
    ASSERT_EQ(RtlAppendUnicodeStringToString(&name, &number), STATUS_SUCCESS);
    UNICODE_STRING expected;
    RtlInitUnicodeString(&expected, L"\\device\\UNIT42");
    // The appended name ends in 42 and differs from expected only in letter case, so it matches
    // case-insensitively but not exactly.
    EXPECT_TRUE(RtlEqualUnicodeString(&name, &expected, TRUE));
    EXPECT_FALSE(RtlEqualUnicodeString(&name, &expected, FALSE));
    // Room for only two WCHARs, while 12345 needs five digits, so the conversion fails with
    // STATUS_BUFFER_OVERFLOW.
    UNICODE_STRING tiny{0, 2 * sizeof(WCHAR), digits};
    EXPECT_EQ(RtlIntegerToUnicodeString(12345, 10, &tiny), STATUS_BUFFER_OVERFLOW);
}

// An ended process's record goes at once, or with the last reference a driver held to it.
TEST_F(KernelObjects, AnEndedProcessLeavesNoRecordOnceUnreferenced)
{
    // One hundred process ids are each made current and then ended with no reference held, and the
    // record count comes back to where it was.
    const size_t before = ProcessRecords();
    for (uint32_t id = 5000; id < 5100; ++id) {
        SetThreadProcess(id);
        ASSERT_NE(PsGetCurrentProcess(), nullptr);
        EndProcess(id);
    }
    EXPECT_EQ(ProcessRecords(), before);

    SetThreadProcess(5200);
    PEPROCESS held = PsGetCurrentProcess();
    // The extra reference keeps the ended process's record, with its id 5200, until
    // ObDereferenceObject drops it.
    ObReferenceObject(held);
    EndProcess(5200);
    EXPECT_EQ(ProcessRecords(), before + 1);
    EXPECT_EQ(PsGetProcessId(held), reinterpret_cast<HANDLE>(uintptr_t{5200}));
    ObDereferenceObject(held);
    EXPECT_EQ(ProcessRecords(), before);
    SetThreadProcess(0);
}

}  // namespace
}  // namespace ntos::test
