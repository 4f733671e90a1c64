// Servo amplifier parameters, device identification, load and revolution monitors, electronic gear
// ratio. The parameter and identification exports return the reply's status word as it comes and write
// their failure line at their own level.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "BoardTables.h"
#include "Brimlo.h"
#include "MotionFrame.h"

namespace {

// Sizes from 0 to 4 bytes pass, which is at most one int of parameter data.
constexpr int kMaxParamSize = 4;
// The device-ID reply carries this many bytes after its status word.
constexpr int kDeviceIdBytes = 64;
// This is sent ahead of the numerator in both the set request and GnGetParam330.
constexpr int kGearNumerator = 6;
// This is sent ahead of the denominator, in the same two places.
constexpr int kGearDenominator = 7;
// Numerator and denominator may each be at most 0x100000, that is 1048576.
constexpr int kGearMax = 0x100000;
// The quotient must lie from 0.1 to 2000: 1/20 gives 0.05 and is refused, while 4000/2 gives
// exactly 2000 and passes.
constexpr float kGearRatioMin = 0.1f;
constexpr float kGearRatioMax = 2000.0f;

// A caller's buffer in a line's 0x%x field: the low 32 bits of its address.
unsigned AddressBits(const void* p)
{
    // On a 64-bit build the upper half of the address is dropped.
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}

// The parameter word from the first size bytes of the caller's data, the rest 0.
int ParamWord(const void* data, int size)
{
    // The word starts at 0, so bytes past size stay 0. Size 0 gives 0, and size 2 with bytes 0x34
    // 0x12 gives 0x1234 on little-endian Windows.
    int word = 0;
    std::memcpy(&word, data, static_cast<size_t>(size));
    return word;
}

// Writing and setting a parameter share everything but the request and their lines.
int SendParam(const char* name, int func, const char* entry, const char* exit, const char* fail, ULONG requestId,
              int board, int axis, int number, int size, const void* data)
{
    // The call object holds the failure line, and the entry line is written separately below.
    const FullLineCall call(FailAtFuncLevel{}, name, func, fail, axis, number, size, AddressBits(data));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The entry line goes out before RunExport and before any check, so refused arguments still
    // leave one.
    LogLine(g_Log.GetFuncLevel(func), entry, axis, number, size, AddressBits(data));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(size >= 0 && size <= kMaxParamSize);
        CheckArg(data != nullptr);
        const int value = ParamWord(data, size);
        LONG reply = 0;
        // The return value of SendRequestOut is not looked at; the result is the reply word,
        // unmapped.
        g_WdmMgr.SendRequestOut(device, &reply, sizeof(reply), requestId, axis, number, size, value);
        // The exit line shows the sent word in decimal, where the entry line showed the buffer's
        // address.
        LogLine(g_Log.GetFuncLevel(func), exit, axis, number, size, value, static_cast<int>(reply));
        return static_cast<int>(reply);
    });
#pragma GCC diagnostic pop
}

}  // namespace

extern "C" BRIMLO_API int ServoParamRead(int board, int axis, int number, int size, void* data)
{
    const FullLineCall call(FailAtFuncLevel{}, "ServoParamRead", LF_ServoParamRead,
                            "ServoParamRead (%d, %d, %d, 0x%x) 0 %d - -", axis, number, size, AddressBits(data));
    // There are two call objects: call holds the failure line, and lines only supplies the entry
    // line written next, before any check.
    const ApiCall lines("ServoParamRead", LF_ServoParamRead, "ServoParamRead (%d, %d, %d, 0x%x)", axis, number, size,
                        AddressBits(data));
    lines.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(size >= 0 && size <= kMaxParamSize);
        CheckArg(data != nullptr);
        // reply[0] is the status word returned to the caller, and reply[1] is the parameter value.
        LONG reply[2] = {};
        g_WdmMgr.SendRequestOut(device, reply, sizeof(reply), DF_SERVO_PARAM_READ, axis, number, size);
        std::memset(data, 0, sizeof(reply[1]) * 2);
        // Only size bytes of the value reach the caller, so size 1 copies just the first byte of
        // reply[1].
        std::memcpy(data, &reply[1], static_cast<size_t>(size));
        // The line shows the value before the status, the reverse of the reply's order.
        LogLine(g_Log.GetFuncLevel(LF_ServoParamRead), "ServoParamRead (%d, %d, %d, 0x%x) %d %d - -", axis, number,
                size, AddressBits(data), static_cast<int>(reply[1]), static_cast<int>(reply[0]));
        return static_cast<int>(reply[0]);
    });
}

