// Listed motion: start, suspend, resume and end a list on the board, read its states and sequence id,
// and the item ids and user parameters the library keeps for each list.
#include "BoardTables.h"
#include "Brimlo.h"
#include "KavrinLmMgr.h"
#include "MotionFrame.h"
#include "TextBuffer.h"

namespace {

// LmxGetStates accepts selectors 0 through 5 inclusive. Any other value fails CheckArg before the
// board is asked.
constexpr int kLastStatesSelector = 5;
// This is the number of user parameter slots kept per item. The next-item and run-item parameter
// exports accept indices 0 through 3 only.
constexpr int kItemParamCount = 4;
// Bit 16 of the ring counter request's axis value names a list instead of an axis.
constexpr int kRingCounterListForm = 0x10000;

// Valid lists are 0 to CKavrinLmMgr::kListCount - 1. A failing check raises through CheckArg
// inside RunExport, so the export's own code never runs.
void CheckList(int list)
{
    CheckArg(list >= 0 && list < CKavrinLmMgr::kListCount);
}

// The index is checked against kItemParamCount. For example, index 4 fails because there are only
// 4 slots.
void CheckParamIndex(int index)
{
    CheckArg(index >= 0 && index < kItemParamCount);
}

// A request of the list with one value: the exit line only when the board took it.
int SendListValue(const char* name, int func, const char* head, ULONG requestId, int board, int list, int value)
{
    // The head format gets the list and the value but not the board. Entry is written before any
    // check, so a call with a bad board still leaves its entry line.
    const ApiCall call(name, func, head, list, value);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckList(list);
        // The request carries just the list and the value. Suspend, resume and sequence id differ
        // only in requestId and the texts.
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, requestId, list, value));
        if (status != 0) return status;
        call.Exit(0);
        return 0;
    });
}

// The start and target position of a running item are not reported by the board: these only check.
int ReadRunItemPosition(const char* name, int func, const char* head, const char* exit, int board, int list,
                        int axis, double* position)
{
    // The caller's position is checked for null but never written. The exit line prints whatever
    // the variable already holds.
    const ApiCall call(name, func, head, list, axis, position);
    call.Entry();
    return RunExport(call, [&] {
        CheckBoard(board);
        CheckList(list);
        CheckAxis(axis);
        CheckArg(position != nullptr);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // The exit format arrives as a parameter, so the non-literal format warning is silenced
        // around this one call only.
        LogCallLine(g_Log.GetFuncLevel(func), KVRLog::Tail::Exit, 0, exit, list, axis, *position);
#pragma GCC diagnostic pop
        return 0;
    });
}

// The failure line of LmxGetQSize: the board, the result once, at the error level of its number.
class QSizeCall {
public:
    // This is RunExport's call object for LmxGetQSize in place of ApiCall. It supplies only a name
    // and a failure line, so that export writes no entry or exit line.
    QSizeCall(int board, int list, int* c1, int* c2, int* c3) : m_Board(board), m_List(list), m_Counters{c1, c2, c3} {}

    const char* Name() const { return "LmxGetQSize"; }

    void FailExit(int result) const
    {
        // The three counters are printed as pointers, not values, and the result appears once.
        LogLine(ErrorLogLevel(LF_LmxGetQSize), "CfgGetQSize (%d,%d,%p,%p,%p) %d - -", m_Board, m_List,
                static_cast<void*>(m_Counters[0]), static_cast<void*>(m_Counters[1]),
                static_cast<void*>(m_Counters[2]), result);
    }

private:
    int m_Board;
    int m_List;
    // These are the caller's counter pointers, kept only for the failure line.
    int* m_Counters[3];
};

}  // namespace

