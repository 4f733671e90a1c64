// Several channels of one pulse-output module at once: relative and absolute moves (start and
// blocking forms), the velocity start, the two stops, the done flag and the wait for done.
#include "BoardTables.h"
#include "Brimlo.h"
#include "MotionFrame.h"
#include "PmMaskFrame.h"

namespace {

// Largest mask CheckCountAndMask accepts: the values 0 to 3, which are the possible mixes of the
// two lowest bits. A mask of 4 or more returns ERR_NO_CHANNEL.
constexpr int kMaxMask = 3;

// The head of a move's line for two values and for one; with the wait flag printed last, or not.
struct MoveHead {
    // Format used when count is 2: module, count, mask, then both values.
    const char* pszTwo;
    // Format used when count is 1: module, count, mask and the single value.
    const char* pszOne;
    // When true, MoveLines passes waitMode after the values, so the head must end with a %d for
    // it.
    bool bFlag;
};

// One of the four moves: its lines before the start, after the start request, and after a raised code
// or the wait.
struct PmMxMoveForm {
    // Selects the driver call. DF_NETIO_PM_MX_MOVE_START sends PmMxMoveStart, and any other id
    // sends PmMxMoveToStart.
    ULONG dwRequestId;
    const char* pszName;
    int nFunc;
    // When true, waitMode must be 0 or 1, and MoveChannels waits for the started channels to stop
    // after a successful start.
    bool bWaits;
    // When true, the success line comes from done after the wait. When false, it comes from exit
    // right after the start.
    bool bExitAfterWait;
    // When true, the module is range-checked with CheckArg against kPmModules instead of through
    // CheckPmModule, so a bad module fails like any other argument.
    bool bModuleRaises87;
    bool bFlagInFailure;  // the wait flag ends the failure line of the checks before a start
    MoveHead entry;
    MoveHead exit;
    MoveHead done;
};

// Relative start with no wait. All three heads are the same and none prints waitMode, so the 0 the
// export passes never shows.
constexpr PmMxMoveForm kMoveStart = {
    DF_NETIO_PM_MX_MOVE_START, "PmMxMoveStart", LF_PmMxMoveStart, false, false, false, false,
    {"PmMxMoveStart (%d,%d,0x%08x,[%f,%f])", "PmMxMoveStart (%d,%d,0x%08x,[%f])", false},
    {"PmMxMoveStart (%d,%d,0x%08x,[%f,%f])", "PmMxMoveStart (%d,%d,0x%08x,[%f])", false},
    {"PmMxMoveStart (%d,%d,0x%08x,[%f,%f])", "PmMxMoveStart (%d,%d,0x%08x,[%f])", false}};
constexpr PmMxMoveForm kMoveToStart = {
    DF_NETIO_PM_MX_MOVE_TO_START, "PmMxMoveToStart", LF_PmMxMoveToStart, false, false, false, false,
    {"PmMxMoveToStart (%d,%d,0x%08x,[%f,%f])", "PmMxMoveToStart (%d,%d,0x%08x,[%f])", false},
    {"PmMxMoveToStart (%d,%d,0x%08x,[%f,%f])", "PmMxMoveToStart (%d,%d,0x%08x,[%f])", false},
    {"PmMxMoveToStart (%d,%d,0x%08x,[%f,%f])", "PmMxMoveToStart (%d,%d,0x%08x,[%f])", false}};
// Blocking relative move, using the same driver call as kMoveStart. Its entry and exit heads print
// waitMode; its success line is the done head, written after the wait and without waitMode.
constexpr PmMxMoveForm kMove = {DF_NETIO_PM_MX_MOVE_START, "PmMxMove", LF_PmMxMove, true, true, true, false,
                                {"PmMxMove (%d,%d,0x%08x,[%f,%f],%d)", "PmMxMove (%d,%d,0x%08x,[%f],%d)", true},
                                {"PmMxMove (%d,%d,0x%08x,[%f,%f],%d)", "PmMxMove (%d,%d,0x%08x,[%f],%d)", true},
                                {"PmMxMove (%d,%d,0x%08x,[%f,%f])", "PmMxMove (%d,%d,0x%08x,[%f])", false}};
// Blocking absolute move. Its success line is written by exit right after the start, and the wait
// then runs with no further line. Its pre-start check failures also print waitMode.
constexpr PmMxMoveForm kMoveTo = {
    DF_NETIO_PM_MX_MOVE_TO_START, "PmMxMoveTo", LF_PmMxMoveTo, true, false, false, true,
    {"PmMxMoveTo (%d,%d,0x%08x,[%f,%f],%d)", "PmMxMoveTo (%d,%d,0x%8x,[%f],%d)", true},
    {"PmMxMoveTo (%d,%d,0x%08x,[%f,%f],%d)", "PmMxMoveTo (%d,%d,0x%08x,[%f],%d)", true},
    {"PmMxMoveTo (%d,%d,0x%08x,[%f,%f],%d)", "PmMxMoveTo (%d,%d,0x%08x,[%f],%d)", true}};

// The lines of a move of count values; another count writes none. A null array prints zeros.
PmValueLines MoveLines(const PmMxMoveForm& form, const MoveHead& head, int module, int count, int mask,
                       const double* values, int waitMode)
{
    // The lines are built before values is checked, so a null array or a count of 0 must not be
    // read. For example, count 1 with {2.5} gives first 2.5 and second 0.0.
    const double first = values != nullptr && count >= 1 ? values[0] : 0.0;
    const double second = values != nullptr && count == 2 ? values[1] : 0.0;
    // Two-value heads are tried first, then one-value heads. bFlag decides whether waitMode is
    // appended as the last format argument.
    if (count == 2 && head.bFlag)
        return PmValueLines(form.pszName, form.nFunc, head.pszTwo, module, count, mask, first, second, waitMode);
    if (count == 2) return PmValueLines(form.pszName, form.nFunc, head.pszTwo, module, count, mask, first, second);
    if (count == 1 && head.bFlag)
        return PmValueLines(form.pszName, form.nFunc, head.pszOne, module, count, mask, first, waitMode);
    if (count == 1) return PmValueLines(form.pszName, form.nFunc, head.pszOne, module, count, mask, first);
    // Any count other than 1 or 2 reaches here and gets a null head.
    return PmValueLines(form.pszName, form.nFunc, nullptr);
}

// The channels concerned are the first count of the mask's list; value k goes with the k-th.
int MoveChannels(const PmMxMoveForm& form, int board, int module, int count, int mask, const double* values,
                 int waitMode)
{
    // All three line sets are built up front from the raw arguments, before any check, so every
    // return path of the lambda can use them.
    const PmValueLines entry = MoveLines(form, form.entry, module, count, mask, values, waitMode);
    const PmValueLines exit = MoveLines(form, form.exit, module, count, mask, values, waitMode);
    const PmValueLines done = MoveLines(form, form.done, module, count, mask, values, waitMode);
    // RunExport is handed the done lines. The lambda returns 0 or the first failing code.
    return RunExport(done, [&] {
        const int device = CheckBoard(board);
        if (form.bModuleRaises87)
            CheckArg(module >= 0 && module < kPmModules);
        else
            CheckPmModule(module);
        // Unlike MoveLines, the move itself needs real values, so a null array is refused here
        // before anything is sent.
        CheckArg(values != nullptr);
        if (form.bWaits) CheckArg(waitMode == 0 || waitMode == 1);
        // The request holds two values at most: a larger count would read past the caller's array.
        CheckArg(count >= 0 && count <= kPmChannels);
        entry.Entry();
        // Only the first count channels of the mask take part. Pulse slots at or past Count() stay
        // 0.
        const PmChannelList channels = PmChannelList(mask).First(count);
        // Zeroed so the array sent to the driver holds defined values in slots with no channel.
        int pulses[kPmChannels] = {};
        for (int k = 0; k < channels.Count(); ++k)
            pulses[k] = ToPulses(values[k], PmUnitDist(board, module, channels[k]));
        for (const int channel : channels.Span()) {
            // Every listed channel is checked before any request is sent. The first refusal
            // returns its code after the callback writes its failure line, and no channel is
            // started.
            const int refused = PmCheckBeforeStart(device, module, channel, [&](int result) {
                if (form.bFlagInFailure)
                    LOG_EXIT_WITH(form.nFunc, result, "%s (%d,%d,%d,%d)", form.pszName, board, module, channel,
                                  waitMode);
                else
                    LOG_EXIT_WITH(form.nFunc, result, "%s (%d,%d,%d)", form.pszName, board, module, channel);
            });
            if (refused != 0) return refused;
        }
        entry.Entry();
        // count and mask go to the driver as given, together with the whole pulse array.
        const int status =
            MapDriverStatus(form.dwRequestId == DF_NETIO_PM_MX_MOVE_START
                                ? g_WdmMgr.PmMxMoveStart(device, module, count, mask, pulses)
                                : g_WdmMgr.PmMxMoveToStart(device, module, count, mask, pulses));
        // A driver failure writes the exit head as a failure line and skips the wait, so the done
        // line is never written.
        if (status != 0) {
            exit.FailExit(status);
            return status;
        }
        // kMoveStart, kMoveToStart and kMoveTo write their success line here; kMove waits first.
        if (!form.bExitAfterWait) exit.Exit(0);
        if (form.bWaits) {
            // Waits on the same channels that were started. A failing wait returns its code with
            // no success line from done.
            const int waited = PmWaitStopped(device, module, channels.Span(), waitMode);
            if (waited != 0) return waited;
        }
        // Only kMove has this flag set; its done head carries no waitMode.
        if (form.bExitAfterWait) done.Exit(0);
        return 0;
    });
}

// -1010 for a count or mask beyond the module's two channels, else 0.
int CheckCountAndMask(int count, int mask)
{
    // For example, count 2 with mask 3 passes, while count 3 or mask 4 returns the error.
    return count < 0 || count > kPmChannels || mask < 0 || mask > kMaxMask ? ERR_NO_CHANNEL : 0;
}

}  // namespace

