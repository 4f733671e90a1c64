// Network and board settings: communication state and period, alarm reset, simulation mode, status
// update interval, axis map, the amplifier parameter pairs, alarm code and encoder resolution.
#include "BoardTables.h"
#include "Brimlo.h"
#include "MotionFrame.h"

namespace {

// There are items 0 through 3, the same range that GnSetCommStates checks. GnResetComm uses item
// 3.
constexpr int kCommItems = 4;
// GnSetCommPeriod holds the system reset request at 1 for this many milliseconds before it sends
// 0.
constexpr DWORD kResetHoldMs = 10;
// After the reset is released, GnSetCommPeriod sleeps five seconds before it returns. A successful
// call therefore blocks for at least 5010 ms.
constexpr DWORD kRestartMs = 5000;
// If either bit of this mask is set in the axis's MIO status, GnGetAlarmRes reports state 0.
constexpr DWORD kMioAlarmOrWarning = 0x30;

}  // namespace

extern "C" BRIMLO_API int GnGetCommStates(int board, int target, int item, int* value)
{
    // Board, axis, item and pointer are all checked before the entry line is written.
    const ApiCall call("GnGetCommStates", LF_GnGetCommStates, "GnGetCommStates (%d,%d,%p)", target, item, value);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(target);
        CheckArg(item >= 0 && item < kCommItems);
        CheckArg(value != nullptr);
        call.Entry();
        // The driver request fills value directly. On failure the mapped status is returned
        // without an exit line here.
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_GN_GET_COMM_STATES, target, item, value));
        if (status != 0) return status;
        LOG_EXIT_WITH(LF_GnGetCommStates, 0, "GnGetCommStates (%d,%d,%d)", target, item, *value);
        return 0;
    });
}

extern "C" BRIMLO_API int GnSetAlarmRes(int board, int axis)
{
    // Unlike most lines in this file, this one prints the board number together with the axis.
    const ApiCall call("GnSetAlarmRes", LF_GnSetAlarmRes, "GnSetAlarmRes (%d,%d)", board, axis);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_GN_SET_ALARM_RES, axis));
        if (status != 0) return status;
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int GnGetAlarmRes(int board, int axis, int* state)
{
    const ApiCall call("GnGetAlarmRes", LF_GnGetAlarmRes, "GnGetAlarmRes (%d,%p)", axis, state);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(state != nullptr);
        call.Entry();
        DWORD mio = 0;
        const int status = ReadMioStatus(device, axis, mio);
        // For example, MIO 0x10 or 0x20 gives state 0, and MIO 0x01 gives state 1. If the read
        // fails, *state keeps whatever the caller put there, and the exit line prints that value
        // next to the failing status.
        if (status == 0) *state = (mio & kMioAlarmOrWarning) ? 0 : 1;
        LOG_EXIT_WITH(LF_GnGetAlarmRes, status, "GnGetAlarmRes (%d,%d)", axis, *state);
        return status;
    });
}

extern "C" BRIMLO_API int GnSetSimulMode(int board, int axis, int mode)
{
    const ApiCall call("GnSetSimulMode", LF_GnSetSimulMode, "GnSetSimulMode (%d,%d)", axis, mode);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        // The axis and mode go to the driver as given. The exit line is written before the node
        // table request, so a failure of that request is returned after the exit has already been
        // logged.
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_GN_SET_SIMUL_MODE, axis, mode));
        if (status != 0) return status;
        call.Exit(0);
        // The network comes back in the new mode: the driver takes the node table again.
        return MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_GN_GET_NODE_INFO_TO_DRIVER, 0));
    });
}

extern "C" BRIMLO_API int GnGetSimulMode(int board, int axis, int* mode)
{
    const ApiCall call("GnGetSimulMode", LF_GnGetSimulMode, "GnGetSimulMode (%d,%p)", axis, mode);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(mode != nullptr);
        call.Entry();
        // The value comes from the driver manager's own getter, not from a SendRequest code, and
        // the export returns 0 after it.
        g_WdmMgr.GnGetSimulMode(device, axis, mode);
        LOG_EXIT_WITH(LF_GnGetSimulMode, 0, "GnGetSimulMode (%d,%d)", axis, *mode);
        return 0;
    });
}

extern "C" BRIMLO_API int GnSetCommPeriod(int board, int period)
{
    const ApiCall call("GnSetCommPeriod", LF_GnSetCommPeriod, "GnSetCommPeriod (%d)", period);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        // Only a period above zero passes. Zero and negative periods are refused before anything
        // is sent.
        CheckArg(period > 0);
        call.Entry();
        // A period the board refused is not worth a restart.
        int status = MapDriverStatus(g_WdmMgr.GnSetCommPeriod(device, period));
        if (status != 0) return status;
        // The board is restarted by sending 1 and then 0 on the system reset request, with the
        // hold between them. Any failing step ends the sequence with the reset left in whatever
        // state the last successful request set.
        status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_AV_FW_SYSTEM_RESET, 1));
        if (status != 0) return status;
        Sleep(kResetHoldMs);
        status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_AV_FW_SYSTEM_RESET, 0));
        if (status != 0) return status;
        // The sleep comes before the exit line, so the exit is logged only after the full restart
        // wait.
        Sleep(kRestartMs);
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int GnGetCommPeriod(int board, int* period)
{
    const ApiCall call("GnGetCommPeriod", LF_GnGetCommPeriod, "GnGetCommPeriod (%p)", period);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckArg(period != nullptr);
        call.Entry();
        // As with the simulation mode, the period is read through the manager's getter, and the
        // export returns 0 after it.
        g_WdmMgr.GnGetCommPeriod(device, period);
        LOG_EXIT_WITH(LF_GnGetCommPeriod, 0, "GnGetCommPeriod (%d)", *period);
        return 0;
    });
}