extern "C" BRIMLO_API int ServoParamWrite(int board, int axis, int number, int size, const void* data)
{
    return SendParam("ServoParamWrite", LF_ServoParamWrite, "ServoParamWrite (%d, %d, %d, 0x%x) - - + -",
                     "ServoParamWrite (%d, %d, %d, %d) %d - -", "ServoParamWrite (%d, %d, %d, 0x%x) %d - -",
                     DF_SERVO_PARAM_WRITE, board, axis, number, size, data);
}

extern "C" BRIMLO_API int ServoParamSet(int board, int axis, int number, int size, const void* data)
{
    return SendParam("ServoParamSet", LF_ServoParamSet, "ServoParamSet (%d, %d, %d, 0x%x) - - + -",
                     "ServoParamSet (%d, %d, %d, %d) %d - -", "ServoParamSet (%d, %d, %d, 0x%x) %d - -",
                     DF_SERVO_PARAM_SET, board, axis, number, size, data);
}

extern "C" BRIMLO_API int ServoParamValidate(int board, int axis, int argument)
{
    const FullLineCall call(FailAtFuncLevel{}, "ServoParamValidate", LF_ServoParamValidate,
                            "ServoParamValidate (%d, %d) %d - -", axis, argument);
    // The entry line is logged before the board and axis checks.
    LogLine(g_Log.GetFuncLevel(LF_ServoParamValidate), "ServoParamValidate (%d, %d) - - + -", axis, argument);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        LONG reply = 0;
        // The argument goes to the driver unchecked and unchanged, and the reply word is returned
        // as it comes.
        g_WdmMgr.SendRequestOut(device, &reply, sizeof(reply), DF_SERVO_PARAM_VALIDATE, axis, argument);
        LogLine(g_Log.GetFuncLevel(LF_ServoParamValidate), "ServoParamValidate (%d, %d) %d - -", axis, argument,
                static_cast<int>(reply));
        return static_cast<int>(reply);
    });
}

// At most the 64 bytes the reply carries: a larger size is refused.
extern "C" BRIMLO_API int AdvDeviceIDRead(int board, int axis, int first, int second, int size, void* buffer)
{
    const ApiCall call(FailAtFuncLevel{}, "AdvDeviceIDRead", LF_AdvDeviceIDRead, "AdvDeviceIDRead (%d, %d, %d, %d, 0x%x)",
                       axis, first, second, size, AddressBits(buffer));
    // The entry line comes before every check.
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(size >= 0 && size <= kDeviceIdBytes);
        CheckArg(buffer != nullptr);
        // The reply is 1 + 64/4 = 17 LONGs: the status word followed by the 64 ID bytes.
        LONG reply[1 + kDeviceIdBytes / sizeof(LONG)] = {};
        g_WdmMgr.SendRequestOut(device, reply, sizeof(reply), DF_AV_DEVICEID_READ, axis, first, second, size);
        // Only size bytes are copied, starting just past the status word, so size 0 copies
        // nothing.
        std::memcpy(buffer, &reply[1], static_cast<size_t>(size));
        // The exit line carries the reply's status whatever it is, and that status is also the
        // result.
        call.Exit(static_cast<int>(reply[0]));
        return static_cast<int>(reply[0]);
    });
}

extern "C" BRIMLO_API int GnGetServoLoad(int board, int axis, int* load1, int* load2, int* load3)
{
    const ApiCall call("GnGetServoLoad", LF_GnGetServoLoad, "GnGetServoLoad (%d,%p,%p,%p)", axis, load1, load2, load3);
    // The entry line shows only the axis, and the pointers appear only in the call's own head.
    LogCallLine(g_Log.GetFuncLevel(LF_GnGetServoLoad), KVRLog::Tail::Entry, 0, "GnGetServoLoad (%d)", axis);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(load1 != nullptr);
        CheckArg(load2 != nullptr);
        CheckArg(load3 != nullptr);
        // The values land in locals, so a failed request leaves the caller's outs untouched.
        int value[3] = {};
        const int status = MapDriverStatus(
            g_WdmMgr.SendRequest(device, DF_GN_GET_SERVO_LOAD, axis, &value[0], &value[1], &value[2]));
        if (status != 0) return status;
        *load1 = value[0];
        *load2 = value[1];
        *load3 = value[2];
        LOG_EXIT_WITH(LF_GnGetServoLoad, 0, "GnGetServoLoad (%d,%d,%d,%d)", axis, value[0], value[1], value[2]);
        return 0;
    });
}

