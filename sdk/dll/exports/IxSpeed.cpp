// The speed pattern of an interpolation map, in the board's own units (no unit factor): set with
// rates or with times, read back from the driver's copy. A pattern of a map whose axes belong to an
// active listed motion is queued in it.
#include <cmath>

#include "BoardTables.h"
#include "Brimlo.h"
#include "IxFrame.h"
#include "KavrinIxMgr.h"

namespace {

// The seven values of a map's pattern, in the order of the requests.
struct IxPattern {
    int selector, mode, init, end, work, accel, decel;
};

// A speed or rate truncated toward zero; raises 87 when it is negative or does not fit 32 bits.
int PatternValue(double value)
{
    const int truncated = ToPulses(value, 1.0);
    CheckArg(truncated >= 0);
    return truncated;
}

// The time a stored rate takes between two stored speeds, in whole units.
double WholeTimeFromRate(int work, int other, int rate)
{
    return std::trunc(TimeFromRate(work, other, rate));
}

int SetIxSpeedPattern(int board, int map, int selector, int mode, const double (&given)[5], bool timed)
{
    const auto [init, end, work, accelGiven, decelGiven] = given;
    const ApiCall call("IxSetSpeedPattern", LF_IxSetSpeedPattern,
                       "IxSetSpeedPattern (%d,%d,%d,%.3f,%.3f,%.3f,%.3f,%.3f)", map, selector, mode, init, end, work,
                       accelGiven, decelGiven);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckMapIndex(map);
        CheckSwitch(selector);
        CheckArg(mode >= 0 && mode <= 2);
        const double accel = timed ? RateFromTime(work, init, accelGiven) : accelGiven;
        const double decel = timed ? RateFromTime(work, end, decelGiven) : decelGiven;
        const IxPattern p = {selector,           mode,
                             PatternValue(init), PatternValue(end),
                             PatternValue(work), PatternValue(accel),
                             PatternValue(decel)};
        const DWORD axes = MapAxes(device, map);
        if (p.work < p.init || p.work < p.end) return ERR_SPEED_PATTERN_ORDER;

        int list = 0;
        const int status =
            FindListOfAxes(axes, list)
                ? SendListed(device, list, DF_IX_SET_SPEEDPATTERN,
                             {map, p.selector, p.mode, p.init, p.end, p.work, p.accel, p.decel})
                : MapDriverStatus(g_WdmMgr.SendRequest(device, DF_IX_SET_SPEEDPATTERN, map, p.selector, p.mode,
                                                       p.init, p.end, p.work, p.accel, p.decel));
        if (status != 0) return status;
        call.Exit(0);
        return 0;
    });
}

// Both getters; the _T form (timed) writes the acceleration and deceleration as times. A time that
// cannot be computed raises 87 with the values before it already written.
int GetIxSpeedPattern(int board, int map, int* selector, int* mode, double* init, double* end, double* work,
                      double* accel, double* decel, bool timed)
{
    const ApiCall call("IxGetSpeedPattern", LF_IxGetSpeedPattern, "IxGetSpeedPattern (%d,%p,%p,%p,%p,%p,%p,%p)", map,
                       selector, mode, init, end, work, accel, decel);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckMapIndex(map);
        CheckArg(selector && mode && init && end && work && accel && decel);
        MapAxes(device, map);
        IxPattern p = {};
        const int status =
            MapDriverStatus(g_WdmMgr.SendRequest(device, DF_IX_GET_SPEEDPATTERN, map, &p.selector, &p.mode, &p.init,
                                                 &p.end, &p.work, &p.accel, &p.decel));
        if (status != 0) return status;
        *selector = p.selector;
        *mode = p.mode;
        *init = p.init;
        *end = p.end;
        *work = p.work;
        *accel = timed ? WholeTimeFromRate(p.work, p.init, p.accel) : p.accel;
        *decel = timed ? WholeTimeFromRate(p.work, p.end, p.decel) : p.decel;
        LOG_EXIT_WITH(LF_IxGetSpeedPattern, 0, "IxGetSpeedPattern (%d,%d,%d,%.3f,%.3f,%.3f,%.3f,%.3f)", map, *selector,
                      *mode, *init, *end, *work, *accel, *decel);
        return 0;
    });
}

}  // namespace

extern "C" BRIMLO_API int IxSetSpeedPattern(int board, int map, int selector, int mode, double init, double end,
                                            double work, double accel, double decel)
{
    return SetIxSpeedPattern(board, map, selector, mode, {init, end, work, accel, decel}, false);
}

extern "C" BRIMLO_API int IxSetSpeedPattern_T(int board, int map, int selector, int mode, double init, double end,
                                              double work, double accelTime, double decelTime)
{
    return SetIxSpeedPattern(board, map, selector, mode, {init, end, work, accelTime, decelTime}, true);
}

extern "C" BRIMLO_API int IxGetSpeedPattern(int board, int map, int* selector, int* mode, double* init, double* end,
                                            double* work, double* accel, double* decel)
{
    return GetIxSpeedPattern(board, map, selector, mode, init, end, work, accel, decel, false);
}

extern "C" BRIMLO_API int IxGetSpeedPattern_T(int board, int map, int* selector, int* mode, double* init,
                                              double* end, double* work, double* accelTime, double* decelTime)
{
    return GetIxSpeedPattern(board, map, selector, mode, init, end, work, accelTime, decelTime, true);
}
