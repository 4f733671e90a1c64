// Digital channels of network I/O nodes: each export checks the node and its own value or pointer,
// sends one request and maps its status; the driver numbers the channels and checks them and runs,
// and writes results straight into the caller's variable.
#include "BoardTables.h"
#include "Brimlo.h"
#include "ExportLines.h"
#include "KavrinWdmMgr.h"

namespace {

// Nodes 0 to 31 pass CheckNode; -1 or 32 raises the export's nodeError.
constexpr int kNodeCount = 32;
// DiGetOne and DoPutOne raise this code for a node out of range, where the others raise 87.
constexpr DWORD kOddNodeError = 97;

// When an export writes its exit line after a completed request.
enum class ExitWhen { Success, Always };

// One static table per export. Get and Set read it to build the ApiCall, to pick the node error
// and the entry line, and to decide whether the exit line is written. Fields left out keep the
// defaults below: ERROR_INVALID_PARAMETER, ExitWhen::Success and no entry line of its own.
struct DioExport {
    const char* name;
    // Passed to the ApiCall and given to g_Log.GetFuncLevel, so the entry and exit lines of an
    // export share one log level.
    int func;
    // The driver request code that SendRequest carries for this export.
    ULONG request;
    const char* head;      // the arguments after the board, pointers as "%p"
    const char* exitHead;  // the same with the value read back (getters), or the head again
    // DiGetOne and DoPutOne set kOddNodeError here. Every other export keeps the Windows
    // ERROR_INVALID_PARAMETER.
    DWORD nodeError = ERROR_INVALID_PARAMETER;
    // Always is set by DoPutOne, DoGetOne, DoPutMulti and DoGetMulti. Every other export writes
    // its exit line only when the mapped status is 0.
    ExitWhen exitWhen = ExitWhen::Success;
    const char* entryLine = nullptr;  // a whole entry line of its own, else head + " - - + -"
};

// Called after CheckBoard inside the export's lambda, so the board is checked before the node.
void CheckNode(const DioExport& e, int node)
{
    if (node < 0 || node >= kNodeCount) RaiseApiError(e.nodeError);
}

template <class... Args>
void Line(int level, const char* format, Args... args)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    LogLine(level, format, args...);
#pragma GCC diagnostic pop
}

// Writes the exit line from exitHead. For getters, the value read back takes the place of the
// pointer.
template <class... Args>
void ExitLine(const DioExport& e, int status, Args... args)
{
    // Example: a status of 5 from DiGetMulti writes nothing, while the same status from DoGetMulti
    // (Always) is still logged.
    if (status != 0 && e.exitWhen == ExitWhen::Success) return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    // The args begin with node, so they fill exitHead in order: "DiGetLogic (%d,%d,%d)" prints
    // node, channel and *value.
    LogCallLine(g_Log.GetFuncLevel(e.func), KVRLog::Tail::Exit, status, e.exitHead, args...);
#pragma GCC diagnostic pop
}

// A getter of one channel (args: channel) or a run (args: first, count); the value goes through the
// caller's pointer.
template <class Value, class... Args>
int Get(const DioExport& e, int board, int node, Value* value, Args... args)
{
    // The head ends in "%p", so the pointer is cast to void* to match it. The board is not among
    // the arguments, so node comes first.
    const ApiCall call(e.name, e.func, e.head, node, args..., static_cast<void*>(value));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckNode(e, node);
        // A null pointer fails here, before any line is written and before the request is sent.
        CheckArg(value != nullptr);
        // Only DoGetLogicMulti sets entryLine. Its own line is written through Line at the
        // function's level with the same arguments, in place of call.Entry().
        if (e.entryLine)
            Line(g_Log.GetFuncLevel(e.func), e.entryLine, node, args..., static_cast<void*>(value));
        else
            call.Entry();
        // The caller's pointer goes last to the driver, which writes the result straight into the
        // caller's variable. MapDriverStatus turns the reply into the export's return value.
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, e.request, node, args..., value));
        // The value is read only after the request, so the exit line shows what the driver wrote.
        ExitLine(e, status, node, args..., *value);
        return status;
    });
}

