// Homing: the homing configuration items and speed patterns of an axis (kept by the driver), homing
// starts of an axis or an axis list with their waits, and the homing busy and success flags. Homing
// has no listed form.
#include "BoardTables.h"
#include "Brimlo.h"
#include "KavrinMgr.h"
#include "MotionFrame.h"
#include "TextBuffer.h"

namespace {

// Configuration items run from 0 through 3. Item 2 holds the homing offset in pulses.
constexpr int kOffsetItem = 2;
constexpr int kLastItem = 3;
// These are upper bounds indexed by item: item 0 takes 0 to 4, item 1 takes 0 to 1, and item 3
// takes 0 to 15. The entry for item 2 is never read, because HomeSetConfig converts the offset
// instead.
constexpr int kLastItemValue[] = {4, 1, 0, 15};  // item 2 (the offset) takes any value
// Both the speed pattern index and the pattern mode range from 0 to 2.
constexpr int kLastPattern = 2;
constexpr int kLastPatternMode = 2;
// Nineteen characters plus the terminator hold any int printed with %d, since at most eleven are
// needed.
constexpr size_t kTokenSize = 20;  // one number of a line, cut at 19 characters

// Waits until the driver reports the axis's homing ended: (wait mode 0: the pending window messages),
// 10 ms, one poll.
int WaitHomed(int device, int axis, int waitMode)
{
    int busy = 0;
    // Each poll asks the driver whether the axis is busy and marks the wait done once busy reads
    // 0. The request status is returned from the lambda, so WaitDone sees a driver failure.
    return WaitDone(waitMode, [&](int& done) {
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_HM_IS_BUSY, axis, &busy));
        done = busy == 0 ? 1 : 0;
        return status;
    });
}

// Both homing-pattern setters; the _T form gives times in place of the two rates. The lines print the
// values as given.
int SetHomePattern(int board, int axis, int index, int mode, double work, double accelGiven, double decelGiven,
                   bool timed)
{
    // The _T form logs under the same name and function number as the plain form.
    const ApiCall call("HomeSetSpeedPattern", LF_HomeSetSpeedPattern, "HomeSetSpeedPattern (%d,%d,%d,%.3f,%.3f,%.3f)",
                       axis, index, mode, work, accelGiven, decelGiven);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(index >= 0 && index <= kLastPattern);
        CheckArg(mode >= 0 && mode <= kLastPatternMode);
        // In the timed form, each given time becomes a rate through RateFromTime with the work
        // speed. In the plain form the rates pass through unchanged.
        const double accel = timed ? RateFromTime(work, 0.0, accelGiven) : accelGiven;
        const double decel = timed ? RateFromTime(work, 0.0, decelGiven) : decelGiven;
        // All three values are scaled by the same UnitSpeed factor of the axis before they go to
        // the driver in pulses.
        const double factor = UnitSpeed(board, axis);
        const int vel = ToPulses(work, factor);
        const int acc = ToPulses(accel, factor);
        const int dec = ToPulses(decel, factor);
        // The check comes after conversion, so a negative speed or rate, or one that converts to a
        // negative pulse count, is refused without a request.
        CheckArg(vel >= 0 && acc >= 0 && dec >= 0);
        const int status =
            MapDriverStatus(g_WdmMgr.SendRequest(device, DF_HM_SET_SPEEDPATTERN, axis, index, mode, vel, acc, dec));
        if (status != 0) return status;
        call.Exit(0);
        return 0;
    });
}

// Both homing-pattern getters; the _T form gives the acceleration and deceleration as times.
int GetHomePattern(int board, int axis, int index, int* mode, double* work, double* accel, double* decel, bool timed)
{
    const ApiCall call("HomeGetSpeedPattern", LF_HomeGetSpeedPattern, "HomeGetSpeedPattern (%d,%d,%p,%p,%p,%p)", axis,
                       index, mode, work, accel, decel);
    // This getter writes its entry line before the checks, unlike HomeGetOffset's neighbours that
    // check first.
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(index >= 0 && index <= kLastPattern);
        CheckArg(mode && work && accel && decel);
        const double factor = UnitSpeed(board, axis);
        int vel = 0, acc = 0, dec = 0;
        const int status =
            MapDriverStatus(g_WdmMgr.SendRequest(device, DF_HM_GET_SPEEDPATTERN, axis, index, mode, &vel, &acc, &dec));
        // On success the pulses turn back into units by dividing by the factor. For example, vel
        // 2500 with factor 1000 gives a work speed of 2.5. In the timed form, acceleration and
        // deceleration are further turned into times through TimeFromRate.
        if (status != 0) return status;
        *work = vel / factor;
        *accel = timed ? TimeFromRate(*work, 0.0, acc / factor) : acc / factor;
        *decel = timed ? TimeFromRate(*work, 0.0, dec / factor) : dec / factor;
        LOG_EXIT_WITH(LF_HomeGetSpeedPattern, 0, "HomeGetSpeedPattern (%d,%d,%d,%.3f,%.3f,%.3f)", axis, index, *mode,
                      *work, *accel, *decel);
        return 0;
    });
}

