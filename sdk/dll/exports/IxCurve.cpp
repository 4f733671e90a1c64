// Helical and spline interpolation of a whole map: start forms only, no listed form, no unit factor;
// each tests the status of the map's axes before it sends.
#include "BoardTables.h"
#include "Brimlo.h"
#include "IxFrame.h"
#include "KavrinIxMgr.h"

namespace {

constexpr int kSplineMaxPoints = 20;

}  // namespace

extern "C" BRIMLO_API int IxHelOnceStart(int board, int map, const int* values, int fourth)
{
    return RunExport(ApiCall("IxHelOnceStart"), [&] {
        const int device = CheckBoard(board);
        CheckMapIndex(map);
        CheckArg(values != nullptr);
        // A map this process has not bound is sent untested; an emergency axis does not stop it.
        unsigned axes = 0;
        if (g_IxMgr.GetMapMask(device, map, &axes)) {
            const int refused = MapStatusTestLogged(device, axes, "IxHelOnceStart", LF_IxHelOnceStart);
            if (refused != 0) return refused;
        }
        const int status =
            MapDriverStatus(g_WdmMgr.IxHelOnceStart(device, map, values[0], values[1], values[2], fourth));
        if (status != 0) return status;
        g_HomingIssued = 0;
        return 0;
    });
}

// points: count pairs of doubles, x then y, in the board's own units.
extern "C" BRIMLO_API int IxSplineStart(int board, int map, const double* points, int count, int fifth)
{
    return RunExport(ApiCall("IxSplineStart"), [&] {
        const int device = CheckBoard(board);
        CheckArg(count >= 0 && count <= kSplineMaxPoints);
        CheckArg(points != nullptr || count == 0);
        unsigned axes = 0;
        int axisCount = 0;
        if (!g_IxMgr.GetMapAxisCount(device, map, &axisCount) || !g_IxMgr.GetMapMask(device, map, &axes)) return -1;

        // The driver copies the given points out of this list while it handles the request.
        int list[2 * kSplineMaxPoints] = {};
        for (int i = 0; i < 2 * count; ++i) list[i] = ToPulses(points[i], 1.0);

        int emergency = 0;
        if (FindEmergencyAxis(axes, emergency)) return EmergencyResult(device, emergency);
        const int refused = MapStatusTestLogged(device, axes, "IxSplineStart", LF_IxSplineStart);
        if (refused != 0) return refused;
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_IX_SPLINE, map, list, count, fifth));
        if (status != 0) return status;
        g_HomingIssued = 0;
        return 0;
    });
}