// A setter or put of one channel (args: channel, value 0 or 1 when checked) or a run (args: first,
// count, mask).
template <class... Args>
int Set(const DioExport& e, bool checkValue, int value, int board, int node, Args... args)
{
    // Setter heads hold no pointer. SetOne fills "DiSetLogic (%d,%d,%d)" with node, channel and
    // logic, and SetRun fills the "0x%08x" field with the mask.
    const ApiCall call(e.name, e.func, e.head, node, args...);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckNode(e, node);
        // Only SetOne asks for this check. For example, DioSetIomode with mode 2 fails CheckArg
        // before its entry line. SetRun passes false, so a mask is never checked here.
        if (checkValue) CheckArg(value == 0 || value == 1);
        call.Entry();
        // The request carries node and channel and value for a single channel, or node and first
        // and count and mask for a run. Neither channel nor first nor count is range-checked in
        // this function.
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, e.request, node, args...));
        ExitLine(e, status, node, args...);
        return status;
    });
}

// Used by the single-channel Set and Put exports. The value is passed twice: once for the 0-or-1
// check and once as the last request argument.
int SetOne(const DioExport& e, int board, int node, int channel, int value)
{
    // The argument order follows Set's signature: checkValue, the value to check, the board, the
    // node, then the request arguments.
    return Set(e, true, value, board, node, channel, value);
}

// Passes 0 as the unchecked value; the mask goes to the driver unchanged.
int SetRun(const DioExport& e, int board, int node, int first, int count, unsigned int mask)
{
    return Set(e, false, 0, board, node, first, count, mask);
}

}  // namespace

extern "C" BRIMLO_API int DiGetLogic(int board, int node, int channel, int* logic)
{
    // The table is a function-local static, so it is built on the first call and reused by every
    // later call.
    static const DioExport e{"DiGetLogic", LF_DiGetLogic, DF_NETIO_DI_GET_LOGIC, "DiGetLogic (%d,%d,%p)",
                             "DiGetLogic (%d,%d,%d)"};
    return Get(e, board, node, logic, channel);
}

extern "C" BRIMLO_API int DiSetLogic(int board, int node, int channel, int logic)
{
    static const DioExport e{"DiSetLogic", LF_DiSetLogic, DF_NETIO_DI_SET_LOGIC, "DiSetLogic (%d,%d,%d)",
                             "DiSetLogic (%d,%d,%d)"};
    return SetOne(e, board, node, channel, logic);
}

extern "C" BRIMLO_API int DiGetLogicMulti(int board, int node, int first, int count, unsigned int* mask)
{
    static const DioExport e{"DiGetLogicMulti", LF_DiGetLogicMulti, DF_NETIO_DI_GET_LOGIC_MULTI,
                             "DiGetLogicMulti (%d,%d,%d,%p)", "DiGetLogicMulti (%d,%d,%d,0x%08x)"};
    return Get(e, board, node, mask, first, count);
}

extern "C" BRIMLO_API int DiSetLogicMulti(int board, int node, int first, int count, unsigned int mask)
{
    static const DioExport e{"DiSetLogicMulti", LF_DiSetLogicMulti, DF_NETIO_DI_SET_LOGIC_MULTI,
                             "DiSetLogicMulti (%d,%d,%d,0x%08x)", "DiSetLogicMulti (%d,%d,%d,0x%08x)"};
    return SetRun(e, board, node, first, count, mask);
}

// Uses kOddNodeError, so a node out of range raises that code here where DiGetLogic would raise
// ERROR_INVALID_PARAMETER.
extern "C" BRIMLO_API int DiGetOne(int board, int node, int channel, int* state)
{
    static const DioExport e{"DiGetOne", LF_DiGetOne, DF_NETIO_DI_GET_ONE, "DiGetOne (%d,%d,%p)",
                             "DiGetOne (%d,%d,%d)", kOddNodeError};
    return Get(e, board, node, state, channel);
}

extern "C" BRIMLO_API int DiGetMulti(int board, int node, int first, int count, unsigned int* mask)
{
    static const DioExport e{"DiGetMulti", LF_DiGetMulti, DF_NETIO_DI_GET_MULTI, "DiGetMulti (%d,%d,%d,%p)",
                             "DiGetMulti (%d,%d,%d,0x%08x)"};
    return Get(e, board, node, mask, first, count);
}

extern "C" BRIMLO_API int DoGetLogic(int board, int node, int channel, int* logic)
{
    static const DioExport e{"DoGetLogic", LF_DoGetLogic, DF_NETIO_DO_GET_LOGIC, "DoGetLogic (%d,%d,%p)",
                             "DoGetLogic (%d,%d,%d)"};
    return Get(e, board, node, logic, channel);
}

