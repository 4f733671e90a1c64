/*
 * Checks the time functions against the manual plat::Clock: tick counters, Sleep, and system and
 * local time worked out from an injected start time and zone bias. The fixture resets the hooks
 * and makes the clock manual, so time only moves when a test advances it.
 */
#include <mmsystem.h>
#include <windows.h>

#include "platform/Clock.h"
#include "win32/TestHooks.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class Time : public ::testing::Test {
protected:
    void SetUp() override
    {
        win32::test::ResetTestHooks();
        plat::Clock::SetManual(true);
    }
    void TearDown() override
    {
        plat::Clock::SetManual(false);
        win32::test::ResetTestHooks();
    }
};

// Builds a SYSTEMTIME with wDayOfWeek left at 0.
SYSTEMTIME At(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD ms)
{
    SYSTEMTIME st{};
    st.wYear = year;
    st.wMonth = month;
    st.wDay = day;
    st.wHour = hour;
    st.wMinute = minute;
    st.wSecond = second;
    st.wMilliseconds = ms;
    return st;
}

TEST_F(Time, TimeGetTimeFollowsTheClockAndWrapsAt32Bits)
{
    // The offset is chosen so timeGetTime returns 0xFFFFFFFF - 10 right now; 5000 ms later it
    // reads 4989, and unsigned subtraction still gives 5000.
    win32::test::SetTickOffset(0xFFFFFFFFu - 10 - static_cast<DWORD>(plat::Clock::NowNs() / 1'000'000));
    const DWORD start = timeGetTime();
    EXPECT_EQ(start, 0xFFFFFFFFu - 10);
    plat::Clock::Advance(5000ull * 1'000'000);
    const DWORD later = timeGetTime();
    EXPECT_LT(later, start);  // wrapped
    EXPECT_EQ(later - start, 5000u);
    EXPECT_EQ(GetTickCount(), later);
}

TEST_F(Time, SleepWaitsForTheClockAndIsObserved)
{
    std::vector<DWORD> slept;
    win32::test::SetSleepObserver([&](DWORD ms) {
        slept.push_back(ms);
        plat::Clock::Advance(uint64_t{ms} * 1'000'000);  // the observer drives the manual clock
    });
    const DWORD start = timeGetTime();
    Sleep(5);
    Sleep(10);
    // The sleeps of 5 and 10 ms moved the clock by 15.
    EXPECT_EQ(timeGetTime() - start, 15u);
    EXPECT_EQ(slept, (std::vector<DWORD>{5, 10}));
}

TEST_F(Time, SystemTimeIsInjectableAndRunsOnTheClock)
{
    win32::test::SetSystemTimeNow(At(2024, 3, 5, 23, 59, 59, 958));
    // 23:59:59.958 plus 84 ms crosses midnight to 00:00:00.042 on 6 March.
    plat::Clock::Advance(84'000'000);
    SYSTEMTIME utc;
    GetSystemTime(&utc);
    EXPECT_EQ(utc.wYear, 2024);
    EXPECT_EQ(utc.wMonth, 3);
    EXPECT_EQ(utc.wDay, 6);
    EXPECT_EQ(utc.wHour, 0);
    EXPECT_EQ(utc.wSecond, 0);
    EXPECT_EQ(utc.wMilliseconds, 42);
    EXPECT_EQ(utc.wDayOfWeek, 3);  // a Wednesday
}

TEST_F(Time, LocalTimeAppliesTheZone)
{
    win32::test::SetSystemTimeNow(At(2024, 12, 31, 22, 30, 0, 7));
    win32::test::SetTimeZoneBias(-120);  // two hours east of UTC
    SYSTEMTIME local;
    // Local time is UTC minus the bias: 22:30 plus 2 hours is 00:30 on 1 January 2025, with the
    // milliseconds kept.
    GetLocalTime(&local);
    EXPECT_EQ(local.wYear, 2025);
    EXPECT_EQ(local.wMonth, 1);
    EXPECT_EQ(local.wDay, 1);
    EXPECT_EQ(local.wHour, 0);
    EXPECT_EQ(local.wMilliseconds, 7);

    SYSTEMTIME utc;
    GetSystemTime(&utc);
    SYSTEMTIME converted;
    // A null zone converts with the zone currently set.
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &converted));
    EXPECT_EQ(converted.wHour, local.wHour);
    // Bias is the first field, here 300 minutes west: 22:30 minus 5 hours gives 17:30.
    TIME_ZONE_INFORMATION west{300};
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&west, &utc, &converted));
    EXPECT_EQ(converted.wHour, 17);
}

}  // namespace
