// Single-channel settings of a pulse-output channel that the board keeps: the speed ratio, the target
// position, and the options initial speed, ramp-down point offset, correction, synchronous start and
// synchronous output. Distances scale by the channel's distance factor, speeds by its speed factor.
#include "BoardTables.h"
#include "Brimlo.h"
#include "ExportLines.h"
#include "MotionFrame.h"
#include "PmFrame.h"

namespace {

// The option exports refuse a channel beyond the library's two with 87.
void CheckOptionChannel(int channel)
{
    // SetScaled, PmSxSetCorrection, PmSxGetCorrection and the option getters use this check, while
    // PmSxGetTargetPos hands GetScaled CheckPmChannel instead.
    CheckArg(IsPmChannel(channel));
}

// A value in user units sent in pulses; the exit line follows a success only.
int SetScaled(const char* name, int func, const char* head, ULONG requestId, int board, int module, int channel,
              double value, double (*factorOf)(int, int, int))
{
    // The head prints the value as the caller gave it, in user units, before any conversion to
    // pulses.
    const ApiCall call(name, func, head, module, channel, value);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckOptionChannel(channel);
        // The factor is looked up per board, module and channel, so the same user value can give
        // different pulse counts on different channels. The conversion runs before call.Entry(),
        // so the entry line appears only once every check and the conversion have returned.
        const int pulses = ToPulses(value, factorOf(board, module, channel));
        call.Entry();
        // The driver status is mapped before it is compared with 0, and the caller gets the mapped
        // code.
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, requestId, module, channel, pulses));
        if (status == 0) call.Exit(status);
        return status;
    });
}

// A value the board answers in pulses, returned in user units with its fraction; the out is written
// only after a success.
int GetScaled(const char* name, int func, const char* head, const char* valueHead, int board, int module, int channel,
              double* value, void (*checkChannel)(int), double (*factorOf)(int, int, int),
              int (CKavrinWdmMgr::*read)(int, int, int, int*))
{
    const ApiCall call(name, func, head, module, channel, static_cast<void*>(value));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        // The channel check is a parameter: the option getters pass CheckOptionChannel, and the
        // target position passes CheckPmChannel.
        checkChannel(channel);
        // The out pointer is checked before call.Entry() and before the request.
        CheckPmOut(value);
        call.Entry();
        int pulses = 0;
        // The driver read is chosen by member pointer, such as &CKavrinWdmMgr::PmSxGetOptIniSpeed,
        // so one body serves every single-value getter.
        const int status = MapDriverStatus((g_WdmMgr.*read)(device, module, channel, &pulses));
        // On failure the exit line carries the mapped status, and the pulse count is dropped
        // unscaled.
        if (status != 0) {
            call.Exit(status);
            return status;
        }
        *value = pulses / factorOf(board, module, channel);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
        // The pulse count is divided, not rounded: 1500 pulses with a factor of 1000 gives 1.5.
        // The exit line is built from valueHead so that it shows the scaled value where head
        // showed the pointer. Both formats come in as arguments, which is why the format warnings
        // are turned off.
        LogCallLine(g_Log.GetFuncLevel(func), KVRLog::Tail::Exit, 0, valueHead, module, channel, *value);
#pragma GCC diagnostic pop
        return 0;
    });
}

// Three settings read back as the board keeps them (sync mode, sync output).
int GetThree(const char* name, int func, const char* head, const char* valueHead, int board, int module, int channel,
             int* first, int* second, int* third, int (CKavrinWdmMgr::*read)(int, int, int, int*, int*, int*))
{
    // On entry the three pointers are logged as addresses, and on exit valueHead prints what they
    // point at.
    const ApiCall call(name, func, head, module, channel, static_cast<void*>(first), static_cast<void*>(second),
                       static_cast<void*>(third));
    // GetFromBoard receives the out list, the driver read to run with the device number, and the
    // exit-line writer. GetThree itself runs no channel check.
    return GetFromBoard(
        call, board, module, {first, second, third},
        [&](int device) { return (g_WdmMgr.*read)(device, module, channel, first, second, third); },
        [&] {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
            LogCallLine(g_Log.GetFuncLevel(func), KVRLog::Tail::Exit, 0, valueHead, module, channel, *first, *second,
                        *third);
#pragma GCC diagnostic pop
        });
}

}  // namespace

