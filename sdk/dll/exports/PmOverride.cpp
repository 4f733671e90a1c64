// Overrides of a running pulse-output move and the channel's position latch. Each export sends one
// request; a failed request returns its status without an exit line.
#include "BoardTables.h"
#include "Brimlo.h"
#include "ExportLines.h"
#include "MotionFrame.h"
#include "PmFrame.h"

namespace {

// Both override moves: a distance or target of 0 pulses is refused with 87 after the entry line; the
// result variable takes reply word 1 whatever the status.
int OverrideMove(const char* name, int func, const char* head, const char* valueHead, int board, int module,
                 int channel, double value, int mode, int* result,
                 int (CKavrinWdmMgr::*send)(int, int, int, int, int, int*))
{
    // The entry head prints the result pointer; the exit head valueHead prints the value the
    // driver left there.
    const ApiCall call(name, func, head, module, channel, value, mode, static_cast<void*>(result));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckPmChannel(channel);
        CheckPmOut(result);
        call.Entry();
        // Conversion happens after the entry line, so a value giving 0 pulses is logged on entry
        // before CheckArg refuses it.
        const int pulses = ToPulses(value, PmUnitDist(board, module, channel));
        CheckArg(pulses != 0);
        // send selects the override request on the driver manager, and the driver writes through
        // result.
        const int status = MapDriverStatus((g_WdmMgr.*send)(device, module, channel, pulses, mode, result));
        if (status != 0) return status;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
        LogCallLine(g_Log.GetFuncLevel(func), KVRLog::Tail::Exit, 0, valueHead, module, channel, value, mode, *result);
#pragma GCC diagnostic pop
        return 0;
    });
}

}  // namespace

extern "C" BRIMLO_API int PmOverrideSpeedSet(int board, int module, int channel)
{
    // Checks, lines and the request are all handled by SetAsGiven with the single-channel override
    // request.
    return SetAsGiven("PmOverrideSpeedSet", LF_PmOverrideSpeedSet, "PmOverrideSpeedSet (%d,%d)",
                      DF_NETIO_PM_OVERRIDE_SPEED_SET, false, board, module, channel);
}

extern "C" BRIMLO_API int PmOverrideSpeedSetAll(int board, int module, int mask)
{
    // Same path as PmOverrideSpeedSet, with the mask passed in the channel's place.
    return SetAsGiven("PmOverrideSpeedSetAll", LF_PmOverrideSpeedSetAll, "PmOverrideSpeedSetAll (%d,%d)",
                      DF_NETIO_PM_OVERRIDE_SPEED_SET_ALL, false, board, module, mask);
}

extern "C" BRIMLO_API int PmOverrideMove(int board, int module, int channel, double distance, int mode, int* result)
{
    return OverrideMove("PmOverrideMove", LF_PmOverrideMove, "PmOverrideMove (%d,%d,%f,%d,%p)",
                        "PmOverrideMove (%d,%d,%f,%d,%d)", board, module, channel, distance, mode, result,
                        &CKavrinWdmMgr::PmOverrideMove);
}

extern "C" BRIMLO_API int PmOverrideMoveTo(int board, int module, int channel, double target, int mode, int* result)
{
    return OverrideMove("PmOverrideMoveTo", LF_PmOverrideMoveTo, "PmOverrideMoveTo (%d,%d,%f,%d,%p)",
                        "PmOverrideMoveTo (%d,%d,%f,%d,%d)", board, module, channel, target, mode, result,
                        &CKavrinWdmMgr::PmOverrideMoveTo);
}

extern "C" BRIMLO_API int PmLtcIsLatched(int board, int module, int channel, int* latched)
{
    const ApiCall call("PmLtcIsLatched", LF_PmLtcIsLatched, "PmLtcIsLatched (%d,%d,%p)", module, channel,
                       static_cast<void*>(latched));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        // Only the board, the module and the out pointer are checked before the request; the
        // channel goes to the driver as given.
        CheckPmOut(latched);
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.PmLtcIsLatched(device, module, channel, latched));
        if (status != 0) return status;
        LOG_EXIT_WITH(LF_PmLtcIsLatched, 0, "PmLtcIsLatched (%d,%d,%d)", module, channel, *latched);
        return 0;
    });
}

// The latched counter in user units; the out is written only after a success.
extern "C" BRIMLO_API int PmLtcReadLatch(int board, int module, int channel, int index, double* position)
{
    const ApiCall call("PmLtcReadLatch", LF_PmLtcReadLatch, "PmLtcReadLatch (%d,%d,%d,%p)", module, channel, index,
                       static_cast<void*>(position));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckPmChannel(channel);
        CheckPmOut(position);
        call.Entry();
        const double factor = PmUnitDist(board, module, channel);
        int pulses = 0;
        const int status = MapDriverStatus(g_WdmMgr.PmLtcReadLatch(device, module, channel, index, &pulses));
        if (status != 0) return status;
        *position = pulses / factor;
        LOG_EXIT_WITH(LF_PmLtcReadLatch, 0, "PmLtcReadLatch (%d,%d,%d,%f)", module, channel, index, *position);
        return 0;
    });
}
