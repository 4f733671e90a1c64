/*
 * Implements the Win32 clock, sleep and date functions over plat::Clock's nanosecond count. Wall
 * time is anchored once: the first UtcNowMs stores the UTC that a clock reading of 0 stands for,
 * and afterwards wall time advances only with plat::Clock. Tests can set that anchor, a tick
 * offset, a fixed zone bias and a sleep observer, and knobs::ResetTime clears all of them.
 * g_timeLock guards the anchor, bias and observer; the tick offset is atomic.
 */
#include <mmsystem.h>
#include <windows.h>

#include "Knobs.h"
#include "ProcessEnd.h"
#include "win32/TestHooks.h"

#include "platform/Clock.h"

#include <atomic>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>

namespace {

constexpr int64_t kNsPerMs = 1'000'000;

// Added to every tick count; the sum wraps as a DWORD.
std::atomic<DWORD> g_tickOffset{0};

// Never destroyed: a thread may still enter Sleep while the process exits.
std::mutex& g_timeLock = *new std::mutex;
std::optional<int64_t> g_utcAtClockZeroMs;  // wall time in ms since 1970 when plat::Clock read 0
// Minutes in the Win32 sense, UTC minus local; when set it replaces the host's zone.
std::optional<LONG> g_zoneBias;
std::function<void(DWORD)>& g_sleepObserver = *new std::function<void(DWORD)>;

int64_t ClockMs() { return static_cast<int64_t>(plat::Clock::NowNs() / kNsPerMs); }

int64_t UtcNowMs()
{
    std::lock_guard lk(g_timeLock);
    if (!g_utcAtClockZeroMs) {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        // Example: a wall time of 10,000 ms read when the clock shows 4,000 ms stores 6,000, so a
        // later clock reading of 5,000 gives 11,000.
        g_utcAtClockZeroMs = int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / kNsPerMs - ClockMs();
    }
    return *g_utcAtClockZeroMs + ClockMs();
}

SYSTEMTIME ToSystemTime(int64_t ms)
{
    // Rounds toward minus infinity for times before 1970: ms = -1 gives second -1, and
    // wMilliseconds becomes 999.
    const time_t seconds = static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    tm parts{};
    gmtime_r(&seconds, &parts);
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(parts.tm_year + 1900);
    st.wMonth = static_cast<WORD>(parts.tm_mon + 1);
    st.wDayOfWeek = static_cast<WORD>(parts.tm_wday);
    st.wDay = static_cast<WORD>(parts.tm_mday);
    st.wHour = static_cast<WORD>(parts.tm_hour);
    st.wMinute = static_cast<WORD>(parts.tm_min);
    st.wSecond = static_cast<WORD>(parts.tm_sec);
    st.wMilliseconds = static_cast<WORD>(ms - int64_t{seconds} * 1000);
    return st;
}

int64_t ToMs(const SYSTEMTIME& st)
{
    tm parts{};
    parts.tm_year = st.wYear - 1900;
    parts.tm_mon = st.wMonth - 1;
    parts.tm_mday = st.wDay;
    parts.tm_hour = st.wHour;
    parts.tm_min = st.wMinute;
    parts.tm_sec = st.wSecond;
    // timegm normalizes out-of-range fields; wDayOfWeek is not read.
    return int64_t{timegm(&parts)} * 1000 + st.wMilliseconds;
}

// Minutes to add to UTC to get local time at the given UTC instant.
int64_t LocalOffsetMinutes(int64_t utcMs)
{
    {
        std::lock_guard lk(g_timeLock);
        // Negated from the bias: a bias of 60 gives an offset of -60.
        if (g_zoneBias) return -*g_zoneBias;
    }
    const time_t seconds = static_cast<time_t>(utcMs / 1000);
    tm parts{};
    localtime_r(&seconds, &parts);
    // tm_gmtoff is in seconds east of UTC.
    return parts.tm_gmtoff / 60;
}

}  // namespace

// The deadline is taken before the observer runs, so that an observer that advances the manual
// clock by the sleep's length ends it.
void WINAPI Sleep(DWORD milliseconds)
{
    const win32::ParkAtProcessEnd span;
    const uint64_t deadline = plat::Clock::NowNs() + uint64_t{milliseconds} * kNsPerMs;
    std::function<void(DWORD)> observer;
    {
        std::lock_guard lk(g_timeLock);
        // Copied under the lock and called outside it, so an observer may call the test hooks,
        // which take the same non-recursive lock.
        observer = g_sleepObserver;
    }
    if (observer) observer(milliseconds);
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::mutex lock;
    std::condition_variable never;
    std::unique_lock lk(lock);
    // Nothing notifies this local condition and the predicate is always false, so the wait ends
    // only when plat::Clock reaches the deadline.
    plat::Clock::WaitUntil(lk, never, deadline, [] { return false; });
}

// A DWORD of milliseconds wraps after about 49.7 days.
DWORD WINAPI timeGetTime() { return static_cast<DWORD>(ClockMs()) + g_tickOffset.load(); }

DWORD WINAPI GetTickCount() { return timeGetTime(); }

void WINAPI GetSystemTime(LPSYSTEMTIME time) { *time = ToSystemTime(UtcNowMs()); }

void WINAPI GetLocalTime(LPSYSTEMTIME time)
{
    SYSTEMTIME utc;
    GetSystemTime(&utc);
    // With no zone given, the offset comes from the test bias or the host's local time.
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, time);
}

BOOL WINAPI SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* utc,
                                            LPSYSTEMTIME local)
{
    if (!utc || !local) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int64_t utcMs = ToMs(*utc);
    // Only Bias is used; the standard and daylight biases are not applied.
    const int64_t offset = zone ? -int64_t{zone->Bias} : LocalOffsetMinutes(utcMs);
    *local = ToSystemTime(utcMs + offset * 60'000);
    return TRUE;
}

namespace win32 {

void knobs::ResetTime()
{
    // Atomic, so it needs no lock.
    g_tickOffset = 0;
    std::lock_guard lk(g_timeLock);
    g_utcAtClockZeroMs.reset();
    g_zoneBias.reset();
    g_sleepObserver = nullptr;
}

}  // namespace win32

namespace win32::test {

void SetTickOffset(DWORD milliseconds) { g_tickOffset = milliseconds; }

void SetSystemTimeNow(const SYSTEMTIME& utc)
{
    std::lock_guard lk(g_timeLock);
    // UtcNowMs then returns utc now and advances with the clock from here on.
    g_utcAtClockZeroMs = ToMs(utc) - ClockMs();
}

void SetTimeZoneBias(LONG minutes)
{
    std::lock_guard lk(g_timeLock);
    g_zoneBias = minutes;
}

void SetSleepObserver(std::function<void(DWORD milliseconds)> observer)
{
    std::lock_guard lk(g_timeLock);
    g_sleepObserver = std::move(observer);
}

}  // namespace win32::test
