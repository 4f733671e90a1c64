// Overrides of a running single-axis move: the axis's speed pattern, a new distance or a new target.
// They write a line only after a raised failure.
#include "BoardTables.h"
#include "Brimlo.h"
#include "MotionFrame.h"

namespace {

// distance: a new relative distance (a value of 0 pulses is refused), else an absolute target.
int OverrideTarget(const char* name, int func, const char* wide, const char* narrow, ULONG requestId, bool distance,
                   int board, int axis, double value, int* reserved)
{
    const ApiCall call(name, func, RealForm(value, wide, narrow), axis, value, reserved);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(reserved != nullptr);
        if (IsEmergency(axis)) return EmergencyResult(device, axis);
        const int pulses = ToPulses(value, UnitDist(board, axis));
        if (distance) CheckArg(pulses != 0);
        return MapDriverStatus(g_WdmMgr.SendRequest(device, requestId, axis, pulses, reserved));
    });
}

}  // namespace

extern "C" BRIMLO_API int OverrideSpeedSet(int board, int axis)
{
    const ApiCall call("OverrideSpeedSet", LF_OverrideSpeedSet, "OverrideSpeedSet (%d)", axis);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        return MapDriverStatus(g_WdmMgr.SendRequest(device, DF_OR_SPEED_SET, axis));
    });
}

extern "C" BRIMLO_API int OverrideMove(int board, int axis, double distance, int* reserved)
{
    return OverrideTarget("OverrideMove", LF_OverrideMove, "OverrideMove (%d,%.1f,%p)", "OverrideMove (%d,%1.3f,%p)",
                          DF_OR_MOVE, true, board, axis, distance, reserved);
}

extern "C" BRIMLO_API int OverrideMoveTo(int board, int axis, double position, int* reserved)
{
    return OverrideTarget("OverrideMoveTo", LF_OverrideMoveTo, "OverrideMoveTo (%d,%.1f,%p)",
                          "OverrideMoveTo (%d,%1.3f,%p)", DF_OR_MOVE_TO, false, board, axis, position, reserved);
}
