// Firmware update and inspection for maintenance tools: version, system state and statistics, the
// update mode, frame download and verify, the firmware-update and boot flags, and the system reset.
// The order of an update is the tool's.
#include "Brimlo.h"
#include "FirmwareFrames.h"
#include "MappedExchange.h"

#include <cstring>

namespace {

// The driver takes at most kFwFrameWords words; a longer frame is refused before a record is built.
void CheckFrame(const int* words, int size)
{
    // A null word pointer is refused before the size is looked at.
    CheckArg(words != nullptr);
    // The accepted sizes run from 1 to kFwFrameWords; a size of 0 or a negative size fails as
    // well.
    CheckArg(size > 0 && size <= kFwFrameWords);
}

// Deferred statuses of a frame the firmware took.
bool FrameTaken(int status)
{
    // These replies are taken as success before MapDriverStatus sees them.
    return status == 20 || status == 21 || status == 22 || status == 24;
}

// Keeps only the low bits of the address so that the "0x%08x" entry field gets an unsigned value
// and not a pointer.
unsigned LowBits(const void* address)
{
    return static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(address));
}

}  // namespace

extern "C" BRIMLO_API int AdvFwGetVersion(int board, int* first, int* second)
{
    const ApiCall call("AdvFwGetVersion", LF_AdvFwGetVersion, "AdvFwGetVersion (%p,%p)", first, second);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckArg(first != nullptr && second != nullptr);
        call.Entry();
        int status = 0;
        // The exit line prints the two values this call wrote through first and second. Once the
        // checks pass, the export returns 0.
        g_WdmMgr.AdvFwGetVer(device, first, second, &status);
        LOG_EXIT_WITH(LF_AdvFwGetVersion, 0, "AdvFwGetVersion (0x%08x,0x%08x)", *first, *second);
        return 0;
    });
}

extern "C" BRIMLO_API int AdvFwGetSystemState(int board, int* state)
{
    const ApiCall call("AdvFwGetSystemState", LF_AdvFwGetSystemState, "AdvFwGetSystemState (%p)", state);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckArg(state != nullptr);
        call.Entry();
        g_WdmMgr.AdvFwGetSystemState(device, state);
        LOG_EXIT_WITH(LF_AdvFwGetSystemState, 0, "AdvFwGetSystemState (%d)", *state);
        return 0;
    });
}

extern "C" BRIMLO_API int AdvFwDnFrame(int board, int frameType, int* words, int size)
{
    // The entry line shows the low bits of the words address, while the exit line shows the first
    // word.
    const ApiCall call("AdvFwDnFrame", LF_AdvFwDnFrame, "AdvFwDnFrame (%d,0x%08x,%d)", frameType, LowBits(words),
                       size);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        // Only first, middle or last frames are accepted here; verify frames go to
        // AdvFwDnFrameVerify.
        CheckArg(frameType == kFwFrameFirst || frameType == kFwFrameMiddle || frameType == kFwFrameLast);
        CheckFrame(words, size);
        call.Entry();
        const int reply = g_WdmMgr.SendRequest(device, DF_AV_FW_DN_FRAME, frameType, words, size);
        // A taken frame returns 0 at once, with no exit line.
        if (FrameTaken(reply)) return 0;
        const int status = MapDriverStatus(reply);
        if (status != 0) return status;
        // words[0] can be read here because CheckFrame has already refused a null pointer and a
        // size of 0.
        LOG_EXIT_WITH(LF_AdvFwDnFrame, 0, "AdvFwDnFrame (%d,0x%08x,%d)", frameType, words[0], size);
        return 0;
    });
}

extern "C" BRIMLO_API int AdvFwDnFrameVerify(int board, int frameType, int* words, int size)
{
    const ApiCall call("AdvFwDnFrameVerify", LF_AdvFwDnFrameVerify, "AdvFwDnFrameVerify (%d,0x%08x,%d)", frameType,
                       LowBits(words), size);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        // Accepts kFwFrameVerify only, the one type that AdvFwDnFrame refuses.
        CheckArg(frameType == kFwFrameVerify);
        CheckFrame(words, size);
        call.Entry();
        int status = 0;
        g_WdmMgr.AdvFwDnFrameVerify(device, frameType, words, size, &status);
        call.Exit(0);
        return 0;
    });
}

