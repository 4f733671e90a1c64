// Overrides of a running pulse-output move, the channel's counters, position, speed, motion state and
// motion-I/O status, and its position latch. Each export sends one request; a failed request returns
// its status without an exit line.
#include "BoardTables.h"
#include "Brimlo.h"
#include "ExportLines.h"
#include "MotionFrame.h"
#include "PmFrame.h"

namespace {

// A request with no value back; the exit line follows a success only.
template <class... Args>
int Send(const char* name, int func, const char* head, ULONG requestId, int board, int module, Args... args)
{
    // The entry line prints module and then the extra arguments in order, and the request gets
    // them in the same order after module.
    const ApiCall call(name, func, head, module, args...);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, requestId, module, args...));
        // On success the exit line carries the status, which is 0 at that point.
        if (status == 0) call.Exit(status);
        return status;
    });
}

// A value the driver writes through the caller's own variable (slot after the given arguments).
template <class... Args>
int ReadInto(const char* name, int func, const char* head, const char* valueHead, ULONG requestId, int board,
             int module, int* value, Args... args)
{
    // value comes before args in the parameter list but goes last, both in the entry line (as a
    // pointer) and in the request. For example, PmStGetCount sends module, channel, index, count.
    const ApiCall call(name, func, head, module, args..., static_cast<void*>(value));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        // The out pointer is checked before the entry line, so a null out writes none.
        CheckPmOut(value);
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, requestId, module, args..., value));
        if (status != 0) return status;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
        LogCallLine(g_Log.GetFuncLevel(func), KVRLog::Tail::Exit, 0, valueHead, module, args..., *value);
#pragma GCC diagnostic pop
        return 0;
    });
}

// A value in pulses that read() fetches for the channel and index, returned in user units; the out is
// written only after a success.
template <class Read>
int ReadScaled(const char* name, int func, const char* head, const char* valueHead, int board, int module, int channel,
               int index, double* value, double (*factorOf)(int, int, int), Read read)
{
    // The entry line prints module, channel, index and the out pointer; for speed, source takes
    // the index place.
    const ApiCall call(name, func, head, module, channel, index, static_cast<void*>(value));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckPmChannel(channel);
        CheckPmOut(value);
        call.Entry();
        // factorOf is PmUnitDist or PmUnitSpeed in the callers below. It is read before the
        // request.
        const double factor = factorOf(board, module, channel);
        int pulses = 0;
        const int status = MapDriverStatus(read(device, pulses));
        // On failure the caller's out is left untouched. On success it becomes pulses divided by
        // the factor; for example, 2500 over 1000 gives 2.5.
        if (status != 0) return status;
        *value = pulses / factor;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
        LogCallLine(g_Log.GetFuncLevel(func), KVRLog::Tail::Exit, 0, valueHead, module, channel, index, *value);
#pragma GCC diagnostic pop
        return 0;
    });
}

// Both override moves: a distance or target of 0 pulses is refused with 87 after the entry line; the
// result variable takes reply word 1 whatever the status.
int OverrideMove(const char* name, int func, const char* head, const char* valueHead, int board, int module,
                 int channel, double value, int mode, int* result,
                 int (CKavrinWdmMgr::*send)(int, int, int, int, int, int*))
{
    // Entry prints the result pointer; valueHead later prints the value the driver wrote there.
    const ApiCall call(name, func, head, module, channel, value, mode, static_cast<void*>(result));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckPmChannel(channel);
        CheckPmOut(result);
        call.Entry();
        // Converted after the entry line, so a value giving 0 pulses is logged on entry and then
        // refused.
        const int pulses = ToPulses(value, PmUnitDist(board, module, channel));
        CheckArg(pulses != 0);
        // send is a member pointer that selects PmOverrideMove or PmOverrideMoveTo on the driver
        // manager.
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
    // The channel is the one argument after module, in both the entry line and the request.
    return Send("PmOverrideSpeedSet", LF_PmOverrideSpeedSet, "PmOverrideSpeedSet (%d,%d)",
                DF_NETIO_PM_OVERRIDE_SPEED_SET, board, module, channel);
}

