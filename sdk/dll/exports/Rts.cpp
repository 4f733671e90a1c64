// The driver's real-time status buffer: its rebuilding as a whole and per node, its interval, and its
// address mapped into the calling process. The driver keeps every setting; the library keeps nothing.
#include "Brimlo.h"
#include "ExportLines.h"
#include "MappedExchange.h"

namespace {

// CheckNode accepts nodes 0 to 31, so node 32 or any negative node raises kOutOfRange.
constexpr int kNodes = 32;
// This error is raised for a node out of range, for an interval below 1, and for a null interval
// pointer.
constexpr DWORD kOutOfRange = 0xFFFFFFF6;

void CheckNode(int node)
{
    if (node < 0 || node >= kNodes) RaiseApiError(kOutOfRange);
}

}  // namespace

extern "C" BRIMLO_API int AdvGetRtsMemPtr(int board, void** address)
{
    const ApiCall call("AdvGetRtsMemPtr", LF_AdvGetRtsMemPtr, "AdvGetRtsMemPtr (%p)", address);
    // The exit line prints the address that the request wrote, which is where the buffer sits in
    // this process.
    return MappedExchange(
        call, board, [&] { CheckArg(address != nullptr); },
        [&] { LOG_EXIT_WITH(LF_AdvGetRtsMemPtr, 0, "AdvGetRtsMemPtr (%p)", *address); }, DF_AV_GET_RTS_MEMPTR,
        address);
}

extern "C" BRIMLO_API int AdvSetRtsEnable(int board, int enable)
{
    const ApiCall call("AdvSetRtsEnable", LF_AdvSetRtsEnable, "AdvSetRtsEnable (%d)", enable);
    // CheckSwitch vets the flag before the request, and DefaultExit supplies the exit line.
    return MappedExchange(call, board, [&] { CheckSwitch(enable); }, DefaultExit{}, DF_AV_SET_RTS_ENABLE, enable);
}

extern "C" BRIMLO_API int AdvGetRtsEnable(int board, int* enable)
{
    const ApiCall call("AdvGetRtsEnable", LF_AdvGetRtsEnable, "AdvGetRtsEnable (%p)", enable);
    // The exit line shows the flag that the driver wrote.
    return MappedExchange(
        call, board, [&] { CheckArg(enable != nullptr); },
        [&] { LOG_EXIT_WITH(LF_AdvGetRtsEnable, 0, "AdvGetRtsEnable (%d)", *enable); }, DF_AV_GET_RTS_ENABLE, enable);
}

extern "C" BRIMLO_API int AdvSetRtsMode(int board, int node, int enable)
{
    const ApiCall call("AdvSetRtsMode", LF_AdvSetRtsMode, "AdvSetRtsMode (%d, %d)", node, enable);
    // The node is checked before the flag, so a bad node raises kOutOfRange whatever the flag is.
    const auto checks = [&] {
        CheckNode(node);
        CheckSwitch(enable);
    };
    return MappedExchange(call, board, checks, DefaultExit{}, DF_AV_SET_RTS_MODE, node, enable);
}

// Its entry line and its exit lines differ in shape: the exits have no blank before the bracket.
extern "C" BRIMLO_API int AdvGetRtsMode(int board, int node, int* enable)
{
    const FullLineCall call("AdvGetRtsMode", LF_AdvGetRtsMode, "AdvGetRtsMode(%d, %p), %d %d - -", node, enable);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckNode(node);
        CheckArg(enable != nullptr);
        const int level = g_Log.GetFuncLevel(LF_AdvGetRtsMode);
        // The entry line is written only after the board, node and pointer checks pass.
        LogLine(level, "AdvGetRtsMode (%d, %p) - - + -", node, enable);
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_AV_GET_RTS_MODE, node, enable));
        // On failure the mapped status returns without the success line.
        if (status != 0) return status;
        // The two 0s fill the last two number fields of the exit shape.
        LogLine(level, "AdvGetRtsMode(%d, %d), %d %d - -", node, *enable, 0, 0);
        return 0;
    });
}

extern "C" BRIMLO_API int AdvSetRtsUpdateInterval(int board, int interval)
{
    const ApiCall call("AdvSetRtsUpdateInterval", LF_AdvSetRtsUpdateInterval, "AdvSetRtsUpdateInterval (%d)",
                       interval);
    const auto checks = [&] {
        // An interval of 0 or below is refused, and 1 is the smallest value accepted.
        if (interval <= 0) RaiseApiError(kOutOfRange);
    };
    return MappedExchange(call, board, checks, DefaultExit{}, DF_AV_SET_RTS_UPDATE_INTERVAL, interval);
}

extern "C" BRIMLO_API int AdvGetRtsUpdateInterval(int board, int* interval)
{
    const ApiCall call("AdvGetRtsUpdateInterval", LF_AdvGetRtsUpdateInterval, "AdvGetRtsUpdateInterval (%p)",
                       interval);
    const auto checks = [&] {
        // A null pointer raises kOutOfRange here, not the CheckArg error that AdvGetRtsEnable
        // uses.
        if (interval == nullptr) RaiseApiError(kOutOfRange);
    };
    return MappedExchange(
        call, board, checks,
        [&] { LOG_EXIT_WITH(LF_AdvGetRtsUpdateInterval, 0, "AdvGetRtsUpdateInterval (%d)", *interval); },
        DF_AV_GET_RTS_UPDATE_INTERVAL, interval);
}
