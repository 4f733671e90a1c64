// The exports that bring axes to a stop first: communication state, board reset and the emergency
// state of one axis or of every axis. An axis that moves in an interpolation map stops with its map.
#include "BoardTables.h"
#include "Brimlo.h"
#include "KavrinEnvMgr.h"
#include "KavrinIxMgr.h"
#include "MotionFrame.h"

namespace {

constexpr int kCommItems = 4;
constexpr int kFirstMapMode = 2;  // motion modes 2-5: the axis moves in an interpolation map
constexpr int kLastMapMode = 5;
constexpr int kStopImmediate = 0;

bool InMapMotion(int mode)
{
    return mode >= kFirstMapMode && mode <= kLastMapMode;
}

struct Stop {
    ULONG requestId = 0;
    int target = 0;  // axis or map
};

// The stop of an axis by its motion mode and stop mode; false for an axis that moves in no map of
// this process.
bool ChooseStop(int device, int axis, int mode, int stopMode, Stop& stop)
{
    if (InMapMotion(mode)) {
        if (!g_IxMgr.FindMapOfAxis(device, axis, &stop.target)) return false;
        stop.requestId = stopMode == kStopImmediate ? DF_IX_STOP_EMG : DF_IX_STOP;
        return true;
    }
    stop.target = axis;
    // A homing move does not take the decelerating stop.
    stop.requestId = (stopMode == kStopImmediate || g_HomingIssued == 1) ? DF_SX_STOP_EMG : DF_SX_STOP;
    return true;
}

// Reads the motion mode into mode (a read that writes nothing leaves the previous value) and sends
// the stop. inNoMap: the axis moves in map motion but in no map of this process, so nothing was sent.
int TryStopAxis(int device, int axis, int stopMode, int& mode, bool& inNoMap)
{
    inNoMap = false;
    const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_ST_GET_MOTION_MODE, axis, &mode));
    if (status != 0) return status;
    Stop stop;
    inNoMap = !ChooseStop(device, axis, mode, stopMode, stop);
    if (inNoMap) return 0;
    return MapDriverStatus(g_WdmMgr.SendRequest(device, stop.requestId, stop.target));
}

// As TryStopAxis; an axis in no map raises ERROR_NOT_FOUND.
int StopAxis(int device, int axis, int stopMode, int& mode)
{
    bool inNoMap = false;
    const int status = TryStopAxis(device, axis, stopMode, mode, inNoMap);
    if (inNoMap) RaiseApiError(ERROR_NOT_FOUND);
    return status;
}

int ReadAxisMap(int device, DWORD& mask)
{
    return MapDriverStatus(g_WdmMgr.SendRequest(device, DF_GN_GET_AXIS_MAP, &mask));
}

bool Mapped(DWORD mask, int axis)
{
    return (mask >> axis) & 1;
}

// Stops every axis of the board's map at once. With goOn every failure is passed over (an axis in
// map motion but in no map is skipped); without it the first one ends the walk.
int StopBoard(int device, bool goOn)
{
    DWORD mask = 0;
    const int status = ReadAxisMap(device, mask);
    if (status != 0) return status;
    int mode = kLastMapMode;
    for (int axis = 0; axis < kAxisCount; ++axis) {
        if (!Mapped(mask, axis)) continue;
        bool inNoMap = false;
        if (goOn) {
            TryStopAxis(device, axis, kStopImmediate, mode, inNoMap);
            continue;
        }
        const int stopped = StopAxis(device, axis, kStopImmediate, mode);
        if (stopped != 0) return stopped;
    }
    return 0;
}

// The first failure of a walk that goes on past failures.
struct FirstFailure {
    int status = 0;
    bool axisInNoMap = false;

    bool Failed() const { return status != 0 || axisInNoMap; }
    void Note(int result, bool inNoMap)
    {
        if (Failed()) return;
        status = result;
        axisInNoMap = inNoMap;
    }
};

}  // namespace

extern "C" BRIMLO_API int GnSetCommStates(int board, int target, int item, int value)
{
    const ApiCall call("GnSetCommStates", LF_GnSetCommStates, "GnSetCommStates (%d,%d,%d)", target, item, value);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(target);
        CheckArg(item >= 0 && item < kCommItems);
        int status = StopBoard(device, true);
        if (status != 0) return status;
        // Deferred: the call returns once the DSP has answered, with the driver's node table void.
        status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_GN_SET_COMM_STATES, target, item, value));
        if (status != 0) return status;
        call.Exit(0);
        return MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_GN_GET_NODE_INFO_TO_DRIVER, 0));
    });
}

