// Configuration of a pulse-output channel: the settings the board keeps (set as given, read back
// through the typed requests), the unit factors the library keeps, and the speed pattern, software
// limits and ring counter, which scale between user units and pulses.
#include <cmath>

#include "BoardTables.h"
#include "Brimlo.h"
#include "ExportLines.h"
#include "KavrinEnvMgr.h"
#include "MotionFrame.h"
#include "PmFrame.h"

namespace {

// Pulses back in user units, truncated toward zero.
double WholeUnits(int pulses, double factor)
{
    // Divides by the factor and drops the fraction toward zero, e.g. 1005 pulses over a factor of
    // 100 give 10.05 and so 10, and -1005 pulses give -10.
    return std::trunc(pulses / factor);
}

void CheckUnitFactor(double factor)
{
    // Zero, NaN and either infinity raise the range error; negative factors pass this check.
    if (factor == 0.0 || !std::isfinite(factor)) RaiseApiError(kPmRangeError);
}

// Stores a unit factor on the library side through the given CKavrinEnvMgr member; no driver
// request is sent, and CheckBoard only validates the board number, its device result unused.
int SetUnitFactor(const char* name, int func, const char* head, int board, int module, int channel, double factor,
                  int (CKavrinEnvMgr::*store)(int, int, int, double))
{
    const ApiCall call(name, func, head, board, module, channel, factor);
    return RunExport(call, [&] {
        CheckBoard(board);
        CheckPmModule(module);
        // An unknown channel is not raised but answered directly: the exit line carries
        // ERR_NO_CHANNEL and the same code is returned, so callers see it as an ordinary status.
        if (!IsPmChannel(channel)) {
            call.Exit(ERR_NO_CHANNEL);
            return static_cast<int>(ERR_NO_CHANNEL);
        }
        // The factor is checked before it is stored, so a rejected factor leaves the stored one
        // unchanged; the entry and exit lines follow only after a successful store.
        CheckUnitFactor(factor);
        (g_EnvMgr.*store)(board, module, channel, factor);
        call.Entry();
        call.Exit(0);
        return 0;
    });
}

// The distance factor is returned as a whole number, the speed factor as it is.
int GetUnitFactor(const char* name, int func, const char* head, const char* valueHead, int board, int module,
                  int channel, double* factor, bool whole, double (*read)(int, int, int))
{
    // Reads a factor the library keeps, not the board; whole selects truncation toward zero.
    const ApiCall call(name, func, head, board, module, channel, static_cast<void*>(factor));
    return RunExport(call, [&] {
        CheckBoard(board);
        CheckPmModule(module);
        if (!IsPmChannel(channel)) {
            call.Exit(ERR_NO_CHANNEL);
            return static_cast<int>(ERR_NO_CHANNEL);
        }
        // The out pointer is checked only after the channel, so a null pointer with a bad channel
        // still yields ERR_NO_CHANNEL.
        CheckPmOut(factor);
        call.Entry();
        // The read goes through the function pointer given, PmUnitDist or PmUnitSpeed, each taking
        // board, module and channel.
        const double value = read(board, module, channel);
        *factor = whole ? std::trunc(value) : value;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
        // The value format is a parameter, hence the silenced warnings; the line prints board,
        // module, channel and the value written to the caller.
        LogCallLine(g_Log.GetFuncLevel(func), KVRLog::Tail::Exit, 0, valueHead, board, module, channel, *factor);
#pragma GCC diagnostic pop
        return 0;
    });
}

}  // namespace

extern "C" BRIMLO_API int PmCfgSetMioProperty(int board, int module, int channel, int property, int value)
{
    // Of the setters handed to SetAsGiven here, only this one passes true as its flag.
    return SetAsGiven("PmCfgSetMioProperty", LF_PmCfgSetMioProperty, "PmCfgSetMioProperty (%d,%d,%d,%d)",
                      DF_NETIO_PM_CFG_SET_MIO_PROPERTY, true, board, module, channel, property, value);
}

