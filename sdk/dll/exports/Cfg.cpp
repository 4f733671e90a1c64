// Configuration of one servo axis: motion-I/O properties, unit factors, speed pattern (also as a
// listed-motion item), software limits, velocity correction ratio, servo-on deviation range and ring
// counter. Distances scale by the distance factor, speeds and rates by the speed factor.
#include <cmath>

#include "BoardTables.h"
#include "Brimlo.h"
#include "KavrinEnvMgr.h"
#include "KavrinLmMgr.h"
#include "MotionFrame.h"

namespace {

// Property indexes 0 through 10 are accepted, inclusive, so 11 fails.
constexpr int kLastMioProperty = 10;
// Raised for a unit factor that cannot scale (0.0 or not finite); the caller gets it as -10.
constexpr DWORD kBadUnitFactor = 0xFFFFFFF6;

void CheckProperty(int property)
{
    CheckArg(property >= 0 && property <= kLastMioProperty);
}

void CheckUnitFactor(double factor)
{
    // A factor of zero, an infinity or a NaN is rejected. Negative factors pass this check.
    if (factor == 0.0 || !std::isfinite(factor)) RaiseApiError(kBadUnitFactor);
}

// A speed pattern as the driver keeps it: the mode and five speeds in pulses.
struct PatternPulses {
    // The fields are in the order the get request fills them and the set request sends them.
    int mode, work, accel, decel, init, end;
};

// Both speed-pattern setters; the _T form gives times in place of the two rates (timed). The lines
// print the values as given. A refused request writes its exit line only for the rate form.
int SetSpeedPattern(int board, int axis, int mode, const double (&given)[5], bool timed)
{
    // The binding follows the order of the five-element array built by both public setters.
    const auto [work, accelGiven, decelGiven, init, end] = given;
    // Both forms log under CfgSetSpeedPattern. In the _T form the two middle values printed are
    // the times.
    const ApiCall call("CfgSetSpeedPattern", LF_CfgSetSpeedPattern, "CfgSetSpeedPattern (%d,%d,%.1f,%.1f,%.1f,%.1f,%.1f)",
                       axis, mode, work, accelGiven, decelGiven, init, end);
    // The entry line is written before the frame's checks, so it appears even for a bad board or
    // axis.
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(mode >= 0 && mode <= 2);
        // The speed factor is looked up by board and axis, not by the device the board check
        // returns.
        const double factor = UnitSpeed(board, axis);
        // For the timed form, acceleration comes from the work speed, the initial speed and the
        // given time. Deceleration uses the end speed in place of the initial one.
        const double accel = timed ? RateFromTime(work, init, accelGiven) : accelGiven;
        const double decel = timed ? RateFromTime(work, end, decelGiven) : decelGiven;
        const PatternPulses p = {mode, ToPulses(work, factor), ToPulses(accel, factor), ToPulses(decel, factor),
                                 ToPulses(init, factor), ToPulses(end, factor)};
        // The checks run on pulse values after scaling. A work speed that scales to 0 pulses is
        // refused, even if the given speed was positive.
        CheckArg(p.work > 0 && p.accel >= 0 && p.decel >= 0 && p.init >= 0 && p.end >= 0);

        int list = 0;
        // When the listed-motion manager holds the axis in a list, the pattern is added to that
        // list as an item instead of going straight to the driver.
        if (g_LmMgr.FindListOfAxis(axis, &list)) {
            const int status =
                SendListed(device, list, DF_CFG_SET_SPEEDPATTERN, {axis, p.mode, p.work, p.accel, p.decel, p.init, p.end});
            // A success always writes the exit line. A refusal writes it only for the rate form,
            // so a refused _T call returns silently.
            if (status == 0 || !timed) call.ListedExit(status);
            return status;
        }
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_CFG_SET_SPEEDPATTERN, axis, p.mode, p.work,
                                                                p.accel, p.decel, p.init, p.end));
        if (status == 0 || !timed) call.Exit(status);
        return status;
    });
}

