// Raw diagnostics: the board's resources, single words of its memory windows, DPRAM blocks and
// semaphores, straight through the driver's raw requests; and the library's build date and time.
// None of them writes a call-log line.
#include <cstring>

#include "BoardTables.h"
#include "Brimlo.h"
#include "ExportFrame.h"
#include "KavrinWdmMgr.h"

namespace {

// What the DPRAM and semaphore exports return when the request's status word is not 0.
constexpr int kRawFailed = -3;

int RawResult(int status)
{
    return status != 0 ? kRawFailed : 0;
}

}  // namespace

extern "C" BRIMLO_API int GetResources(int board, unsigned int* vector, unsigned int* ports, int portCount,
                                       unsigned int* windows, int windowCount)
{
    return RunExport(ApiCall("GetResources"), [&] {
        const int device = CheckBoard(board);
        CheckArg(vector != nullptr && ports != nullptr && windows != nullptr);
        return g_WdmMgr.SendRequest(device, DF_GET_RESOURCES, vector, ports, portCount, windows, windowCount);
    });
}

extern "C" BRIMLO_API int WriteMemPortDW(int board, unsigned int window, int offset, unsigned int value)
{
    return RunExport(ApiCall("WriteMemPortDW"), [&] {
        const int device = CheckBoard(board);
        return g_WdmMgr.SendRequest(device, DF_WRITE_MEM_PORT_DW, window, offset, value);
    });
}

extern "C" BRIMLO_API int ReadMemPortDW(int board, unsigned int window, int offset, unsigned int* value)
{
    return RunExport(ApiCall("ReadMemPortDW"), [&] {
        const int device = CheckBoard(board);
        if (value == nullptr) return RAW_NULL_POINTER;
        return g_WdmMgr.SendRequest(device, DF_READ_MEM_PORT_DW, window, offset, value);
    });
}

extern "C" BRIMLO_API int DpramRead(int board, int offset, int count, void* buffer)
{
    return RunExport(ApiCall("DpramRead"), [&] {
        const int device = CheckBoard(board);
        if (buffer == nullptr) return RAW_NULL_POINTER;
        return RawResult(g_WdmMgr.SendRequest(device, DF_DPRAM_READ, offset, count, buffer));
    });
}

extern "C" BRIMLO_API int DpramWrite(int board, int offset, int count, const void* data)
{
    return RunExport(ApiCall("DpramWrite"), [&] {
        const int device = CheckBoard(board);
        if (data == nullptr) return RAW_NULL_POINTER;
        return RawResult(g_WdmMgr.SendRequest(device, DF_DPRAM_WRITE, offset, count, data));
    });
}

extern "C" BRIMLO_API int DpramBusyEnable(int board, int bits, int wait, int timeout)
{
    return RunExport(ApiCall("DpramBusyEnable"), [&] {
        const int device = CheckBoard(board);
        return RawResult(g_WdmMgr.SendRequest(device, DF_DPRAM_BUSY_ENABLE, bits, wait, timeout));
    });
}

extern "C" BRIMLO_API int DpramBusyDisable(int board, int bits)
{
    return RunExport(ApiCall("DpramBusyDisable"), [&] {
        const int device = CheckBoard(board);
        return RawResult(g_WdmMgr.SendRequest(device, DF_DPRAM_BUSY_DISABLE, bits));
    });
}

// The texts are fixed when the library is built: "Mmm dd yyyy" (day padded with a blank) and
// "hh:mm:ss", each with its NUL.
extern "C" BRIMLO_API int AdvGetBuildDate(char* buffer)
{
    return RunExport(ApiCall("AdvGetBuildDate"), [&] {
        CheckArg(buffer != nullptr);
        memcpy(buffer, __DATE__, sizeof(__DATE__));
        return 0;
    });
}

extern "C" BRIMLO_API int AdvGetBuildTime(char* buffer)
{
    return RunExport(ApiCall("AdvGetBuildTime"), [&] {
        CheckArg(buffer != nullptr);
        memcpy(buffer, __TIME__, sizeof(__TIME__));
        return 0;
    });
}
