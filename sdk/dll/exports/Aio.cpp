// Analog channels of network I/O nodes: the driver hands out and takes digits; volts and
// milliamperes are converted here, on the library's side of the request.
#include "BoardTables.h"
#include "Brimlo.h"
#include "ExportLines.h"
#include "KavrinNetioUtils.h"
#include "KavrinWdmMgr.h"

#include <cmath>

namespace {

// Nodes 0 through 31 are accepted, so node 32 fails CheckNode.
constexpr int kNodeCount = 32;

void CheckNode(int node)
{
    CheckArg(node >= 0 && node < kNodeCount);
}

// An int read through the caller's pointer.
int GetInt(const char* name, int func, ULONG request, const char* head, const char* exitHead, int board, int node,
           int channel, int* value)
{
    // The entry line shows node, channel and the output pointer. The value is printed only in the
    // exit line, after the driver has filled it.
    const ApiCall call(name, func, head, node, channel, static_cast<void*>(value));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckNode(node);
        CheckArg(value != nullptr);
        call.Entry();
        // The driver writes straight through the caller's pointer. The request id picks which
        // integer is read.
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, request, node, channel, value));
        if (status != 0) return status;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        LogCallLine(g_Log.GetFuncLevel(func), KVRLog::Tail::Exit, status, exitHead, node, channel, *value);
#pragma GCC diagnostic pop
        return 0;
    });
}

using Convert = int (CKavrinNetioUtils::*)(int digit, double* value, int rangeType);

// The digit, then the range mode, then the conversion; a range the conversion has no value for
// (a current asked of a voltage input) gives the request's error word and leaves the caller's value.
int GetReal(const char* name, int func, ULONG request, const char* head, const char* exitHead, Convert convert,
            int noValue, int board, int node, int channel, double* value)
{
    const ApiCall call(name, func, head, node, channel, static_cast<void*>(value));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckNode(node);
        CheckArg(value != nullptr);
        call.Entry();
        int digit = 0;
        // The raw digit is read first. A failure returns before the range mode is asked for.
        int status = MapDriverStatus(g_WdmMgr.SendRequest(device, request, node, channel, &digit));
        if (status != 0) return status;
        int rangeType = 0;
        // The range mode of the same node and channel tells the conversion how the digit maps to a
        // real value.
        status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_AI_GET_VOLT_RANGE_MODE, node, channel, &rangeType));
        if (status != 0) return status;
        if (!(g_NetioUtils.*convert)(digit, value, rangeType)) return noValue;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // The exit line prints the converted value with four decimals, using the exitHead format.
        LogCallLine(g_Log.GetFuncLevel(func), KVRLog::Tail::Exit, 0, exitHead, node, channel, *value);
#pragma GCC diagnostic pop
        return 0;
    });
}

using ToDigit = int (CKavrinNetioUtils::*)(double value, int* digit);

// Volts or milliamperes converted to the digit sent; logged as the caller gave them.
int OutReal(const char* name, int func, ULONG request, const char* head, ToDigit convert, int board, int node,
            int channel, double value)
{
    // The entry format prints the real value as the caller gave it, not the digit that will be
    // sent.
    const ApiCall call(name, func, head, node, channel, value);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckNode(node);
        // No digit stands for an undefined value.
        CheckArg(!std::isnan(value));
        call.Entry();
        int digit = 0;
        (g_NetioUtils.*convert)(value, &digit);
        // Only the converted digit reaches the driver. The conversion's own return value is not
        // checked.
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, request, node, channel, digit));
        // Unlike the getters, the output paths write an exit line only on success. A refusal
        // returns its status with no exit line.
        if (status == 0) call.Exit(status);
        return status;
    });
}

}  // namespace

extern "C" BRIMLO_API int AiSetVoltRangeMode(int board, int node, int channel, int mode)
{
    // The mode has no range check here and goes to the driver as given. The exit line is written
    // only when the driver accepts it.
    const ApiCall call("AiSetVoltRangeMode", LF_AiSetVoltRangeMode, "AiSetVoltRangeMode (%d,%d,%d)", node, channel,
                       mode);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckNode(node);
        call.Entry();
        const int status =
            MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_AI_SET_VOLT_RANGE_MODE, node, channel, mode));
        if (status == 0) call.Exit(status);
        return status;
    });
}

