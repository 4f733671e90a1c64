// The network node configuration the DSP keeps, and the board's command-acknowledge mode. The
// configuration pair and the mode getter report success once the request was exchanged, whatever
// its reply says; their lines name the configuration functions by the request's M3 name.
#include "Brimlo.h"
#include "MappedExchange.h"

extern "C" BRIMLO_API int AdvM2NodeCfgRead(int board, int* word1, int* word2, int* idTable, int* crdlenTable,
                                           int* slaveType)
{
    const ApiCall call("AdvM2NodeCfgRead", LF_AdvM2NodeCfgRead, "AdvM3NodeCfgRead (%p,%p,%p,%p,%p)", word1, word2,
                       idTable, crdlenTable, slaveType);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckArg(word1 && word2 && idTable && crdlenTable && slaveType);
        call.Entry();
        g_WdmMgr.AdvM3NodeCfgRead(device, word1, word2, idTable, crdlenTable, slaveType);
        LOG_EXIT_WITH(LF_AdvM2NodeCfgRead, 0, "AdvM3NodeCfgRead (%d,%d,<Id_table>,<Crdlen_table>,<Slv_type>)", *word1,
                      *word2);
        return 0;
    });
}

extern "C" BRIMLO_API int AdvM2NodeCfgWrite(int board, int word1, int word2, int* idTable, int* crdlenTable,
                                            int* slaveType)
{
    const ApiCall call("AdvM2NodeCfgWrite", LF_AdvM2NodeCfgWrite, "AdvM3NodeCfgWrite (%d,%d,%p,%p,%p)", word1, word2,
                       idTable, crdlenTable, slaveType);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckArg(word1 != 0 && word2 != 0);
        CheckArg(idTable && crdlenTable && slaveType);
        call.Entry();
        g_WdmMgr.AdvM3NodeCfgWrite(device, word1, word2, idTable, crdlenTable, slaveType);
        LOG_EXIT_WITH(LF_AdvM2NodeCfgWrite, 0, "AdvM3NodeCfgWrite (%d,%d,<Id_table>,<Crdlen_table>,<Slv_type>)", word1,
                      word2);
        return 0;
    });
}

// The one export here that writes its entry line before it checks the board.
extern "C" BRIMLO_API int AdvSetCmdAckMode(int board, int mode)
{
    const ApiCall call("AdvSetCmdAckMode", LF_AdvSetCmdAckMode, "AdvSetCmdAckMode (%d)", mode);
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        const int status = MapDriverStatus(g_WdmMgr.SendRequest(device, DF_AV_SET_CMDACKMODE, mode));
        if (status == 0) call.Exit(0);
        return status;
    });
}

extern "C" BRIMLO_API int AdvGetCmdAckMode(int board, int* mode)
{
    const ApiCall call("AdvGetCmdAckMode", LF_AdvGetCmdAckMode, "AdvGetCmdAckMode (%p)", mode);
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckArg(mode != nullptr);
        call.Entry();
        g_WdmMgr.AdvGetCmdAckMode(device, mode);
        LOG_EXIT_WITH(LF_AdvGetCmdAckMode, 0, "AdvGetCmdAckMode (%d)", *mode);
        return 0;
    });
}
