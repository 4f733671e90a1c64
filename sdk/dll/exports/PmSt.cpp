// Counters and status of a pulse-output channel: counters set and read in pulses or as positions in
// user units, the speed, the motion state and the motion-I/O status. The reads come from the board's
// real-time data through the driver.
#include "BoardTables.h"
#include "Brimlo.h"
#include "MotionFrame.h"
#include "PmFrame.h"

namespace {

// A read whose value the driver writes into an int: the caller's own, or a local that convert then
// turns into the caller's real. A failed request returns its status without an exit line.
template <class Call, class Read, class Done>
int ReadStatus(const Call& call, int board, int module, const void* out, bool scaled, int channel, Read read,
               Done done)
{
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        // Only the scaled reads check the channel's range; their conversions look up a factor by
        // channel.
        if (scaled) CheckPmChannel(channel);
        // The out pointer is checked even when read writes to a local, so a null out is refused
        // before the request.
        CheckPmOut(out);
        call.Entry();
        // read gets the device from CheckBoard and returns the raw driver status, which is mapped
        // here.
        const int status = MapDriverStatus(read(device));
        if (status != 0) return status;
        // done runs only on success, so a converted out is never written after a failure.
        done();
        return 0;
    });
}

}  // namespace

extern "C" BRIMLO_API int PmStSetCount(int board, int module, int channel, int index, int value)
{
    const ApiCall call("PmStSetCount", LF_PmStSetCount, "PmStSetCount (%d,%d,%d,%d)", module, channel, index, value);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        // No channel check and no conversion: the value goes to the driver in pulses as given.
        call.Entry();
        const int status =
            MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_ST_SET_COUNT, module, channel, index, value));
        if (status == 0) call.Exit(0);
        return status;
    });
}

extern "C" BRIMLO_API int PmStSetPosition(int board, int module, int channel, int index, double position)
{
    const ApiCall call("PmStSetPosition", LF_PmStSetPosition, "PmStSetPosition (%d,%d,%d,%f)", module, channel, index,
                       position);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        CheckPmChannel(channel);
        call.Entry();
        // Same request as PmStSetCount. The position is first turned into pulses with the
        // channel's unit distance.
        const int pulses = ToPulses(position, PmUnitDist(board, module, channel));
        const int status =
            MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_ST_SET_COUNT, module, channel, index, pulses));
        if (status == 0) call.Exit(0);
        return status;
    });
}

extern "C" BRIMLO_API int PmStGetCount(int board, int module, int channel, int index, int* value)
{
    const ApiCall call("PmStGetCount", LF_PmStGetCount, "PmStGetCount (%d,%d,%d,%p)", module, channel, index,
                       static_cast<void*>(value));
    // Unscaled: the driver writes straight into the caller's value.
    return ReadStatus(
        call, board, module, value, false, channel,
        [&](int device) { return g_WdmMgr.SendRequest(device, DF_NETIO_PM_ST_GET_COUNT, module, channel, index, value); },
        [&] { LOG_EXIT_WITH(LF_PmStGetCount, 0, "PmStGetCount (%d,%d,%d,%d)", module, channel, index, *value); });
}

extern "C" BRIMLO_API int PmStGetPosition(int board, int module, int channel, int index, double* position)
{
    const ApiCall call("PmStGetPosition", LF_PmStGetPosition, "PmStGetPosition (%d,%d,%d,%p)", module, channel, index,
                       static_cast<void*>(position));
    // Local counter filled by the request. Both lambdas capture it by reference, so done sees the
    // value read; for example, 2500 pulses with a unit distance of 1000 gives 2.5.
    int count = 0;
    return ReadStatus(
        call, board, module, position, true, channel,
        [&](int device) { return g_WdmMgr.SendRequest(device, DF_NETIO_PM_ST_GET_COUNT, module, channel, index, &count); },
        [&] {
            *position = count / PmUnitDist(board, module, channel);
            LOG_EXIT_WITH(LF_PmStGetPosition, 0, "PmStGetPosition (%d,%d,%d,%f)", module, channel, index, *position);
        });
}

extern "C" BRIMLO_API int PmStGetSpeed(int board, int module, int channel, int source, double* speed)
{
    const ApiCall call("PmStGetSpeed", LF_PmStGetSpeed, "PmStGetSpeed (%d,%d,%d,%p)", module, channel, source,
                       static_cast<void*>(speed));
    // Raw speed filled by the request. source is passed in the slot the count reads use for index,
    // and the result is divided by PmUnitSpeed for the channel.
    int value = 0;
    return ReadStatus(
        call, board, module, speed, true, channel,
        [&](int device) { return g_WdmMgr.SendRequest(device, DF_NETIO_PM_ST_GET_SPEED, module, channel, source, &value); },
        [&] {
            *speed = value / PmUnitSpeed(board, module, channel);
            LOG_EXIT_WITH(LF_PmStGetSpeed, 0, "PmStGetSpeed (%d,%d,%d,%f)", module, channel, source, *speed);
        });
}

extern "C" BRIMLO_API int PmStReadMotionState(int board, int module, int channel, int* state)
{
    const ApiCall call("PmStReadMotionState", LF_PmStReadMotionState, "PmStReadMotionState (%d,%d,%p)", module,
                       channel, static_cast<void*>(state));
    // The motion state is written straight into the caller's int, with no channel range check.
    return ReadStatus(
        call, board, module, state, false, channel,
        [&](int device) { return g_WdmMgr.SendRequest(device, DF_NETIO_PM_ST_READ_MOTION_STATE, module, channel, state); },
        [&] { LOG_EXIT_WITH(LF_PmStReadMotionState, 0, "PmStReadMotionState (%d,%d,%d)", module, channel, *state); });
}

extern "C" BRIMLO_API int PmStReadMIOStatus(int board, int module, int channel, int* status)
{
    const ApiCall call("PmStReadMIOStatus", LF_PmStReadMIOStatus, "PmStReadMIOStatus (%d,%d,%p)", module, channel,
                       static_cast<void*>(status));
    // Unscaled like the motion state; the caller's int receives the status word.
    return ReadStatus(
        call, board, module, status, false, channel,
        [&](int device) { return g_WdmMgr.SendRequest(device, DF_NETIO_PM_ST_READ_MIO_STATUS, module, channel, status); },
        [&] { LOG_EXIT_WITH(LF_PmStReadMIOStatus, 0, "PmStReadMIOStatus (%d,%d,%d)", module, channel, *status); });
}