extern "C" BRIMLO_API int PmCfgSetFilter(int board, int module, int channel, int filter)
{
    // Names, line format, request and the raw arguments go to SetAsGiven; none of these values is
    // scaled on the way.
    return SetAsGiven("PmCfgSetFilter", LF_PmCfgSetFilter, "PmCfgSetFilter (%d,%d,%d)", DF_NETIO_PM_CFG_SET_FILTER,
                      false, board, module, channel, filter);
}

extern "C" BRIMLO_API int PmCfgSetFilterAB(int board, int module, int channel, int first, int second)
{
    return SetAsGiven("PmCfgSetFilterAB", LF_PmCfgSetFilterAB, "PmCfgSetFilterAB (%d,%d,%d,%d)",
                      DF_NETIO_PM_CFG_SET_FILTER_AB, false, board, module, channel, first, second);
}

extern "C" BRIMLO_API int PmCfgSetInMode(int board, int module, int channel, int mode, int flag)
{
    return SetAsGiven("PmCfgSetInMode", LF_PmCfgSetInMode, "PmCfgSetInMode (%d,%d,%d,%d)", DF_NETIO_PM_CFG_SET_IN_MODE,
                      false, board, module, channel, mode, flag);
}

extern "C" BRIMLO_API int PmCfgSetOutMode(int board, int module, int channel, int mode)
{
    return SetAsGiven("PmCfgSetOutMode", LF_PmCfgSetOutMode, "PmCfgSetOutMode (%d,%d,%d)",
                      DF_NETIO_PM_CFG_SET_OUT_MODE, false, board, module, channel, mode);
}

extern "C" BRIMLO_API int PmCfgSetCtrlMode(int board, int module, int channel, int mode)
{
    return SetAsGiven("PmCfgSetCtrlMode", LF_PmCfgSetCtrlMode, "PmCfgSetCtrlMode (%d,%d,%d)",
                      DF_NETIO_PM_CFG_SET_CTRL_MODE, false, board, module, channel, mode);
}

extern "C" BRIMLO_API int PmCfgSetInOutRatio(int board, int module, int channel, int ratio)
{
    return SetAsGiven("PmCfgSetInOutRatio", LF_PmCfgSetInOutRatio, "PmCfgSetInOutRatio (%d,%d,%d)",
                      DF_NETIO_PM_CFG_SET_IN_OUT_RATIO, false, board, module, channel, ratio);
}

extern "C" BRIMLO_API int PmCfgSetSpeedRange(int board, int module, int channel, int range)
{
    return SetAsGiven("PmCfgSetSpeedRange", LF_PmCfgSetSpeedRange, "PmCfgSetSpeedRange (%d,%d,%d)",
                      DF_NETIO_PM_CFG_SET_SPEED_RANGE, false, board, module, channel, range);
}

// Unlike the SetAsGiven setters, this one is spelled out and writes its own entry line after the
// board and module checks; channel and ratio reach the driver as given.
extern "C" BRIMLO_API int PmCfgSetVelCorrRatio(int board, int module, int channel, int ratio)
{
    const ApiCall call("PmCfgSetVelCorrRatio", LF_PmCfgSetVelCorrRatio, "PmCfgSetVelCorrRatio (%d,%d,%d)", module,
                       channel, ratio);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        // This entry line ends in " - - + +".
        LogLine(g_Log.GetFuncLevel(LF_PmCfgSetVelCorrRatio), "PmCfgSetVelCorrRatio (%d,%d,%d) - - + +", module,
                channel, ratio);
        const int status = MapDriverStatus(
            g_WdmMgr.SendRequest(device, DF_NETIO_PM_CFG_SET_VEL_CORR_RATIO, module, channel, ratio));
        // Only a success writes the exit line; a failed request returns its status with no exit
        // line.
        if (status == 0) call.Exit(status);
        return status;
    });
}

