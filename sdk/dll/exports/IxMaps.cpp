// Interpolation maps: binding a map index of a board to an axis mask, removing it, and the map of an
// axis. The process's map table changes before the board is asked when binding, after it accepted
// when removing.
#include "BoardTables.h"
#include "Brimlo.h"
#include "IxFrame.h"
#include "KavrinIxMgr.h"

namespace {

constexpr int kLastMapOption = 3;

}  // namespace

extern "C" BRIMLO_API int IxMapAxes(int board, int map, unsigned mask, int option)
{
    const ApiCall call("IxMapAxes", LF_IxMapAxes, "IxMapAxes (%d,0x%x,%d)", map, mask, option);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        DWORD present = 0;
        int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_GN_GET_AXIS_MAP, &present));
        if (status != 0) return status;
        CheckMapIndex(map);
        CheckArg(mask != 0);
        CheckArg((mask & ~present) == 0);
        CheckArg(option >= 0 && option <= kLastMapOption);

        // Binding a bound index replaces it: the entry moves to the end of the list.
        if (!g_IxMgr.AddMap(device, map, mask)) {
            if (!g_IxMgr.RemoveMap(device, map)) RaiseApiError(ERROR_NOT_FOUND);
            if (!g_IxMgr.AddMap(device, map, mask)) RaiseApiError(ERROR_ALREADY_EXISTS);
        }

        int list = 0;
        if (FindListOfAxes(mask, list))
            status = SendListed(device, list, DF_IX_MAP_AXES, {map, static_cast<int>(mask), option});
        else
            status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_IX_MAP_AXES, map, mask, option));
        if (status != 0) return status;
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int IxUnMapAxes(int board, int map)
{
    const ApiCall call("IxUnMapAxes", LF_IxUnMapAxes, "IxUnMapAxes (%d)", map);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckMapIndex(map);

        unsigned mask = 0;
        int list = 0;
        const bool listed = (g_IxMgr.GetMapMask(device, map, &mask) && FindListOfAxes(mask, list)) ||
                            g_ListedMotionRunning == 1;
        // While a listed motion runs, a map none of whose axes is listed goes into list 0.
        const int status = listed ? SendListed(device, list, DF_IX_UNMAP_AXES, {map})
                                  : MapDriverStatus(g_WdmMgr.SendRequest(device, DF_IX_UNMAP_AXES, map));
        if (status != 0) return status;
        if (!g_IxMgr.RemoveMap(device, map)) RaiseApiError(ERROR_NOT_FOUND);
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int IxGetMapIndex(int board, int axis, int* map)
{
    const ApiCall call("IxGetMapIndex", LF_IxGetMapIndex, "IxGetMapIndex (%d,%p)", axis, map);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(map != nullptr);
        int found = 0;
        if (!g_IxMgr.FindMapOfAxis(device, axis, &found)) RaiseApiError(ERROR_NOT_FOUND);
        *map = found;
        LOG_EXIT_WITH(LF_IxGetMapIndex, 0, "IxGetMapIndex (%d,%d)", axis, found);
        return 0;
    });
}