extern "C" BRIMLO_API int GnSetStatusUpdateInterval(int board, int interval)
{
    // Both status update interval exports build their call with FailAtFuncLevel, unlike the other
    // exports in this file.
    const ApiCall call(FailAtFuncLevel{}, "GnSetStatusUpdateInterval", LF_GnSetStatusUpdateInterval,
                       "GnSetStatusUpdateInterval (%d)", interval);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        // The interval must be positive, as the communication period must be.
        CheckArg(interval > 0);
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_GN_SET_UPDATE_INTERVAL, interval));
        if (status != 0) return status;
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int GnGetStatusUpdateInterval(int board, int* interval)
{
    const ApiCall call(FailAtFuncLevel{}, "GnGetStatusUpdateInterval", LF_GnGetStatusUpdateInterval,
                       "GnGetStatusUpdateInterval (%p)", interval);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckArg(interval != nullptr);
        g_WdmMgr.GnGetUpdateInterval(device, interval);
        LOG_EXIT_WITH(LF_GnGetStatusUpdateInterval, 0, "GnGetStatusUpdateInterval (%d)", *interval);
        return 0;
    });
}

extern "C" BRIMLO_API int GnGetAxisMap(int board, int* mask)
{
    const ApiCall call("GnGetAxisMap", LF_GnGetAxisMap, "GnGetAxisMap (%p)", mask);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckArg(mask != nullptr);
        // The driver writes the mask through the caller's pointer. Bit n stands for axis n, as
        // GnEmergency's Mapped reads it, so 0x5 means axes 0 and 2.
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_GN_GET_AXIS_MAP, mask));
        if (status != 0) return status;
        LOG_EXIT_WITH(LF_GnGetAxisMap, 0, "GnGetAxisMap (0x%x)", static_cast<unsigned>(*mask));
        return 0;
    });
}

// The parameter sets of the first two amplifier models have nothing to carry.
extern "C" BRIMLO_API int GnSetParam310(int, int, int, int, int, int)
{
    // The set and get forms for 310 and 320 do no checks and return 0. The get forms leave both
    // output pointers unwritten.
    return 0;
}

extern "C" BRIMLO_API int GnGetParam310(int, int, int, int*, int, int*)
{
    return 0;
}

extern "C" BRIMLO_API int GnSetParam320(int, int, int, int, int, int)
{
    return 0;
}

extern "C" BRIMLO_API int GnGetParam320(int, int, int, int*, int, int*)
{
    return 0;
}

extern "C" BRIMLO_API int GnSetParam330(int board, int axis, int number1, int value1, int number2, int value2)
{
    const ApiCall call("GnSetParam330", LF_GnSetParam330, "GnSetParam330 (%d,%d,%d,%d,%d)", axis, number1, value1,
                       number2, value2);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        // Both parameter number and value pairs go to the driver in one request, unchecked here
        // apart from board and axis.
        const int status = MapDriverStatus(
            g_WdmMgr.SendRequest(device, DF_GN_SET_PARAM_330, axis, number1, value1, number2, value2));
        if (status != 0) return status;
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int GnGetParam330(int board, int axis, int number1, int* value1, int number2, int* value2)
{
    const ApiCall call("GnGetParam330", LF_GnGetParam330, "GnGetParam330 (%d,%d,%p,%d,%p)", axis, number1, value1,
                       number2, value2);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(value1 != nullptr && value2 != nullptr);
        // Both values are read in the same single request. The exit line prints the two numbers
        // with the values read.
        g_WdmMgr.GnGetParam330(device, axis, number1, value1, number2, value2);
        LOG_EXIT_WITH(LF_GnGetParam330, 0, "GnGetParam330 (%d,%d,%d,%d,%d)", axis, number1, *value1, number2,
                      *value2);
        return 0;
    });
}

extern "C" BRIMLO_API int GnGetAlarmCode(int board, int axis, int* code)
{
    const ApiCall call("GnGetAlarmCode", LF_GnGetAlarmCode, "GnGetAlarmCode (%d,%p)", axis, code);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(code != nullptr);
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_GN_GET_ALARM_CODE, axis, code));
        // On failure the line prints board, axis and the pointer, because the code may not have
        // been written. On success only the axis and the code read are printed.
        if (status != 0) {
            LOG_EXIT_WITH(LF_GnGetAlarmCode, status, "GnGetAlarmCode (%d, %d, %p)", board, axis,
                          static_cast<void*>(code));
            return status;
        }
        LOG_EXIT_WITH(LF_GnGetAlarmCode, 0, "GnGetAlarmCode (%d,%d)", axis, *code);
        return 0;
    });
}

extern "C" BRIMLO_API int GnGetEncResolution(int board, int axis, int* resolution)
{
    const ApiCall call("GnGetEncResolution", LF_GnGetEncResolution, "GnGetEncResolution (%d,%p)", axis, resolution);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(resolution != nullptr);
        call.Entry();
        // This read goes through a dedicated manager method, and its status is mapped like the
        // SendRequest results.
        const int status = MapDriverStatus(g_WdmMgr.GnGetEncResolution(device, axis, resolution));
        if (status != 0) return status;
        LOG_EXIT_WITH(LF_GnGetEncResolution, 0, "GnGetEncResolution (%d,%d)", axis, *resolution);
        return 0;
    });
}