extern "C" BRIMLO_API int PmMxMoveStart(int board, int module, int count, int mask, double* distances)
{
    // This form has no wait: the 0 fills the waitMode slot and is never checked or printed.
    return MoveChannels(kMoveStart, board, module, count, mask, distances, 0);
}

extern "C" BRIMLO_API int PmMxMove(int board, int module, int count, int mask, double* distances, int waitMode)
{
    // waitMode must be 0 or 1. The export returns after PmWaitStopped returns for the started
    // channels.
    return MoveChannels(kMove, board, module, count, mask, distances, waitMode);
}

extern "C" BRIMLO_API int PmMxMoveToStart(int board, int module, int count, int mask, double* positions)
{
    return MoveChannels(kMoveToStart, board, module, count, mask, positions, 0);
}

extern "C" BRIMLO_API int PmMxMoveTo(int board, int module, int count, int mask, double* positions, int waitMode)
{
    // Same as PmMxMoveToStart plus the wait. Its success line is written before the wait begins.
    return MoveChannels(kMoveTo, board, module, count, mask, positions, waitMode);
}

extern "C" BRIMLO_API int PmMxVMoveStart(int board, int module, int count, int mask, int directions)
{
    const ApiCall call("PmMxVMoveStart", LF_PmMxVMoveStart, "PmMxVMoveStart (%d,%d,0x%08x,0x%08x)", module, count,
                       mask, directions);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        // Every channel in the mask is checked, not just the first count. Count and mask
        // themselves get no range check here.
        const PmChannelList channels(mask);
        for (const int channel : channels.Span()) {
            const int refused = PmCheckBeforeStart(device, module, channel, [&](int result) {
                LOG_EXIT_WITH(LF_PmMxVMoveStart, result, "PmMxVMoveStart (%d,%d,0x%08x,0x%08x)", board, module, mask,
                              directions);
            });
            if (refused != 0) return refused;
        }
        call.Entry();
        const int status =
            MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_MX_VMOVE_START, module, count, mask, directions));
        if (status != 0) {
            call.FailExit(status);
            return status;
        }
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int PmMxStop(int board, int module, int count, int mask, int mode)
{
    const ApiCall call("PmMxStop", LF_PmMxStop, "PmMxStop (%d,%d,0x%08x,%d)", module, count, mask, mode);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        // Only modes 0 and 1 pass. The stop goes out as one request for the whole mask, and a
        // failure returns its status with no exit line.
        CheckArg(mode == 0 || mode == 1);
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_MX_STOP, module, count, mask, mode));
        if (status == 0) call.Exit(0);
        return status;
    });
}

