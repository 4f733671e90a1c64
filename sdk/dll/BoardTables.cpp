#include "BoardTables.h"

#include "ExportFrame.h"

int CheckBoard(int boardId)
{
    int matches = 0;
    for (int i = 0; i < g_BoardCount; ++i)
        if (g_BoardIdOfDevice[i] == boardId) ++matches;
    // Board ids are four bits; only those index the device table.
    if (matches == 0 || boardId < 0 || boardId > kMaxBoardId) RaiseApiError(ERROR_NOT_FOUND);
    return g_DeviceOfBoard[boardId];
}
