// What the axis exports share: the axis check, the unit conversion, the emergency interlock, the
// status test before a move, the listed form of a request and the done-wait loop.
#pragma once

#include <windows.h>

#include <initializer_list>

#include "ExportFrame.h"
#include "ExportLines.h"
#include "KavrinWdmMgr.h"
#include "MessagePump.h"

inline constexpr int kAxisCount = 32;
inline constexpr DWORD kMioAlarm = 0x20;
inline constexpr DWORD kMioServoOn = 0x80;
inline constexpr DWORD kDonePollMs = 10;

inline void CheckAxis(int axis)
{
    CheckArg(axis >= 0 && axis < kAxisCount);
}

// value truncated toward zero: false when it is not finite or does not fit a signed 32-bit integer.
bool TruncateToInt32(double value, int& whole);

// value x factor truncated toward zero; a product that is not finite or does not fit a signed 32-bit
// count raises 87, so nothing is sent.
int ToPulses(double value, double factor);

double UnitDist(int boardId, int axis);
double UnitSpeed(int boardId, int axis);

bool IsEmergency(int axis);
// Result of a move of an axis in the emergency state: the mapped status of the last-error request when
// it failed, else the axis's last error code as the driver reports it.
int EmergencyResult(int device, int axis);

// Reads the axis status word (cleared first); returns the mapped status of the request.
int ReadMioStatus(int device, int axis, DWORD& mio);
// Status test of an axis list: every axis is tested, and the last failing test gives result (-61 for
// an alarm, -62 for the servo off, else 0); a failure writes failLine (mask of the failing axes in
// hex, result twice) at the level of func. Returns the mapped status of a failed request.
int ListStatusTest(int device, int count, const int* axes, const char* failLine, int func, int& result);

// The rate that moves between two speeds in a time, and the time a rate takes; a time or rate of 0
// gives none and raises 87.
double RateFromTime(double work, double other, double time);
double TimeFromRate(double work, double other, double rate);
// -61 for an alarm, else -62 for the servo off, else 0.
int SxStatusCode(DWORD mio);

// The status test before a start of one axis: 0 when it may start; -61 (alarm) or -62 (servo off)
// after line(result) wrote the export's failure line; or the mapped status of a failed read, without
// a line.
template <class FailureLine>
int SxCheckBeforeStart(int device, int axis, const FailureLine& line)
{
    DWORD mio = 0;
    const int status = ReadMioStatus(device, axis, mio);
    if (status != 0) return status;
    const int refused = SxStatusCode(mio);
    if (refused != 0) line(refused);
    return refused;
}

// Queues a listed-motion item: waits for room in the driver, then sends the listed id of the list with
// the item record (its argument words from byte 260 on). Returns the mapped status.
int SendListed(int device, int list, ULONG listedId, const int* words, int count);
inline int SendListed(int device, int list, ULONG listedId, std::initializer_list<int> words)
{
    return SendListed(device, list, listedId, words.begin(), static_cast<int>(words.size()));
}

// The done-wait loop: (wait mode 0: the pending window messages), 10 ms, one poll; until the poll
// reports done (1) or fails. poll(int& done) returns the poll's mapped status.
template <class Poll>
int WaitDone(int waitMode, Poll&& poll)
{
    int done = 0;
    for (;;) {
        if (waitMode == 0) DispatchPendingMessages();
        Sleep(kDonePollMs);
        const int status = poll(done);
        if (status != 0) return status;
        if (done == 1) return 0;
    }
}
