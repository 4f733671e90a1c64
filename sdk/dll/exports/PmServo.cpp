// Servo of a pulse-output channel: on and off (confirmed from the channel's servo state), the state
// itself, and the alarm reset.
#include "BoardTables.h"
#include "Brimlo.h"
#include "PmFrame.h"

namespace {

// Time the servo is given to follow each command before its state is read.
constexpr DWORD kServoSettleMs = 50;
// Number of state reads. The command is sent once more after each mismatching read except the
// last.
constexpr int kServoRounds = 2;

}  // namespace

extern "C" BRIMLO_API int PmGnSetServoOn(int board, int module, int channel, int on)
{
    const ApiCall call("PmGnSetServoOn", LF_PmGnSetServoOn, "PmGnSetServoOn (%d,%d,%d)", module, channel, on);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckArg(on == 0 || on == 1);
        call.Entry();
        DWORD mio = 0;
        int status = PmReadMioStatus(device, module, channel, mio);
        if (status != 0) return status;
        // An alarm in the motion-I/O status refuses the command before it is sent, with an exit
        // line carrying ERR_AXIS_ALARM.
        if (mio & kPmMioAlarm) {
            call.Exit(ERR_AXIS_ALARM);
            return ERR_AXIS_ALARM;
        }
        status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_GN_SET_SERVO_ON, module, channel, on));
        if (status != 0) return status;
        // The servo follows within a settle time; one more command if it has not after the first.
        for (int round = 0; round < kServoRounds; ++round) {
            Sleep(kServoSettleMs);
            int state = 0;
            status = PmReadServoOn(device, module, channel, state);
            if (status != 0) {
                // A failed state read is logged under the getter's function id and head, not this
                // export's.
                LOG_EXIT_WITH(LF_PmGnGetServoOn, status, "PmGnGetServoOn (%d,%d,%d)", module, channel, state);
                return status;
            }
            if (state == on) {
                call.Exit(0);
                return 0;
            }
            if (round + 1 < kServoRounds) {
                status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_GN_SET_SERVO_ON, module, channel, on));
                if (status != 0) {
                    call.Exit(status);
                    return status;
                }
            }
        }
        // The failure code matches the state asked for: on 1 gives ERR_SERVO_ON_FAILED, and on 0
        // gives ERR_SERVO_OFF_FAILED.
        const int result = on == 1 ? ERR_SERVO_ON_FAILED : ERR_SERVO_OFF_FAILED;
        call.Exit(result);
        return result;
    });
}

extern "C" BRIMLO_API int PmGnGetServoOn(int board, int module, int channel, int* on)
{
    const ApiCall call("PmGnGetServoOn", LF_PmGnGetServoOn, "PmGnGetServoOn (%d,%d,%p)", module, channel,
                       static_cast<void*>(on));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckPmOut(on);
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_GN_GET_SERVO_ON, module, channel, on));
        // The exit line is written for success and failure alike, and prints whatever *on holds at
        // that point.
        LOG_EXIT_WITH(LF_PmGnGetServoOn, status, "PmGnGetServoOn (%d,%d,%d)", module, channel, *on);
        return status;
    });
}

extern "C" BRIMLO_API int PmGnAlarmReset(int board, int module, int channel, int reset)
{
    const ApiCall call("PmGnAlarmReset", LF_PmGnAlarmReset, "PmGnAlarmReset (%d,%d,%d)", module, channel, reset);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckArg(reset == 0 || reset == 1);
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_GN_ALARM_RESET, module, channel, reset));
        // Here too the exit line is written with the status either way.
        call.Exit(status);
        return status;
    });
}
