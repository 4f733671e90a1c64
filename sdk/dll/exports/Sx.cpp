// Single-axis motion: relative and absolute moves (waiting and start forms), the velocity start, the
// stops, the done query and wait, and the correction values of an axis.
#include <cstdint>

#include "BoardTables.h"
#include "Brimlo.h"
#include "KavrinLmMgr.h"
#include "MotionFrame.h"

namespace {

// One of the two point-to-point moves: relative (distance) or absolute (position).
struct SxMoveForm {
    // Name, log function and request ids of the waiting move. The start move has its own name,
    // function and formats below but shares dwStartId.
    const char* pszName;
    int nFunc;
    // Sent through SendListed when the axis belongs to a list; only the waiting move uses it.
    ULONG dwListedId;
    // Starts the move directly; the waiting form and the start form both send it.
    ULONG dwStartId;
    const char* pszWide;    // "%.1f" form of the waiting move's lines
    const char* pszNarrow;  // "%1.3f" form
    const char* pszStartName;
    int nStartFunc;
    const char* pszStartWide;
    const char* pszStartNarrow;
};

// With kRelative the value is a distance and with kAbsolute a position; both are converted to
// pulses with UnitDist.
constexpr SxMoveForm kRelative = {"SxMove",      LF_SxMove,      DF_SX_MOVE,          DF_SX_MOVE_START,
                                  "SxMove (%d,%.1f,%d)", "SxMove (%d,%1.3f,%d)", "SxMoveStart",
                                  LF_SxMoveStart, "SxMoveStart (%d,%.1f)", "SxMoveStart (%d,%1.3f)"};
constexpr SxMoveForm kAbsolute = {"SxMoveTo",      LF_SxMoveTo,      DF_SX_MOVE_TO,          DF_SX_MOVE_TO_START,
                                  "SxMoveTo (%d,%.1f,%d)", "SxMoveTo (%d,%1.3f,%d)", "SxMoveToStart",
                                  LF_SxMoveToStart, "SxMoveToStart (%d,%.1f)", "SxMoveToStart (%d,%1.3f)"};

// One poll of the done flag, shaped for WaitDone's callback: it writes done and returns the mapped
// driver status.
int PollSxDone(int device, int axis, int& done)
{
    return MapDriverStatus(g_WdmMgr.SendRequest(device, DF_SX_IS_DONE, axis, &done));
}

int SxMoveAndWait(const SxMoveForm& form, int board, int axis, double value, int waitMode)
{
    const ApiCall call(form.pszName, form.nFunc, RealForm(value, form.pszWide, form.pszNarrow), axis, value,
                       waitMode);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        // An emergency axis returns before the value is converted or waitMode is checked, so a bad
        // waitMode goes unreported while the emergency holds.
        if (IsEmergency(axis)) return EmergencyResult(device, axis);
        const int pulses = ToPulses(value, UnitDist(board, axis));
        CheckSwitch(waitMode);

        // When the axis cannot start, this callback logs an exit line with the refusal code. It
        // always uses the wide format, whichever one RealForm chose for the entry line.
        int status = SxCheckBeforeStart(device, axis, [&](int refused) {
            LogCallLine(g_Log.GetFuncLevel(form.nFunc), KVRLog::Tail::Exit, refused, form.pszWide, axis, value,
                        waitMode);
        });
        if (status != 0) return status;

        // An axis in one of g_LmMgr's lists is moved by a listed request. That branch returns
        // without waiting, whatever waitMode says.
        int list = 0;
        if (g_LmMgr.FindListOfAxis(axis, &list)) {
            status = SendListed(device, list, form.dwListedId, {axis, pulses});
            if (status != 0) return status;
            call.ListedExit(0);
            // g_HomingIssued is cleared only after an accepted move, in both the listed branch and
            // the waited branch.
            g_HomingIssued = 0;
            return 0;
        }

        status = MapDriverStatus(g_WdmMgr.SendRequest(device, form.dwStartId, axis, pulses));
        if (status != 0) {
            // A failed start writes its exit line here. A failed wait below returns its status
            // without one, and it leaves g_HomingIssued as it was.
            call.Exit(status);
            return status;
        }
        status = WaitDone(waitMode, [&](int& done) { return PollSxDone(device, axis, done); });
        if (status != 0) return status;
        g_HomingIssued = 0;
        return 0;
    });
}