int ReadSpeedPattern(int device, int axis, PatternPulses& r)
{
    // The driver fills all six fields of the struct through pointers in one request.
    return MapDriverStatus(g_WdmMgr.SendRequest(device, DF_CFG_GET_SPEEDPATTERN, axis, &r.mode, &r.work, &r.accel,
                                                &r.decel, &r.init, &r.end));
}

void LogSpeedPatternExit(int result, int axis, const int* mode, const double* work, const double* accel,
                         const double* decel, const double* init, const double* end)
{
    // The values printed are read through the caller's pointers. After a failed read, they are
    // whatever the caller held before.
    LOG_EXIT_WITH(LF_CfgGetSpeedPattern, result, "CfgGetSpeedPattern (%d,%d,%.1f,%.1f,%.1f,%.1f,%.1f)", axis, *mode,
                  *work, *accel, *decel, *init, *end);
}

}  // namespace

extern "C" BRIMLO_API int CfgSetMioProperty(int board, int axis, int property, int value)
{
    const ApiCall call("CfgSetMioProperty", LF_CfgSetMioProperty, "CfgSetMioProperty (%d,%d,%d)", axis, property,
                       value);
    // The entry line is written outside the frame. The exit line is written with the status
    // whether or not the manager succeeded.
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckProperty(property);
        const int status = MapDriverStatus(g_EnvMgr.SetMioProperty(device, axis, property, value));
        call.Exit(status);
        return status;
    });
}

extern "C" BRIMLO_API int CfgGetMioProperty(int board, int axis, int property, int* value)
{
    const ApiCall call("CfgGetMioProperty", LF_CfgGetMioProperty, "CfgGetMioProperty (%d,%d,%p)", axis, property,
                       value);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckProperty(property);
        CheckArg(value != nullptr);
        const int status = MapDriverStatus(g_EnvMgr.GetMioProperty(device, axis, property, value));
        // The exit line prints *value even when the status is a failure.
        LOG_EXIT_WITH(LF_CfgGetMioProperty, status, "CfgGetMioProperty (%d,%d,%d)", axis, property, *value);
        return status;
    });
}