// Writes its entry line before it checks the board.
extern "C" BRIMLO_API int AdvFwSystemReset(int board, int reset)
{
    const ApiCall call("AdvFwSystemReset", LF_AdvFwSystemReset, "AdvFwSystemReset (%d)", reset);
    // The entry line is written before RunExport and before CheckBoard, so a bad board still
    // leaves an entry line. The exit line follows only a status of 0.
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_AV_FW_SYSTEM_RESET, reset));
        if (status == 0) call.Exit(0);
        return status;
    });
}

extern "C" BRIMLO_API int AdvFwSetFwuBit(int board, int selector, int value)
{
    const ApiCall call("AdvFwSetFwuBit", LF_AdvFwSetFwuBit, "AdvFwSetFwuBit (%d,%d)", selector, value);
    // MappedExchange receives the board, these checks, an exit action and the request with its
    // arguments.
    const auto checks = [&] {
        // Both the selector and the value go through CheckSwitch.
        CheckSwitch(selector);
        CheckSwitch(value);
    };
    return MappedExchange(call, board, checks, DefaultExit{}, DF_AV_FW_SET_FWU_BIT, selector, value);
}

extern "C" BRIMLO_API int AdvFwGetFwuBit(int board, int selector, int* value)
{
    const ApiCall call("AdvFwGetFwuBit", LF_AdvFwGetFwuBit, "AdvFwGetFwuBit (%d,%p)", selector, value);
    const auto checks = [&] {
        CheckSwitch(selector);
        CheckArg(value != nullptr);
    };
    // Replaces DefaultExit with a line that prints the value read back through the caller's
    // pointer.
    return MappedExchange(
        call, board, checks, [&] { LOG_EXIT_WITH(LF_AdvFwGetFwuBit, 0, "AdvFwGetFwuBit (%d,%d)", selector, *value); },
        DF_AV_FW_GET_FWU_BIT, selector, value);
}

extern "C" BRIMLO_API int AdvFwSetBootFlag(int board, int flag)
{
    const ApiCall call("AdvFwSetBootFlag", LF_AdvFwSetBootFlag, "AdvFwSetBootFlag (%d)", flag);
    return MappedExchange(call, board, [&] { CheckSwitch(flag); }, DefaultExit{}, DF_AV_FW_SET_BOOTFLAG, flag);
}

extern "C" BRIMLO_API int AdvFwGetBootFlag(int board, int* flag)
{
    const ApiCall call("AdvFwGetBootFlag", LF_AdvFwGetBootFlag, "AdvFwGetBootFlag (%p)", flag);
    return MappedExchange(
        call, board, [&] { CheckArg(flag != nullptr); },
        [&] { LOG_EXIT_WITH(LF_AdvFwGetBootFlag, 0, "AdvFwGetBootFlag (%d)", *flag); }, DF_AV_FW_GET_BOOTFLAG, flag);
}

extern "C" BRIMLO_API int AdvFwUpdateMode(int board, int mode)
{
    const ApiCall call("AdvFwUpdateMode", LF_AdvFwUpdateMode, "AdvFwUpdateMode (%d)", mode);
    return MappedExchange(call, board, [&] { CheckSwitch(mode); }, DefaultExit{}, DF_AV_FW_UPDATE_MODE, mode);
}

extern "C" BRIMLO_API int AdvFwGetStatistics(int board, void* statistics)
{
    const ApiCall call("AdvFwGetStatistics", LF_AdvFwGetStatistics, "AdvFwGetStatistics (%p)", statistics);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckArg(statistics != nullptr);
        call.Entry();
        g_WdmMgr.AdvFwGetStatistics(device, statistics);
        int first = 0;
        // Copies the first int of the statistics block into a local for the exit line, so no int
        // is read from a void pointer that may not be aligned.
        std::memcpy(&first, statistics, sizeof(first));
        LOG_EXIT_WITH(LF_AdvFwGetStatistics, 0, "AdvFwGetStatistics (%d)", first);
        return 0;
    });
}
