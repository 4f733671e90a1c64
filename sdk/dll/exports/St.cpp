// Status of one axis or interpolation map: counters, positions and speeds in user units, motion state,
// status word, motion mode, last errors, and the absolute encoder's counters. The counter, position,
// speed, state and status-word functions write only the exit line after a raised failure.
#include "BoardTables.h"
#include "Brimlo.h"
#include "MotionFrame.h"

namespace {

// Interpolation maps are numbered 0 to 15, and CheckMap accepts exactly that range, so map 16 or
// -1 is refused.
constexpr int kMapCount = 16;

// Takes the place of CheckAxis as the index check when the index names an interpolation map rather
// than an axis, as in the two Ix functions.
void CheckMap(int map)
{
    CheckArg(map >= 0 && map < kMapCount);
}

// A getter whose request carries the caller's pointer, so the driver writes the value itself.
int ReadIntoCaller(const ApiCall<int, int*>& call, ULONG requestId, int board, int index, int* value,
                   void (*checkIndex)(int))
{
    // The checks run in a fixed order: the board, then the index through the passed check, then
    // the pointer. The mapped driver status is returned as it is, and no log line is written here
    // on success.
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        checkIndex(index);
        CheckArg(value != nullptr);
        // The caller's pointer goes straight into the request, with no local and no unit
        // conversion, unlike ReadScaled.
        return MapDriverStatus(g_WdmMgr.SendRequest(device, requestId, index, value));
    });
}

// The getters with an entry line before their checks and an exit line on success.
int ReadLogged(const char* name, int func, const char* entry, const char* exit, const char* fail,
               ULONG requestId, int board, int index, int* value, void (*checkIndex)(int))
{
    // Only the fail format goes into the call object. The entry and exit lines are logged here by
    // hand because their argument lists differ: the entry line gets (index, pointer) and the exit
    // line gets (index, value, 0, 0).
    const FullLineCall call(name, func, fail, index, value);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The entry line is written before any check, so a call refused for a bad board, a bad index
    // or a null pointer still leaves an entry line.
    LogLine(g_Log.GetFuncLevel(func), entry, index, value);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        checkIndex(index);
        CheckArg(value != nullptr);
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, requestId, index, value));
        // On a driver failure the exit line is skipped and the status is returned.
        if (status != 0) return status;
        // Two zeros fill the last two fields. StGetMotionMode on axis 2 reading mode 5 prints
        // "StGetMotionMode (2,5) 0, 0 - -".
        LogLine(g_Log.GetFuncLevel(func), exit, index, *value, 0, 0);
        return 0;
    });
#pragma GCC diagnostic pop
}

// Shared by the two absolute-encoder setters. The entry line comes before the checks, and the exit
// line is written only after the driver accepts the value.
int WriteLogged(const char* name, int func, const char* head, ULONG requestId, int board, int axis, int value)
{
    const ApiCall call(name, func, head, axis, value);
    // Entry is called before RunExport, so the entry line appears even when the board or axis
    // check refuses the call.
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, requestId, axis, value));
        if (status != 0) return status;
        call.Exit(0);
        return 0;
    });
}

// A count read into a local and returned in user units (count / factor).
int ReadScaled(const char* name, int func, const char* head, ULONG requestId, double (*factorOf)(int, int),
               int board, int axis, int selector, double* value)
{
    // factorOf is UnitDist for positions and UnitSpeed for speeds; the rest of the path is the
    // same for both.
    const ApiCall call(name, func, head, axis, selector, value);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        // The factor is looked up before the pointer is checked, so the checks run in the order
        // board, axis, factor, pointer.
        const double factor = factorOf(board, axis);
        CheckArg(value != nullptr);
        // The driver writes a raw integer count into this local. The caller's double is assigned
        // only on success, so a failed read leaves it unchanged.
        int raw = 0;
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, requestId, axis, selector, &raw));
        // The division is done in double because factor is a double: a raw 2001 with a factor of
        // 1000 gives 2.001, not 2.
        if (status == 0) *value = raw / factor;
        return status;
    });
}

}  // namespace

extern "C" BRIMLO_API int StSetCount(int board, int axis, int selector, int count)
{
    // The count is sent as it is, in pulses, through the same request id that StSetPosition uses
    // after its conversion.
    const ApiCall call("StSetCount", LF_StSetCount, "StSetCount (%d,%d,%d)", axis, selector, count);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        return MapDriverStatus(g_WdmMgr.SendRequest(device, DF_ST_SET_COUNT, axis, selector, count));
    });
}

extern "C" BRIMLO_API int StGetCount(int board, int axis, int selector, int* count)
{
    const ApiCall call("StGetCount", LF_StGetCount, "StGetCount (%d,%d,%p)", axis, selector, count);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        // The count pointer is handed to the driver directly, with no conversion into user units.
        CheckArg(count != nullptr);
        return MapDriverStatus(g_WdmMgr.SendRequest(device, DF_ST_GET_COUNT, axis, selector, count));
    });
}

extern "C" BRIMLO_API int StSetPosition(int board, int axis, int selector, double position)
{
    // RealForm chooses, from the position, between the one-decimal and the three-decimal format
    // for the log line.
    const ApiCall call("StSetPosition", LF_StSetPosition,
                       RealForm(position, "StSetPosition (%d,%d,%.1f)", "StSetPosition (%d,%d,%1.3f)"), axis,
                       selector, position);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        // ToPulses converts the position with UnitDist, the same factor StGetPosition divides by.
        // The result goes through DF_ST_SET_COUNT, the request StSetCount sends.
        const int pulses = ToPulses(position, UnitDist(board, axis));
        return MapDriverStatus(g_WdmMgr.SendRequest(device, DF_ST_SET_COUNT, axis, selector, pulses));
    });
}