extern "C" BRIMLO_API int CfgSetUnitDist(int board, int axis, double factor)
{
    // RealForm picks one of the two formats from the factor's value. The line prints the board as
    // well as the axis.
    const ApiCall call("CfgSetUnitDist", LF_CfgSetUnitDist,
                       RealForm(factor, "CfgSetUnitDist (%d,%d,%.1f)", "CfgSetUnitDist (%d,%d,%1.3f)"), board, axis,
                       factor);
    call.Entry();
    return RunExport(call, [&] {
        CheckBoard(board);
        CheckAxis(axis);
        CheckUnitFactor(factor);
        // The factor is stored by the environment manager under the board number, and no driver
        // request is sent. The device from CheckBoard is discarded.
        g_EnvMgr.SetUnitDist(board, axis, factor);
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int CfgSetUnitSpeed(int board, int axis, double factor)
{
    const ApiCall call("CfgSetUnitSpeed", LF_CfgSetUnitSpeed,
                       RealForm(factor, "CfgSetUnitSpeed (%d,%d,%.1f)", "CfgSetUnitSpeed (%d,%d,%1.3f)"), board, axis,
                       factor);
    return RunExport(call, [&] {
        CheckBoard(board);
        CheckAxis(axis);
        // Here the entry line comes after the board and axis checks but before the factor check.
        // CfgSetUnitDist writes it before every check.
        call.Entry();
        CheckUnitFactor(factor);
        g_EnvMgr.SetUnitSpeed(board, axis, factor);
        call.Exit(0);
        return 0;
    });
}

namespace {

// The two unit-factor getters: the same checks and lines around a different factor.
struct UnitFactorGetter {
    const char* name;
    int funcNumber;
    const char* entryHead;
    const char* wideExitHead;
    const char* narrowExitHead;
    // The value is read by board number, matching how the setters store it.
    double (*read)(int boardId, int axis);
};

int GetUnitFactor(const UnitFactorGetter& getter, int board, int axis, double* factor)
{
    const ApiCall call(getter.name, getter.funcNumber, getter.entryHead, board, axis, factor);
    return RunExport(call, [&] {
        CheckBoard(board);
        CheckAxis(axis);
        CheckArg(factor != nullptr);
        call.Entry();
        *factor = getter.read(board, axis);
        LOG_EXIT_WITH(getter.funcNumber, 0, RealForm(*factor, getter.wideExitHead, getter.narrowExitHead), board,
                      axis, *factor);
        return 0;
    });
}

}  // namespace

extern "C" BRIMLO_API int CfgGetUnitDist(int board, int axis, double* factor)
{
    static constexpr UnitFactorGetter kGetter{"CfgGetUnitDist", LF_CfgGetUnitDist, "CfgGetUnitDist (%d,%d,%p)",
                                              "CfgGetUnitDist (%d,%d,%.1f)", "CfgGetUnitDist (%d,%d,%1.3f)", UnitDist};
    return GetUnitFactor(kGetter, board, axis, factor);
}

extern "C" BRIMLO_API int CfgGetUnitSpeed(int board, int axis, double* factor)
{
    static constexpr UnitFactorGetter kGetter{"CfgGetUnitSpeed", LF_CfgGetUnitSpeed, "CfgGetUnitSpeed (%d,%d,%p)",
                                              "CfgGetUnitSpeed (%d,%d,%.1f)", "CfgGetUnitSpeed (%d,%d,%1.3f)",
                                              UnitSpeed};
    return GetUnitFactor(kGetter, board, axis, factor);
}

extern "C" BRIMLO_API int CfgSetSpeedPattern(int board, int axis, int mode, double work, double accel, double decel,
                                             double init, double end)
{
    // The rate form passes acceleration and deceleration as rates, unchanged.
    return SetSpeedPattern(board, axis, mode, {work, accel, decel, init, end}, false);
}

extern "C" BRIMLO_API int CfgSetSpeedPattern_T(int board, int axis, int mode, double work, double accelTime,
                                               double decelTime, double init, double end)
{
    // The timed form passes times, which SetSpeedPattern converts to rates before scaling.
    return SetSpeedPattern(board, axis, mode, {work, accelTime, decelTime, init, end}, true);
}

extern "C" BRIMLO_API int CfgGetSpeedPattern(int board, int axis, int* mode, double* work, double* accel,
                                             double* decel, double* init, double* end)
{
    const ApiCall call("CfgGetSpeedPattern", LF_CfgGetSpeedPattern, "CfgGetSpeedPattern (%d,%p,%p,%p,%p,%p,%p)", axis,
                       mode, work, accel, decel, init, end);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        // All six outputs must be non-null, so one null fails the whole call before the driver is
        // asked.
        CheckArg(mode && work && accel && decel && init && end);
        call.Entry();
        PatternPulses r = {};
        const int status = ReadSpeedPattern(device, axis, r);
        if (status != 0) {
            // A failed read logs the caller's untouched values with the status and leaves them
            // unchanged.
            LogSpeedPatternExit(status, axis, mode, work, accel, decel, init, end);
            return status;
        }
        // Pulses are divided by the speed factor. For example, r.work 1000 with factor 2.0 gives
        // 500.0.
        const double factor = UnitSpeed(board, axis);
        *mode = r.mode;
        *work = r.work / factor;
        *accel = r.accel / factor;
        *decel = r.decel / factor;
        *init = r.init / factor;
        *end = r.end / factor;
        LogSpeedPatternExit(0, axis, mode, work, accel, decel, init, end);
        return 0;
    });
}

extern "C" BRIMLO_API int CfgGetSpeedPattern_T(int board, int axis, int* mode, double* work, double* accelTime,
                                               double* decelTime, double* init, double* end)
{
    const ApiCall call("CfgGetSpeedPattern", LF_CfgGetSpeedPattern, "CfgGetSpeedPattern (%d,%p,%p,%p,%p,%p,%p)", axis,
                       mode, work, accelTime, decelTime, init, end);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(mode && work && accelTime && decelTime && init && end);
        call.Entry();
        PatternPulses r = {};
        const int status = ReadSpeedPattern(device, axis, r);
        // Unlike the rate getter, a failed read here returns without an exit line.
        if (status != 0) return status;
        // The times are derived after the speeds are converted. TimeFromRate takes the work speed,
        // the initial or end speed, and the scaled rate.
        const double factor = UnitSpeed(board, axis);
        *mode = r.mode;
        *work = r.work / factor;
        *init = r.init / factor;
        *end = r.end / factor;
        *accelTime = TimeFromRate(*work, *init, r.accel / factor);
        *decelTime = TimeFromRate(*work, *end, r.decel / factor);
        // The exit line reuses the rate getter's format, with the two times in the acceleration
        // and deceleration slots.
        LogSpeedPatternExit(0, axis, mode, work, accelTime, decelTime, init, end);
        return 0;
    });
}

