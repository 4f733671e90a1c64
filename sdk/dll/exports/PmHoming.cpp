// Homing of pulse-output channels: the configuration, position-clear mode and speed pattern the board
// keeps (distances and speeds scaled by the channel's factors), the starts of one channel and of a
// channel mask, and the homing-success flag.
#include "BoardTables.h"
#include "Brimlo.h"
#include "ExportLines.h"
#include "MotionFrame.h"
#include "PmFrame.h"

// The distances first and second are scaled to pulses with the distance factor; count goes to the
// driver unscaled.
extern "C" BRIMLO_API int PmHomeSetConfig(int board, int module, int channel, int mode, int direction, int count,
                                          int first, double second)
{
    const ApiCall call("PmHomeSetConfig", LF_PmHomeSetConfig, "PmHomeSetConfig (%d,%d,%d,%d,%d,%d,%f)", module,
                       channel, mode, direction, count, first, second);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckPmChannel(channel);
        // Modes 0 through 12 and directions 0 and 1 are accepted; anything else raises the range
        // error before any scaling.
        if (mode < 0 || mode > 12) RaiseApiError(kPmRangeError);
        if (direction != 0 && direction != 1) RaiseApiError(kPmRangeError);
        const double factor = PmUnitDist(board, module, channel);
        // first arrives as a whole number and is widened before scaling, so both distances share
        // the same conversion.
        const int firstPulses = ToPulses(static_cast<double>(first), factor);
        const int secondPulses = ToPulses(second, factor);
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_HOME_SET_CONFIG, module, channel,
                                                                mode, direction, count, firstPulses, secondPulses));
        // The exit line is written whatever the status.
        call.Exit(status);
        return status;
    });
}

// Mode, direction and count take the reply words whatever the status; the distances are scaled back
// only after a success, the first truncated to a whole number.
extern "C" BRIMLO_API int PmHomeGetConfig(int board, int module, int channel, int* mode, int* direction, int* count,
                                          int* first, double* second)
{
    const ApiCall call("PmHomeGetConfig", LF_PmHomeGetConfig, "PmHomeGetConfig (%d,%d,%p,%p,%p,%p,%p)", module,
                       channel, static_cast<void*>(mode), static_cast<void*>(direction), static_cast<void*>(count),
                       static_cast<void*>(first), static_cast<void*>(second));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckPmChannel(channel);
        // All five out pointers are checked before the entry line, so a null leaves every one of
        // them unwritten.
        for (const void* out : {static_cast<const void*>(mode), static_cast<const void*>(direction),
                                static_cast<const void*>(count), static_cast<const void*>(first),
                                static_cast<const void*>(second)})
            CheckPmOut(out);
        call.Entry();
        int firstPulses = 0, secondPulses = 0;
        const int status = MapDriverStatus(
            g_WdmMgr.PmHomeGetConfig(device, module, channel, mode, direction, count, &firstPulses, &secondPulses));
        if (status != 0) {
            call.Exit(status);
            return status;
        }
        // The distance factor is read only after a success. For first, TruncateToInt32 must accept
        // the quotient or CheckArg raises; second keeps its fraction, e.g. 2550 pulses over a
        // factor of 100 give 25.5.
        const double factor = PmUnitDist(board, module, channel);
        int whole = 0;
        CheckArg(TruncateToInt32(firstPulses / factor, whole));
        *first = whole;
        *second = secondPulses / factor;
        LOG_EXIT_WITH(LF_PmHomeGetConfig, 0, "PmHomeGetConfig (%d,%d,%d,%d,%d,%d,%f)", module, channel, *mode,
                      *direction, *count, *first, *second);
        return 0;
    });
}

extern "C" BRIMLO_API int PmHomeSetPosClrMode(int board, int module, int channel, int mode)
{
    const ApiCall call("PmHomeSetPosClrMode", LF_PmHomeSetPosClrMode, "PmHomeSetPosClrMode (%d,%d,%d)", module,
                       channel, mode);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        // Only board and module are checked; channel and mode reach the driver as given.
        CheckPmModule(module);
        // Writes its own entry line in place of the call's, ending in "- - + +".
        LogLine(g_Log.GetFuncLevel(LF_PmHomeSetPosClrMode), "PmHomeSetPosClrMode (%d,%d,%d)- - + +", module, channel,
                mode);
        const int status =
            MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_HOME_SET_POS_CLR_MODE, module, channel, mode));
        // The exit line is written for success and failure alike.
        call.Exit(status);
        return status;
    });
}