extern "C" BRIMLO_API int PmCfgSetSeqMode(int board, int module, int mode)
{
    return SetAsGiven("PmCfgSetSeqMode", LF_PmCfgSetSeqMode, "PmCfgSetSeqMode (%d,%d)", DF_NETIO_PM_CFG_SET_SEQ_MODE,
                      false, board, module, mode);
}

extern "C" BRIMLO_API int PmCfgGetMioProperty(int board, int module, int channel, int property, int* value)
{
    const ApiCall call("PmCfgGetMioProperty", LF_PmCfgGetMioProperty, "PmCfgGetMioProperty (%d,%d,%d,%p)", module,
                       channel, property, static_cast<void*>(value));
    // GetFromBoard receives the out pointers to check, the driver read to run with the device
    // number, and the exit-line writer; the read lambda writes straight into the caller's pointer.
    return GetFromBoard(
        call, board, module, {value},
        [&](int device) { return g_WdmMgr.PmCfgGetMioProperty(device, module, channel, property, value); },
        [&] {
            // The exit line prints the property asked for and the value the driver wrote.
            LOG_EXIT_WITH(LF_PmCfgGetMioProperty, 0, "PmCfgGetMioProperty (%d,%d,%d,%d)", module, channel, property,
                          *value);
        });
}

extern "C" BRIMLO_API int PmCfgGetFilter(int board, int module, int channel, int* filter)
{
    const ApiCall call("PmCfgGetFilter", LF_PmCfgGetFilter, "PmCfgGetFilter (%d,%d,%p)", module, channel,
                       static_cast<void*>(filter));
    return GetFromBoard(
        call, board, module, {filter}, [&](int device) { return g_WdmMgr.PmCfgGetFilter(device, module, channel, filter); },
        [&] { LOG_EXIT_WITH(LF_PmCfgGetFilter, 0, "PmCfgGetFilter (%d,%d,%d)", module, channel, *filter); });
}

// The selector goes to the driver as given and is echoed in the exit line.
extern "C" BRIMLO_API int PmCfgGetFilterAB(int board, int module, int channel, int selector, int* value)
{
    const ApiCall call("PmCfgGetFilterAB", LF_PmCfgGetFilterAB, "PmCfgGetFilterAB (%d,%d,%d,%p)", module, channel,
                       selector, static_cast<void*>(value));
    return GetFromBoard(
        call, board, module, {value},
        [&](int device) { return g_WdmMgr.PmCfgGetFilterAB(device, module, channel, selector, value); },
        [&] {
            LOG_EXIT_WITH(LF_PmCfgGetFilterAB, 0, "PmCfgGetFilterAB (%d,%d,%d,%d)", module, channel, selector, *value);
        });
}

// Both out pointers go in the list handed to GetFromBoard, and the driver fills both.
extern "C" BRIMLO_API int PmCfgGetInMode(int board, int module, int channel, int* mode, int* flag)
{
    const ApiCall call("PmCfgGetInMode", LF_PmCfgGetInMode, "PmCfgGetInMode (%d,%d,%p,%p)", module, channel,
                       static_cast<void*>(mode), static_cast<void*>(flag));
    return GetFromBoard(
        call, board, module, {mode, flag},
        [&](int device) { return g_WdmMgr.PmCfgGetInMode(device, module, channel, mode, flag); },
        [&] { LOG_EXIT_WITH(LF_PmCfgGetInMode, 0, "PmCfgGetInMode (%d,%d,%d,%d)", module, channel, *mode, *flag); });
}

extern "C" BRIMLO_API int PmCfgGetOutMode(int board, int module, int channel, int* mode)
{
    const ApiCall call("PmCfgGetOutMode", LF_PmCfgGetOutMode, "PmCfgGetOutMode (%d,%d,%p)", module, channel,
                       static_cast<void*>(mode));
    return GetFromBoard(
        call, board, module, {mode}, [&](int device) { return g_WdmMgr.PmCfgGetOutMode(device, module, channel, mode); },
        [&] { LOG_EXIT_WITH(LF_PmCfgGetOutMode, 0, "PmCfgGetOutMode (%d,%d,%d)", module, channel, *mode); });
}

