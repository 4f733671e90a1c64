// Master/slave coupling of the servo axes of one board, allowed while the axis is in position control.
// Their lines print the board first.
#include "BoardTables.h"
#include "Brimlo.h"
#include "ControlModeGuard.h"
#include "MotionFrame.h"

namespace {

// The failure line after a raised failure prints the caller's variable as it stands then.
class MasterAxisCall {
public:
    // This object lets RunExport log a raised failure of the board, axis or null check. It keeps
    // the caller's pointer, so the line shows the master as it is at that moment.
    MasterAxisCall(int board, int axis, const int* master) : m_nBoard(board), m_nAxis(axis), m_pMaster(master) {}

    const char* Name() const { return "MsGetMaterAxis"; }

    void FailExit(int result) const
    {
        // A null master prints 0, and the result is printed twice.
        LogLine(ErrorLogLevel(LF_MsGetMasterAxis), "MsGetMaterAxis (%d, %d, %d) %d %d - -", m_nBoard, m_nAxis,
                m_pMaster ? *m_pMaster : 0, result, result);
    }

private:
    int m_nBoard;
    int m_nAxis;
    const int* m_pMaster;
};

}  // namespace

extern "C" BRIMLO_API int MsRegisterSlave(int board, int slave, int master)
{
    const ApiCall call("MsRegisterSlave", LF_MsRegisterSlave, "MsRegisterSlave (%d, %d, %d)", board, slave, master);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(slave);
        CheckAxis(master);
        // An axis coupled to itself is refused before the control mode check and without any line.
        if (slave == master) return ERR_SLAVE_IS_MASTER;
        // Only the slave's control mode is checked. A nonzero guard result is returned as is,
        // before the entry line.
        const int refused = ControlModeGuard(device, slave, kPositionControl, ERR_CONTROL_MODE);
        if (refused != 0) return refused;
        // Entry is written only once every check has passed.
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_MS_REGISTER_SLAVE, slave, master));
        if (status != 0) {
            // A failed request writes the exit line with the status before returning it.
            call.Exit(status);
            return status;
        }
        // The success exit line prints the board, slave and master.
        LOG_EXIT_WITH(LF_MsRegisterSlave, 0, "MsRegisterSlave  (%d, %d, %d)", board, slave, master);
        return 0;
    });
}

extern "C" BRIMLO_API int MsUnregisterSlave(int board, int axis)
{
    const ApiCall call("MsUnregisterSlave", LF_MsUnregisterSlave, "MsUnregisterSlave (%d, %d)", board, axis);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        const int refused = ControlModeGuard(device, axis, kPositionControl, ERR_CONTROL_MODE);
        if (refused != 0) return refused;
        call.Entry();
        // This request carries only the axis; the driver undoes its coupling.
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_MS_UNREGISTER_SLAVE, axis));
        if (status != 0) {
            call.Exit(status);
            return status;
        }
        LOG_EXIT_WITH(LF_MsUnregisterSlave, 0, "MsUnregisterSlave  (%d, %d)", board, axis);
        return 0;
    });
}

// The driver writes the master, or -1 for an axis that is no slave, into the caller's variable.
extern "C" BRIMLO_API int MsGetMasterAxis(int board, int axis, int* master)
{
    const MasterAxisCall call(board, axis, master);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(master != nullptr);
        const int refused = ControlModeGuard(device, axis, kPositionControl, ERR_CONTROL_MODE);
        if (refused != 0) return refused;
        // This second call object writes the entry and exit lines. The one above handles only
        // raised failures.
        const ApiCall lines("MsGetMaterAxis", LF_MsGetMasterAxis, "MsGetMaterAxis (%d, %d, %p)", board, axis, master);
        lines.Entry();
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_MS_GET_MASTER_AXIS, axis, master));
        if (status != 0) {
            lines.Exit(status);
            return status;
        }
        LOG_EXIT_WITH(LF_MsGetMasterAxis, 0, "MsGetMaterAxis  (%d, %d, %d)", board, axis, *master);
        return 0;
    });
}