extern "C" BRIMLO_API int CfgSetSoftLimit(int board, int axis, int enable, double negative, double positive)
{
    const ApiCall call("CfgSetSoftLimit", LF_CfgSetSoftLimit, "CfgSetSoftLimit (%d,%d,%.3f,%.3f)", axis, enable,
                       negative, positive);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckSwitch(enable);
        // The limits are given in user units and turned into pulses with the distance factor.
        const double factor = UnitDist(board, axis);
        const int n = ToPulses(negative, factor);
        const int p = ToPulses(positive, factor);
        // The order and position checks run only when enabling. Disabling sends whatever limits
        // were given, without checking them.
        if (enable == 1) {
            CheckArg(p >= n);
            // A limit that the axis already stands outside of would stop it at once: checked on counter 1.
            int counter = 0;
            const int read = StGetCount(board, axis, 1, &counter);
            if (read != 0) return read;
            // The counter value is compared with the limits in pulses. For example, n -1000, p
            // 1000 and counter 1500 is refused.
            CheckArg(n <= counter && counter <= p);
            // The entry line is written only on the enabling path. Disabling writes just the exit
            // line on success.
            call.Entry();
        }
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_CFG_SET_SOFTLIMIT, axis, enable, n, p));
        if (status != 0) return status;
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int CfgGetSoftLimit(int board, int axis, int* enable, double* negative, double* positive)
{
    const ApiCall call("CfgGetSoftLimit", LF_CfgGetSoftLimit, "CfgGetSoftLimit (%d,%p,%p,%p)", axis, enable,
                       negative, positive);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(enable && negative && positive);
        call.Entry();
        int n = 0;
        int p = 0;
        g_WdmMgr.CfgGetSoftLimit(device, axis, enable, &n, &p);
        // Pulses are divided by the distance factor. For example, n -2000 with factor 1000.0 gives
        // -2.0.
        const double factor = UnitDist(board, axis);
        *negative = n / factor;
        *positive = p / factor;
        LOG_EXIT_WITH(LF_CfgGetSoftLimit, 0, "CfgGetSoftLimit (%d,%d,%.3f,%.3f)", axis, *enable, *negative, *positive);
        return 0;
    });
}