// The homing start of one axis after its interlock: status test, start; g_HomingIssued once started.
template <class Call>
int StartHoming(const Call& call, int device, int axis)
{
    // SxCheckBeforeStart gets a callback that logs the refusal code as the exit. A nonzero result
    // stops the export before the start request.
    int status = SxCheckBeforeStart(device, axis, [&](int refused) { call.Exit(refused); });
    if (status != 0) return status;
    status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_HM_MOVE_START, axis));
    if (status != 0) return status;
    // The flag is set only after the driver accepted the start. GnEmergency's ChooseStop reads it
    // to pick the emergency stop over the decelerating one.
    g_HomingIssued = 1;
    return 0;
}

// The axis part of a list's lines: ",[<axes>],[<the last axis, once per listed axis>]".
TextBuffer<KVRLog::kLineSize> ListText(int count, const int* axes)
{
    // For axes {0, 2, 5} this gives ",[0,2,5],[5,5,5]". Callers check count >= 1 first, which
    // axes[count - 1] needs.
    TextBuffer<KVRLog::kLineSize> text;
    text.Append(",[");
    for (int i = 0; i < count; ++i) {
        TextBuffer<kTokenSize> token;
        token.AppendFormat("%d", axes[i]);
        if (i > 0) text.Append(",");
        text.Append(token.Text());
    }
    text.Append("],[");
    TextBuffer<kTokenSize> last;
    last.AppendFormat("%d", axes[count - 1]);
    for (int i = 0; i < count; ++i) {
        if (i > 0) text.Append(",");
        text.Append(last.Text());
    }
    text.Append("]");
    return text;
}

// The homing start of an axis list after its checks: status test of every axis (the last failing
// test gives the result), axes in the emergency state left out of mask and count, one start for the
// rest, also when none is left.
int StartHomingAll(int device, int count, const int* axes, const char* statusLine, int func, int& mask, int& started)
{
    int refused = 0;
    // A driver failure from the status test and a refusal code are both returned before any axis
    // is started.
    int status = ListStatusTest(device, count, axes, statusLine, func, refused);
    if (status != 0) return status;
    if (refused != 0) return refused;

    // The loop starts from the listed count and removes each axis in the emergency state from both
    // mask and count. For example, with mask 0b1011 and count 3, if axis 1 is in emergency the
    // result is mask 0b1001 and started 2.
    started = count;
    for (int axis = 0; axis < kAxisCount; ++axis) {
        if (!(mask & (1 << axis)) || !IsEmergency(axis)) continue;
        mask &= ~(1 << axis);
        --started;
    }
    // The start request carries the remaining count and mask. It is sent even when every axis was
    // removed, and g_HomingIssued is then set all the same.
    status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_HM_MOVE_ALL_START, started, mask));
    if (status != 0) return status;
    g_HomingIssued = 1;
    return 0;
}

}  // namespace

extern "C" BRIMLO_API int HomeSetOffset(int board, int axis, double offset)
{
    const ApiCall call("HomeSetOffset", LF_HomeSetOffset, "HomeSetOffset (%d, %.1f)", axis, offset);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        // The offset is converted to pulses with the axis's UnitDist and written as configuration
        // item 2.
        const int pulses = ToPulses(offset, UnitDist(board, axis));
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_HM_SET_CONFIG, axis, kOffsetItem, pulses));
        if (status != 0) return status;
        // This export writes no entry line, only the exit line after a successful write.
        LOG_EXIT_WITH(LF_HomeSetOffset, 0, "HomeSetOffset  (%d, %.1f)", axis, offset);
        return 0;
    });
}

extern "C" BRIMLO_API int HomeGetOffset(int board, int axis, double* offset)
{
    const ApiCall call("HomeGetOffset", LF_HomeGetOffset, "HomeGetOffset (%d,%p)", axis, offset);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(offset != nullptr);
        int pulses = 0;
        // The stored pulses divide back by UnitDist. For example, 500 pulses with a UnitDist of
        // 100 give an offset of 5.0.
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_HM_GET_CONFIG, axis, kOffsetItem, &pulses));
        if (status != 0) return status;
        *offset = pulses / UnitDist(board, axis);
        LOG_EXIT_WITH(LF_HomeGetOffset, 0, "HomeGetOffset (%d,%.1f)", axis, *offset);
        return 0;
    });
}