extern "C" BRIMLO_API int PmCfgGetCtrlMode(int board, int module, int channel, int* mode)
{
    const ApiCall call("PmCfgGetCtrlMode", LF_PmCfgGetCtrlMode, "PmCfgGetCtrlMode (%d,%d,%p)", module, channel,
                       static_cast<void*>(mode));
    return GetFromBoard(
        call, board, module, {mode}, [&](int device) { return g_WdmMgr.PmCfgGetCtrlMode(device, module, channel, mode); },
        [&] { LOG_EXIT_WITH(LF_PmCfgGetCtrlMode, 0, "PmCfgGetCtrlMode (%d,%d,%d)", module, channel, *mode); });
}

extern "C" BRIMLO_API int PmCfgGetInOutRatio(int board, int module, int channel, int* ratio)
{
    const ApiCall call("PmCfgGetInOutRatio", LF_PmCfgGetInOutRatio, "PmCfgGetInOutRatio (%d,%d,%p)", module, channel,
                       static_cast<void*>(ratio));
    return GetFromBoard(
        call, board, module, {ratio},
        [&](int device) { return g_WdmMgr.PmCfgGetInOutRatio(device, module, channel, ratio); },
        [&] { LOG_EXIT_WITH(LF_PmCfgGetInOutRatio, 0, "PmCfgGetInOutRatio (%d,%d,%d)", module, channel, *ratio); });
}

extern "C" BRIMLO_API int PmCfgGetSpeedRange(int board, int module, int channel, int* range)
{
    const ApiCall call("PmCfgGetSpeedRange", LF_PmCfgGetSpeedRange, "PmCfgGetSpeedRange (%d,%d,%p)", module, channel,
                       static_cast<void*>(range));
    return GetFromBoard(
        call, board, module, {range},
        [&](int device) { return g_WdmMgr.PmCfgGetSpeedRange(device, module, channel, range); },
        [&] { LOG_EXIT_WITH(LF_PmCfgGetSpeedRange, 0, "PmCfgGetSpeedRange (%d,%d,%d)", module, channel, *range); });
}

extern "C" BRIMLO_API int PmCfgGetVelCorrRatio(int board, int module, int channel, int* ratio)
{
    const ApiCall call("PmCfgGetVelCorrRatio", LF_PmCfgGetVelCorrRatio, "PmCfgGetVelCorrRatio (%d,%d,%p)", module,
                       channel, static_cast<void*>(ratio));
    return GetFromBoard(
        call, board, module, {ratio},
        [&](int device) { return g_WdmMgr.PmCfgGetVelCorrRatio(device, module, channel, ratio); },
        [&] { LOG_EXIT_WITH(LF_PmCfgGetVelCorrRatio, 0, "PmCfgGetVelCorrRatio (%d,%d,%d)", module, channel, *ratio); });
}

// Takes no channel: the module alone is passed to the driver and printed.
extern "C" BRIMLO_API int PmCfgGetSeqMode(int board, int module, int* mode)
{
    const ApiCall call("PmCfgGetSeqMode", LF_PmCfgGetSeqMode, "PmCfgGetSeqMode (%d,%p)", module,
                       static_cast<void*>(mode));
    return GetFromBoard(
        call, board, module, {mode}, [&](int device) { return g_WdmMgr.PmCfgGetSeqMode(device, module, mode); },
        [&] { LOG_EXIT_WITH(LF_PmCfgGetSeqMode, 0, "PmCfgGetSeqMode (%d,%d)", module, *mode); });
}

// The distance factor is read back by PmUnitDist for the soft-limit and ring-counter conversions
// below.
extern "C" BRIMLO_API int PmCfgSetUnitDist(int board, int module, int channel, double factor)
{
    return SetUnitFactor("PmCfgSetUnitDist", LF_PmCfgSetUnitDist, "PmCfgSetUnitDist (%d,%d,%d,%f)", board, module,
                         channel, factor, &CKavrinEnvMgr::SetPmUnitDist);
}

