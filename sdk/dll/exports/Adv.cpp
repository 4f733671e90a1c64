// Auxiliary values for maintenance tools: the driver's own table and the axes' started flags (N), and
// a value kept by the board's firmware (FW). These write no call-log line.
#include "BoardTables.h"
#include "Brimlo.h"
#include "ExportFrame.h"
#include "KavrinWdmMgr.h"

namespace {

constexpr int kFwSetFailed = -3;

}  // namespace

extern "C" BRIMLO_API int AdvNSet(int board, int group, int index, int value)
{
    return RunExport(ApiCall("AdvNSet"), [&] {
        const int device = CheckBoard(board);
        g_WdmMgr.SendRequest(device, DF_ADV_N_SET, group, index, value);
        return 0;
    });
}

extern "C" BRIMLO_API int AdvNGet(int board, int group, int index, int* value)
{
    return RunExport(ApiCall("AdvNGet"), [&] {
        const int device = CheckBoard(board);
        CheckArg(value != nullptr);
        g_WdmMgr.SendRequest(device, DF_ADV_N_GET, group, index, value);
        return 0;
    });
}

extern "C" BRIMLO_API int AdvFWSet(int board, int first, int second, int value)
{
    return RunExport(ApiCall("AdvFWSet"), [&] {
        const int device = CheckBoard(board);
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_ADV_FW_SET, first, second, value));
        return status == 0 ? 0 : kFwSetFailed;
    });
}

// A failed exchange leaves the caller's value alone and is reported.
extern "C" BRIMLO_API int AdvFWGet(int board, int first, int second, int* value)
{
    return RunExport(ApiCall("AdvFWGet"), [&] {
        const int device = CheckBoard(board);
        CheckArg(value != nullptr);
        return MapDriverStatus(g_WdmMgr.SendRequest(device, DF_ADV_FW_GET, first, second, value));
    });
}