extern "C" BRIMLO_API int HomeSetConfig(int board, int axis, int item, int value)
{
    // Both the call and the exit line use LF_HomeSetOffset, so the function level set for that
    // number also governs this export.
    const ApiCall call("HomeSetConfig", LF_HomeSetOffset, "HomeSetConfig (%d,%d,%d)", axis, item, value);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(item >= 0 && item <= kLastItem);
        int sent = value;
        // For the offset item the value is converted to pulses and not range checked. Every other
        // item is checked against kLastItemValue: item 3 with value 16 fails, and item 0 with
        // value 4 passes. The exit line prints the value as sent, so an offset shows in pulses.
        if (item == kOffsetItem)
            sent = ToPulses(value, UnitDist(board, axis));
        else
            CheckArg(value >= 0 && value <= kLastItemValue[item]);
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_HM_SET_CONFIG, axis, item, sent));
        if (status != 0) return status;
        LOG_EXIT_WITH(LF_HomeSetOffset, 0, "HomeSetConfig  (%d,%d,%d)", axis, item, sent);
        return 0;
    });
}

extern "C" BRIMLO_API int HomeGetConfig(int board, int axis, int item, int* value)
{
    const ApiCall call("HomeGetConfig", LF_HomeGetOffset, "HomeGetConfig (%d,%d,%p)", axis, item, value);
    // The entry line is written directly at the level of LF_HomeGetOffset, not through call.Entry.
    LogCallLine(g_Log.GetFuncLevel(LF_HomeGetOffset), KVRLog::Tail::Entry, 0, "HomeGetConfig (%d,%d,%p,)", axis, item,
                value);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(item >= 0 && item <= kLastItem);
        CheckArg(value != nullptr);
        // The value is returned as the driver holds it, so item 2 comes back in pulses, unlike
        // HomeGetOffset, which converts to units.
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_HM_GET_CONFIG, axis, item, value));
        if (status != 0) return status;
        LOG_EXIT_WITH(LF_HomeGetOffset, 0, "HomeGetConfig (%d,%d,%d)", axis, item, *value);
        return 0;
    });
}

extern "C" BRIMLO_API int HomeSetSpeedPattern(int board, int axis, int index, int mode, double work, double accel,
                                              double decel)
{
    return SetHomePattern(board, axis, index, mode, work, accel, decel, false);
}

extern "C" BRIMLO_API int HomeSetSpeedPattern_T(int board, int axis, int index, int mode, double work,
                                                double accelTime, double decelTime)
{
    // The _T form differs from the plain one only in the flag that makes SetHomePattern treat the
    // two values as times.
    return SetHomePattern(board, axis, index, mode, work, accelTime, decelTime, true);
}

extern "C" BRIMLO_API int HomeGetSpeedPattern(int board, int axis, int index, int* mode, double* work, double* accel,
                                              double* decel)
{
    return GetHomePattern(board, axis, index, mode, work, accel, decel, false);
}

extern "C" BRIMLO_API int HomeGetSpeedPattern_T(int board, int axis, int index, int* mode, double* work,
                                                double* accelTime, double* decelTime)
{
    return GetHomePattern(board, axis, index, mode, work, accelTime, decelTime, true);
}

extern "C" BRIMLO_API int HomeMove(int board, int axis, int waitMode)
{
    const ApiCall call("HomeMove", LF_HomeMove, "HomeMove (%d,%d)", axis, waitMode);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckSwitch(waitMode);
        // An axis in the emergency state gets EmergencyResult and is never started.
        if (IsEmergency(axis)) return EmergencyResult(device, axis);
        int status = StartHoming(call, device, axis);
        if (status != 0) return status;
        // The wait runs only after a successful start. The exit line is written once the driver
        // reports homing ended.
        status = WaitHomed(device, axis, waitMode);
        if (status != 0) return status;
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int HomeMoveStart(int board, int axis)
{
    const ApiCall call("HomeMoveStart", LF_HomeMoveStart, "HomeMoveStart (%d)", axis);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        if (IsEmergency(axis)) return EmergencyResult(device, axis);
        const int status = StartHoming(call, device, axis);
        if (status != 0) return status;
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int HomeMoveAll(int board, int count, int* axes, int waitMode)
{
    // The call's own line carries no arguments. The entry and exit lines, which include the axis
    // list, are written with LogLine at the level of LF_HomeMoveAll.
    const ApiCall call("HomeMoveAll", LF_HomeMoveAll, "HomeMoveAll ()");
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        // The count is checked before the pointer, and both checks come before ListText, which
        // reads count entries of axes.
        CheckArg(count >= 1 && count <= kAxisCount);
        CheckSwitch(waitMode);
        CheckArg(axes != nullptr);
        const TextBuffer<KVRLog::kLineSize> list = ListText(count, axes);
        int mask = 0;
        // The mask is built from the list before the emergency axes are taken out of it by
        // StartHomingAll.
        CKavrinMgr::AxisListToMask(count, axes, mask);
        const int level = g_Log.GetFuncLevel(LF_HomeMoveAll);
        LogLine(level, "HomeMoveAll (%d%s,%d) - - + -", count, list.Text(), waitMode);

        int started = 0;
        int status = StartHomingAll(device, count, axes, "HomeMoveAll (%x) %d %d - -", LF_HomeMoveAll, mask, started);
        if (status != 0) return status;
        // No pause between passes: each pass asks for every axis of the mask.
        for (int busyAxes = 1; busyAxes != 0;) {
            busyAxes = 0;
            for (int axis = 0; axis < kAxisCount; ++axis) {
                // In wait mode 0, pending window messages are handled for every axis index of each
                // pass, including axes that are not in the mask.
                if (waitMode == 0) DispatchPendingMessages();
                if (!(mask & (1 << axis))) continue;
                int busy = 0;
                status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_HM_IS_BUSY, axis, &busy));
                if (status != 0) return status;
                if (busy == 1) ++busyAxes;
            }
        }
        // The exit line shows the number of axes actually started, not the count that was given.
        LogLine(level, "HomeMoveAll (%d%s,%d) %d %d - -", started, list.Text(), waitMode, 0, 0);
        return 0;
    });
}