extern "C" BRIMLO_API int PmSxSetSpeedRatio(int board, int module, int channel, int mode, int first, int second,
                                            int third)
{
    // The head lists six values, but call.Entry() is never called here, and the entry line below
    // is written by hand with its own tail.
    const ApiCall call("PmSxSetSpeedRatio", LF_PmSxSetSpeedRatio, "PmSxSetSpeedRatio (%d,%d,%d,%d,%d,%d)", module,
                       channel, mode, first, second, third);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        // The entry line comes after the board and module checks, so a refused board or module
        // writes no entry line.
        LogLine(g_Log.GetFuncLevel(LF_PmSxSetSpeedRatio), "PmSxSetSpeedRatio (%d,%d,%d,%d,%d,%d) - - + +", module,
                channel, mode, first, second, third);
        // Mode and the three words go to the driver as given, with no scaling and no channel
        // check.
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_SX_SET_SPEED_RATIO, module, channel,
                                                                mode, first, second, third));
        if (status == 0) call.Exit(status);
        return status;
    });
}

extern "C" BRIMLO_API int PmSxGetSpeedRatio(int board, int module, int channel, int* mode, int* first, int* second,
                                            int* third)
{
    const ApiCall call("PmSxGetSpeedRatio", LF_PmSxGetSpeedRatio, "PmSxGetSpeedRatio (%d,%d,%p,%p,%p,%p)", module,
                       channel, static_cast<void*>(mode), static_cast<void*>(first), static_cast<void*>(second),
                       static_cast<void*>(third));
    // All four outs are handed to GetFromBoard, and the driver writes them directly.
    return GetFromBoard(
        call, board, module, {mode, first, second, third},
        [&](int device) { return g_WdmMgr.PmSxGetSpeedRatio(device, module, channel, mode, first, second, third); },
        [&] {
            LOG_EXIT_WITH(LF_PmSxGetSpeedRatio, 0, "PmSxGetSpeedRatio (%d,%d,%d,%d,%d,%d)", module, channel, *mode,
                          *first, *second, *third);
        });
}

extern "C" BRIMLO_API int PmSxGetTargetPos(int board, int module, int channel, double* position)
{
    // The target position scales by the distance factor and is checked with CheckPmChannel, not
    // with the option check.
    return GetScaled("PmSxGetTargetPos", LF_PmSxGetTargetPos, "PmSxGetTargetPos (%d,%d,%p)",
                     "PmSxGetTargetPos (%d,%d,%f)", board, module, channel, position, CheckPmChannel, PmUnitDist,
                     &CKavrinWdmMgr::PmSxGetTargetPos);
}

extern "C" BRIMLO_API int PmSxSetOptIniSpeed(int board, int module, int channel, double speed)
{
    // The speed scales by PmUnitSpeed, while the offset export below uses PmUnitDist.
    return SetScaled("PmSxSetOptIniSpeed", LF_PmSxSetOptIniSpeed, "PmSxSetOptIniSpeed (%d,%d,%f)",
                     DF_NETIO_PM_SX_SET_OPT_INI_SPEED, board, module, channel, speed, PmUnitSpeed);
}

extern "C" BRIMLO_API int PmSxGetOptIniSpeed(int board, int module, int channel, double* speed)
{
    return GetScaled("PmSxGetOptIniSpeed", LF_PmSxGetOptIniSpeed, "PmSxGetOptIniSpeed (%d,%d,%p)",
                     "PmSxGetOptIniSpeed (%d,%d,%f)", board, module, channel, speed, CheckOptionChannel, PmUnitSpeed,
                     &CKavrinWdmMgr::PmSxGetOptIniSpeed);
}

extern "C" BRIMLO_API int PmSxSetOptRdpOffset(int board, int module, int channel, double offset)
{
    return SetScaled("PmSxSetOptRdpOffset", LF_PmSxSetOptRdpOffset, "PmSxSetOptRdpOffset (%d,%d,%f)",
                     DF_NETIO_PM_SX_SET_OPT_RDP_OFFSET, board, module, channel, offset, PmUnitDist);
}

extern "C" BRIMLO_API int PmSxGetOptRdpOffset(int board, int module, int channel, double* offset)
{
    return GetScaled("PmSxGetOptRdpOffset", LF_PmSxGetOptRdpOffset, "PmSxGetOptRdpOffset (%d,%d,%p)",
                     "PmSxGetOptRdpOffset (%d,%d,%f)", board, module, channel, offset, CheckOptionChannel, PmUnitDist,
                     &CKavrinWdmMgr::PmSxGetOptRdpOffset);
}

