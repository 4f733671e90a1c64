// Interpolation of the two channels of one pulse-output module: binding channels to a map, its
// velocity correction and speed pattern, line and arc starts, stops, the done flag and the wait.
// The board keeps the maps; this process keeps only its own record of each map's channel mask.
#include <initializer_list>
#include <type_traits>

#include "BoardTables.h"
#include "Brimlo.h"
#include "MotionFrame.h"
#include "PmMaskFrame.h"

int g_PmIxMapMask[kPmIxMapRecords] = {};

namespace {

constexpr int kLastMap = 17;
constexpr int kBothChannels = 3;
constexpr int kChannelX = 0;
constexpr int kChannelY = 1;

// Returns the mask that PmIxMapAxes last recorded for the map, or 0 for a map number outside the
// record table, so a map never bound reads the same as an unbound one.
int RecordedMask(int map)
{
    return map >= 0 && map < kPmIxMapRecords ? g_PmIxMapMask[map] : 0;
}

// Map numbers outside the table are dropped without notice; the request to the board still goes
// out from the caller.
void RecordMask(int map, int mask)
{
    if (map >= 0 && map < kPmIxMapRecords) g_PmIxMapMask[map] = mask;
}

// Whole numbers of the interpolation speeds: they take no unit factor.
int Whole(double value)
{
    // A factor of 1.0 leaves the value unscaled, unlike distances, which are scaled by the
    // channel's PmUnitDist factor.
    return ToPulses(value, 1.0);
}

// The checks before a start of each channel of the map, with the export's failure line.
int CheckMapChannels(int device, int board, int module, const PmChannelList& channels, const char* name, int func)
{
    // The checks stop at the first channel that refuses, and that channel's status is returned.
    // With mask 3, channel 0 is checked before channel 1.
    for (const int channel : channels.Span()) {
        const int refused = PmCheckBeforeStart(device, board, module, channel, name, func);
        if (refused != 0) return refused;
    }
    return 0;
}

// A request that ends the export: its mapped status without an exit line, or 0 after the exit line.
template <class Call, class... Args>
int SendAndExit(const Call& call, int device, ULONG requestId, Args... args)
{
    // The exit line is written only on status 0; on failure the mapped status goes back with no
    // line of its own.
    const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, requestId, args...));
    if (status == 0) call.Exit(0);
    return status;
}

// Names, log function number and log line heads of one of the two line starts. bAbsolute picks the
// line-to request over the relative one.
struct LineForm {
    const char* pszName;
    int nFunc;
    const char* pszTwo;
    const char* pszOne;
    bool bAbsolute;
};

constexpr LineForm kLine = {"PmIxLineStart", LF_PmIxLineStart, "PmIxLineStart (%d,%d,[%f,%f])",
                            "PmIxLineStart (%d,%d,[%f])", false};
constexpr LineForm kLineTo = {"PmIxLineToStart", LF_PmIxLineToStart, "PmIxLineToStart (%d,%d,[%f,%f])",
                              "PmIxLineToStart (%d,%d,[%f])", true};

