/*
 * Helpers for the motion exports. Unit values become pulse counts after a 32-bit range check, and
 * unit factors and emergency state come from g_EnvMgr. Axis MIO status and last errors come from
 * the driver. Listed motions wait for queue room through g_LmMgr before they are sent.
 */
#include "MotionFrame.h"

#include <cmath>
#include <cstring>

#include "KavrinEnvMgr.h"
#include "KavrinLmMgr.h"
#include "SharedRecords.h"

bool TruncateToInt32(double value, int& whole)
{
    const double truncated = std::trunc(value);
    // NaN, infinities and out-of-range values fail; 2147483647.9 truncates to 2147483647 and
    // passes, and -2.7 becomes -2.
    if (!(std::isfinite(truncated) && truncated >= -2147483648.0 && truncated <= 2147483647.0)) return false;
    whole = static_cast<int>(truncated);
    return true;
}

int ToPulses(double value, double factor)
{
    int pulses = 0;
    CheckArg(TruncateToInt32(value * factor, pulses));
    return pulses;
}

double UnitDist(int boardId, int axis)
{
    double factor = 0.0;
    g_EnvMgr.GetUnitDist(boardId, axis, &factor);
    return factor;
}

double UnitSpeed(int boardId, int axis)
{
    double factor = 0.0;
    g_EnvMgr.GetUnitSpeed(boardId, axis, &factor);
    return factor;
}

bool IsEmergency(int axis)
{
    int state = 0;
    g_EnvMgr.GetEmergency(axis, &state);
    return state == 1;
}

int EmergencyResult(int device, int axis)
{
    int lastError = 0;
    const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_ST_SX_GET_LAST_ERROR, axis, &lastError));
    // A driver failure wins; otherwise the axis's last error is the result.
    return status != 0 ? status : lastError;
}

int ReadMioStatus(int device, int axis, DWORD& mio)
{
    mio = 0;
    return MapDriverStatus(g_WdmMgr.SendRequest(device, DF_ST_READ_MIO_STATUSES, axis, &mio));
}

// Returns a driver failure at once; otherwise it returns 0 and leaves the test outcome in result,
// with each failing axis's bit set in the logged mask. Example: axes {1, 3} with axis 3 in alarm
// give mask 0x8. Servo off is tested after alarm, so an axis with both ends as ERR_SERVO_OFF, and
// the last failure found sets result.
int ListStatusTest(int device, int count, const int* axes, const char* failLine, int func, int& result)
{
    DWORD failing = 0;
    result = 0;
    for (int i = 0; i < count; ++i) {
        DWORD mio = 0;
        const int status = ReadMioStatus(device, axes[i], mio);
        if (status != 0) return status;
        if (mio & kMioAlarm) {
            failing |= 1u << axes[i];
            result = ERR_AXIS_ALARM;
        }
        if (!(mio & kMioServoOn)) {
            failing |= 1u << axes[i];
            result = ERR_SERVO_OFF;
        }
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (result != 0) LogLine(g_Log.GetFuncLevel(func), failLine, failing, result, result);
#pragma GCC diagnostic pop
    return 0;
}

double RateFromTime(double work, double other, double time)
{
    CheckArg(time != 0.0);
    return std::fabs(work - other) / time;
}

double TimeFromRate(double work, double other, double rate)
{
    CheckArg(rate != 0.0);
    return std::fabs(work - other) / rate;
}

int SxStatusCode(DWORD mio)
{
    if (mio & kMioAlarm) return ERR_AXIS_ALARM;
    if (!(mio & kMioServoOn)) return ERR_SERVO_OFF;
    return 0;
}

int SendListed(int device, int list, ULONG listedId, const int* words, int count)
{
    // A list number of 16 (no list found) becomes list 0, for the id and for the wait alike.
    const int queue = list & 0xF;
    const ULONG id = ListedRequestId(listedId, static_cast<ULONG>(queue));
    TListedMotionItem item;
    memset(&item, 0, sizeof(item));
    // Waits until the queue has room and fills SeqId before the arguments are copied and the
    // request is sent.
    g_LmMgr.WaitQueueRoom(device, queue, &item.SeqId);
    memcpy(item.Args, words, sizeof(int) * count);
    return MapDriverStatus(g_WdmMgr.SendRequest(device, id, &item));
}