// The start forms have no listed form: an axis of an active list is started directly.
int SxMoveAndReturn(const SxMoveForm& form, int board, int axis, double value)
{
    // The start name, function and formats are used, so SxMoveStart logs under its own name even
    // though it sends the same dwStartId as SxMove.
    const ApiCall call(form.pszStartName, form.nStartFunc, RealForm(value, form.pszStartWide, form.pszStartNarrow),
                       axis, value);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        if (IsEmergency(axis)) return EmergencyResult(device, axis);
        const int pulses = ToPulses(value, UnitDist(board, axis));

        // The same pre-start check as the waiting form. No waitMode is checked here because the
        // call returns once the driver accepts the start.
        int status = SxCheckBeforeStart(device, axis, [&](int refused) {
            LogCallLine(g_Log.GetFuncLevel(form.nStartFunc), KVRLog::Tail::Exit, refused, form.pszStartWide, axis,
                        value);
        });
        if (status != 0) return status;

        status = MapDriverStatus(g_WdmMgr.SendRequest(device, form.dwStartId, axis, pulses));
        if (status != 0) {
            call.Exit(status);
            return status;
        }
        g_HomingIssued = 0;
        return 0;
    });
}

int SxStopAxis(const char* name, int func, const char* head, ULONG requestId, int board, int axis)
{
    // Both stops write no exit line on success; only a failing stop writes one, with its status.
    const ApiCall call(name, func, head, axis);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, requestId, axis));
        if (status != 0) call.Exit(status);
        return status;
    });
}

}  // namespace

extern "C" BRIMLO_API int SxMove(int board, int axis, double distance, int waitMode)
{
    return SxMoveAndWait(kRelative, board, axis, distance, waitMode);
}

extern "C" BRIMLO_API int SxMoveTo(int board, int axis, double position, int waitMode)
{
    return SxMoveAndWait(kAbsolute, board, axis, position, waitMode);
}

extern "C" BRIMLO_API int SxMoveStart(int board, int axis, double distance)
{
    return SxMoveAndReturn(kRelative, board, axis, distance);
}

extern "C" BRIMLO_API int SxMoveToStart(int board, int axis, double position)
{
    return SxMoveAndReturn(kAbsolute, board, axis, position);
}

extern "C" BRIMLO_API int SxMoveStart_extended(int /*board*/, int /*axis*/, long long /*value*/)
{
    return RunExport(ApiCall("SxMoveStart"), [] { return 0; });
}

extern "C" BRIMLO_API int SxVMoveStart(int board, int axis, int direction)
{
    const ApiCall call("SxVMoveStart", LF_SxVMoveStart, "SxVMoveStart (%d,%d)", axis, direction);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        // direction is checked before the emergency test here, whereas the moves test for
        // emergency before checking waitMode.
        CheckSwitch(direction);
        if (IsEmergency(axis)) return EmergencyResult(device, axis);

        // A refused start logs through call.Exit, with this call's own format.
        int status = SxCheckBeforeStart(device, axis, [&](int refused) { call.Exit(refused); });
        if (status != 0) return status;
        status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_SX_VMOVE_START, axis, direction));
        if (status != 0) {
            call.Exit(status);
            return status;
        }
        g_HomingIssued = 0;
        return 0;
    });
}

extern "C" BRIMLO_API int SxStop(int board, int axis)
{
    return SxStopAxis("SxStop", LF_SxStop, "SxStop (%d)", DF_SX_STOP, board, axis);
}