// The speed factor, read back by PmUnitSpeed, scales both speed-pattern setters and getters.
extern "C" BRIMLO_API int PmCfgSetUnitSpeed(int board, int module, int channel, double factor)
{
    return SetUnitFactor("PmCfgSetUnitSpeed", LF_PmCfgSetUnitSpeed, "PmCfgSetUnitSpeed (%d,%d,%d,%f)", board, module,
                         channel, factor, &CKavrinEnvMgr::SetPmUnitSpeed);
}

extern "C" BRIMLO_API int PmCfgGetUnitDist(int board, int module, int channel, double* factor)
{
    // Passes true, so a stored distance factor of 2.75 comes back as 2.0.
    return GetUnitFactor("PmCfgGetUnitDist", LF_PmCfgGetUnitDist, "PmCfgGetUnitDist (%d,%d,%d,%p)",
                         "PmCfgGetUnitDist (%d,%d,%d,%f)", board, module, channel, factor, true, PmUnitDist);
}

extern "C" BRIMLO_API int PmCfgGetUnitSpeed(int board, int module, int channel, double* factor)
{
    // Passes false, so the speed factor comes back with its fraction.
    return GetUnitFactor("PmCfgGetUnitSpeed", LF_PmCfgGetUnitSpeed, "PmCfgGetUnitSpeed (%d,%d,%d,%p)",
                         "PmCfgGetUnitSpeed (%d,%d,%d,%f)", board, module, channel, factor, false, PmUnitSpeed);
}

// The three speeds are scaled to pulses with the channel's speed factor before sending; the range
// rules apply to the pulse values, not to the values given.
extern "C" BRIMLO_API int PmCfgSetSpeedPattern(int board, int module, int channel, int mode, double working,
                                               double acceleration, double deceleration)
{
    const ApiCall call("PmCfgSetSpeedPattern", LF_PmCfgSetSpeedPattern, "PmCfgSetSpeedPattern (%d,%d,%d,%f,%f,%f)",
                       module, channel, mode, working, acceleration, deceleration);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckPmChannel(channel);
        // Modes 0, 1 and 2 are accepted; anything else raises before any conversion.
        CheckArg(mode >= 0 && mode <= 2);
        const double factor = PmUnitSpeed(board, module, channel);
        const int work = ToPulses(working, factor);
        const int accel = ToPulses(acceleration, factor);
        const int decel = ToPulses(deceleration, factor);
        // The working speed must come to at least one pulse and the rates to zero or more, so a
        // working speed that scales to 0 is refused while zero rates pass.
        CheckArg(work >= 1 && accel >= 0 && decel >= 0);
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_CFG_SET_SPEED_PATTERN, module,
                                                                channel, mode, work, accel, decel));
        // The exit line is written for success and failure alike.
        call.Exit(status);
        return status;
    });
}

extern "C" BRIMLO_API int PmCfgSetSpeedPattern_T(int board, int module, int channel, int mode, double working,
                                                 double accelerationTime, double decelerationTime)
{
    // Logs under the rate form's name and function number, so its lines read as
    // PmCfgSetSpeedPattern; the mode is not range-checked here.
    const ApiCall call("PmCfgSetSpeedPattern", LF_PmCfgSetSpeedPattern, "PmCfgSetSpeedPattern (%d,%d,%d,%f,%f,%f)",
                       module, channel, mode, working, accelerationTime, decelerationTime);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckPmChannel(channel);
        const double factor = PmUnitSpeed(board, module, channel);
        call.Entry();
        const int work = ToPulses(working, factor);
        // Each time is first turned into a rate from the working speed in user units by PmOver,
        // and only then scaled, so both rates depend on the unscaled working value.
        const int accel = ToPulses(PmOver(working, accelerationTime), factor);
        const int decel = ToPulses(PmOver(working, decelerationTime), factor);
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_CFG_SET_SPEED_PATTERN, module,
                                                                channel, mode, work, accel, decel));
        call.Exit(status);
        return status;
    });
}