// Value k goes with the k-th channel of the map's recorded mask, lowest first.
int LineStart(const LineForm& form, int board, int module, int map, const double* values)
{
    // The log values are taken before RunExport and before CheckPmOut, so a null values pointer
    // logs 0.0 instead of being read.
    const int mask = RecordedMask(map);
    const PmChannelList channels(mask);
    const double first = values != nullptr ? values[0] : 0.0;
    // A second value is read only when both channels are bound. With mask 1 or 2, only values[0]
    // is read and the one-value line head is used.
    const double second = values != nullptr && mask == kBothChannels ? values[1] : 0.0;
    const PmValueLines lines = mask == kBothChannels
                                   ? PmValueLines(form.pszName, form.nFunc, form.pszTwo, module, map, first, second)
                                   : PmValueLines(form.pszName, form.nFunc, form.pszOne, module, map, first);
    return RunExport(lines, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckPmOut(values);
        // The board, module and pointer checks come before the entry line. The channel checks
        // after it use the mask recorded on this side, not the board's copy.
        lines.Entry();
        if (const int refused = CheckMapChannels(device, board, module, channels, form.pszName, form.nFunc))
            return refused;
        // Unused slots stay 0. With mask 2, the channel list holds channel 1 alone, so pulses[0]
        // gets values[0] scaled by channel 1's unit, and pulses[1] stays 0.
        int pulses[kPmChannels] = {};
        for (int k = 0; k < channels.Count(); ++k)
            pulses[k] = ToPulses(values[k], PmUnitDist(board, module, channels[k]));
        const int status = MapDriverStatus(form.bAbsolute ? g_WdmMgr.PmIxLineToStart(device, module, map, pulses)
                                                          : g_WdmMgr.PmIxLineStart(device, module, map, pulses));
        // On failure the failure line is written instead of the exit line, and the mapped status
        // is returned.
        if (status != 0) {
            lines.FailExit(status);
            return status;
        }
        lines.Exit(0);
        return 0;
    });
}

// One of the six arcs: its name, request, log function number and line head.
struct ArcForm {
    const char* pszName;
    ULONG dwRequestId;
    int nFunc;
    const char* pszHead;
};

constexpr ArcForm kArcA = {"PmIxArcAStart", DF_NETIO_PM_IX_ARCA_START, LF_PmIxArcAStart,
                           "PmIxArcAStart (%d,%d,%f,%f,%f)"};
constexpr ArcForm kArcATo = {"PmIxArcAToStart", DF_NETIO_PM_IX_ARCA_TO_START, LF_PmIxArcAToStart,
                             "PmIxArcAToStart (%d,%d,%f,%f,%f)"};
constexpr ArcForm kArcP = {"PmIxArcPStart", DF_NETIO_PM_IX_ARCP_START, LF_PmIxArcPStart,
                           "PmIxArcPStart (%d,%d,%f,%f,%f,%f,%d)"};
constexpr ArcForm kArcPTo = {"PmIxArcPToStart", DF_NETIO_PM_IX_ARCP_TO_START, LF_PmIxArcPToStart,
                             "PmIxArcPToStart (%d,%d,%f,%f,%f,%f,%d)"};
constexpr ArcForm kArc3P = {"PmIxArc3PStart", DF_NETIO_PM_IX_ARC3P_START, LF_PmIxArc3PStart,
                            "PmIxArc3PStart (%d,%d,%f,%f,%f,%f,%f)"};
constexpr ArcForm kArc3PTo = {"PmIxArc3PToStart", DF_NETIO_PM_IX_ARC3P_TO_START, LF_PmIxArc3PToStart,
                              "PmIxArc3PToStart (%d,%d,%f,%f,%f,%f,%f)"};

