// Linear interpolation of a map's axes (waiting and start forms, relative and absolute), and what
// acts on any interpolated move of a map: the done query and wait, the stop and the emergency stop.
#include <cstring>

#include "BoardTables.h"
#include "Brimlo.h"
#include "IxFrame.h"

namespace {

// One constant per line export describes each form. A nonzero dwListedId marks a waiting form and
// is also the request id used when the move is appended to a list. bAbsolute chooses between the
// driver's IxLineToStart and IxLineStart calls.
struct LineForm {
    const char* pszName;
    int nFunc;
    const char* pszFailed;  // the exit line after a raised failure
    ULONG dwListedId;       // waiting forms: the listed form's id; 0 for the start forms
    bool bAbsolute;
    bool bClearsHomingOnFailure;

    bool Waits() const { return dwListedId != 0; }
};

constexpr LineForm kIxLine = {"IxLine", LF_IxLine, "IxLine ()", DF_IX_LINE, false, true};
constexpr LineForm kIxLineStart = {"IxLineStart", LF_IxLineStart, "IxLineStart ()", 0, false, true};
constexpr LineForm kIxLineTo = {"IxLineTo", LF_IxLineTo, "IxLineTo ()", DF_IX_LINE_TO, true, true};
// This is the only form whose raised-failure exit leaves g_HomingIssued as it was. All four forms
// clear the flag on success.
constexpr LineForm kIxLineToStart = {"IxLineToStart", LF_IxLineToStart, "IxLineToStart ()", 0, true, false};

// The call of a line export: its exit line after a raised failure carries no arguments, and all but
// the absolute start form clear the homing flag on that path.
class LineCall {
public:
    explicit LineCall(const LineForm& form) : m_Call(form.pszName, form.nFunc, form.pszFailed), m_Form(form) {}

    const char* Name() const { return m_Call.Name(); }

    // Writes the argument-less failure line through m_Call, then clears the homing flag unless the
    // form forbids it.
    void FailExit(int result) const
    {
        m_Call.FailExit(result);
        if (m_Form.bClearsHomingOnFailure) g_HomingIssued = 0;
    }

private:
    ApiCall<> m_Call;
    // Held by reference, so the form must outlive the call. The four namespace constants do.
    const LineForm& m_Form;
};

// values: one per axis of the map, in ascending axis order.
int IxLineMove(const LineForm& form, int board, int map, const double* values, int waitMode)
{
    // Entry() is not called here. The entry line is written further down, once the map's values
    // are in the head.
    const LineCall call(form);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckMapIndex(map);
        CheckArg(values != nullptr);
        if (form.Waits()) CheckSwitch(waitMode);
        const DWORD axes = MapAxes(device, map);
        // The status test runs before the emergency check, so a refused status is returned even
        // when an axis is in emergency.
        int status = MapStatusTestLogged(device, axes, form.pszName, form.nFunc);
        if (status != 0) return status;
        int emergency = 0;
        if (FindEmergencyAxis(axes, emergency)) return EmergencyResult(device, emergency);

        // The typed request always carries 32 counts: the map's, then zeros.
        int pulses[kAxisCount] = {};
        // count is the position in the caller's array, not the axis number. The i-th set bit of
        // the mask takes values[i]. Example: mask 0b1010 sends values[0] with axis 1's factor into
        // pulses[0] and values[1] with axis 3's factor into pulses[1], and the rest stay 0. The
        // array must hold one value per set bit.
        int count = 0;
        ListHead head(form.pszName, map);
        for (int axis = 0; axis < kAxisCount; ++axis) {
            if (!(axes & (1u << axis))) continue;
            pulses[count] = ToPulses(values[count], UnitDist(board, axis));
            head.Real(count, values[count]);
            ++count;
        }
        // Waiting forms close the value list with "]" so the wait mode can follow. Start forms
        // close the call there with "])".
        head.Text(form.Waits() ? "]" : "])");
        const int level = g_Log.GetFuncLevel(form.nFunc);
        if (form.Waits())
            LogLine(level, "%s,%d) - - + -", head.Head(), waitMode);
        else
            LogLine(level, "%s - - + -", head.Head());

        int list = 0;
        // A waiting form whose axes belong to a list is appended to that list and returns without
        // waiting for done. The item is the map followed by all kAxisCount pulse counts.
        if (form.Waits() && FindListOfAxes(axes, list)) {
            int words[1 + kAxisCount] = {map};
            memcpy(words + 1, pulses, sizeof(pulses));
            status = SendListed(device, list, form.dwListedId, words, 1 + kAxisCount);
            if (status != 0) return status;
        } else {
            // The waiting forms also go through a start call here, then poll until the map reports
            // done.
            status = MapDriverStatus(form.bAbsolute ? g_WdmMgr.IxLineToStart(device, map, pulses)
                                                    : g_WdmMgr.IxLineStart(device, map, pulses));
            if (status != 0) return status;
            // Start forms return as soon as the driver accepts, even if the move is still running.
            if (form.Waits()) {
                status = WaitDone(waitMode, [&](int& done) { return PollIxDone(device, map, done); });
                if (status != 0) return status;
            }
        }

        if (form.Waits())
            LogLine(level, "%s,%d) %d %d - -", head.Head(), waitMode, 0, 0);
        else
            LogLine(level, "%s %d %d - -", head.Head(), 0, 0);
        // On success the flag is cleared after the exit line, for every form.
        g_HomingIssued = 0;
        return 0;
    });
}

}  // namespace

