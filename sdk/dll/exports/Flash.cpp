// Flash of a board: words written, read and erased by the DSP, passing through the DPRAM staging
// area from which a read is copied out.
#include <cstdint>

#include "BoardTables.h"
#include "Brimlo.h"
#include "ExportFrame.h"
#include "KavrinWdmMgr.h"

namespace {

constexpr int kFlashSectors = 35;
constexpr int kFlashPageBytes = 2048;
// Sectors 0 to 30 take the first size, sectors 31 to 34 the others in turn.
constexpr int kFlashSectorBytes[] = {32768, 16384, 4096, 4096, 8192};
// The driver stages at most this many words of one transfer.
constexpr int kFlashMaxWords = 1024;
constexpr int kFlashStaging = 3016;

// Called with sectors 0 to 34 only.
int FlashSectorPages(int sector)
{
    const int entry = sector <= 30 ? 0 : sector % 30;
    return kFlashSectorBytes[entry] / kFlashPageBytes;
}

// Sector, page, word count and data address of a transfer, in this order; raises 87.
void CheckTransfer(int sector, int page, int count, const void* data)
{
    CheckArg(sector >= 0 && sector < kFlashSectors);
    CheckArg(page >= 0 && page < FlashSectorPages(sector));
    CheckArg(count >= 1 && count <= kFlashMaxWords);
    CheckArg(data != nullptr);
}

// An address as the lines print it: its low 32 bits.
unsigned int Low32(const void* address)
{
    return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(address));
}

}  // namespace

extern "C" BRIMLO_API int AdvFlsWrite(int board, int sector, int page, int count, const unsigned int* data)
{
    const ApiCall call("AdvFlsWrite", LF_AdvFlsWrite, "AdvFlsWrite (%d,%d,%d,0x%08x)", sector, page, count,
                       Low32(data));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckTransfer(sector, page, count, data);
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_ADV_FLS_WRITE, sector, page, count, data));
        if (status != 0) return status;
        LOG_EXIT_WITH(LF_AdvFlsWrite, 0, "AdvFlsWrite (%d,%d,%d,0x%08x)", sector, page, count, data[0]);
        return 0;
    });
}

extern "C" BRIMLO_API int AdvFlsRead(int board, int sector, int page, int count, unsigned int* buffer)
{
    const ApiCall call("AdvFlsRead", LF_AdvFlsRead, "AdvFlsRead (%d,%d,%d,0x%08x)", sector, page, count,
                       Low32(buffer));
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckTransfer(sector, page, count, buffer);
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.AdvFlsRead(device, sector, page, count));
        if (status != 0) return status;
        // The DSP left the words in the staging area; a failed copy is not reported.
        DpramRead(board, kFlashStaging, count * static_cast<int>(sizeof(unsigned int)), buffer);
        LOG_EXIT_WITH(LF_AdvFlsRead, 0, "AdvFlsRead (%d,%d,%d,0x%08x)", sector, page, count, buffer[0]);
        return 0;
    });
}

extern "C" BRIMLO_API int AdvFlsErase(int board, int sector)
{
    const ApiCall call("AdvFlsErase", LF_AdvFlsErase, "AdvFlsErase (%d)", sector);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckArg(sector >= 0 && sector < kFlashSectors);
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_ADV_FLS_ERASE, sector));
        if (status != 0) return status;
        call.Exit(0);
        return 0;
    });
}