// The frame of the arcs: the checks of the map's channels, then x on channel 0 and y on channel 1
// whatever the map binds. The last value (an angle, a direction or the fifth value) goes as it is.
template <class Last>
int ArcStart(const ArcForm& form, int board, int module, int map, std::initializer_list<double> xy, Last last)
{
    // The mask only chooses which channels are checked before the start. The x and y values are
    // always scaled with channel 0's and channel 1's units.
    const PmChannelList channels(RecordedMask(map));
    const double* v = xy.begin();
    // This generic lambda takes the ApiCall of either arity, because the two-value and four-value
    // calls build different ApiCall types.
    const auto run = [&](const auto& call) {
        return RunExport(call, [&] {
            const int device = CheckBoard(board);
            CheckPmModule(module);
            call.Entry();
            if (const int refused = CheckMapChannels(device, board, module, channels, form.pszName, form.nFunc))
                return refused;
            const double fx = PmUnitDist(board, module, kChannelX);
            const double fy = PmUnitDist(board, module, kChannelY);
            int sent = 0;
            // An int last value, the direction of the P arcs, goes to the board unchanged. A
            // double last value, the angle or the fifth value, goes through Whole.
            if constexpr (std::is_same_v<Last, int>)
                sent = last;
            else
                sent = Whole(last);
            // A arcs send module, map, x, y and the last value. P and 3P arcs send module, map,
            // x1, y1, x2, y2 and the last value. Every x is scaled by fx and every y by fy.
            const int status =
                xy.size() == 2
                    ? MapDriverStatus(g_WdmMgr.SendRequest(device, form.dwRequestId, module, map, ToPulses(v[0], fx),
                                                           ToPulses(v[1], fy), sent))
                    : MapDriverStatus(g_WdmMgr.SendRequest(device, form.dwRequestId, module, map, ToPulses(v[0], fx),
                                                           ToPulses(v[1], fy), ToPulses(v[2], fx),
                                                           ToPulses(v[3], fy), sent));
            if (status == 0) call.Exit(0);
            return status;
        });
    };
    // The log line takes the caller's unconverted doubles and last value, not the pulses sent.
    if (xy.size() == 2) return run(ApiCall(form.pszName, form.nFunc, form.pszHead, module, map, v[0], v[1], last));
    return run(ApiCall(form.pszName, form.nFunc, form.pszHead, module, map, v[0], v[1], v[2], v[3], last));
}

// The request of both setters, the three speeds already whole numbers.
int SendSpeedPattern(int device, int module, int map, int selector, int mode, const int (&speeds)[3])
{
    // Argument order on the wire: module, map, selector, mode, then speed, acceleration value and
    // deceleration value.
    return MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_IX_SET_SPEED_PATTERN, module, map, selector, mode,
                                                speeds[0], speeds[1], speeds[2]));
}

using SpeedPatternCall = ApiCall<int, int, void*, void*, void*, void*, void*>;

// Both getters share this call, so both log under the name PmIxGetSpeedPattern and the same
// function number, and their pointer arguments are logged as addresses.
SpeedPatternCall GetSpeedPatternCall(int module, int map, int* selector, int* mode, double* speed, double* first,
                                     double* second)
{
    return SpeedPatternCall("PmIxGetSpeedPattern", LF_PmIxGetSpeedPattern,
                            "PmIxGetSpeedPattern (%d,%d,%p,%p,%p,%p,%p)", module, map, static_cast<void*>(selector),
                            static_cast<void*>(mode), static_cast<void*>(speed), static_cast<void*>(first),
                            static_cast<void*>(second));
}

// The getters' checks and request: selector and mode through the caller's pointers, the three whole
// speeds into raw.
int ReadSpeedPattern(const SpeedPatternCall& call, int board, int module, int map, int* selector, int* mode,
                     const void* speed, const void* first, const void* second, int (&raw)[3])
{
    // All seven output pointers are checked before the entry line. The double outputs are not
    // touched here; each getter writes them only after status 0.
    const int device = CheckBoard(board);
    CheckPmModule(module);
    CheckPmOut(selector);
    CheckPmOut(mode);
    CheckPmOut(speed);
    CheckPmOut(first);
    CheckPmOut(second);
    call.Entry();
    // The driver writes selector and mode straight through the caller's pointers, and the three
    // speeds as ints into raw.
    const int status =
        MapDriverStatus(g_WdmMgr.PmIxGetSpeedPattern(device, module, map, selector, mode, &raw[0], &raw[1], &raw[2]));
    if (status != 0) call.FailExit(status);
    return status;
}

// -1013 for a map number the driver would refuse, else 0.
int CheckMap(int map)
{
    // Valid maps are 0 through kLastMap, that is 0 to 17. This is checked independently of the
    // mask record table's size.
    return map < 0 || map > kLastMap ? ERR_PM_MAP_RANGE : 0;
}