extern "C" BRIMLO_API int LmxStart(int board, int list, int startOption, unsigned int axisMask)
{
    const ApiCall call("LmxStart", LF_LmxStart, "LmxStart (%d,%d,0x%08x)", list, startOption, axisMask);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckList(list);
        // An empty axis mask is refused before the board is asked.
        CheckArg(axisMask != 0);
        // Only a start the board took claims the axes: otherwise their moves would queue behind a list
        // that never runs.
        const int status = MapDriverStatus(g_WdmMgr.LmxStart(device, list, startOption, axisMask));
        if (status != 0) return status;
        // The flag and the recorded mask are set only after the board accepted the start. g_LmMgr
        // is what the move exports query to find an axis's list and send a move as a listed
        // request.
        g_ListedMotionRunning = 1;
        g_LmMgr.StartList(list, axisMask);
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int LmxSuspend(int board, int list, int option)
{
    return SendListValue("LmxSuspend", LF_LmxSuspend, "LmxSuspend (%d,%d)", DF_LM_SUSPEND, board, list, option);
}

extern "C" BRIMLO_API int LmxResume(int board, int list, int option)
{
    return SendListValue("LmxResume", LF_LmxResume, "LmxResume (%d,%d)", DF_LM_RESUME, board, list, option);
}

extern "C" BRIMLO_API int LmxSetSeqId(int board, int list, int seqId)
{
    return SendListValue("LmxSetSeqId", LF_LmxSetSeqId, "LmxSetSeqId (%d,%d)", DF_LM_SET_SEQ_ID, board, list, seqId);
}

// The library's bookkeeping ends before the board is asked, so a refused end still frees the axes.
extern "C" BRIMLO_API int LmxEnd(int board, int list)
{
    const ApiCall call("LmxEnd", LF_LmxEnd, "LmxEnd (%d)", list);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckList(list);
        // Only a list the library holds as active has its bookkeeping ended. The running flag is
        // cleared for any list number.
        if (g_LmMgr.IsListActive(list) != 0) g_LmMgr.EndList(list);
        g_ListedMotionRunning = 0;
        // The board is asked after the bookkeeping is gone. A nonzero status is returned, but the
        // library state stays ended.
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_LM_END, list));
        if (status != 0) return status;
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int LmxGetStates(int board, int list, int selector, int* value)
{
    const ApiCall call("LmxGetStates", LF_LmxGetStates, "LmxGetStates (%d,%d,%p)", list, selector, value);
    call.Entry();
    return RunExport(call, [&] {
        // device is declared outside the try so the request after it can use it.
        int device = 0;
        try {
            device = CheckBoard(board);
            CheckList(list);
            CheckArg(selector >= 0 && selector <= kLastStatesSelector);
        } catch (ApiFailure&) {
            if (value != nullptr) *value = 0;
            throw;
        }
        // The null check sits outside the try because a null value has nothing to zero.
        CheckArg(value != nullptr);
        // A list the library does not hold as active yields 0 and ERROR_NOT_FOUND without asking
        // the board.
        if (g_LmMgr.IsListActive(list) == 0) {
            *value = 0;
            RaiseApiError(ERROR_NOT_FOUND);
        }
        // The driver writes the state straight into the caller's value.
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_LM_GET_STATES, list, selector, value));
        if (status != 0) return status;
        LOG_EXIT_WITH(LF_LmxGetStates, 0, "LmxGetStates (%d,%d,%d)", list, selector, *value);
        return 0;
    });
}

extern "C" BRIMLO_API int LmxGetSeqId(int board, int list, int* seqId)
{
    const ApiCall call("LmxGetSeqId", LF_LmxGetSeqId, "LmxGetSeqId (%d,%p)", list, seqId);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckList(list);
        CheckArg(seqId != nullptr);
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_LM_GET_SEQ_ID, list, seqId));
        if (status != 0) return status;
        LOG_EXIT_WITH(LF_LmxGetSeqId, 0, "LmxGetSeqId (%d,%d)", list, *seqId);
        return 0;
    });
}

