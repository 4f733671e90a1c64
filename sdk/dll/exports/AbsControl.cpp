// Absolute encoder, control mode, torque-limit switch, torque limits, torque and velocity commands of
// a servo axis. Most belong to one control mode and ask the driver for the axis's mode first.
#include <windows.h>

#include <cstdint>

#include "BoardTables.h"
#include "Brimlo.h"
#include "ControlModeGuard.h"
#include "MotionFrame.h"

namespace {

// Bit mask tested against the motion-I/O status word that StGetAbsHomeRequest reads. Any set bit
// under the mask reports 1 to the caller.
constexpr DWORD kAbsHomeRequest = 0x10000;
// Bound for StSetTorque's command on both sides, inclusive. For example, -1000 and 1000 pass,
// while 1001 fails the argument check before the driver is asked for the mode.
constexpr int kTorqueLimit = 1000;

// An int printed where its line has %p.
void* AsPointer(int value)
{
    // Going through intptr_t gives the int a pointer-sized value. A varargs call can then pass it
    // where the format has %p.
    return reinterpret_cast<void*>(static_cast<intptr_t>(value));
}

// The setters of one control mode: no entry line, the exit line on success only.
int SetInMode(const char* name, int func, const char* success, const char* fail, ULONG requestId, int board,
              int axis, int value, bool valid, int required, int refusal)
{
    // The frame gets the failure format, with the value shown as a pointer. The checks run in
    // order board, axis, value, and only then the mode guard. So a value out of range is rejected
    // without a mode request to the driver.
    const FullLineCall call(name, func, fail, axis, AsPointer(value));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(valid);
        // A nonzero result from the guard is returned unchanged, and the setter's request is never
        // sent. The caller passes refusal, so each setter chooses which error a wrong mode gives.
        const int refused = ControlModeGuard(device, axis, required, refusal);
        if (refused != 0) return refused;
        // The driver's status goes through MapDriverStatus first. Any nonzero result returns here,
        // so the success line is written only for an accepted request.
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, requestId, axis, value));
        if (status != 0) return status;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        LogCallLine(g_Log.GetFuncLevel(func), KVRLog::Tail::Exit, 0, success, axis, value);
#pragma GCC diagnostic pop
        return 0;
    });
}

// The getters through a typed method: the entry line after the checks, then the guard, the exit line
// with the value on success only. read(device, value, status) sends the request.
template <class Read>
int GetInMode(const char* name, int func, const char* head, const char* success, int board, int axis, int* value,
              int required, int refusal, Read&& read)
{
    // The entry format prints the output pointer itself, not a value. Entry() is called only after
    // the board, axis and pointer checks pass, and before the mode guard.
    const ApiCall call(name, func, head, axis, value);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(value != nullptr);
        call.Entry();
        const int refused = ControlModeGuard(device, axis, required, refusal);
        if (refused != 0) return refused;
        int status = 0;
        // The reader reports through status rather than a return value. Status starts at 0, so a
        // reader that leaves it alone counts as success.
        read(device, value, &status);
        const int result = MapDriverStatus(status);
        if (result != 0) return result;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // The exit line prints the value the reader stored through the caller's pointer.
        LogCallLine(g_Log.GetFuncLevel(func), KVRLog::Tail::Exit, 0, success, axis, *value);
#pragma GCC diagnostic pop
        return 0;
    });
}

}  // namespace

// Two call objects are used. The FullLineCall frames the whole export, and a second ApiCall built
// after the checks writes the entry line. The exit line is written only when the driver refuses.
extern "C" BRIMLO_API int GnSetABSMode(int board, int axis, int mode)
{
    const FullLineCall call("GnSetABSMode", LF_GnSetABSMode, "GnSetABSMode (%d) (%d) %d %d - -", axis, mode);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckSwitch(mode);
        const ApiCall lines("GnSetABSMode", LF_GnSetABSMode, "GnSetABSMode (%d, %d)", axis, mode);
        lines.Entry();
        // The mode passed CheckSwitch above and goes to the driver unchanged.
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_GN_SET_ABS_MODE, axis, mode));
        if (status != 0) lines.Exit(status);
        return status;
    });
}

// The manager's typed method returns its status directly. A failure writes an exit line with that
// status, while success writes one carrying the mode read back.
extern "C" BRIMLO_API int GnGetABSMode(int board, int axis, int* mode)
{
    const ApiCall call("GnGetABSMode", LF_GnGetABSMode, "GnGetABSMode (%d,%p)", axis, mode);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(mode != nullptr);
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.GnGetABSMode(device, axis, mode));
        if (status != 0) {
            call.Exit(status);
            return status;
        }
        LOG_EXIT_WITH(LF_GnGetABSMode, 0, "GnGetABSMode (%d,%d)", axis, *mode);
        return 0;
    });
}

// The refresh names no axis: its slot goes out as 0.
extern "C" BRIMLO_API int GnABSUpdate(int board)
{
    // This line prints the board, not an axis, since the request names none.
    const ApiCall call("GnABSUpdate", LF_GnABSUpdate, "GnABSUpdate (%d)", board);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_GN_ABS_UPDATE, 0));
        // Only a failed refresh writes an exit line. Success returns 0 with the entry line alone.
        if (status != 0) call.Exit(status);
        return status;
    });
}