// Channels 0 and 1 in that order: the channels read by PmIxIsDone and waited on by PmIxWaitDone.
constexpr int kBothStates[] = {kChannelX, kChannelY};

}  // namespace

extern "C" BRIMLO_API int PmIxMapAxes(int board, int module, int map, int mask)
{
    const ApiCall call("PmIxMapAxes", LF_PmIxMapAxes, "PmIxMapAxes (%d,%d,0x%08x)", module, map, mask);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        call.Entry();
        // The mask is recorded before the request is sent. LineStart and ArcStart read it back to
        // choose which channels to check and, for lines, which value goes to which channel.
        RecordMask(map, mask);
        return SendAndExit(call, device, DF_NETIO_PM_IX_MAP_AXES, module, map, mask);
    });
}

extern "C" BRIMLO_API int PmIxUnMapAxes(int board, int module, int map)
{
    const ApiCall call("PmIxUnMapAxes", LF_PmIxUnMapAxes, "PmIxUnMapAxes (%d,%d)", module, map);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        call.Entry();
        // The record is cleared to mask 0, which sets no channel bit. Later line and arc starts on
        // this map then run no channel checks.
        RecordMask(map, 0);
        return SendAndExit(call, device, DF_NETIO_PM_IX_UNMAP_AXES, module, map);
    });
}

extern "C" BRIMLO_API int PmIxSetVelCorrMode(int board, int module, int map, int first, int second)
{
    const ApiCall call("PmIxSetVelCorrMode", LF_PmIxSetVelCorrMode, "PmIxSetVelCorrMode (%d,%d,%d,%d)", module, map,
                       first, second);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        call.Entry();
        // The two mode values are passed unchanged, with no range check on this side.
        return SendAndExit(call, device, DF_NETIO_PM_IX_SET_VEL_CORR_MODE, module, map, first, second);
    });
}

extern "C" BRIMLO_API int PmIxGetVelCorrMode(int board, int module, int map, int* first, int* second)
{
    const ApiCall call("PmIxGetVelCorrMode", LF_PmIxGetVelCorrMode, "PmIxGetVelCorrMode (%d,%d,%p,%p)", module, map,
                       static_cast<void*>(first), static_cast<void*>(second));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckPmOut(first);
        CheckPmOut(second);
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.PmIxGetVelCorrMode(device, module, map, first, second));
        if (status != 0) {
            call.FailExit(status);
            return status;
        }
        // The exit line shows the two values the driver wrote, not their addresses.
        LOG_EXIT_WITH(LF_PmIxGetVelCorrMode, 0, "PmIxGetVelCorrMode (%d,%d,%d,%d)", module, map, *first, *second);
        return 0;
    });
}

extern "C" BRIMLO_API int PmIxSetSpeedPattern(int board, int module, int map, int selector, int mode, double speed,
                                              double acc, double dec)
{
    const ApiCall call("PmIxSetSpeedPattern", LF_PmIxSetSpeedPattern, "PmIxSetSpeedPattern (%d,%d,%d,%d,%f,%f,%f)",
                       module, map, selector, mode, speed, acc, dec);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        // A selector other than 0 or 1 is raised as kPmRangeError. A mode outside 0 to 2 goes
        // through the generic argument check.
        if (selector != 0 && selector != 1) RaiseApiError(kPmRangeError);
        CheckArg(mode >= 0 && mode <= 2);
        // Rates are converted before the entry line. For example, speed 1000.0, acc 500.0 and dec
        // 500.0 go through Whole with factor 1.0 and are sent as three ints.
        const int speeds[3] = {Whole(speed), Whole(acc), Whole(dec)};
        call.Entry();
        const int status = SendSpeedPattern(device, module, map, selector, mode, speeds);
        if (status == 0) call.Exit(0);
        return status;
    });
}