namespace {

// Both speed-pattern getters: the _T form gives times in place of the two rates and keeps fractions.
int GetSpeedPattern(int board, int module, int channel, int* mode, double* working, double* accelOut,
                    double* decelOut, bool timed)
{
    // One body for both getters, so the _T form also logs as PmCfgGetSpeedPattern.
    const ApiCall call("PmCfgGetSpeedPattern", LF_PmCfgGetSpeedPattern, "PmCfgGetSpeedPattern (%d,%d,%p,%p,%p,%p)",
                       module, channel, static_cast<void*>(mode), static_cast<void*>(working),
                       static_cast<void*>(accelOut), static_cast<void*>(decelOut));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckPmChannel(channel);
        // Every out pointer is checked before the driver is asked, so a null in any of them leaves
        // all four untouched.
        for (const void* out : {static_cast<const void*>(mode), static_cast<const void*>(working),
                                static_cast<const void*>(accelOut), static_cast<const void*>(decelOut)})
            CheckPmOut(out);
        // The speed factor is read before the driver call and serves both forms.
        const double factor = PmUnitSpeed(board, module, channel);
        call.Entry();
        // The driver writes into these locals in pulses; the caller's pointers receive only copied
        // or converted values.
        int pulseMode = 0, work = 0, accel = 0, decel = 0;
        const int status =
            MapDriverStatus(g_WdmMgr.PmCfgGetSpeedPattern(device, module, channel, &pulseMode, &work, &accel, &decel));
        // For the _T form the mode is copied before the status test, so it reaches the caller even
        // on failure.
        if (timed) *mode = pulseMode;
        if (status != 0) {
            call.Exit(status);
            return status;
        }
        *mode = pulseMode;
        // Timed: working becomes units with its fraction and each time is PmOver of that speed and
        // the rate in units, e.g. 1050 pulses over a factor of 100 give a working speed of 10.5.
        // Untimed: each value is truncated, so the same 1050 pulses give 10.
        if (timed) {
            const double speed = work / factor;
            const double accelTime = PmOver(speed, accel / factor);
            const double decelTime = PmOver(speed, decel / factor);
            *working = speed;
            *accelOut = accelTime;
            *decelOut = decelTime;
        } else {
            *working = WholeUnits(work, factor);
            *accelOut = WholeUnits(accel, factor);
            *decelOut = WholeUnits(decel, factor);
        }
        // Reached only on success; the failure path writes an exit line with the status instead.
        LOG_EXIT_WITH(LF_PmCfgGetSpeedPattern, 0, "PmCfgGetSpeedPattern (%d,%d,%d,%f,%f,%f)", module, channel, *mode,
                      *working, *accelOut, *decelOut);
        return 0;
    });
}

}  // namespace

extern "C" BRIMLO_API int PmCfgGetSpeedPattern(int board, int module, int channel, int* mode, double* working,
                                               double* acceleration, double* deceleration)
{
    return GetSpeedPattern(board, module, channel, mode, working, acceleration, deceleration, false);
}

extern "C" BRIMLO_API int PmCfgGetSpeedPattern_T(int board, int module, int channel, int* mode, double* working,
                                                 double* accelerationTime, double* decelerationTime)
{
    return GetSpeedPattern(board, module, channel, mode, working, accelerationTime, decelerationTime, true);
}

extern "C" BRIMLO_API int PmCfgSetSoftLimit(int board, int module, int channel, int enable, double negative,
                                            double positive)
{
    const ApiCall call("PmCfgSetSoftLimit", LF_PmCfgSetSoftLimit, "PmCfgSetSoftLimit (%d,%d,%d,%f,%f)", module,
                       channel, enable, negative, positive);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckPmChannel(channel);
        // Limits scale by the distance factor, not the speed factor.
        const double factor = PmUnitDist(board, module, channel);
        const int low = ToPulses(negative, factor);
        const int high = ToPulses(positive, factor);
        // The order is tested on the pulse values after scaling; equal limits pass.
        CheckArg(high >= low);
        call.Entry();
        const int status = MapDriverStatus(
            g_WdmMgr.SendRequest(device, DF_NETIO_PM_CFG_SET_SOFT_LIMIT, module, channel, enable, low, high));
        call.Exit(status);
        return status;
    });
}

