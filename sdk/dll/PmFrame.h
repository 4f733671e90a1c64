// What the pulse-output channel exports share: the module, channel and pointer checks, the unit
// factors of a channel, the status reads, the checks before a start and the two waits.
#pragma once

#include <windows.h>

#include <cmath>
#include <initializer_list>
#include <span>

#include "BoardTables.h"
#include "Brimlo.h"
#include "ExportFrame.h"
#include "KavrinWdmMgr.h"

inline constexpr int kPmModules = 32;
inline constexpr int kPmChannels = 2;
// Raised for a module, channel or result pointer out of range; the caller gets it as -10.
inline constexpr DWORD kPmRangeError = 0xFFFFFFF6;
inline constexpr DWORD kPmMioAlarm = 0x2;
inline constexpr int kPmStateDone = 0;
inline constexpr int kPmStateError = 15;
// PmSxWaitDone and its kin: the channel ended in the error state.
inline constexpr int kPmWaitError = -1;

inline bool IsPmChannel(int channel)
{
    return channel >= 0 && channel < kPmChannels;
}

inline void CheckPmModule(int module)
{
    if (module < 0 || module >= kPmModules) RaiseApiError(kPmRangeError);
}

inline void CheckPmChannel(int channel)
{
    if (!IsPmChannel(channel)) RaiseApiError(kPmRangeError);
}

inline void CheckPmOut(const void* out)
{
    if (out == nullptr) RaiseApiError(kPmRangeError);
}

// |magnitude| / divisor: the rate over a time of the _T forms, or the time a rate takes. A divisor of
// 0 has no result and raises 87.
inline double PmOver(double magnitude, double divisor)
{
    CheckArg(divisor != 0.0);
    return std::fabs(magnitude) / divisor;
}

// The channel's factors; board, module and channel are checked before.
double PmUnitDist(int boardId, int module, int channel);
double PmUnitSpeed(int boardId, int module, int channel);

// Status reads the driver answers from the board's real-time data; each returns the mapped status.
int PmReadMioStatus(int device, int module, int channel, DWORD& mio);
int PmReadServoOn(int device, int module, int channel, int& on);
int PmReadMotionState(int device, int module, int channel, int& state);

// The checks before a start of one channel: 0 when it may start; -61 (alarm) or -62 (servo off)
// after line(result) wrote the export's failure line; or the mapped status of a failed read, without
// a line.
template <class FailureLine>
int PmCheckBeforeStart(int device, int module, int channel, const FailureLine& line)
{
    DWORD mio = 0;
    int status = PmReadMioStatus(device, module, channel, mio);
    if (status != 0) return status;
    int refused = 0;
    if (mio & kPmMioAlarm) {
        refused = ERR_AXIS_ALARM;
    } else {
        int on = 0;
        status = PmReadServoOn(device, module, channel, on);
        if (status != 0) return status;
        if (on == 0) refused = ERR_SERVO_OFF;
    }
    if (refused != 0) line(refused);
    return refused;
}

// As above with the common failure line "<name> (board,module,channel) result result - -".
int PmCheckBeforeStart(int device, int boardId, int module, int channel, const char* name, int funcNumber);

// The wait of a blocking move: (wait mode 0: the pending window messages), 10 ms, the motion state
// of each channel; until every one reads done or error (0), or a read fails (its status).
int PmWaitStopped(int device, int module, std::span<const int> channels, int waitMode);

// The tight wait: the motion states back to back until all read done (0) or one reads the error
// state (kPmWaitError), or a read fails (its status).
int PmWaitDone(int device, int module, std::span<const int> channels);

// A setting sent as given: module and the arguments after it in slot order. withExitOnFailure: the
// exit line is written after a failed request too.
template <class... Args>
int SetAsGiven(const char* name, int func, const char* head, ULONG requestId, bool withExitOnFailure, int board,
               int module, Args... args)
{
    const ApiCall call(name, func, head, module, args...);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, requestId, module, args...));
        if (status == 0 || withExitOnFailure) call.Exit(status);
        return status;
    });
}

// A getter of 32-bit values from the board: the outs checked, the typed request, then the exit line
// with the values read (logRead) after a success, else with the pointers.
template <class Call, class Read, class LogRead>
int GetFromBoard(const Call& call, int board, int module, std::initializer_list<const void*> outs, Read read,
                 LogRead logRead)
{
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckPmModule(module);
        for (const void* out : outs) CheckPmOut(out);
        call.Entry();
        const int status = MapDriverStatus(read(device));
        if (status != 0) {
            call.Exit(status);
            return status;
        }
        logRead();
        return 0;
    });
}