extern "C" BRIMLO_API int PmIxSetSpeedPattern_T(int board, int module, int map, int selector, int mode, double speed,
                                                double accTime, double decTime)
{
    // This form logs under the rate form's name and function number, with the times in the acc and
    // dec slots.
    const ApiCall call("PmIxSetSpeedPattern", LF_PmIxSetSpeedPattern, "PmIxSetSpeedPattern (%d,%d,%d,%d,%f,%f,%f)",
                       module, map, selector, mode, speed, accTime, decTime);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        call.Entry();
        // Each time becomes a rate before sending: PmOver(speed, accTime) and PmOver(speed,
        // decTime), each passed through Whole. The board therefore stores the same three kinds of
        // value as the rate form.
        const int speeds[3] = {Whole(speed), Whole(PmOver(speed, accTime)), Whole(PmOver(speed, decTime))};
        const int status = SendSpeedPattern(device, module, map, selector, mode, speeds);
        if (status == 0) call.Exit(0);
        return status;
    });
}

extern "C" BRIMLO_API int PmIxGetSpeedPattern(int board, int module, int map, int* selector, int* mode, double* speed,
                                              double* acc, double* dec)
{
    const SpeedPatternCall call = GetSpeedPatternCall(module, map, selector, mode, speed, acc, dec);
    return RunExport(call, [&] {
        int raw[3] = {};
        const int status = ReadSpeedPattern(call, board, module, map, selector, mode, speed, acc, dec, raw);
        // On failure, ReadSpeedPattern has already written the failure line, and the double
        // outputs are left as they were.
        if (status != 0) return status;
        *speed = raw[0];
        *acc = raw[1];
        *dec = raw[2];
        LOG_EXIT_WITH(LF_PmIxGetSpeedPattern, 0, "PmIxGetSpeedPattern (%d,%d,%d,%d,%f,%f,%f)", module, map, *selector,
                      *mode, *speed, *acc, *dec);
        return 0;
    });
}

extern "C" BRIMLO_API int PmIxGetSpeedPattern_T(int board, int module, int map, int* selector, int* mode,
                                                double* speed, double* accTime, double* decTime)
{
    const SpeedPatternCall call = GetSpeedPatternCall(module, map, selector, mode, speed, accTime, decTime);
    return RunExport(call, [&] {
        int raw[3] = {};
        const int status = ReadSpeedPattern(call, board, module, map, selector, mode, speed, accTime, decTime, raw);
        if (status != 0) return status;
        // The setter stored PmOver(speed, time) as the rate, so here PmOver(speed, rate) is taken
        // from the raw ints to return the time form. The rounding by Whole at set time carries
        // into the result.
        const double accQuotient = PmOver(raw[0], raw[1]);
        const double decQuotient = PmOver(raw[0], raw[2]);
        *speed = raw[0];
        *accTime = accQuotient;
        *decTime = decQuotient;
        LOG_EXIT_WITH(LF_PmIxGetSpeedPattern, 0, "PmIxGetSpeedPattern (%d,%d,%d,%d,%f,%f,%f)", module, map, *selector,
                      *mode, *speed, *accTime, *decTime);
        return 0;
    });
}

extern "C" BRIMLO_API int PmIxLineStart(int board, int module, int map, double* distances)
{
    // Relative form: the values are distances, in the order of the channels of the map's recorded
    // mask.
    return LineStart(kLine, board, module, map, distances);
}

extern "C" BRIMLO_API int PmIxLineToStart(int board, int module, int map, double* positions)
{
    // Absolute form: same channel order as PmIxLineStart, but the values are target positions.
    return LineStart(kLineTo, board, module, map, positions);
}

extern "C" BRIMLO_API int PmIxArcAStart(int board, int module, int map, double x, double y, double angle)
{
    // x goes on channel 0 and y on channel 1; the angle is sent through Whole.
    return ArcStart(kArcA, board, module, map, {x, y}, angle);
}

