// Board loading: GnLoadDevice opens every board and fills the loaded-board tables; GnUnloadDevice
// closes the boards again (the tables stay as they are).
#include <algorithm>

#include "Brimlo.h"
#include "BoardTables.h"
#include "ExportFrame.h"
#include "KavrinWdmMgr.h"

namespace {

// The device that entry i of the id table names; ids are four bits, so the lookup stays in the table.
int DeviceOfEntry(int i)
{
    const int boardId = g_BoardIdOfDevice[i];
    // For an id from 0 to kMaxBoardId, this returns the device that GnLoadDevice recorded for that
    // id; for any other id, it returns the index itself.
    return (boardId >= 0 && boardId <= kMaxBoardId) ? g_DeviceOfBoard[boardId] : i;
}

}  // namespace

extern "C" BRIMLO_API int GnLoadDevice(int* boardCount, int* boardIds, int* axisCount)
{
    const ApiCall call("GnLoadDevice", LF_GnLoadDevice, "GnLoadDevice (%p,%p,%p)", boardCount, boardIds, axisCount);
    return RunExport(call, [&] {
        // Keeps the system from sleeping from this call on, since ES_CONTINUOUS makes the state
        // last until it is changed.
        SetThreadExecutionState(ES_CONTINUOUS | ES_AWAYMODE_REQUIRED | ES_SYSTEM_REQUIRED);
        call.Entry();

        int count = 0;
        // A failed open raises ERROR_OPEN_FAILED; otherwise count holds the number of devices
        // opened.
        if (!g_WdmMgr.OpenDevices(&count)) RaiseApiError(ERROR_OPEN_FAILED);

        int ids[CKavrinWdmMgr::kMaxDevices] = {};
        for (int i = 0; i < count; ++i) {
            // The id is stored in device order in g_BoardIdOfDevice, while ids takes a copy that
            // is sorted below.
            g_WdmMgr.SendRequest(i, DF_GN_GET_BOARD_ID, &g_BoardIdOfDevice[i]);
            ids[i] = g_BoardIdOfDevice[i];
            // g_DeviceOfBoard is filled before the duplicate check, so its entries stay written
            // even when the load fails.
            if (ids[i] >= 0 && ids[i] <= kMaxBoardId) g_DeviceOfBoard[ids[i]] = i;
        }

        // Every pair is compared. An equal pair closes all devices and raises
        // ERROR_ALREADY_EXISTS. The swaps sort ascending, so 3,1,2 becomes 1,3,2 and then 1,2,3.
        for (int i = 0; i < count; ++i) {
            for (int j = i + 1; j < count; ++j) {
                if (ids[i] == ids[j]) {
                    g_WdmMgr.CloseDevices();
                    RaiseApiError(ERROR_ALREADY_EXISTS);
                }
                if (ids[i] > ids[j]) std::swap(ids[i], ids[j]);
            }
        }

        int totalAxes = 0;
        for (int i = 0; i < count; ++i) {
            const int device = DeviceOfEntry(i);
            int servoCount = 0;
            // The reply is not mapped, so a board whose count the driver does not write adds 0.
            g_WdmMgr.SendRequest(device, DF_GN_GET_SERVO_COUNT, 0, &servoCount);
            totalAxes += servoCount;
            // Clears the firmware-update bit with selector 0 and value 0 on every board.
            g_WdmMgr.SendRequest(device, DF_AV_FW_SET_FWU_BIT, 0, 0);
        }

        // A null output pointer is skipped; boardIds receives the sorted ids.
        if (boardCount != nullptr) *boardCount = count;
        if (boardIds != nullptr) std::copy(ids, ids + count, boardIds);
        if (axisCount != nullptr) *axisCount = totalAxes;

        for (int i = 0; i < count; ++i) g_WdmMgr.SendRequest(DeviceOfEntry(i), DF_NETIO_GN_GET_NODE_INFO_TO_DRIVER, 0);

        // g_BoardCount changes only after every step has passed.
        g_BoardCount = count;
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int GnUnloadDevice(void)
{
    const ApiCall call("GnUnloadDevice", LF_GnUnloadDevice, "GnUnloadDevice ()");
    return RunExport(call, [&] {
        call.Entry();
        g_WdmMgr.CloseDevices();
        call.Exit(0);
        return 0;
    });
}
