// Multi-axis motion: several axes of one board, each with its own distance or target, started by one
// command; velocity start, stops, done query and wait. Lines are built from the axis list.
#include "BoardTables.h"
#include "Brimlo.h"
#include "KavrinLmMgr.h"
#include "KavrinMgr.h"
#include "MotionFrame.h"

namespace {

// count must be 1 to kAxisCount and both arrays non-null. second defaults to a non-null value, so
// callers with a single array, like the stops, pass only first.
void CheckList(int count, const void* first, const void* second = reinterpret_cast<const void*>(1))
{
    CheckArg(count >= 1 && count <= kAxisCount && first != nullptr && second != nullptr);
}

// One done query for the whole mask; the driver writes done. It serves as WaitDone's poll in the
// waiting move forms.
int PollMxDone(int device, int count, int mask, int& done)
{
    return MapDriverStatus(g_WdmMgr.SendRequest(device, DF_MX_IS_DONE, count, mask, &done));
}

// Each exported move is one constant row. bAbsolute picks targets over distances and MxMoveToStart
// over MxMoveStart. dwListedId is 0 in the non-waiting rows because only waiting forms take the
// listed path.
struct MxMoveForm {
    const char* pszName;
    int nFunc;
    const char* pszFailed;      // the exit line after a raised failure
    const char* pszStatusLine;  // the status test's line
    bool bAbsolute;
    bool bWaits;  // waiting form: wait mode, listed form and done-wait loop
    ULONG dwListedId;
};

constexpr MxMoveForm kMxMove = {"MxMove", LF_MxMove, "MxMove ()", "MxMove (%x) %d %d - -", false, true, DF_MX_MOVE};
constexpr MxMoveForm kMxMoveStart = {"MxMoveStart", LF_MxMoveStart, "MxMoveStart ()", "MxMoveStart (%x) %d %d - -",
                                     false, false, 0};
constexpr MxMoveForm kMxMoveTo = {"MxMoveTo", LF_MxMoveTo, "MxMoveTo ()", "MxMoveTo (%x) %d %d - -", true, true,
                                  DF_MX_MOVE_TO};
constexpr MxMoveForm kMxMoveToStart = {"MxMoveToStart", LF_MxMoveToStart, "MxMoveToStart ()",
                                       "MxMoveToStart (%x) %d %d - -", true, false, 0};

// values: the caller's distances or positions; an axis in the emergency state takes part without
// moving, and the caller's element says so afterwards (0.0, or the present position).
int MxMoveAxes(const MxMoveForm& form, int board, int count, const int* axes, double* values, int waitMode)
{
    // The call's formats take no arguments. The real lines are built in ListHead from the axes and
    // values.
    const ApiCall call(form.pszName, form.nFunc, form.pszFailed);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckList(count, axes, values);
        ListHead head(form.pszName, count);
        head.Axes(count, axes);
        int mask = 0;
        CKavrinMgr::AxisListToMask(count, axes, mask);

        head.Text("],[");
        int pulses[kAxisCount] = {};
        bool listed = false;
        int list = 0;
        for (int i = 0; i < count; ++i) {
            const int axis = axes[i];
            const double factor = UnitDist(board, axis);
            // An emergency axis in an absolute move gets its own present counter as its target.
            if (IsEmergency(axis) && form.bAbsolute) {
                // Its own counter is its target: converting back from user units could move it a pulse.
                values[i] = 0.0;
                int counter = 0;
                const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_ST_GET_COUNT, axis, 0, &counter));
                if (status != 0) return status;
                // The caller's element is set to counter / factor. For example, counter 2000 with
                // factor 100 writes back 20.0, and the pulses stay exactly 2000. If the counter
                // request fails, the element is left at 0.0.
                values[i] = counter / factor;
                pulses[i] = counter;
            } else {
                // In a relative move an emergency axis gets distance 0.0, so its pulses are 0 and
                // it does not move.
                if (IsEmergency(axis)) values[i] = 0.0;
                pulses[i] = ToPulses(values[i], factor);
            }
            head.Real(i, values[i]);
            int axisList = 0;
            // Any listed axis marks the move as listed. When several are listed, the list of the
            // last one found is used.
            if (g_LmMgr.FindListOfAxis(axis, &axisList)) {
                listed = true;
                list = axisList;
            }
        }
        // Waiting forms leave the head open because their lines append the wait mode before the
        // closing bracket.
        head.Text(form.bWaits ? "]" : "])");

        const int level = g_Log.GetFuncLevel(form.nFunc);
        if (form.bWaits)
            LogLine(level, "%s,%d) - - + -", head.Head(), waitMode);
        else
            LogLine(level, "%s - - + -", head.Head());

        int refused = 0;
        // Two outcomes come back: a nonzero status from the test's own request, or a refusal of
        // the axes. Either one ends the move before it starts.
        int status = ListStatusTest(device, count, axes, form.pszStatusLine, form.nFunc, refused);
        if (status != 0) return status;
        if (refused != 0) return refused;

        // A waiting move with a listed axis is queued in that list and is not waited on. Its words
        // are count, mask, then one pulse value per axis, so 2 axes give 4 words.
        if (form.bWaits && listed) {
            int words[2 + kAxisCount] = {count, mask};
            for (int i = 0; i < count; ++i) words[2 + i] = pulses[i];
            status = SendListed(device, list, form.dwListedId, words, 2 + count);
            if (status != 0) return status;
        } else {
            status = MapDriverStatus(form.bAbsolute ? g_WdmMgr.MxMoveToStart(device, count, mask, pulses)
                                                    : g_WdmMgr.MxMoveStart(device, count, mask, pulses));
            if (status != 0) return status;
            if (form.bWaits) {
                // waitMode 0 is passed as 0 and any other value as 1.
                status = WaitDone(waitMode == 0 ? 0 : 1,
                                  [&](int& done) { return PollMxDone(device, count, mask, done); });
                if (status != 0) return status;
            }
        }

        if (form.bWaits)
            LogLine(level, "%s,%d) %d %d - -", head.Head(), waitMode, 0, 0);
        else
            LogLine(level, "%s %d %d - -", head.Head(), 0, 0);
        // The homing flag is cleared after each successful move.
        g_HomingIssued = 0;
        return 0;
    });
}

