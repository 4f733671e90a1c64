// Sleep, tick counts and calendar time, all on plat::Clock so that tests can run them by hand.
#pragma once

#include "win32/Types.h"

typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME, *PSYSTEMTIME;

typedef struct _TIME_ZONE_INFORMATION {
    LONG Bias;
} TIME_ZONE_INFORMATION, *LPTIME_ZONE_INFORMATION;

void WINAPI Sleep(DWORD milliseconds);
DWORD WINAPI GetTickCount();
void WINAPI GetSystemTime(LPSYSTEMTIME time);
void WINAPI GetLocalTime(LPSYSTEMTIME time);
// With a zone, its Bias (minutes, UTC = local + Bias) applies; without, the current zone.
BOOL WINAPI SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* utc,
                                            LPSYSTEMTIME local);
