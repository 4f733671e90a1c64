// Servo on and off of one axis, and its servo-on state.
#include "BoardTables.h"
#include "Brimlo.h"
#include "MotionFrame.h"

namespace {

// After servo on, the export waits this long before it reads the feedback counter.
constexpr DWORD kServoOnSettleMs = 100;
// After servo off, a shorter settle time is enough, since no counter is read.
constexpr DWORD kServoOffSettleMs = 20;

}  // namespace

extern "C" BRIMLO_API int GnSetServoOn(int board, int axis, int on)
{
    const ApiCall call("GnSetServoOn", LF_GnSetServoOn, "GnSetServoOn (%d,%d)", axis, on);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckSwitch(on);

        DWORD mio = 0;
        // If the MIO status cannot be read, the export ends before any servo command is sent.
        int status = ReadMioStatus(device, axis, mio);
        if (status != 0) return status;
        int refused = 0;
        // An alarm refuses both on and off. The emergency state refuses only on. The alarm is
        // tested first, so an axis in both states reports ERR_AXIS_ALARM.
        if (mio & kMioAlarm)
            refused = ERR_AXIS_ALARM;
        else if (on == 1 && IsEmergency(axis))
            refused = ERR_AXIS_EMERGENCY;
        if (refused != 0) {
            // A refusal is logged as the exit and returned without sending the servo command.
            call.Exit(refused);
            return refused;
        }

        status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_GN_SET_SERVO_ON, axis, on));
        if (status != 0) return status;
        if (on == 1) {
            // The command counter takes over where the servo holds the axis, so the first move starts there.
            Sleep(kServoOnSettleMs);
            int feedback = 0;
            // Counter 1 is read and its value is written to counter 0. For example, a feedback
            // count of 1200 puts the command count at 1200. If the read fails, the command count
            // is left as it was and the export goes on.
            if (StGetCount(board, axis, 1, &feedback) == 0) StSetCount(board, axis, 0, feedback);
        } else {
            Sleep(kServoOffSettleMs);
        }

        int state = 0;
        // The servo state is read back only for its status. The value is not used, and only a
        // failing read changes the result.
        status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_GN_GET_SERVO_ON, axis, &state));
        if (status != 0) return status;
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int GnGetServoOn(int board, int axis, int* on)
{
    const ApiCall call("GnGetServoOn", LF_GnGetServoOn, "GnGetServoOn (%d,%p)", axis, on);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(on != nullptr);
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_GN_GET_SERVO_ON, axis, on));
        if (status != 0) return status;
        LOG_EXIT_WITH(LF_GnGetServoOn, 0, "GnGetServoOn (%d,%d)", axis, *on);
        return 0;
    });
}