extern "C" BRIMLO_API int LmxSetNextItemId(int board, int list, int itemId)
{
    // The trace goes to the debugger output before the entry line and before any check, so even
    // refused calls leave it.
    TextBuffer<64> trace;
    trace.AppendFormat("NextItemId LmIdx [ %d ] SeqId [ %d ]\n", list, itemId);
    OutputDebugStringA(trace.Text());
    const ApiCall call("LmxSetNextItemId", LF_LmxSetNextItemId, "LmxSetNextItemId (%d,%d)", list, itemId);
    call.Entry();
    return RunExport(call, [&] {
        CheckBoard(board);
        CheckList(list);
        // Negative ids are refused. The id is kept only in the library's bookkeeping and no
        // request reaches the board.
        CheckArg(itemId >= 0);
        g_LmMgr.SetNextItemId(list, itemId);
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int LmxGetNextItemId(int board, int list, int* itemId)
{
    const ApiCall call("LmxGetNextItemId", LF_LmxGetNextItemId, "LmxGetNextItemId (%d,%p)", list, itemId);
    call.Entry();
    return RunExport(call, [&] {
        CheckBoard(board);
        CheckList(list);
        CheckArg(itemId != nullptr);
        // The id is read back from the library's bookkeeping, not from the board.
        g_LmMgr.GetNextItemId(list, itemId);
        LOG_EXIT_WITH(LF_LmxGetNextItemId, 0, "LmxGetNextItemId (%d,%d)", list, *itemId);
        return 0;
    });
}

extern "C" BRIMLO_API int LmxSetNextItemParam(int board, int list, int index, int value)
{
    const ApiCall call("LmxSetNextItemParam", LF_LmxSetNextItemParam, "LmxSetNextItemParam (%d,%d,%d)", list, index,
                       value);
    call.Entry();
    return RunExport(call, [&] {
        CheckBoard(board);
        CheckList(list);
        CheckParamIndex(index);
        // Any int value is stored; only the slot index is checked.
        g_LmMgr.SetNextItemParam(list, index, value);
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int LmxGetNextItemParam(int board, int list, int index, int* value)
{
    const ApiCall call("LmxGetNextItemParam", LF_LmxGetNextItemParam, "LmxGetNextItemParam (%d,%d,%p)", list, index,
                       value);
    call.Entry();
    return RunExport(call, [&] {
        CheckBoard(board);
        CheckList(list);
        CheckParamIndex(index);
        CheckArg(value != nullptr);
        g_LmMgr.GetNextItemParam(list, index, value);
        LOG_EXIT_WITH(LF_LmxGetNextItemParam, 0, "LmxGetNextItemParam (%d,%d,%d)", list, index, *value);
        return 0;
    });
}

extern "C" BRIMLO_API int LmxGetRunItemParam(int board, int list, int index, int* value)
{
    const ApiCall call("LmxGetRunItemParam", LF_LmxGetRunItemParam, "LmxGetRunItemParam (%d,%d,%p)", list, index,
                       value);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckList(list);
        CheckParamIndex(index);
        CheckArg(value != nullptr);
        // Unlike the next-item getter, this one hands the board's device to g_LmMgr together with
        // the list and the index.
        g_LmMgr.GetRunItemParam(device, list, index, value);
        LOG_EXIT_WITH(LF_LmxGetRunItemParam, 0, "LmxGetRunItemParam (%d,%d,%d)", list, index, *value);
        return 0;
    });
}

// No request carries a sequence mode: the pair checks and logs. Its lines print the board id too.
extern "C" BRIMLO_API int LmxSetSeqMode(int board, int list, int mode)
{
    const ApiCall call("LmxSetSeqMode", LF_LmxSetSeqMode, "LmxSetSeqMode (%d,%d,%d)", board, list, mode);
    call.Entry();
    return RunExport(call, [&] {
        // Neither list nor mode is checked or sent anywhere.
        CheckBoard(board);
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int LmxGetSeqMode(int board, int list, int* mode)
{
    const ApiCall call("LmxGetSeqMode", LF_LmxGetSeqMode, "LmxGetSeqMode (%d,%d,%p)", board, list, mode);
    call.Entry();
    return RunExport(call, [&] {
        CheckBoard(board);
        // mode is not written. The exit line prints the caller's variable as it stands.
        CheckArg(mode != nullptr);
        LOG_EXIT_WITH(LF_LmxGetSeqMode, 0, "LmxGetSeqMode (%d,%d,%d)", board, list, *mode);
        return 0;
    });
}

extern "C" BRIMLO_API int LmxGetRunItemStaPos(int board, int list, int axis, double* position)
{
    // The two position exports differ only in their names, log function and formats.
    return ReadRunItemPosition("LmxGetRunItemStaPos", LF_LmxGetRunItemStaPos, "LmxGetRunItemStaPos (%d,%d,%p)",
                               "LmxGetRunItemStaPos (%d,%d,%.2f)", board, list, axis, position);
}

extern "C" BRIMLO_API int LmxGetRunItemTargPos(int board, int list, int axis, double* position)
{
    return ReadRunItemPosition("LmxGetRunItemTargPos", LF_LmxGetRunItemTargPos, "LmxGetRunItemTargPos (%d,%d,%p)",
                               "LmxGetRunItemTargPos (%d,%d,%.2f)", board, list, axis, position);
}

// The counters are written whatever the status; the status is the result, without a line.
extern "C" BRIMLO_API int LmxGetQSize(int board, int list, int* counter1, int* counter2, int* counter3)
{
    // QSizeCall instead of ApiCall means the only possible line is the failure line.
    return RunExport(QSizeCall(board, list, counter1, counter2, counter3), [&] {
        const int device = CheckBoard(board);
        CheckList(list);
        // The list is sent in its list form, so list 2 becomes 0x10002. The mapped status is the
        // export's result as is.
        return MapDriverStatus(
            g_WdmMgr.CfgGetRingCntr(device, list | kRingCounterListForm, counter1, counter2, counter3));
    });
}