extern "C" BRIMLO_API int PmSxSetCorrection(int board, int module, int channel, int mode, double amount, double speed,
                                            int count)
{
    // The head logs amount and speed as the caller gave them, in user units.
    const ApiCall call("PmSxSetCorrection", LF_PmSxSetCorrection, "PmSxSetCorrection (%d,%d,%d,%f,%f,%d)", module,
                       channel, mode, amount, speed, count);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckOptionChannel(channel);
        // Amount scales by the distance factor and speed by the speed factor, each looked up for
        // this channel; mode and count go as given.
        const int amountPulses = ToPulses(amount, PmUnitDist(board, module, channel));
        const int speedPulses = ToPulses(speed, PmUnitSpeed(board, module, channel));
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_SX_SET_CORRECTION, module, channel,
                                                                mode, amountPulses, speedPulses, count));
        if (status == 0) call.Exit(status);
        return status;
    });
}

// Mode and count take the reply words whatever the status; amount and speed are scaled back only
// after a success.
extern "C" BRIMLO_API int PmSxGetCorrection(int board, int module, int channel, int* mode, double* amount,
                                            double* speed, int* count)
{
    const ApiCall call("PmSxGetCorrection", LF_PmSxGetCorrection, "PmSxGetCorrection (%d,%d,%p,%p,%p,%p)", module,
                       channel, static_cast<void*>(mode), static_cast<void*>(amount), static_cast<void*>(speed),
                       static_cast<void*>(count));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckOptionChannel(channel);
        // Each of the four outs goes through CheckPmOut before the request.
        for (const void* out : {static_cast<const void*>(mode), static_cast<const void*>(amount),
                                static_cast<const void*>(speed), static_cast<const void*>(count)})
            CheckPmOut(out);
        call.Entry();
        // Amount and speed land in local pulse counts, while mode and count are passed straight to
        // the driver.
        int amountPulses = 0, speedPulses = 0;
        const int status = MapDriverStatus(
            g_WdmMgr.PmSxGetCorrection(device, module, channel, mode, &amountPulses, &speedPulses, count));
        if (status != 0) {
            call.Exit(status);
            return status;
        }
        *amount = amountPulses / PmUnitDist(board, module, channel);
        *speed = speedPulses / PmUnitSpeed(board, module, channel);
        // Scaling divides: 250 pulses with a distance factor of 100 gives an amount of 2.5. The
        // exit line shows all four values after scaling.
        LOG_EXIT_WITH(LF_PmSxGetCorrection, 0, "PmSxGetCorrection (%d,%d,%d,%f,%f,%d)", module, channel, *mode, *amount,
                      *speed, *count);
        return 0;
    });
}

extern "C" BRIMLO_API int PmSxSetOptSyncMode(int board, int module, int channel, int mode, int value, int selector)
{
    // Mode, value and selector are passed through SetAsGiven unchanged, with no scaling.
    return SetAsGiven("PmSxSetOptSyncMode", LF_PmSxSetOptSyncMode, "PmSxSetOptSyncMode (%d,%d,%d,%d,%d)",
                      DF_NETIO_PM_SX_SET_OPT_SYNC_MODE, false, board, module, channel, mode, value, selector);
}

extern "C" BRIMLO_API int PmSxGetOptSyncMode(int board, int module, int channel, int* mode, int* value, int* selector)
{
    // The three words are read back through GetThree, which scales nothing.
    return GetThree("PmSxGetOptSyncMode", LF_PmSxGetOptSyncMode, "PmSxGetOptSyncMode (%d,%d,%p,%p,%p)",
                    "PmSxGetOptSyncMode (%d,%d,%d,%d,%d)", board, module, channel, mode, value, selector,
                    &CKavrinWdmMgr::PmSxGetOptSyncMode);
}

extern "C" BRIMLO_API int PmSxSetOptSyncOut(int board, int module, int channel, int mode, int value, int flag)
{
    return SetAsGiven("PmSxSetOptSyncOut", LF_PmSxSetOptSyncOut, "PmSxSetOptSyncOut (%d,%d,%d,%d,%d)",
                      DF_NETIO_PM_SX_SET_OPT_SYNC_OUT, false, board, module, channel, mode, value, flag);
}

extern "C" BRIMLO_API int PmSxGetOptSyncOut(int board, int module, int channel, int* mode, int* value, int* flag)
{
    return GetThree("PmSxGetOptSyncOut", LF_PmSxGetOptSyncOut, "PmSxGetOptSyncOut (%d,%d,%p,%p,%p)",
                    "PmSxGetOptSyncOut (%d,%d,%d,%d,%d)", board, module, channel, mode, value, flag,
                    &CKavrinWdmMgr::PmSxGetOptSyncOut);
}
