// Single-channel motion of a pulse-output channel: relative and absolute moves (start and blocking
// forms), the velocity start, the two stops, the done flag and the wait for done.
#include "BoardTables.h"
#include "Brimlo.h"
#include "MotionFrame.h"
#include "PmFrame.h"

namespace {

// One of the two point-to-point moves: relative (distance) or absolute (target).
struct PmMoveForm {
    // The Start fields name the export that returns after the start; the plain fields name the
    // blocking export, whose log line also carries waitMode.
    ULONG dwRequestId;
    const char* pszStartName;
    int nStartFunc;
    const char* pszStartHead;
    const char* pszName;
    int nFunc;
    const char* pszHead;
};

constexpr PmMoveForm kRelative = {DF_NETIO_PM_SX_MOVE_START, "PmSxMoveStart", LF_PmSxMoveStart,
                                  "PmSxMoveStart (%d,%d,%f)",  "PmSxMove",      LF_PmSxMove,
                                  "PmSxMove (%d,%d,%f,%d)"};
constexpr PmMoveForm kAbsolute = {DF_NETIO_PM_SX_MOVE_TO_START, "PmSxMoveToStart", LF_PmSxMoveToStart,
                                  "PmSxMoveToStart (%d,%d,%f)",  "PmSxMoveTo",      LF_PmSxMoveTo,
                                  "PmSxMoveTo (%d,%d,%f,%d)"};

// The start: checks, the channel's checks before a start, the distance in pulses, the request. The
// exit line is written before any wait.
template <class Call>
int StartMove(const Call& call, const PmMoveForm& form, const char* name, int func, int board, int module,
              int channel, double value, int& device)
{
    // device is written through the reference before any check can refuse, so MoveAndWait can
    // reuse it for the wait.
    device = CheckBoard(board);
    CheckPmModule(module);
    CheckPmChannel(channel);
    // The unit factor is read before the channel's start checks; the distance is converted only
    // after they pass.
    const double factor = PmUnitDist(board, module, channel);
    // name and func are the calling export's, so a refusal is reported under PmSxMove or
    // PmSxMoveStart, as the caller is.
    const int refused = PmCheckBeforeStart(device, board, module, channel, name, func);
    if (refused != 0) return refused;
    const int pulses = ToPulses(value, factor);
    call.Entry();
    const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, form.dwRequestId, module, channel, pulses));
    // The exit line carries the status on failure as well as on success.
    call.Exit(status);
    return status;
}

int MoveAndReturn(const PmMoveForm& form, int board, int module, int channel, double value)
{
    const ApiCall call(form.pszStartName, form.nStartFunc, form.pszStartHead, module, channel, value);
    return RunExport(call, [&] {
        int device = 0;
        // device is not needed after the start, so it is dropped.
        return StartMove(call, form, form.pszStartName, form.nStartFunc, board, module, channel, value, device);
    });
}

// No time-out: an error state ends the wait like done, and the caller learns of it from the state.
int MoveAndWait(const PmMoveForm& form, int board, int module, int channel, double value, int waitMode)
{
    const ApiCall call(form.pszName, form.nFunc, form.pszHead, module, channel, value, waitMode);
    return RunExport(call, [&] {
        int device = 0;
        const int status = StartMove(call, form, form.pszName, form.nFunc, board, module, channel, value, device);
        // The wait is entered only after a successful start; a failed start returns its status,
        // with the exit line already written.
        if (status != 0) return status;
        // The wait helper takes a channel list; the single moved channel is passed as a list of
        // one.
        const int channels[] = {channel};
        return PmWaitStopped(device, module, channels, waitMode);
    });
}

}  // namespace

extern "C" BRIMLO_API int PmSxMoveStart(int board, int module, int channel, double distance)
{
    return MoveAndReturn(kRelative, board, module, channel, distance);
}

extern "C" BRIMLO_API int PmSxMove(int board, int module, int channel, double distance, int waitMode)
{
    return MoveAndWait(kRelative, board, module, channel, distance, waitMode);
}

extern "C" BRIMLO_API int PmSxMoveToStart(int board, int module, int channel, double position)
{
    return MoveAndReturn(kAbsolute, board, module, channel, position);
}

extern "C" BRIMLO_API int PmSxMoveTo(int board, int module, int channel, double position, int waitMode)
{
    return MoveAndWait(kAbsolute, board, module, channel, position, waitMode);
}

extern "C" BRIMLO_API int PmSxVMoveStart(int board, int module, int channel, int direction)
{
    const ApiCall call("PmSxVMoveStart", LF_PmSxVMoveStart, "PmSxVMoveStart (%d,%d,%d)", module, channel, direction);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckPmChannel(channel);
        // The refusal is reported under this export's own name and function number.
        const int refused = PmCheckBeforeStart(device, board, module, channel, "PmSxVMoveStart", LF_PmSxVMoveStart);
        if (refused != 0) return refused;
        call.Entry();
        // The direction goes to the board unchanged, with no unit conversion, since no distance is
        // involved.
        const int status =
            MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_SX_VMOVE_START, module, channel, direction));
        call.Exit(status);
        return status;
    });
}

extern "C" BRIMLO_API int PmSxStop(int board, int module, int channel, int mode)
{
    const ApiCall call("PmSxStop", LF_PmSxStop, "PmSxStop (%d,%d,%d)", module, channel, mode);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        call.Entry();
        // No channel check runs here; the channel and mode go to the board unchanged. The exit
        // line is written whatever the status.
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_SX_STOP, module, channel, mode));
        call.Exit(status);
        return status;
    });
}

extern "C" BRIMLO_API int PmSxStopEmg(int board, int module, int channel)
{
    const ApiCall call("PmSxStopEmg", LF_PmSxStopEmg, "PmSxStopEmg (%d,%d)", module, channel);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_SX_STOP_EMG, module, channel));
        // Unlike PmSxStop, the exit line is written only on status 0.
        if (status == 0) call.Exit(status);
        return status;
    });
}

extern "C" BRIMLO_API int PmSxIsDone(int board, int module, int channel, int* done)
{
    const ApiCall call("PmSxIsDone", LF_PmSxIsDone, "PmSxIsDone (%d,%d,%p)", module, channel, static_cast<void*>(done));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckPmOut(done);
        call.Entry();
        // The driver writes the flag straight through the caller's pointer; the exit line then
        // logs the status and the flag.
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_SX_IS_DONE, module, channel, done));
        LOG_EXIT_WITH(LF_PmSxIsDone, status, "PmSxIsDone (%d,%d,%d)", module, channel, *done);
        return status;
    });
}

extern "C" BRIMLO_API int PmSxWaitDone(int board, int module, int channel)
{
    const ApiCall call("PmSxWaitDone", LF_PmSxWaitDone, "PmSxWaitDone (%d,%d)", module, channel);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        call.Entry();
        const int channels[] = {channel};
        // Waits on the single given channel. The exit line is written only on result 0, and any
        // other result is returned unchanged.
        const int result = PmWaitDone(device, module, channels);
        if (result == 0) call.Exit(0);
        return result;
    });
}