extern "C" BRIMLO_API int PmHomeGetPosClrMode(int board, int module, int channel, int* mode)
{
    const ApiCall call("PmHomeGetPosClrMode", LF_PmHomeGetPosClrMode, "PmHomeGetPosClrMode (%d,%d,%p)", module,
                       channel, static_cast<void*>(mode));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        // Only the module and the out pointer are validated; the channel goes to the driver as
        // given.
        CheckPmOut(mode);
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.PmHomeGetPosClrMode(device, module, channel, mode));
        if (status != 0) {
            call.Exit(status);
            return status;
        }
        // Reached only on success; a failure writes the exit line with its status.
        LOG_EXIT_WITH(LF_PmHomeGetPosClrMode, 0, "PmHomeGetPosClrMode (%d,%d,%d)", module, channel, *mode);
        return 0;
    });
}

namespace {

// Both speed-pattern setters: the _T form gives the two rates as times from 0 to the working speed
// (as the caller passed it, before scaling) and leaves the mode to the driver.
int SetHomeSpeedPattern(int board, int module, int channel, int mode, double working, double accel, double decel,
                        double fourth, bool timed)
{
    // One body for both setters, so the _T form also logs as PmHomeSetSpeedPattern.
    const ApiCall call("PmHomeSetSpeedPattern", LF_PmHomeSetSpeedPattern, "PmHomeSetSpeedPattern (%d,%d,%d,%f,%f,%f,%f)",
                       module, channel, mode, working, accel, decel, fourth);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckPmChannel(channel);
        if (!timed) CheckArg(mode >= 0 && mode <= 2);
        const double factor = PmUnitSpeed(board, module, channel);
        // In the _T form PmOver turns each time into a rate from the unscaled working speed; the
        // rate form uses the values as given. Both then scale by the speed factor, and fourth too.
        const double accelRate = timed ? PmOver(working, accel) : accel;
        const double decelRate = timed ? PmOver(working, decel) : decel;
        const int work = ToPulses(working, factor);
        const int accelPulses = ToPulses(accelRate, factor);
        const int decelPulses = ToPulses(decelRate, factor);
        const int fourthPulses = ToPulses(fourth, factor);
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_HOME_SET_SPEED_PATTERN, module,
                                                                channel, mode, work, accelPulses, decelPulses,
                                                                fourthPulses));
        // The exit line is written whatever the status.
        call.Exit(status);
        return status;
    });
}

// Both speed-pattern getters: user units with their fraction; the _T form gives the times the two rates
// take to the working speed, and its mode takes the reply word whatever the status.
int GetHomeSpeedPattern(int board, int module, int channel, int* mode, double* working, double* accelOut,
                        double* decelOut, double* fourth, bool timed)
{
    // One body for both getters, logging as PmHomeGetSpeedPattern either way.
    const ApiCall call("PmHomeGetSpeedPattern", LF_PmHomeGetSpeedPattern, "PmHomeGetSpeedPattern (%d,%d,%p,%p,%p,%p,%p)",
                       module, channel, static_cast<void*>(mode), static_cast<void*>(working),
                       static_cast<void*>(accelOut), static_cast<void*>(decelOut), static_cast<void*>(fourth));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckPmChannel(channel);
        for (const void* out : {static_cast<const void*>(mode), static_cast<const void*>(working),
                                static_cast<const void*>(accelOut), static_cast<const void*>(decelOut),
                                static_cast<const void*>(fourth)})
            CheckPmOut(out);
        call.Entry();
        // The driver writes all five values into pulse locals.
        int pulseMode = 0, work = 0, accel = 0, decel = 0, fourthPulses = 0;
        const int status = MapDriverStatus(
            g_WdmMgr.PmHomeGetSpeedPattern(device, module, channel, &pulseMode, &work, &accel, &decel, &fourthPulses));
        if (timed) *mode = pulseMode;
        if (status != 0) {
            call.Exit(status);
            return status;
        }
        // The factor is read only after a success, and the untimed values keep their fraction:
        // 1050 pulses over a factor of 100 give 10.5, not 10.
        const double factor = PmUnitSpeed(board, module, channel);
        const double speed = work / factor;
        // In the _T form each time is PmOver of the working speed and the rate in units.
        const double accelValue = timed ? PmOver(speed, accel / factor) : accel / factor;
        const double decelValue = timed ? PmOver(speed, decel / factor) : decel / factor;
        *mode = pulseMode;
        *working = speed;
        *accelOut = accelValue;
        *decelOut = decelValue;
        *fourth = fourthPulses / factor;
        // fourth is scaled by the speed factor in both forms, as printed here.
        LOG_EXIT_WITH(LF_PmHomeGetSpeedPattern, 0, "PmHomeGetSpeedPattern (%d,%d,%d,%f,%f,%f,%f)", module, channel,
                      *mode, *working, *accelOut, *decelOut, *fourth);
        return 0;
    });
}

}  // namespace