extern "C" BRIMLO_API int IxLine(int board, int map, const double* distances, int waitMode)
{
    return IxLineMove(kIxLine, board, map, distances, waitMode);
}

extern "C" BRIMLO_API int IxLineStart(int board, int map, const double* distances)
{
    return IxLineMove(kIxLineStart, board, map, distances, 0);
}

extern "C" BRIMLO_API int IxLineTo(int board, int map, const double* positions, int waitMode)
{
    return IxLineMove(kIxLineTo, board, map, positions, waitMode);
}

extern "C" BRIMLO_API int IxLineToStart(int board, int map, const double* positions)
{
    return IxLineMove(kIxLineToStart, board, map, positions, 0);
}

extern "C" BRIMLO_API int IxIsDone(int board, int map, int* done)
{
    const ApiCall call("IxIsDone", LF_IxIsDone, "IxIsDone (%d,%p)", map, done);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckMapIndex(map);
        CheckArg(done != nullptr);
        // The returned mask is not used here.
        MapAxes(device, map);
        const int status = PollIxDone(device, map, *done);
        if (status != 0) return status;
        // The exit line prints the value stored in *done rather than the pointer printed on entry.
        LOG_EXIT_WITH(LF_IxIsDone, 0, "IxIsDone (%d,%d)", map, *done);
        return 0;
    });
}

extern "C" BRIMLO_API int IxWaitDone(int board, int map, int waitMode)
{
    const ApiCall call("IxWaitDone", LF_IxWaitDone, "IxWaitDone (%d,%d)", map, waitMode);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckMapIndex(map);
        MapAxes(device, map);
        CheckSwitch(waitMode);
        const int status = WaitDone(waitMode, [&](int& done) { return PollIxDone(device, map, done); });
        if (status != 0) return status;
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int IxStop(int board, int map, int waitForDone, int waitMode)
{
    const ApiCall call("IxStop", LF_IxStop, "IxStop (%d,%d,%d)", map, waitForDone, waitMode);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckMapIndex(map);
        // Both arguments pass the same switch check, but only waitForDone == 1 leads to the wait.
        // Any other accepted value returns as soon as the stop request is sent.
        CheckSwitch(waitForDone);
        CheckSwitch(waitMode);
        MapAxes(device, map);
        // Unlike the moves, the stop sends without a status or emergency test and leaves the
        // homing flag untouched.
        int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_IX_STOP, map));
        if (status != 0) return status;
        if (waitForDone == 1) {
            status = WaitDone(waitMode, [&](int& done) { return PollIxDone(device, map, done); });
            if (status != 0) return status;
        }
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int IxStopEmg(int board, int map)
{
    const ApiCall call("IxStopEmg", LF_IxStopEmg, "IxStopEmg (%d)", map);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckMapIndex(map);
        MapAxes(device, map);
        // Same shape as IxStop, with no wait option. The call returns once the driver has answered
        // the request.
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_IX_STOP_EMG, map));
        if (status != 0) return status;
        call.Exit(0);
        return 0;
    });
}
