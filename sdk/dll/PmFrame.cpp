/*
 * Provides the channel unit factors from the environment manager and the three status reads, each
 * sent to the driver with its status mapped. Adds the common failure line of the start check and
 * two polling loops over a list of channels, one paced and one tight.
 */
#include "PmFrame.h"

#include "ExportLines.h"
#include "KavrinEnvMgr.h"
#include "MessagePump.h"

namespace {

constexpr DWORD kPollMs = 10;

}  // namespace

double PmUnitDist(int boardId, int module, int channel)
{
    double factor = 0.0;
    // The manager's answer is not looked at; 0.0 is returned if the call leaves the factor unset.
    g_EnvMgr.GetPmUnitDist(boardId, module, channel, &factor);
    return factor;
}

double PmUnitSpeed(int boardId, int module, int channel)
{
    double factor = 0.0;
    g_EnvMgr.GetPmUnitSpeed(boardId, module, channel, &factor);
    return factor;
}

int PmReadMioStatus(int device, int module, int channel, DWORD& mio)
{
    mio = 0;
    return MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_ST_READ_MIO_STATUS, module, channel, &mio));
}

int PmReadServoOn(int device, int module, int channel, int& on)
{
    on = 0;
    return MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_GN_GET_SERVO_ON, module, channel, &on));
}

int PmReadMotionState(int device, int module, int channel, int& state)
{
    state = 0;
    return MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_PM_ST_READ_MOTION_STATE, module, channel, &state));
}

int PmCheckBeforeStart(int device, int boardId, int module, int channel, const char* name, int funcNumber)
{
    // For example, "X" on board 1, module 3, channel 0 gives the head "X (1,3,0)", written at the
    // function's level with the refusal code.
    return PmCheckBeforeStart(device, module, channel, [&](int refused) {
        LogCallLine(g_Log.GetFuncLevel(funcNumber), KVRLog::Tail::Exit, refused, "%s (%d,%d,%d)", name, boardId,
                    module, channel);
    });
}

int PmWaitStopped(int device, int module, std::span<const int> channels, int waitMode)
{
    for (;;) {
        if (waitMode == 0) DispatchPendingMessages();
        Sleep(kPollMs);
        bool stopped = true;
        // Every channel is read in each round, even after one is found still moving, so a failed
        // read on a later channel still ends the wait.
        for (const int channel : channels) {
            int state = 0;
            const int status = PmReadMotionState(device, module, channel, state);
            if (status != 0) return status;
            if (state != kPmStateDone && state != kPmStateError) stopped = false;
        }
        // An empty channel list counts as stopped after the first 10 ms sleep.
        if (stopped) return 0;
    }
}

int PmWaitDone(int device, int module, std::span<const int> channels)
{
    // No sleep and no message dispatch between rounds; an empty list returns 0 at once.
    for (;;) {
        bool done = true;
        for (const int channel : channels) {
            int state = 0;
            const int status = PmReadMotionState(device, module, channel, state);
            if (status != 0) return status;
            // Ends at once on the first channel in the error state, without reading the channels
            // after it.
            if (state == kPmStateError) return kPmWaitError;
            if (state != kPmStateDone) done = false;
        }
        if (done) return 0;
    }
}
