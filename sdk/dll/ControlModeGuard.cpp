/*
 * Refuses an export whose axis is known to be in another control mode.
 */
#include "ControlModeGuard.h"

#include "KavrinWdmMgr.h"

int ControlModeGuard(int device, int axis, int required, int refusal)
{
    int mode = 0;
    int status = 0;
    g_WdmMgr.GnGetControlMode(device, axis, &mode, &status);
    return status == 0 && mode != required ? refusal : 0;
}