extern "C" BRIMLO_API int StGetPosition(int board, int axis, int selector, double* position)
{
    // Positions and speeds differ only in the request id and in the factor function passed to
    // ReadScaled.
    return ReadScaled("StGetPosition", LF_StGetPosition, "StGetPosition (%d,%d,%p)", DF_ST_GET_COUNT, UnitDist,
                      board, axis, selector, position);
}

extern "C" BRIMLO_API int StGetSpeed(int board, int axis, int selector, double* speed)
{
    return ReadScaled("StGetSpeed", LF_StGetSpeed, "StGetSpeed (%d,%d,%p)", DF_ST_GET_SPEED, UnitSpeed, board,
                      axis, selector, speed);
}

extern "C" BRIMLO_API int StSxReadMotionState(int board, int axis, int* state)
{
    const ApiCall call("StSxReadMotionState", LF_StSxReadMotionState, "StSxReadMotionState (%d,%p)", axis, state);
    // The Sx form checks an axis index; the Ix form below checks a map index against kMapCount
    // instead.
    return ReadIntoCaller(call, DF_ST_SX_READ_MOTION_STATE, board, axis, state, CheckAxis);
}

extern "C" BRIMLO_API int StIxReadMotionState(int board, int map, int* state)
{
    const ApiCall call("StIxReadMotionState", LF_StIxReadMotionState, "StIxReadMotionState (%d,%p)", map, state);
    return ReadIntoCaller(call, DF_ST_IX_READ_MOTION_STATE, board, map, state, CheckMap);
}

extern "C" BRIMLO_API int StReadMioStatuses(int board, int axis, int* status)
{
    const ApiCall call("StReadMioStatuses", LF_StReadMioStatuses, "StReadMioStatuses (%d,%p)", axis, status);
    return ReadIntoCaller(call, DF_ST_READ_MIO_STATUSES, board, axis, status, CheckAxis);
}

extern "C" BRIMLO_API int StGetMotionMode(int board, int axis, int* mode)
{
    return ReadLogged("StGetMotionMode", LF_StGetMotionMode, "StGetMotionMode (%d, %p) - - + -",
                      "StGetMotionMode (%d,%d) %d, %d - -", "StGetMotionMode (%d,%p) %d, %d - -",
                      DF_ST_GET_MOTION_MODE, board, axis, mode, CheckAxis);
}

extern "C" BRIMLO_API int StSxGetLastError(int board, int axis, int* code)
{
    return ReadLogged("StSxGetLastError", LF_StSxGetLastError, "StSxGetLastError (%d, %p) - - + -",
                      "StSxGetLastError (%d,%d) %d, %d - -", "StSxGetLastError (%d,%p) %d, %d - -",
                      DF_ST_SX_GET_LAST_ERROR, board, axis, code, CheckAxis);
}

extern "C" BRIMLO_API int StIxGetLastError(int board, int map, int* code)
{
    // This one takes a map, so CheckMap replaces CheckAxis; otherwise it goes the same way as
    // StSxGetLastError.
    return ReadLogged("StIxGetLastError", LF_StIxGetLastError, "StIxGetLastError (%d, %p) - - + -",
                      "StIxGetLastError (%d,%d) %d, %d - -", "StIxGetLastError (%d,%p) %d, %d - -",
                      DF_ST_IX_GET_LAST_ERROR, board, map, code, CheckMap);
}

extern "C" BRIMLO_API int StSetMultiRevCnt(int board, int axis, int count)
{
    // The count is sent in raw form with no unit conversion. The exit line is written only after
    // the driver accepts it.
    return WriteLogged("StSetMultiRevCnt", LF_StSetMultiRevCnt, "StSetMultiRevCnt (%d,%d)", DF_ST_SET_MULTI_REV_CNT,
                       board, axis, count);
}

extern "C" BRIMLO_API int StGetMultiRevCnt(int board, int axis, int* count)
{
    // The exit format has no comma between the two trailing zero fields, unlike the motion-mode
    // and last-error readers.
    return ReadLogged("StGetMultiRevCnt", LF_StGetMultiRevCnt, "StGetMultiRevCnt (%d,%p) - - + -",
                      "StGetMultiRevCnt (%d,%d) %d %d - -", "StGetMultiRevCnt (%d,%p) %d %d - -",
                      DF_ST_GET_MULTI_REV_CNT, board, axis, count, CheckAxis);
}

extern "C" BRIMLO_API int StSetOneRevPos(int board, int axis, int position)
{
    // Like StSetMultiRevCnt, the position is an integer sent with no unit conversion.
    return WriteLogged("StSetOneRevPos", LF_StSetOneRevPos, "StSetOneRevPos (%d,%d)", DF_ST_SET_ONE_REV_POS, board,
                       axis, position);
}

extern "C" BRIMLO_API int StGetOneRevPos(int board, int axis, int* position)
{
    return ReadLogged("StGetOneRevPos", LF_StGetOneRevPos, "StGetOneRevPos (%d,%p) - - + -",
                      "StGetOneRevPos (%d,%d) %d %d - -", "StGetOneRevPos (%d,%p) %d %d - -",
                      DF_ST_GET_ONE_REV_POS, board, axis, position, CheckAxis);
}