extern "C" BRIMLO_API int GnResetComm(int board)
{
    return GnSetCommStates(board, 0, 3, -1);
}

extern "C" BRIMLO_API int GnResetDevice(int board, int flags)
{
    const ApiCall call("GnResetDevice", LF_GnResetDevice, "GnResetDevice (%d)", flags);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        int status = StopBoard(device, false);
        if (status != 0) return status;
        status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_GN_RESET_DEVICE, flags));
        if (status != 0) return status;
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int GnSetEmergency(int board, int axis, int stopMode, int state)
{
    const ApiCall call("GnSetEmergency", LF_GnSetEmergency, "GnSetEmergency (%d,%d,%d)", axis, stopMode, state);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckSwitch(stopMode);
        CheckSwitch(state);
        g_EnvMgr.SetEmergencyStopMode(axis, stopMode);
        g_EnvMgr.SetEmergency(axis, state);
        if (state == 1) {
            int mode = kLastMapMode;
            const int status = StopAxis(device, axis, stopMode, mode);
            if (status != 0) return status;
        }
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int GnGetEmergency(int board, int axis, int* stopMode, int* state)
{
    const ApiCall call("GnGetEmergency", LF_GnGetEmergency, "GnGetEmergency (%d,%p,%p)", axis, stopMode, state);
    return RunExport(call, [&] {
        CheckBoard(board);
        CheckAxis(axis);
        CheckArg(stopMode != nullptr && state != nullptr);
        call.Entry();
        g_EnvMgr.GetEmergencyStopMode(axis, stopMode);
        g_EnvMgr.GetEmergency(axis, state);
        LOG_EXIT_WITH(LF_GnGetEmergency, 0, "GnGetEmergency (%d,%d,%d)", axis, *stopMode, *state);
        return 0;
    });
}

// Every mapped axis of every loaded board is stopped even when the stop of another fails: the first
// failure is returned once all have been tried.
extern "C" BRIMLO_API int GnSetEmergencyAll(int stopMode, int state)
{
    const ApiCall call("GnSetEmergencyAll", LF_GnSetEmergencyAll, "GnSetEmergencyAll (%d,%d)", stopMode, state);
    call.Entry();
    return RunExport(call, [&] {
        if (g_BoardCount == 0) RaiseApiError(ERROR_NOT_FOUND);
        CheckSwitch(stopMode);
        CheckSwitch(state);
        g_EnvMgr.SetEmergencyAllStopMode(stopMode);
        g_EnvMgr.SetEmergencyAll(state);

        FirstFailure first;
        for (int device = 0; device < g_BoardCount; ++device) {
            DWORD mask = 0;
            const int status = ReadAxisMap(device, mask);
            if (status != 0) {
                first.Note(status, false);
                continue;
            }
            int mode = kLastMapMode;
            for (int axis = 0; axis < kAxisCount; ++axis) {
                if (!Mapped(mask, axis)) continue;
                g_EnvMgr.SetEmergencyStopMode(axis, stopMode);
                g_EnvMgr.SetEmergency(axis, state);
                if (state != 1) continue;
                bool inNoMap = false;
                const int stopped = TryStopAxis(device, axis, stopMode, mode, inNoMap);
                first.Note(stopped, inNoMap);
            }
        }
        if (first.axisInNoMap) RaiseApiError(ERROR_NOT_FOUND);
        if (first.status != 0) return first.status;
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int GnGetEmergencyAll(int* stopMode, int* state)
{
    const ApiCall call("GnGetEmergencyAll", LF_GnGetEmergencyAll, "GnGetEmergencyAll (%p,%p)", stopMode, state);
    return RunExport(call, [&] {
        CheckArg(stopMode != nullptr && state != nullptr);
        call.Entry();
        g_EnvMgr.GetEmergencyAllStopMode(stopMode);
        g_EnvMgr.GetEmergencyAll(state);
        LOG_EXIT_WITH(LF_GnGetEmergencyAll, 0, "GnGetEmergencyAll (%d,%d)", *stopMode, *state);
        return 0;
    });
}