extern "C" BRIMLO_API int PmIxArcAToStart(int board, int module, int map, double x, double y, double angle)
{
    return ArcStart(kArcATo, board, module, map, {x, y}, angle);
}

extern "C" BRIMLO_API int PmIxArcPStart(int board, int module, int map, double x1, double y1, double x2, double y2,
                                        int direction)
{
    // The direction is an int, so it reaches the board unconverted.
    return ArcStart(kArcP, board, module, map, {x1, y1, x2, y2}, direction);
}

extern "C" BRIMLO_API int PmIxArcPToStart(int board, int module, int map, double x1, double y1, double x2, double y2,
                                          int direction)
{
    return ArcStart(kArcPTo, board, module, map, {x1, y1, x2, y2}, direction);
}

extern "C" BRIMLO_API int PmIxArc3PStart(int board, int module, int map, double x1, double y1, double x2, double y2,
                                         double fifth)
{
    // The fifth value is a double, so it is sent through Whole, like the angle of the A arcs.
    return ArcStart(kArc3P, board, module, map, {x1, y1, x2, y2}, fifth);
}

extern "C" BRIMLO_API int PmIxArc3PToStart(int board, int module, int map, double x1, double y1, double x2, double y2,
                                           double fifth)
{
    return ArcStart(kArc3PTo, board, module, map, {x1, y1, x2, y2}, fifth);
}

extern "C" BRIMLO_API int PmIxStop(int board, int module, int map)
{
    const ApiCall call("PmIxStop", LF_PmIxStop, "PmIxStop (%d,%d)", module, map);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        call.Entry();
        // Unlike the starts, the stops run no map or channel checks here; the board judges the
        // map.
        return SendAndExit(call, device, DF_NETIO_PM_IX_STOP, module, map);
    });
}

extern "C" BRIMLO_API int PmIxStopEmg(int board, int module, int map)
{
    const ApiCall call("PmIxStopEmg", LF_PmIxStopEmg, "PmIxStopEmg (%d,%d)", module, map);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        call.Entry();
        return SendAndExit(call, device, DF_NETIO_PM_IX_STOP_EMG, module, map);
    });
}

// Both channels of the module, whatever the map binds.
extern "C" BRIMLO_API int PmIxIsDone(int board, int module, int map, int* done)
{
    const ApiCall call("PmIxIsDone", LF_PmIxIsDone, "PmIxIsDone (%d,%d,%p)", module, map, static_cast<void*>(done));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        // Map range is checked before the out pointer. A refused map writes a failure line and
        // returns ERR_PM_MAP_RANGE.
        if (const int refused = CheckMap(map); refused != 0) {
            call.FailExit(refused);
            return refused;
        }
        CheckPmOut(done);
        call.Entry();
        // The flag starts at 1, and any channel whose state is not kPmStateDone clears it. If one
        // channel is still moving and the other is done, done is 0.
        int allDone = 1;
        for (const int channel : kBothStates) {
            int state = 0;
            const int status = PmReadMotionState(device, module, channel, state);
            // A read failure returns at once, without writing *done or an exit line.
            if (status != 0) return status;
            if (state != kPmStateDone) allDone = 0;
        }
        *done = allDone;
        LOG_EXIT_WITH(LF_PmIxIsDone, 0, "PmIxIsDone (%d,%d,%d)", module, map, allDone);
        return 0;
    });
}

extern "C" BRIMLO_API int PmIxWaitDone(int board, int module, int map)
{
    const ApiCall call("PmIxWaitDone", LF_PmIxWaitDone, "PmIxWaitDone (%d,%d)", module, map);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        if (const int refused = CheckMap(map); refused != 0) {
            call.FailExit(refused);
            return refused;
        }
        call.Entry();
        // The wait covers both channels of the module, like PmIxIsDone, whatever the map binds.
        // The exit line is written only on result 0.
        const int result = PmWaitDone(device, module, kBothStates);
        if (result == 0) call.Exit(0);
        return result;
    });
}