extern "C" BRIMLO_API int GnSetABSHome(int board, int axis)
{
    // The format prints board and axis, unlike most exports here, which print axis and value.
    const ApiCall call("GnSetABSHome", LF_GnSetABSHome, "GnSetABSHome (%d, %d)", board, axis);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_GN_SET_ABS_HOME, axis));
        if (status != 0) call.Exit(status);
        return status;
    });
}

extern "C" BRIMLO_API int GnSetControlMode(int board, int axis, int mode)
{
    // No entry line is written. The failure line shows the mode through %p, and a success writes
    // only the exit line.
    const FullLineCall call("GnSetControlMode", LF_GnSetControlMode, "GnSetControlMode (%d,%p) %d %d - -", axis,
                            AsPointer(mode));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        // Only the three control modes are accepted. No mode guard runs, because this call is the
        // one that changes the mode.
        CheckArg(mode == kPositionControl || mode == kVelocityControl || mode == kTorqueControl);
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_GN_SET_CONTROL_MODE, axis, mode));
        if (status != 0) return status;
        LOG_EXIT_WITH(LF_GnSetControlMode, 0, "GnSetControlMode (%d) (%d)", axis, mode);
        return 0;
    });
}

extern "C" BRIMLO_API int GnGetControlMode(int board, int axis, int* mode)
{
    const ApiCall call("GnGetControlMode", LF_GnGetControlMode, "GnGetControlMode (%d,%p)", axis, mode);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(mode != nullptr);
        call.Entry();
        int status = 0;
        // The manager reports through an out-parameter that starts at 0, so it must set status
        // itself to signal a failure.
        g_WdmMgr.GnGetControlMode(device, axis, mode, &status);
        const int result = MapDriverStatus(status);
        if (result != 0) return result;
        LOG_EXIT_WITH(LF_GnGetControlMode, 0, "GnGetControlMode (%d,%d)", axis, *mode);
        return 0;
    });
}

extern "C" BRIMLO_API int GnSetPositionTorqueMode(int board, int axis, int on)
{
    // On/off must be 0 or 1. The axis must be in position control, and a refusal gives
    // ERR_NOT_POSITION_MODE rather than the ERR_CONTROL_MODE the other mode setters use.
    return SetInMode("GnSetPositionTorqueMode", LF_GnSetPositionTorqueMode, "GnSetPositionTorqueMode (%d) (%d)",
                     "GnSetPositionTorqueMode (%d,%p) %d %d - -", DF_GN_SET_POSITION_TORQUE_MODE, board, axis, on,
                     on == 0 || on == 1, kPositionControl, ERR_NOT_POSITION_MODE);
}

extern "C" BRIMLO_API int GnGetPositionTorqueMode(int board, int axis, int* on)
{
    // Position control is required here as for the setter, but a refusal gives ERR_CONTROL_MODE.
    return GetInMode("GnGetPositionTorqueMode", LF_GnGetPositionTorqueMode, "GnGetPositionTorqueMode (%d,%p)",
                     "GnGetPositionTorqueMode (%d,%d)", board, axis, on, kPositionControl, ERR_CONTROL_MODE,
                     [&](int device, int* value, int* status) {
                         g_WdmMgr.GnGetPositionTorqueMode(device, axis, value, status);
                     });
}

extern "C" BRIMLO_API int StSetTorqueLimit(int board, int axis, int direction, int limit)
{
    // Its failure line prints the limit before the direction.
    const FullLineCall call("StSetTorqueLimit", LF_StSetTorqueLimit, "StSetTorqueLimit (%d,%p) %d %d - -", axis,
                            AsPointer(limit), direction);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckSwitch(direction);
        // The torque limit is accepted only in position control. Direction is checked first, so a
        // bad direction fails before the driver is asked for the mode.
        const int refused = ControlModeGuard(device, axis, kPositionControl, ERR_CONTROL_MODE);
        if (refused != 0) return refused;
        // Direction goes to the driver before the limit. The limit has no range check of its own.
        const int status =
            MapDriverStatus(g_WdmMgr.SendRequest(device, DF_ST_SET_TORQUE_LIMIT, axis, direction, limit));
        if (status != 0) return status;
        // The success line prints direction, then limit, then a literal 0 in the last slot.
        LogLine(g_Log.GetFuncLevel(LF_StSetTorqueLimit), "StSetTorqueLimit (%d) (%d) %d %d - -", axis, direction,
                limit, 0);
        return 0;
    });
}

