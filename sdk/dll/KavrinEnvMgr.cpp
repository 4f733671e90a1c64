/*
 * Keeps unit factors and emergency states in a named block shared by every process that loads the
 * library, falling back to a private block when none can be mapped. The constructor opens the
 * block or creates it, and only its creator fills it with defaults, so later processes see the
 * values already stored. Each setter stores into the block and each getter loads from it, and both
 * always return 1; the MIO property calls instead pass the driver's request result through.
 */
#include "KavrinEnvMgr.h"

#include "KavrinWdmMgr.h"

namespace {

constexpr char kBlockName[] = "MIRU_SHARED_MEM";

}  // namespace

CKavrinEnvMgr::CKavrinEnvMgr()
{
    m_hSharedMem = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, kBlockName);
    if (m_hSharedMem != nullptr) {
        // A length of 0 maps the whole block as the process that created it sized it.
        m_pSharedMem = static_cast<TEnvSharedMem*>(MapViewOfFile(m_hSharedMem, FILE_MAP_WRITE, 0, 0, 0));
    } else {
        m_hSharedMem = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(TEnvSharedMem),
                                          kBlockName);
        // Another process may have created it between our open and our create: use it as found.
        const bool createdHere = m_hSharedMem != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
        if (m_hSharedMem != nullptr)
            m_pSharedMem = static_cast<TEnvSharedMem*>(MapViewOfFile(m_hSharedMem, FILE_MAP_WRITE, 0, 0, 0));
        // A block that the create found already made keeps the values other processes stored.
        if (m_pSharedMem != nullptr && createdHere) InitBlock(*m_pSharedMem);
    }
    // Reached when no view of the block could be mapped on either path.
    if (m_pSharedMem == nullptr) {
        // Without the shared block the factors and emergency words are this process's own.
        m_pSharedMem = &m_PrivateBlock;
        InitBlock(m_PrivateBlock);
        OutputDebugStringA("CKavrinEnvMgr: shared block MIRU_SHARED_MEM not available; "
                           "unit factors and emergency states are private to this process\n");
    }
}

// Defaults: every distance and speed factor 1.0, every emergency word and stop mode 0.
void CKavrinEnvMgr::InitBlock(TEnvSharedMem& block)
{
    for (int board = 0; board < kEnvBoards; ++board) {
        for (int axis = 0; axis < kEnvAxes; ++axis) {
            block.dUnitDist[board][axis] = 1.0;
            block.dUnitSpeed[board][axis] = 1.0;
            for (int channel = 0; channel < kEnvPmChannels; ++channel) {
                block.dPmUnitDist[board][axis][channel] = 1.0;
                block.dPmUnitSpeed[board][axis][channel] = 1.0;
            }
        }
    }
    for (int axis = 0; axis < kEnvAxes; ++axis) {
        block.nReserved[axis] = 0;
        block.nEmgStopMode[axis] = 0;
        block.nEmergency[axis] = 0;
    }
    block.nEmgAllStopMode = 0;
    block.nEmgAll = 0;
}

int CKavrinEnvMgr::SetUnitDist(int boardId, int axis, double factor)
{
    // Indexes are not checked here; boardId must stay below kEnvBoards and axis below kEnvAxes.
    Store(m_pSharedMem->dUnitDist[boardId][axis], factor);
    return 1;
}

int CKavrinEnvMgr::GetUnitDist(int boardId, int axis, double* factor) const
{
    *factor = Load(m_pSharedMem->dUnitDist[boardId][axis]);
    return 1;
}

int CKavrinEnvMgr::SetUnitSpeed(int boardId, int axis, double factor)
{
    Store(m_pSharedMem->dUnitSpeed[boardId][axis], factor);
    return 1;
}

int CKavrinEnvMgr::GetUnitSpeed(int boardId, int axis, double* factor) const
{
    *factor = Load(m_pSharedMem->dUnitSpeed[boardId][axis]);
    return 1;
}

// The module index selects the second dimension of the PM arrays, sized kEnvAxes, and channel the
// third, sized kEnvPmChannels.
int CKavrinEnvMgr::SetPmUnitDist(int boardId, int module, int channel, double factor)
{
    Store(m_pSharedMem->dPmUnitDist[boardId][module][channel], factor);
    return 1;
}

int CKavrinEnvMgr::GetPmUnitDist(int boardId, int module, int channel, double* factor) const
{
    *factor = Load(m_pSharedMem->dPmUnitDist[boardId][module][channel]);
    return 1;
}

int CKavrinEnvMgr::SetPmUnitSpeed(int boardId, int module, int channel, double factor)
{
    Store(m_pSharedMem->dPmUnitSpeed[boardId][module][channel], factor);
    return 1;
}

int CKavrinEnvMgr::GetPmUnitSpeed(int boardId, int module, int channel, double* factor) const
{
    *factor = Load(m_pSharedMem->dPmUnitSpeed[boardId][module][channel]);
    return 1;
}

// Emergency words are indexed by axis alone, so one word is shared by the axis of that number on
// every board.
int CKavrinEnvMgr::SetEmergency(int axis, int state)
{
    Store(m_pSharedMem->nEmergency[axis], state);
    return 1;
}

int CKavrinEnvMgr::GetEmergency(int axis, int* state) const
{
    *state = Load(m_pSharedMem->nEmergency[axis]);
    return 1;
}

int CKavrinEnvMgr::SetEmergencyStopMode(int axis, int stopMode)
{
    Store(m_pSharedMem->nEmgStopMode[axis], stopMode);
    return 1;
}

int CKavrinEnvMgr::GetEmergencyStopMode(int axis, int* stopMode) const
{
    *stopMode = Load(m_pSharedMem->nEmgStopMode[axis]);
    return 1;
}

int CKavrinEnvMgr::SetEmergencyAll(int state)
{
    Store(m_pSharedMem->nEmgAll, state);
    return 1;
}

int CKavrinEnvMgr::GetEmergencyAll(int* state) const
{
    *state = Load(m_pSharedMem->nEmgAll);
    return 1;
}

int CKavrinEnvMgr::SetEmergencyAllStopMode(int stopMode)
{
    Store(m_pSharedMem->nEmgAllStopMode, stopMode);
    return 1;
}

int CKavrinEnvMgr::GetEmergencyAllStopMode(int* stopMode) const
{
    *stopMode = Load(m_pSharedMem->nEmgAllStopMode);
    return 1;
}

int CKavrinEnvMgr::SetMioProperty(int device, int axis, int property, int value)
{
    // Returns the driver's result unchanged instead of 1.
    return g_WdmMgr.SendRequest(device, DF_CFG_SET_MIOPROPERTY, axis, property, value);
}

int CKavrinEnvMgr::GetMioProperty(int device, int axis, int property, int* value)
{
    return g_WdmMgr.SendRequest(device, DF_CFG_GET_MIOPROPERTY, axis, property, value);
}