extern "C" BRIMLO_API int PmHomeSetSpeedPattern(int board, int module, int channel, int mode, double working,
                                                double acceleration, double deceleration, double fourth)
{
    return SetHomeSpeedPattern(board, module, channel, mode, working, acceleration, deceleration, fourth, false);
}

extern "C" BRIMLO_API int PmHomeSetSpeedPattern_T(int board, int module, int channel, int mode, double working,
                                                  double accelerationTime, double decelerationTime, double fourth)
{
    return SetHomeSpeedPattern(board, module, channel, mode, working, accelerationTime, decelerationTime, fourth,
                               true);
}

extern "C" BRIMLO_API int PmHomeGetSpeedPattern(int board, int module, int channel, int* mode, double* working,
                                                double* acceleration, double* deceleration, double* fourth)
{
    return GetHomeSpeedPattern(board, module, channel, mode, working, acceleration, deceleration, fourth, false);
}

extern "C" BRIMLO_API int PmHomeGetSpeedPattern_T(int board, int module, int channel, int* mode, double* working,
                                                  double* accelerationTime, double* decelerationTime, double* fourth)
{
    return GetHomeSpeedPattern(board, module, channel, mode, working, accelerationTime, decelerationTime, fourth,
                               true);
}

extern "C" BRIMLO_API int PmHomeMoveStart(int board, int module, int channel)
{
    const ApiCall call("PmHomeMoveStart", LF_PmHomeMoveStart, "PmHomeMoveStart (%d,%d)", module, channel);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckPmChannel(channel);
        // PmCheckBeforeStart runs before the entry line; a non-zero answer becomes the call's
        // result with no entry or exit line from this function.
        const int refused = PmCheckBeforeStart(device, board, module, channel, "PmHomeMoveStart", LF_PmHomeMoveStart);
        if (refused != 0) return refused;
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_HOME_MOVE_START, module, channel));
        // The exit line is written whatever the status.
        call.Exit(status);
        return status;
    });
}

// Every channel of the mask (bits 0 and 1) passes its checks before the request goes out; option and
// mask are the driver's to test.
extern "C" BRIMLO_API int PmHomeMoveAllStart(int board, int module, int option, int mask)
{
    // The mask prints as eight hex digits, e.g. 0x00000003 for both bits.
    const ApiCall call("PmHomeMoveAllStart", LF_PmHomeMoveAllStart, "PmHomeMoveAllStart (%d,%d,0x%08x)", module, option,
                       mask);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        // Walks bits from 0 up to kPmChannels; with mask 0x2 only channel 1 is checked, and with
        // 0x3 channel 0 is checked first and its refusal returns before channel 1 is looked at.
        // Bits at or above kPmChannels are not checked here.
        for (int channel = 0; channel < kPmChannels; ++channel) {
            if (!((mask >> channel) & 1)) continue;
            const int refused =
                PmCheckBeforeStart(device, board, module, channel, "PmHomeMoveAllStart", LF_PmHomeMoveAllStart);
            if (refused != 0) return refused;
        }
        call.Entry();
        const int status =
            MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_HOME_MOVE_ALL_START, module, option, mask));
        // Only a success writes the exit line.
        if (status == 0) call.Exit(status);
        return status;
    });
}

extern "C" BRIMLO_API int PmHomeSetSuccess(int board, int module, int channel, int success)
{
    const ApiCall call("PmHomeSetSuccess", LF_PmHomeSetSuccess, "PmHomeSetSuccess (%d,%d,%d)", module, channel,
                       success);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        // Only board and module are checked; channel and flag go to the driver as given.
        CheckPmModule(module);
        call.Entry();
        const int status =
            MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_HOME_SET_SUCCESS, module, channel, success));
        call.Exit(status);
        return status;
    });
}

extern "C" BRIMLO_API int PmHomeGetSuccess(int board, int module, int channel, int* success)
{
    const ApiCall call("PmHomeGetSuccess", LF_PmHomeGetSuccess, "PmHomeGetSuccess (%d,%d,%p)", module, channel,
                       static_cast<void*>(success));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckPmOut(success);
        call.Entry();
        // The flag is read through the plain request, with success as its out pointer.
        const int status =
            MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_HOME_GET_SUCCESS, module, channel, success));
        // The exit line carries the mapped status and is written on success and failure alike,
        // printing whatever *success holds.
        LOG_EXIT_WITH(LF_PmHomeGetSuccess, status, "PmHomeGetSuccess (%d,%d,%d)", module, channel, *success);
        return status;
    });
}