extern "C" BRIMLO_API int GnGetServoRev(int board, int axis, int* rev1, int* rev2)
{
    const ApiCall call("GnGetServoRev", LF_GnGetServoRev, "GnGetServoRev (%d,%p,%p)", axis, rev1, rev2);
    LogCallLine(g_Log.GetFuncLevel(LF_GnGetServoRev), KVRLog::Tail::Entry, 0, "GnGetServoRev (%d)", axis);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        // One pointer may be null but not both. A null one is skipped below, while the driver
        // still reads both values.
        CheckArg(rev1 != nullptr || rev2 != nullptr);
        int value[2] = {};
        const int status =
            MapDriverStatus(g_WdmMgr.SendRequest(device, DF_GN_GET_SERVO_REV, axis, &value[0], &value[1]));
        if (status != 0) return status;
        if (rev1) *rev1 = value[0];
        if (rev2) *rev2 = value[1];
        LOG_EXIT_WITH(LF_GnGetServoRev, 0, "GnGetServoRev (%d,%d,%d)", axis, value[0], value[1]);
        return 0;
    });
}

extern "C" BRIMLO_API int GnSetElectronicGearRatio(int board, int axis, int numerator, int denominator)
{
    // The call's head shows only the axis, and the numerator and denominator appear in the entry
    // line written next.
    const ApiCall call("GnSetElectronicGearRatio", LF_GnSetElectronicGearRatio, "GnSetElectronicGearRatio (%d)", axis);
    LogCallLine(g_Log.GetFuncLevel(LF_GnSetElectronicGearRatio), KVRLog::Tail::Entry, 0,
                "GnSetElectronicGearRatio (%d,%d,%d)", axis, numerator, denominator);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        // The range checks run in order: both terms at least 1, both at most kGearMax, then the
        // float quotient within the ratio limits. For example, 3/2 = 1.5 passes all three.
        CheckArg(numerator >= 1 && denominator >= 1);
        CheckArg(numerator <= kGearMax && denominator <= kGearMax);
        const float ratio = static_cast<float>(numerator) / static_cast<float>(denominator);
        CheckArg(ratio >= kGearRatioMin && ratio <= kGearRatioMax);
        // The request pairs kGearNumerator with the numerator and kGearDenominator with the
        // denominator.
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_GN_SET_PARAM_330, axis, kGearNumerator,
                                                                numerator, kGearDenominator, denominator));
        if (status != 0) return status;
        call.Exit(0);
        return 0;
    });
}

// The status of the read is not looked at: a denominator of 0 says nothing was read.
extern "C" BRIMLO_API int GnGetElectronicGearRatio(int board, int axis, int* numerator, int* denominator)
{
    const ApiCall call("GnGetElectronicGearRatio", LF_GnGetElectronicGearRatio, "GnGetElectronicGearRatio (%d,%p,%p)",
                       axis, numerator, denominator);
    LogCallLine(g_Log.GetFuncLevel(LF_GnGetElectronicGearRatio), KVRLog::Tail::Entry, 0,
                "GnGetElectronicGearRatio (%d)", axis);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckAxis(axis);
        CheckArg(numerator != nullptr);
        CheckArg(denominator != nullptr);
        g_WdmMgr.GnGetParam330(device, axis, kGearNumerator, numerator, kGearDenominator, denominator);
        // The exit line shows whatever the outs hold after the read, and every call that reaches
        // this point returns 0.
        LOG_EXIT_WITH(LF_GnGetElectronicGearRatio, 0, "GnGetElectronicGearRatio (%d,%d,%d)", axis, *numerator,
                      *denominator);
        return 0;
    });
}