extern "C" BRIMLO_API int AiGetVoltRangeMode(int board, int node, int channel, int* mode)
{
    return GetInt("AiGetVoltRangeMode", LF_AiGetVoltRangeMode, DF_NETIO_AI_GET_VOLT_RANGE_MODE,
                  "AiGetVoltRangeMode (%d,%d,%p)", "AiGetVoltRangeMode (%d,%d,%d)", board, node, channel, mode);
}

extern "C" BRIMLO_API int AiGetRangeDigit(int board, int node, int channel, int* lowest, int* span)
{
    // Both outputs must be non-null. The driver fills the lowest digit and the span in one
    // request.
    const ApiCall call("AiGetRangeDigit", LF_AiGetRangeDigit, "AiGetRangeDigit (%d,%d,%p,%p)", node, channel,
                       static_cast<void*>(lowest), static_cast<void*>(span));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckNode(node);
        CheckArg(lowest != nullptr);
        CheckArg(span != nullptr);
        call.Entry();
        const int status =
            MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_AI_GET_RANGE_DIGIT, node, channel, lowest, span));
        if (status != 0) return status;
        LOG_EXIT_WITH(LF_AiGetRangeDigit, 0, "AiGetRangeDigit (%d,%d,%d,%d)", node, channel, *lowest, *span);
        return 0;
    });
}

extern "C" BRIMLO_API int AiGetDigit(int board, int node, int channel, int* digit)
{
    return GetInt("AiGetDigit", LF_AiGetDigit, DF_NETIO_AI_GET_DIGIT, "AiGetDigit (%d,%d,%p)",
                  "AiGetDigit (%d,%d,%d)", board, node, channel, digit);
}

extern "C" BRIMLO_API int AiGetVolt(int board, int node, int channel, double* volts)
{
    // A digit the conversion cannot express as volts returns ERR_AI_GET_VOLT.
    return GetReal("AiGetVolt", LF_AiGetVolt, DF_NETIO_AI_GET_VOLT, "AiGetVolt (%d,%d,%p)", "AiGetVolt (%d,%d,%.4f)",
                   &CKavrinNetioUtils::DigitToVolt, ERR_AI_GET_VOLT, board, node, channel, volts);
}

extern "C" BRIMLO_API int AiGetCurrent(int board, int node, int channel, double* milliamperes)
{
    // A digit the conversion cannot express as milliamperes returns ERR_AI_GET_CURRENT.
    return GetReal("AiGetCurrent", LF_AiGetCurrent, DF_NETIO_AI_GET_CURRENT, "AiGetCurrent (%d,%d,%p)",
                   "AiGetCurrent (%d,%d,%.4f)", &CKavrinNetioUtils::DigitToCurrent, ERR_AI_GET_CURRENT, board, node, channel,
                   milliamperes);
}

extern "C" BRIMLO_API int AoOutDigit(int board, int node, int channel, int digit)
{
    // The digit goes to the driver unchecked. Only the node range is validated.
    const ApiCall call("AoOutDigit", LF_AoOutDigit, "AoOutDigit (%d,%d,%d)", node, channel, digit);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckNode(node);
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_NETIO_AO_OUT_DIGIT, node, channel, digit));
        if (status == 0) call.Exit(status);
        return status;
    });
}

extern "C" BRIMLO_API int AoOutVolt(int board, int node, int channel, double volts)
{
    // Volts are converted to a digit by VoltToDigit, and a NaN is rejected before conversion.
    return OutReal("AoOutVolt", LF_AoOutVolt, DF_NETIO_AO_OUT_VOLT, "AoOutVolt (%d,%d,%.4f)",
                   &CKavrinNetioUtils::VoltToDigit, board, node, channel, volts);
}

extern "C" BRIMLO_API int AoOutCurrent(int board, int node, int channel, double milliamperes)
{
    // Milliamperes are converted to a digit by CurrentToDigit, with the same NaN check as the volt
    // output.
    return OutReal("AoOutCurrent", LF_AoOutCurrent, DF_NETIO_AO_OUT_CURRENT, "AoOutCurrent (%d,%d,%.4f)",
                   &CKavrinNetioUtils::CurrentToDigit, board, node, channel, milliamperes);
}