extern "C" BRIMLO_API int DoSetLogic(int board, int node, int channel, int logic)
{
    static const DioExport e{"DoSetLogic", LF_DoSetLogic, DF_NETIO_DO_SET_LOGIC, "DoSetLogic (%d,%d,%d)",
                             "DoSetLogic (%d,%d,%d)"};
    return SetOne(e, board, node, channel, logic);
}

extern "C" BRIMLO_API int DoGetLogicMulti(int board, int node, int first, int count, unsigned int* mask)
{
    // All eight fields are spelled out because entryLine is the last one. Its tail " - - + +"
    // replaces the default " - - + -" that call.Entry() would add to the head.
    static const DioExport e{"DoGetLogicMulti",
                             LF_DoGetLogicMulti,
                             DF_NETIO_DO_GET_LOGIC_MULTI,
                             "DoGetLogicMulti (%d,%d,%d,%p)",
                             "DoGetLogicMulti (%d,%d,%d,0x%08x)",
                             ERROR_INVALID_PARAMETER,
                             ExitWhen::Success,
                             "DoGetLogicMulti (%d,%d,%d,%p) - - + +"};
    return Get(e, board, node, mask, first, count);
}

extern "C" BRIMLO_API int DoSetLogicMulti(int board, int node, int first, int count, unsigned int mask)
{
    static const DioExport e{"DoSetLogicMulti", LF_DoSetLogicMulti, DF_NETIO_DO_SET_LOGIC_MULTI,
                             "DoSetLogicMulti (%d,%d,%d,0x%08x)", "DoSetLogicMulti (%d,%d,%d,0x%08x)"};
    return SetRun(e, board, node, first, count, mask);
}

extern "C" BRIMLO_API int DoPutOne(int board, int node, int channel, int state)
{
    // The only export that sets both kOddNodeError and ExitWhen::Always.
    static const DioExport e{"DoPutOne",        LF_DoPutOne,         DF_NETIO_DO_PUT_ONE,
                             "DoPutOne (%d,%d,%d)", "DoPutOne (%d,%d,%d)", kOddNodeError,
                             ExitWhen::Always};
    return SetOne(e, board, node, channel, state);
}

extern "C" BRIMLO_API int DoGetOne(int board, int node, int channel, int* state)
{
    // With Always, the exit line is written for any mapped status, and it prints *state even when
    // the status is nonzero.
    static const DioExport e{"DoGetOne",        LF_DoGetOne,         DF_NETIO_DO_GET_ONE,
                             "DoGetOne (%d,%d,%p)", "DoGetOne (%d,%d,%d)", ERROR_INVALID_PARAMETER,
                             ExitWhen::Always};
    return Get(e, board, node, state, channel);
}

extern "C" BRIMLO_API int DoPutMulti(int board, int node, int first, int count, unsigned int mask)
{
    // A run put with ExitWhen::Always; the mask is passed through unchecked, like every SetRun
    // export.
    static const DioExport e{"DoPutMulti",
                             LF_DoPutMulti,
                             DF_NETIO_DO_PUT_MULTI,
                             "DoPutMulti (%d,%d,%d,0x%08x)",
                             "DoPutMulti (%d,%d,%d,0x%08x)",
                             ERROR_INVALID_PARAMETER,
                             ExitWhen::Always};
    return SetRun(e, board, node, first, count, mask);
}

extern "C" BRIMLO_API int DoGetMulti(int board, int node, int first, int count, unsigned int* mask)
{
    static const DioExport e{"DoGetMulti",
                             LF_DoGetMulti,
                             DF_NETIO_DO_GET_MULTI,
                             "DoGetMulti (%d,%d,%d,%p)",
                             "DoGetMulti (%d,%d,%d,0x%08x)",
                             ERROR_INVALID_PARAMETER,
                             ExitWhen::Always};
    return Get(e, board, node, mask, first, count);
}

extern "C" BRIMLO_API int DioGetIomode(int board, int node, int channel, int* mode)
{
    static const DioExport e{"DioGetIomode", LF_DioGetIomode, DF_NETIO_DIO_GET_IOMODE, "DioGetIomode (%d,%d,%p)",
                             "DioGetIomode (%d,%d,%d)"};
    return Get(e, board, node, mode, channel);
}

extern "C" BRIMLO_API int DioSetIomode(int board, int node, int channel, int mode)
{
    // The mode goes through SetOne, so only 0 or 1 passes the check.
    static const DioExport e{"DioSetIomode", LF_DioSetIomode, DF_NETIO_DIO_SET_IOMODE, "DioSetIomode (%d,%d,%d)",
                             "DioSetIomode (%d,%d,%d)"};
    return SetOne(e, board, node, channel, mode);
}

