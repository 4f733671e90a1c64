// Node inventory: the summary of a network node and its channel totals, all answered by the driver
// from its node table through the caller's pointer.
#include "BoardTables.h"
#include "Brimlo.h"
#include "ExportLines.h"
#include "KavrinWdmMgr.h"

namespace {

// Nodes are numbered 0 to 31; CheckNode accepts only that range, so 32 or -1 raises before the
// driver is asked.
constexpr int kNodeCount = 32;

void CheckNode(int node)
{
    CheckArg(node >= 0 && node < kNodeCount);
}

// Shared body of the three channel-total exports, which differ only in names, log function, line
// formats and driver request; the driver writes the total into *count through the caller's
// pointer.
int ChannelTotal(const char* name, int func, const char* head, const char* exit, ULONG requestId, int board,
                 int node, int* count)
{
    const ApiCall call(name, func, head, node, count);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckNode(node);
        CheckArg(count != nullptr);
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, requestId, node, count));
        // A failed request returns its mapped status at once, so only a success writes the exit
        // line.
        if (status != 0) return status;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // The exit format arrives as a parameter, hence the silenced warning; it prints the node,
        // the total the driver wrote and two zeros.
        LogLine(g_Log.GetFuncLevel(func), exit, node, *count, 0, 0);
#pragma GCC diagnostic pop
        return 0;
    });
}

}  // namespace

extern "C" BRIMLO_API int GnGetNodeInfo(int board, int node, TSlaveInfo* info)
{
    const FullLineCall call("GnGetNodeInfo", LF_GnGetNodeInfo, "GnGetNodeInfo (%d,%p) %d, %d - -", node,
                            static_cast<void*>(info));
    const int level = g_Log.GetFuncLevel(LF_GnGetNodeInfo);
    // This line is written before RunExport runs any check, so even a call with a bad board, node
    // or null pointer leaves it in the log.
    LogLine(level, "GnGetNodeInfo (%d, %p) - - + -", node, static_cast<void*>(info));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckNode(node);
        CheckArg(info != nullptr);
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_GN_GET_NODE_INFO_TO_USER, node, info));
        // Written for success and failure alike, with the mapped status in both fields.
        LogLine(level, "GnGetNodeInfo (%d,<TSlaveInfo>) %d, %d - -", node, status, status);
        return status;
    });
}

extern "C" BRIMLO_API int GnTotalDIOChannel(int board, int node, int* count)
{
    return ChannelTotal("GnTotalDIOChannel", LF_GnTotalDIOChannel, "GnTotalDIOChannel (%d,%p)",
                        "GnTotalDIOChannel (%d,%d) %d %d - -", DF_NETIO_GN_TOTAL_DIO_CHANNEL, board, node, count);
}

extern "C" BRIMLO_API int GnTotalAIChannel(int board, int node, int* count)
{
    return ChannelTotal("GnTotalAIChannel", LF_GnTotalAIChannel, "GnTotalAIChannel (%d,%p)",
                        "GnTotalAIChannel (%d,%d) %d %d - -", DF_NETIO_GN_TOTAL_AI_CHANNEL, board, node, count);
}

extern "C" BRIMLO_API int GnTotalAOChannel(int board, int node, int* count)
{
    return ChannelTotal("GnTotalAOChannel", LF_GnTotalAOChannel, "GnTotalAOChannel (%d,%p)",
                        "GnTotalAOChannel (%d,%d) %d %d - -", DF_NETIO_GN_TOTAL_AO_CHANNEL, board, node, count);
}