extern "C" BRIMLO_API int SxStopEmg(int board, int axis)
{
    return SxStopAxis("SxStopEmg", LF_SxStopEmg, "SxStopEmg (%d)", DF_SX_STOP_EMG, board, axis);
}

extern "C" BRIMLO_API int SxIsDone(int board, int axis, int* done)
{
    // The pointer is logged through a 32-bit hex field, so only the low 32 bits of the address
    // appear.
    const ApiCall call("SxIsDone", LF_SxIsDone, "SxIsDone (%d,0x%08x)", axis,
                       static_cast<unsigned>(reinterpret_cast<uintptr_t>(done)));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(done != nullptr);
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_SX_IS_DONE, axis, done));
        // Only a failing read writes an exit line; a successful one returns with no further
        // logging.
        if (status != 0) LOG_EXIT_WITH(LF_SxIsDone, status, "SxIsDone (%d,%d)", axis, *done);
        return status;
    });
}

extern "C" BRIMLO_API int SxWaitDone(int board, int axis, int waitMode)
{
    const ApiCall call("SxWaitDone", LF_SxWaitDone, "SxWaitDone (%d,%d)", axis, waitMode);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckSwitch(waitMode);
        // The wait reuses PollSxDone, the same poll the waiting moves use. Its status gets an exit
        // line only when it is nonzero.
        const int status = WaitDone(waitMode, [&](int& done) { return PollSxDone(device, axis, done); });
        if (status != 0) call.Exit(status);
        return status;
    });
}

extern "C" BRIMLO_API int SxSetCorrection(int board, int axis, int mode, double amount, double velocity,
                                          int lastValue)
{
    const ApiCall call("SxSetCorrection", LF_SxSetCorrection, "SxSetCorrection (%d,%d,%.2f,%.2f,%d)", axis, mode,
                       amount, velocity, lastValue);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        // Both values are converted before mode is checked: amount with the distance factor,
        // velocity with the speed factor.
        const int amountPulses = ToPulses(amount, UnitDist(board, axis));
        const int velocityScaled = ToPulses(velocity, UnitSpeed(board, axis));
        // mode must be 0, 1 or 2.
        CheckArg(mode >= 0 && mode <= 2);
        // Entry comes after all the checks, so a call refused by them writes no entry line from
        // here.
        call.Entry();
        const int status = MapDriverStatus(
            g_WdmMgr.SendRequest(device, DF_SX_SET_CORRECTION, axis, mode, amountPulses, velocityScaled, lastValue));
        if (status != 0) return status;
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int SxGetCorrection(int board, int axis, int* mode, double* amount, double* velocity,
                                          int* lastValue)
{
    const ApiCall call("SxGetCorrection", LF_SxGetCorrection, "SxGetCorrection (%d,%p,%p,%p,%p)", axis, mode,
                       amount, velocity, lastValue);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(mode != nullptr && amount != nullptr && velocity != nullptr && lastValue != nullptr);
        // Both factors are read before the request, and they are used only after the request
        // succeeds.
        const double dist = UnitDist(board, axis);
        const double speed = UnitSpeed(board, axis);
        call.Entry();
        int amountPulses = 0;
        int velocityScaled = 0;
        // The driver writes mode and lastValue directly. Amount and velocity come back raw into
        // locals.
        const int status =
            MapDriverStatus(g_WdmMgr.SxGetCorrection(device, axis, mode, &amountPulses, &velocityScaled, lastValue));
        // The caller's amount and velocity are set only past this check, by dividing by their
        // factors: 500 pulses at 1000 pulses per unit gives 0.5.
        if (status != 0) {
            call.Exit(status);
            return status;
        }
        *amount = amountPulses / dist;
        *velocity = velocityScaled / speed;
        LOG_EXIT_WITH(LF_SxGetCorrection, 0, "SxGetCorrection (%d,%d,%.2f,%.2f,%d)", axis, *mode, *amount, *velocity,
                      *lastValue);
        return 0;
    });
}