extern "C" BRIMLO_API int DioGetIomodeMulti(int board, int node, int first, int count, unsigned int* mask)
{
    static const DioExport e{"DioGetIomodeMulti", LF_DioGetIomodeMulti, DF_NETIO_DIO_GET_IOMODE_MULTI,
                             "DioGetIomodeMulti (%d,%d,%d,%p)", "DioGetIomodeMulti (%d,%d,%d,0x%08x)"};
    return Get(e, board, node, mask, first, count);
}

extern "C" BRIMLO_API int DioSetIomodeMulti(int board, int node, int first, int count, unsigned int mask)
{
    static const DioExport e{"DioSetIomodeMulti", LF_DioSetIomodeMulti, DF_NETIO_DIO_SET_IOMODE_MULTI,
                             "DioSetIomodeMulti (%d,%d,%d,0x%08x)", "DioSetIomodeMulti (%d,%d,%d,0x%08x)"};
    return SetRun(e, board, node, first, count, mask);
}

extern "C" BRIMLO_API int DioGetLogic(int board, int node, int channel, int* logic)
{
    static const DioExport e{"DioGetLogic", LF_DioGetLogic, DF_NETIO_DIO_GET_LOGIC, "DioGetLogic (%d,%d,%p)",
                             "DioGetLogic (%d,%d,%d)"};
    return Get(e, board, node, logic, channel);
}

extern "C" BRIMLO_API int DioSetLogic(int board, int node, int channel, int logic)
{
    static const DioExport e{"DioSetLogic", LF_DioSetLogic, DF_NETIO_DIO_SET_LOGIC, "DioSetLogic (%d,%d,%d)",
                             "DioSetLogic (%d,%d,%d)"};
    return SetOne(e, board, node, channel, logic);
}

extern "C" BRIMLO_API int DioGetLogicMulti(int board, int node, int first, int count, unsigned int* mask)
{
    static const DioExport e{"DioGetLogicMulti", LF_DioGetLogicMulti, DF_NETIO_DIO_GET_LOGIC_MULTI,
                             "DioGetLogicMulti (%d,%d,%d,%p)", "DioGetLogicMulti (%d,%d,%d,0x%08x)"};
    return Get(e, board, node, mask, first, count);
}

extern "C" BRIMLO_API int DioSetLogicMulti(int board, int node, int first, int count, unsigned int mask)
{
    static const DioExport e{"DioSetLogicMulti", LF_DioSetLogicMulti, DF_NETIO_DIO_SET_LOGIC_MULTI,
                             "DioSetLogicMulti (%d,%d,%d,0x%08x)", "DioSetLogicMulti (%d,%d,%d,0x%08x)"};
    return SetRun(e, board, node, first, count, mask);
}

extern "C" BRIMLO_API int DioPutOne(int board, int node, int channel, int state)
{
    static const DioExport e{"DioPutOne", LF_DioPutOne, DF_NETIO_DIO_PUT_ONE, "DioPutOne (%d,%d,%d)",
                             "DioPutOne (%d,%d,%d)"};
    return SetOne(e, board, node, channel, state);
}

extern "C" BRIMLO_API int DioGetOne(int board, int node, int channel, int* state)
{
    static const DioExport e{"DioGetOne", LF_DioGetOne, DF_NETIO_DIO_GET_ONE, "DioGetOne (%d,%d,%p)",
                             "DioGetOne (%d,%d,%d)"};
    return Get(e, board, node, state, channel);
}

extern "C" BRIMLO_API int DioPutMulti(int board, int node, int first, int count, unsigned int mask)
{
    static const DioExport e{"DioPutMulti", LF_DioPutMulti, DF_NETIO_DIO_PUT_MULTI, "DioPutMulti (%d,%d,%d,0x%08x)",
                             "DioPutMulti (%d,%d,%d,0x%08x)"};
    return SetRun(e, board, node, first, count, mask);
}

extern "C" BRIMLO_API int DioGetMulti(int board, int node, int first, int count, unsigned int* mask)
{
    static const DioExport e{"DioGetMulti", LF_DioGetMulti, DF_NETIO_DIO_GET_MULTI, "DioGetMulti (%d,%d,%d,%p)",
                             "DioGetMulti (%d,%d,%d,0x%08x)"};
    return Get(e, board, node, mask, first, count);
}