extern "C" BRIMLO_API int StGetTorqueLimit(int board, int axis, int direction, int* limit)
{
    // The failure line shows the direction through %p. The limit pointer itself is not printed.
    const FullLineCall call("StGetTorqueLimit", LF_StGetTorqueLimit, "StGetTorqueLimit (%d,%p) %d %d - -", axis,
                            AsPointer(direction));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(limit != nullptr);
        // The pointer is checked before the direction, so a null pointer with a bad direction
        // reports the pointer check's error.
        CheckSwitch(direction);
        const ApiCall lines("StGetTorqueLimit", LF_StGetTorqueLimit, "StGetTorqueLimit (%d, %d)", axis, direction);
        lines.Entry();
        const int refused = ControlModeGuard(device, axis, kPositionControl, ERR_CONTROL_MODE);
        if (refused != 0) return refused;
        int status = 0;
        g_WdmMgr.StGetTorqueLimit(device, axis, direction, limit, &status);
        const int result = MapDriverStatus(status);
        if (result != 0) return result;
        // The exit line carries axis and direction. The limit that was read is not printed.
        LOG_EXIT_WITH(LF_StGetTorqueLimit, 0, "StGetTorqueLimit (%d,%d)", axis, direction);
        return 0;
    });
}

extern "C" BRIMLO_API int StSetTorque(int board, int axis, int torque)
{
    // The command must lie within plus or minus kTorqueLimit, and the axis must be in torque
    // control.
    return SetInMode("StSetTorque", LF_StSetTorque, "StSetTorque (%d) (%d)", "StSetTorque (%d,%p) %d %d - -",
                     DF_ST_SET_TORQUE, board, axis, torque, torque >= -kTorqueLimit && torque <= kTorqueLimit,
                     kTorqueControl, ERR_CONTROL_MODE);
}

extern "C" BRIMLO_API int StGetTorque(int board, int axis, int* torque)
{
    const ApiCall call("StGetTorque", LF_StGetTorque, "StGetTorque (%d,%p)", axis, torque);
    // The caller's value is zeroed before any check. The entry line is also written outside the
    // frame, so both happen even for a bad board or axis.
    if (torque != nullptr) *torque = 0;
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(torque != nullptr);
        int value = 0;
        // The driver writes into a local, which is copied out only on success, so a failed read
        // leaves the caller's 0. No mode guard runs for this getter.
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_ST_GET_TORQUE, axis, &value));
        if (status != 0) return status;
        *torque = value;
        LOG_EXIT_WITH(LF_StGetTorque, 0, "StGetTorque (%d,%d)", axis, value);
        return 0;
    });
}

extern "C" BRIMLO_API int StSetTorqueVelLimit(int board, int axis, int limit)
{
    // Any limit value is accepted (valid is true). The axis must be in torque control.
    return SetInMode("StSetTorqueVelLimit", LF_StSetTorqueVelLimit, "StSetTorqueVelLimit (%d) (%d)",
                     "StSetTorqueVelLimit (%d,%p) %d %d - -", DF_ST_SET_TORQUEVELLIMIT, board, axis, limit, true,
                     kTorqueControl, ERR_CONTROL_MODE);
}

extern "C" BRIMLO_API int StGetTorqueVelLimit(int board, int axis, int* limit)
{
    // This reads the same driver value as the setter above, and is refused unless the axis is in
    // torque control.
    return GetInMode("StGetTorqueVelLimit", LF_StGetTorqueVelLimit, "StGetTorqueVelLimit (%d,%p)",
                     "StGetTorqueVelLimit (%d,%d)", board, axis, limit, kTorqueControl, ERR_CONTROL_MODE,
                     [&](int device, int* value, int* status) {
                         g_WdmMgr.StGetTorqueVelLimit(device, axis, value, status);
                     });
}

extern "C" BRIMLO_API int StSetVelocity(int board, int axis, int velocity)
{
    // The velocity has no range check. It is accepted only in velocity control.
    return SetInMode("StSetVelocity", LF_StSetVelocity, "StSetVelocity (%d) (%d)", "StSetVelocity (%d,%p) %d %d - -",
                     DF_ST_SET_TORQUEVELLIMIT, board, axis, velocity, true, kVelocityControl, ERR_CONTROL_MODE);
}

extern "C" BRIMLO_API int StGetVelocity(int board, int axis, int* velocity)
{
    return GetInMode("StGetVelocity", LF_StGetVelocity, "StGetVelocity (%d,%p)", "StGetVelocity (%d,%d)", board,
                     axis, velocity, kVelocityControl, ERR_CONTROL_MODE, [&](int device, int* value, int* status) {
                         g_WdmMgr.StGetTorqueVelLimit(device, axis, value, status);
                     });
}

extern "C" BRIMLO_API int StGetAbsHomeRequest(int board, int axis, int* request)
{
    const ApiCall call("StGetAbsHomeRequest", LF_StGetAbsHomeRequest, "StGetAbsHomeRequest (%d,%p)", axis, request);
    // The entry line is written before the frame's checks run, so it appears even for a bad board
    // or a null pointer.
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(request != nullptr);
        DWORD mio = 0;
        // A nonzero status from the status-word read returns before the caller's value is touched.
        const int status = ReadMioStatus(device, axis, mio);
        if (status != 0) return status;
        *request = (mio & kAbsHomeRequest) ? 1 : 0;
        LOG_EXIT_WITH(LF_StGetAbsHomeRequest, 0, "StGetAbsHomeRequest (%d,%d)", axis, *request);
        return 0;
    });
}
