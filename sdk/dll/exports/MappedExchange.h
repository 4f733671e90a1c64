// The shape of the maintenance exports that send one request and map its status: board check, the
// export's own checks, entry line, request; a mapped status other than 0 is returned without an exit
// line, 0 writes the exit line (the call's own, or the one onSuccess writes).
#pragma once

#include "BoardTables.h"
#include "ExportFrame.h"
#include "KavrinWdmMgr.h"

#include <type_traits>

struct DefaultExit {};

template <class Call, class Checks, class OnSuccess, class... Args>
int MappedExchange(const Call& call, int board, Checks&& checks, OnSuccess&& onSuccess, ULONG requestId,
                   Args... args)
{
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        checks();
        call.Entry();
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, requestId, args...));
        if (status != 0) return status;
        if constexpr (std::is_same_v<std::decay_t<OnSuccess>, DefaultExit>)
            call.Exit(0);
        else
            onSuccess();
        return 0;
    });
}