extern "C" BRIMLO_API int PmOverrideSpeedSetAll(int board, int module, int mask)
{
    // Same path as PmOverrideSpeedSet, with the mask in the channel's place.
    return Send("PmOverrideSpeedSetAll", LF_PmOverrideSpeedSetAll, "PmOverrideSpeedSetAll (%d,%d)",
                DF_NETIO_PM_OVERRIDE_SPEED_SET_ALL, board, module, mask);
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

extern "C" BRIMLO_API int PmStSetCount(int board, int module, int channel, int index, int count)
{
    // The count goes out raw after channel and index, with no channel range check.
    return Send("PmStSetCount", LF_PmStSetCount, "PmStSetCount (%d,%d,%d,%d)", DF_NETIO_PM_ST_SET_COUNT, board, module,
                channel, index, count);
}

extern "C" BRIMLO_API int PmStGetCount(int board, int module, int channel, int index, int* count)
{
    // count is passed ahead of channel and index but sent last.
    return ReadInto("PmStGetCount", LF_PmStGetCount, "PmStGetCount (%d,%d,%d,%p)", "PmStGetCount (%d,%d,%d,%d)",
                    DF_NETIO_PM_ST_GET_COUNT, board, module, count, channel, index);
}

// The position is the counter in user units: it goes out through the counter request.
extern "C" BRIMLO_API int PmStSetPosition(int board, int module, int channel, int index, double position)
{
    // Shares DF_NETIO_PM_ST_SET_COUNT with PmStSetCount; it differs only by the unit conversion
    // and a channel check.
    const ApiCall call("PmStSetPosition", LF_PmStSetPosition, "PmStSetPosition (%d,%d,%d,%f)", module, channel, index,
                       position);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckPmChannel(channel);
        call.Entry();
        const int pulses = ToPulses(position, PmUnitDist(board, module, channel));
        const int status =
            MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_ST_SET_COUNT, module, channel, index, pulses));
        if (status == 0) call.Exit(status);
        return status;
    });
}

extern "C" BRIMLO_API int PmStGetPosition(int board, int module, int channel, int index, double* position)
{
    // The count request read through ReadScaled and divided by the unit distance.
    return ReadScaled("PmStGetPosition", LF_PmStGetPosition, "PmStGetPosition (%d,%d,%d,%p)",
                      "PmStGetPosition (%d,%d,%d,%f)", board, module, channel, index, position, PmUnitDist,
                      [&](int device, int& pulses) {
                          return g_WdmMgr.SendRequest(device, DF_NETIO_PM_ST_GET_COUNT, module, channel, index, &pulses);
                      });
}

extern "C" BRIMLO_API int PmStGetSpeed(int board, int module, int channel, int source, double* speed)
{
    // source is passed in the index slot, and the speed is divided by PmUnitSpeed rather than the
    // unit distance.
    return ReadScaled("PmStGetSpeed", LF_PmStGetSpeed, "PmStGetSpeed (%d,%d,%d,%p)", "PmStGetSpeed (%d,%d,%d,%f)",
                      board, module, channel, source, speed, PmUnitSpeed, [&](int device, int& value) {
                          return g_WdmMgr.SendRequest(device, DF_NETIO_PM_ST_GET_SPEED, module, channel, source, &value);
                      });
}

extern "C" BRIMLO_API int PmStReadMotionState(int board, int module, int channel, int* state)
{
    // Only channel follows module; the state is the int the driver writes.
    return ReadInto("PmStReadMotionState", LF_PmStReadMotionState, "PmStReadMotionState (%d,%d,%p)",
                    "PmStReadMotionState (%d,%d,%d)", DF_NETIO_PM_ST_READ_MOTION_STATE, board, module, state, channel);
}

extern "C" BRIMLO_API int PmStReadMIOStatus(int board, int module, int channel, int* status)
{
    return ReadInto("PmStReadMIOStatus", LF_PmStReadMIOStatus, "PmStReadMIOStatus (%d,%d,%p)",
                    "PmStReadMIOStatus (%d,%d,%d)", DF_NETIO_PM_ST_READ_MIO_STATUS, board, module, status, channel);
}

extern "C" BRIMLO_API int PmLtcIsLatched(int board, int module, int channel, int* latched)
{
    // Unlike PmLtcReadLatch, the channel gets no range check before the request.
    const ApiCall call("PmLtcIsLatched", LF_PmLtcIsLatched, "PmLtcIsLatched (%d,%d,%p)", module, channel,
                       static_cast<void*>(latched));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckPmOut(latched);
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.PmLtcIsLatched(device, module, channel, latched));
        if (status != 0) return status;
        LOG_EXIT_WITH(LF_PmLtcIsLatched, 0, "PmLtcIsLatched (%d,%d,%d)", module, channel, *latched);
        return 0;
    });
}

extern "C" BRIMLO_API int PmLtcReadLatch(int board, int module, int channel, int index, double* position)
{
    // The latched counter read through ReadScaled, with index passed on to the driver and the
    // result in user units.
    return ReadScaled("PmLtcReadLatch", LF_PmLtcReadLatch, "PmLtcReadLatch (%d,%d,%d,%p)",
                      "PmLtcReadLatch (%d,%d,%d,%f)", board, module, channel, index, position, PmUnitDist,
                      [&](int device, int& pulses) {
                          return g_WdmMgr.PmLtcReadLatch(device, module, channel, index, &pulses);
                      });
}