extern "C" BRIMLO_API int PmCfgGetSoftLimit(int board, int module, int channel, int* enable, double* negative,
                                            double* positive)
{
    const ApiCall call("PmCfgGetSoftLimit", LF_PmCfgGetSoftLimit, "PmCfgGetSoftLimit (%d,%d,%p,%p,%p)", module,
                       channel, static_cast<void*>(enable), static_cast<void*>(negative),
                       static_cast<void*>(positive));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        // All three out pointers are checked before the entry line.
        CheckPmChannel(channel);
        CheckPmOut(enable);
        CheckPmOut(negative);
        CheckPmOut(positive);
        call.Entry();
        int low = 0, high = 0;
        // enable goes to the driver directly, while the limits come back in pulse locals to be
        // scaled.
        const int status = MapDriverStatus(g_WdmMgr.PmCfgGetSoftLimit(device, module, channel, enable, &low, &high));
        if (status != 0) {
            call.Exit(status);
            return status;
        }
        // The factor is read only after a success, and the limits keep their fraction: -2500
        // pulses over a factor of 100 give -25.0.
        const double factor = PmUnitDist(board, module, channel);
        *negative = low / factor;
        *positive = high / factor;
        // The exit line prints enable and both limits in user units.
        LOG_EXIT_WITH(LF_PmCfgGetSoftLimit, 0, "PmCfgGetSoftLimit (%d,%d,%d,%f,%f)", module, channel, *enable,
                      *negative, *positive);
        return 0;
    });
}

extern "C" BRIMLO_API int PmCfgSetRingCntr(int board, int module, int channel, int selector, int enable, int value)
{
    const ApiCall call("PmCfgSetRingCntr", LF_PmCfgSetRingCntr, "PmCfgSetRingCntr (%d,%d,%d,%d,%d)", module, channel,
                       selector, enable, value);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckPmChannel(channel);
        // Only 0 and 1 are accepted for enable; selector goes to the driver as given.
        CheckArg(enable == 0 || enable == 1);
        // The value is scaled to pulses by the distance factor before the entry line is written.
        const int pulses = ToPulses(value, PmUnitDist(board, module, channel));
        call.Entry();
        const int status = MapDriverStatus(
            g_WdmMgr.SendRequest(device, DF_NETIO_PM_CFG_SET_RING_CNTR, module, channel, selector, enable, pulses));
        // A failed request returns its status without an exit line.
        if (status != 0) return status;
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int PmCfgGetRingCntr(int board, int module, int channel, int selector, int* enable, int* value)
{
    const ApiCall call("PmCfgGetRingCntr", LF_PmCfgGetRingCntr, "PmCfgGetRingCntr (%d,%d,%d,%p,%p)", module, channel,
                       selector, static_cast<void*>(enable), static_cast<void*>(value));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckPmChannel(channel);
        CheckPmOut(enable);
        CheckPmOut(value);
        call.Entry();
        int pulses = 0;
        // The count comes back in a pulse local; enable is written by the driver directly.
        const int status = MapDriverStatus(g_WdmMgr.PmCfgGetRingCntr(device, module, channel, selector, enable, &pulses));
        if (status != 0) {
            call.Exit(status);
            return status;
        }
        int units = 0;
        // The quotient of pulses over the distance factor must fit an int; when TruncateToInt32
        // reports it does not, CheckArg raises and *value is left as it was.
        CheckArg(TruncateToInt32(pulses / PmUnitDist(board, module, channel), units));
        *value = units;
        LOG_EXIT_WITH(LF_PmCfgGetRingCntr, 0, "PmCfgGetRingCntr (%d,%d,%d,%d,%d)", module, channel, selector, *enable,
                      *value);
        return 0;
    });
}