extern "C" BRIMLO_API int HomeMoveAllStart(int board, int count, int* axes)
{
    const ApiCall call("HomeMoveAllStart", LF_HomeMoveAllStart, "HomeMoveAllStart ()");
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        // The same count range and pointer checks as HomeMoveAll apply, but there is no wait mode,
        // since nothing waits here.
        CheckArg(count >= 1 && count <= kAxisCount);
        CheckArg(axes != nullptr);
        const TextBuffer<KVRLog::kLineSize> list = ListText(count, axes);
        int mask = 0;
        CKavrinMgr::AxisListToMask(count, axes, mask);
        const int level = g_Log.GetFuncLevel(LF_HomeMoveAllStart);
        LogLine(level, "HomeMoveAllStart (%d%s) - - + -", count, list.Text());

        int started = 0;
        const int status = StartHomingAll(device, count, axes, "HomeMoveAllStart (%x) %d %d - -", LF_HomeMoveAllStart,
                                          mask, started);
        if (status != 0) return status;
        // The exit line is written as soon as the start request succeeds, without waiting for
        // homing to end.
        LogLine(level, "HomeMoveAllStart (%d%s) %d %d - -", started, list.Text(), 0, 0);
        return 0;
    });
}

extern "C" BRIMLO_API int HomeIsBusy(int board, int axis, int* busy)
{
    const ApiCall call("HomeIsBusy", LF_HomeIsBusy, "HomeIsBusy (%d,%p)", axis, busy);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(busy != nullptr);
        // The driver writes the busy flag through the caller's pointer. On failure the pointer is
        // left to whatever the request did.
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_HM_IS_BUSY, axis, busy));
        if (status != 0) return status;
        LOG_EXIT_WITH(LF_HomeIsBusy, 0, "HomeIsBusy (%d,%d)", axis, *busy);
        return 0;
    });
}

extern "C" BRIMLO_API int HomeWaitDone(int board, int axis, int waitMode)
{
    const ApiCall call("HomeWaitDone", LF_HomeWaitDone, "HomeWaitDone (%d,%d)", axis, waitMode);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckSwitch(waitMode);
        // This wait is the same as the one HomeMove runs after its start, so it can follow
        // HomeMoveStart.
        const int status = WaitHomed(device, axis, waitMode);
        if (status != 0) return status;
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int HomeSetSuccess(int board, int axis, int success)
{
    const ApiCall call("HomeSetSuccess", LF_HomeSetSuccess, "HomeSetSuccess (%d,%d)", axis, success);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        // The success flag must pass the same switch check as the wait modes before it is sent.
        CheckSwitch(success);
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_HM_SET_SUCCESS, axis, success));
        if (status != 0) return status;
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int HomeGetSuccess(int board, int axis, int* success)
{
    const ApiCall call("HomeGetSuccess", LF_HomeGetSuccess, "HomeGetSuccess (%d,%p)", axis, success);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(success != nullptr);
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_HM_GET_SUCCESS, axis, success));
        if (status != 0) return status;
        LOG_EXIT_WITH(LF_HomeGetSuccess, 0, "HomeGetSuccess (%d,%d)", axis, *success);
        return 0;
    });
}

// The position clear mode after homing is not the library's to set or read.
extern "C" BRIMLO_API int HomeSetPosClrMode(int /*board*/, int /*axis*/, int /*mode*/)
{
    // Both forms return 0 without checks. The get form leaves mode unwritten.
    return 0;
}

extern "C" BRIMLO_API int HomeGetPosClrMode(int /*board*/, int /*axis*/, int* /*mode*/)
{
    return 0;
}
