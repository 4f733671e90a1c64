/*
 * Checks the threading primitives: per-thread last error, RaiseException thrown as a C++
 * StructuredException, handle closing, events, multi-object waits and critical sections. Timeout
 * tests switch plat::Clock to manual through the ManualClock fixture and move it from a helper
 * thread, so waits end on clock time rather than wall time.
 */
#include <windows.h>

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class ManualClock : public ::testing::Test {
protected:
    void SetUp() override { plat::Clock::SetManual(true); }
    void TearDown() override { plat::Clock::SetManual(false); }
};

TEST(LastError, IsPerThread)
{
    // 87 and 1168 serve only as distinct markers: a new thread starts with 0, and its own value
    // does not reach this thread.
    SetLastError(87);
    std::thread([] {
        EXPECT_EQ(GetLastError(), 0u);
        SetLastError(1168);
    }).join();
    EXPECT_EQ(GetLastError(), 87u);
}

TEST(RaiseException, ThrowsTheUnsigned32BitCode)
{
    // 0xFFFFFFF6 has the top bit set, which checks that the code comes back unsigned and
    // unchanged.
    for (const DWORD code : {87u, 4319u, 0xFFFFFFF6u}) {
        SCOPED_TRACE(code);
        try {
            RaiseException(code, EXCEPTION_NONCONTINUABLE, 0, nullptr);
            FAIL() << "no exception";
        } catch (StructuredException& e) {
            EXPECT_EQ(e.Code(), code);
            EXPECT_EQ(e.Flags(), DWORD{EXCEPTION_NONCONTINUABLE});
            // A copy made while unwinding still points at its own record.
            StructuredException copy = e;
            EXPECT_EQ(copy.Pointers()->ExceptionRecord->ExceptionCode, code);
            EXPECT_EQ(copy.Pointers()->ExceptionRecord->NumberParameters, 0u);
        }
    }
}

TEST(CloseHandle, IsHarmlessForInvalidHandleValueAndRefusesUnknownHandles)
{
    // INVALID_HANDLE_VALUE closes successfully; a handle that is already closed is refused.
    EXPECT_TRUE(CloseHandle(INVALID_HANDLE_VALUE));
    const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(CloseHandle(event));
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(event));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
    // Waiting on a closed handle fails rather than timing out.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
}

// Steps the manual clock by 1 ms until the waits of `body` are over; returns the clock time body took.
template <class Body>
uint64_t ElapsedWhileStepping(Body body)
{
    std::atomic<bool> done{false};
    std::thread stepper([&] {
        while (!done) {
            // Each step moves the manual clock 1 ms for roughly every 200 µs of real time, so a 16
            // ms wait ends after about 16 steps.
            plat::Clock::Advance(1'000'000);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const uint64_t start = plat::Clock::NowNs();
    body();
    // The clock may move between the body's return and this read, so callers compare elapsed with
    // at-least rather than equality.
    const uint64_t elapsed = plat::Clock::NowNs() - start;
    // done is set only after the end time is read, so the stepper keeps the clock moving for the
    // whole body.
    done = true;
    stepper.join();
    return elapsed;
}

TEST_F(ManualClock, WaitTimesOutWhenTheClockReachesTheDeadline)
{
    const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD result = 0;
    const uint64_t elapsed = ElapsedWhileStepping([&] { result = WaitForSingleObject(event, 16); });
    EXPECT_EQ(result, DWORD{WAIT_TIMEOUT});
    EXPECT_GE(elapsed, 16'000'000u);
    CloseHandle(event);
}

TEST_F(ManualClock, TheCurrentProcessIsNeverSignalled)
{
    DWORD result = 0;
    // A wait on the current process can only end by timeout.
    const uint64_t elapsed = ElapsedWhileStepping([&] { result = WaitForSingleObject(GetCurrentProcess(), 16); });
    EXPECT_EQ(result, DWORD{WAIT_TIMEOUT});
    EXPECT_GE(elapsed, 16'000'000u);
}

TEST(Events, ManualResetStaysSignalledAutoResetReleasesOneWait)
{
    const HANDLE manual = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    const HANDLE automatic = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), DWORD{WAIT_OBJECT_0});
    EXPECT_EQ(WaitForSingleObject(manual, 0), DWORD{WAIT_OBJECT_0});
    EXPECT_EQ(WaitForSingleObject(automatic, 0), DWORD{WAIT_OBJECT_0});
    EXPECT_EQ(WaitForSingleObject(automatic, 0), DWORD{WAIT_TIMEOUT});
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), DWORD{WAIT_TIMEOUT});
    CloseHandle(manual);
    CloseHandle(automatic);
}

TEST(Events, SetEventWakesAWaiterOnAnotherThread)
{
    const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread setter([&] { SetEvent(event); });
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), DWORD{WAIT_OBJECT_0});
    setter.join();
    CloseHandle(event);
}

TEST(WaitForMultipleObjects, AnyGivesTheFirstSignalledAllNeedsEvery)
{
    HANDLE events[3];
    for (auto& e : events) e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetEvent(events[2]);
    // A wait for any returns WAIT_OBJECT_0 plus the lowest signalled index; a wait for all fails
    // until every event is set.
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), DWORD{WAIT_OBJECT_0 + 2});
    EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), DWORD{WAIT_TIMEOUT});
    SetEvent(events[0]);
    SetEvent(events[1]);
    // Manual-reset events stay signalled, so index 0, now signalled, wins, and the wait for all
    // succeeds.
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), DWORD{WAIT_OBJECT_0});
    EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), DWORD{WAIT_OBJECT_0});
    for (auto& e : events) CloseHandle(e);
}

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 10000; ++i) {
            EnterCriticalSection(&section);
            // The second Enter on the owning thread must not block.
            EnterCriticalSection(&section);
            ++counter;
            LeaveCriticalSection(&section);
            LeaveCriticalSection(&section);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    // Two threads of 10000 increments each; any lost update would leave the count short of 20000.
    EXPECT_EQ(counter, 20000);
    DeleteCriticalSection(&section);
}

}  // namespace
