/*
 * Helpers of the interpolation exports: a map's axis mask, the alarm and servo-on test over those
 * axes, the emergency and listed-motion lookups, and the done poll, each raising or returning the
 * library's status values.
 */
#include "IxFrame.h"

#include "KavrinIxMgr.h"
#include "KavrinLmMgr.h"

DWORD MapAxes(int device, int map)
{
    unsigned mask = 0;
    int count = 0;
    // A bound map whose axis count or mask query fails raises the same ERROR_NOT_FOUND.
    if (!g_IxMgr.IsMapped(device, map) || !g_IxMgr.GetMapAxisCount(device, map, &count) ||
        !g_IxMgr.GetMapMask(device, map, &mask))
        RaiseApiError(ERROR_NOT_FOUND);
    return mask;
}

int MapStatusTest(int device, DWORD axes, int& result, DWORD& failing)
{
    result = 0;
    failing = 0;
    for (int axis = 0; axis < kAxisCount; ++axis) {
        const DWORD bit = 1u << axis;
        if (!(axes & bit)) continue;
        DWORD mio = 0;
        const int status = ReadMioStatus(device, axis, mio);
        // A failed status request returns at once, leaving result and failing as far as they got.
        if (status != 0) return status;
        if (mio & kMioAlarm) {
            failing |= bit;
            result = ERR_AXIS_ALARM;
        }
        // An axis with both an alarm and its servo off ends with ERR_SERVO_OFF, the later test.
        if (!(mio & kMioServoOn)) {
            failing |= bit;
            result = ERR_SERVO_OFF;
        }
    }
    return 0;
}

int MapStatusTestLogged(int device, DWORD axes, const char* name, int func)
{
    int result = 0;
    DWORD failing = 0;
    const int status = MapStatusTest(device, axes, result, failing);
    if (status != 0) return status;
    // Failing axes print as a hex mask: axes 0 and 2 give "(5)".
    if (result != 0 && name != nullptr) LogLine(g_Log.GetFuncLevel(func), "%s (%x) %d %d - -", name, static_cast<unsigned>(failing), result, result);
    return result;
}

bool FindEmergencyAxis(DWORD axes, int& axis)
{
    for (int candidate = 0; candidate < kAxisCount; ++candidate) {
        if ((axes & (1u << candidate)) && IsEmergency(candidate)) {
            axis = candidate;
            return true;
        }
    }
    return false;
}

bool FindListOfAxes(DWORD axes, int& list)
{
    for (int axis = 0; axis < kAxisCount; ++axis) {
        if ((axes & (1u << axis)) && g_LmMgr.FindListOfAxis(axis, &list)) return true;
    }
    return false;
}

int PollIxDone(int device, int map, int& done)
{
    return MapDriverStatus(g_WdmMgr.SendRequest(device, DF_IX_IS_DONE, map, &done));
}