extern "C" BRIMLO_API int PmMxStopEmg(int board, int module, int count, int mask)
{
    const ApiCall call("PmMxStopEmg", LF_PmMxStopEmg, "PmMxStopEmg (%d,%d,0x%08x)", module, count, mask);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        call.Entry();
        // Unlike PmMxStop, there is no mode, and only the board and module are checked.
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_MX_STOP_EMG, module, count, mask));
        if (status == 0) call.Exit(0);
        return status;
    });
}

extern "C" BRIMLO_API int PmMxIsDone(int board, int module, int count, int mask, int* done)
{
    const ApiCall call("PmMxIsDone", LF_PmMxIsDone, "PmMxIsDone (%d,%d,0x%08x,%p)", module, count, mask,
                       static_cast<void*>(done));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        // CheckCountAndMask returns its code instead of raising it, so the failure exit line is
        // written here explicitly.
        if (const int refused = CheckCountAndMask(count, mask); refused != 0) {
            call.FailExit(refused);
            return refused;
        }
        CheckPmOut(done);
        call.Entry();
        // Starts at 1, and any channel not in kPmStateDone clears it. A mask listing no channels
        // leaves it at 1.
        int allDone = 1;
        const PmChannelList channels(mask);
        for (const int channel : channels.Span()) {
            int state = 0;
            const int status = PmReadMotionState(device, module, channel, state);
            // A read failure returns at once and leaves *done unwritten.
            if (status != 0) return status;
            if (state != kPmStateDone) allDone = 0;
        }
        *done = allDone;
        // For example, mask 3 with one channel done and the other still moving writes 0 and logs
        // 0.
        LOG_EXIT_WITH(LF_PmMxIsDone, 0, "PmMxIsDone (%d,%d,0x%08x,%d)", module, count, mask, allDone);
        return 0;
    });
}

extern "C" BRIMLO_API int PmMxWaitDone(int board, int module, int count, int mask)
{
    const ApiCall call("PmMxWaitDone", LF_PmMxWaitDone, "PmMxWaitDone (%d,%d,0x%08x)", module, count, mask);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        // Same count and mask check as PmMxIsDone. The wait then covers every channel the mask
        // lists; count is only range-checked.
        if (const int refused = CheckCountAndMask(count, mask); refused != 0) {
            call.FailExit(refused);
            return refused;
        }
        call.Entry();
        const int result = PmWaitDone(device, module, PmChannelList(mask).Span());
        if (result == 0) call.Exit(0);
        return result;
    });
}