// MxStop and MxStopEmg share this and differ only in request id, names and the text of a raised
// failure.
int MxStopAxes(const char* name, int func, const char* failed, ULONG requestId, int board, int count,
               const int* axes)
{
    const ApiCall call(name, func, failed);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckList(count, axes);
        ListHead head(name, count);
        head.Axes(count, axes);
        head.Text("])");
        const int level = g_Log.GetFuncLevel(func);
        LogLine(level, "%s - - + -", head.Head());
        int mask = 0;
        CKavrinMgr::AxisListToMask(count, axes, mask);
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, requestId, count, mask));
        if (status != 0) return status;
        LogLine(level, "%s %d %d - -", head.Head(), 0, 0);
        return 0;
    });
}

}  // namespace

extern "C" BRIMLO_API int MxMove(int board, int count, int* axes, double* distances, int waitMode)
{
    return MxMoveAxes(kMxMove, board, count, axes, distances, waitMode);
}

extern "C" BRIMLO_API int MxMoveStart(int board, int count, int* axes, double* distances)
{
    return MxMoveAxes(kMxMoveStart, board, count, axes, distances, 0);
}

extern "C" BRIMLO_API int MxMoveTo(int board, int count, int* axes, double* positions, int waitMode)
{
    return MxMoveAxes(kMxMoveTo, board, count, axes, positions, waitMode);
}

extern "C" BRIMLO_API int MxMoveToStart(int board, int count, int* axes, double* positions)
{
    return MxMoveAxes(kMxMoveToStart, board, count, axes, positions, 0);
}