extern "C" BRIMLO_API int CfgSetVelCorrRatio(int board, int axis, double ratio)
{
    const ApiCall call("CfgSetVelCorrRatio", LF_CfgSetVelCorrRatio, "CfgSetVelCorrRatio (%d,%d,%.1f)", board, axis,
                       ratio);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        // The ratio must lie between 0 and 100 inclusive. A fractional part is dropped below, so
        // 12.9 is sent as 12.
        CheckArg(ratio >= 0.0 && ratio <= 100.0);
        const int truncated = static_cast<int>(ratio);
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_CFG_SET_VEL_CORR_RATIO, axis, truncated));
        if (status != 0) return status;
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int CfgGetVelCorrRatio(int board, int axis, double* ratio)
{
    const ApiCall call("CfgGetVelCorrRatio", LF_CfgGetVelCorrRatio, "CfgGetVelCorrRatio (%d,%d,%p)", board, axis,
                       ratio);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(ratio != nullptr);
        call.Entry();
        int value = 0;
        const int status = MapDriverStatus(g_WdmMgr.CfgGetVelCorrRatio(device, axis, &value));
        if (status != 0) return status;
        *ratio = value;
        LOG_EXIT_WITH(LF_CfgGetVelCorrRatio, 0, "CfgGetVelCorrRatio (%d,%d,%.1f)", board, axis, *ratio);
        return 0;
    });
}

extern "C" BRIMLO_API int CfgSetSvonDevRange(int board, int axis, int first, int second)
{
    const ApiCall call("CfgSetSvonDevRange", LF_CfgSetSvonDevRange, "CfgSetSvonDevRange (%d,%d,%d)", axis, first,
                       second);
    return RunExport(call, [&] {
        CheckBoard(board);
        CheckAxis(axis);
        call.Entry();
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int CfgGetSvonDevRange(int board, int axis, int* first, int* second)
{
    const ApiCall call("CfgGetSvonDevRange", LF_CfgGetSvonDevRange, "CfgGetSvonDevRange (%d,%p,%p)", axis, first,
                       second);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(first && second);
        call.Entry();
        int status = 0;
        g_WdmMgr.CfgGetSvonDevRange(device, axis, first, second, &status);
        LOG_EXIT_WITH(LF_CfgGetSvonDevRange, 0, "CfgGetSvonDevRange (%d,%d,%d)", axis, *first, *second);
        return 0;
    });
}

extern "C" BRIMLO_API int CfgSetRingCntr(int board, int axis, int enable, int minimum, int maximum)
{
    const ApiCall call("CfgSetRingCntr", LF_CfgSetRingCntr, "CfgSetRingCntr (%d, %d, %d, %d, %d)", board, axis, enable,
                       minimum, maximum);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        const double factor = UnitDist(board, axis);
        // The integer bounds are scaled by the distance factor into pulses.
        const int low = ToPulses(minimum, factor);
        const int high = ToPulses(maximum, factor);
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_CFG_SET_RING_CNTR, axis, enable, low, high));
        // The exit line is written with the status whether or not the driver accepted the request.
        call.Exit(status);
        return status;
    });
}

extern "C" BRIMLO_API int CfgGetRingCntr(int board, int axis, int* enable, int* minimum, int* maximum)
{
    const ApiCall call("CfgGetRingCntr", LF_CfgGetRingCntr, "CfgGetRingCntr (%d, %d, %p, %p, %p)", board, axis, enable,
                       minimum, maximum);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(enable && minimum && maximum);
        call.Entry();
        int low = 0;
        int high = 0;
        // The outputs are computed even when the status is a failure. The exit line below then
        // reports that status.
        const int status = MapDriverStatus(g_WdmMgr.CfgGetRingCntr(device, axis, enable, &low, &high));
        const double factor = UnitDist(board, axis);
        *minimum = ToPulses(low / factor, 1.0);
        *maximum = ToPulses(high / factor, 1.0);
        if (status != 0) {
            call.Exit(status);
            return status;
        }
        LOG_EXIT_WITH(LF_CfgGetRingCntr, 0, "CfgGetRingCntr (%d, %d, %d, %d, %d)", board, axis, *enable, *minimum,
                      *maximum);
        return 0;
    });
}