extern "C" BRIMLO_API int MxVMoveStart(int board, int count, int* axes, int* directions)
{
    const ApiCall call("MxVMoveStart", LF_MxVMoveStart, "MxVMoveStart ()");
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckList(count, axes, directions);
        ListHead head("MxVMoveStart", count);
        head.Axes(count, axes);
        int mask = 0;
        CKavrinMgr::AxisListToMask(count, axes, mask);
        head.Text("],[");
        for (int i = 0; i < count; ++i) {
            // The first emergency axis ends the whole call with EmergencyResult, before any line
            // is logged or any axis is started.
            if (IsEmergency(axes[i])) return EmergencyResult(device, axes[i]);
            head.Int(i, directions[i]);
        }
        head.Text("])");
        int directionMask = 0;
        // Each axis's direction flag goes into its bit of a second mask, sent with the axis mask.
        CKavrinMgr::AxisFlagListToMask(count, axes, directions, directionMask);
        const int level = g_Log.GetFuncLevel(LF_MxVMoveStart);
        LogLine(level, "%s - - + -", head.Head());

        int refused = 0;
        int status = ListStatusTest(device, count, axes, "MxVMoveStart (%x) %d %d - -", LF_MxVMoveStart, refused);
        if (status != 0) return status;
        if (refused != 0) return refused;
        status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_MX_VMOVE_START, count, mask, directionMask));
        if (status != 0) return status;
        LogLine(level, "%s %d %d - -", head.Head(), 0, 0);
        g_HomingIssued = 0;
        return 0;
    });
}

extern "C" BRIMLO_API int MxStop(int board, int count, int* axes)
{
    return MxStopAxes("MxStop", LF_MxStop, "MxStop ()", DF_MX_STOP, board, count, axes);
}

extern "C" BRIMLO_API int MxStopEmg(int board, int count, int* axes)
{
    return MxStopAxes("MxStopEmg", LF_MxStopEmg, "MxStopEmg ()", DF_MX_STOP_EMG, board, count, axes);
}

extern "C" BRIMLO_API int MxIsDone(int board, int count, int* axes, int* done)
{
    const ApiCall call("MxIsDone", LF_MxIsDone, "MxIsDone ()");
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckList(count, axes, done);
        ListHead head("MxIsDone", count);
        head.Axes(count, axes);
        head.Text("]");
        const int level = g_Log.GetFuncLevel(LF_MxIsDone);
        // The done pointer is logged as 32-bit hex, not its value.
        LogLine(level, "%s,0x%08x) - - + -", head.Head(), static_cast<unsigned>(reinterpret_cast<uintptr_t>(done)));
        int mask = 0;
        CKavrinMgr::AxisListToMask(count, axes, mask);
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_MX_IS_DONE, count, mask, done));
        if (status != 0) return status;
        // The exit line prints the done value the driver wrote.
        LogLine(level, "%s,%d) %d %d - -", head.Head(), *done, 0, 0);
        return 0;
    });
}

extern "C" BRIMLO_API int MxWaitDone(int board, int count, int* axes, int waitMode)
{
    const ApiCall call("MxWaitDone", LF_MxWaitDone, "MxWaitDone ()");
    return RunExport(call, [&] {
        // The device is not kept, because each poll calls MxIsDone, which checks the board again.
        CheckBoard(board);
        CheckList(count, axes);
        // The wait mode must pass CheckSwitch here. The waiting moves instead treat any nonzero
        // mode as 1.
        CheckSwitch(waitMode);
        ListHead head("MxWaitDone", count);
        head.Axes(count, axes);
        head.Text("]");
        const int level = g_Log.GetFuncLevel(LF_MxWaitDone);
        LogLine(level, "%s,%d) - - + -", head.Head(), waitMode);
        int mask = 0;
        CKavrinMgr::AxisListToMask(count, axes, mask);
        // Each poll is the exported query, lines and all; any failure of it ends the wait with 87.
        const int status = WaitDone(waitMode, [&](int& done) {
            if (MxIsDone(board, count, axes, &done) != 0) RaiseApiError(ERROR_INVALID_PARAMETER);
            return 0;
        });
        if (status != 0) return status;
        // The closing line is written only once the wait has ended without failure.
        LogLine(level, "%s,%d) %d %d - -", head.Head(), waitMode, 0, 0);
        return 0;
    });
}
