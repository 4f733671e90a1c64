/*
 * Records, under one lock, the axis masks and active flags of the 16 listed-motion lists, one axis
 * list built by the latest StartList, the id the next queued item gets, and user parameters keyed
 * by list and item id. WaitQueueRoom and GetRunItemParam ask the driver first and take the lock
 * only afterwards, so the lock is never held across a driver request or a wait.
 */
#include "KavrinLmMgr.h"

#include <algorithm>

#include "KavrinWdmMgr.h"
#include "MessagePump.h"

namespace {

constexpr int kQueueItemCountSelector = 5;

}  // namespace

CKavrinLmMgr::CKavrinLmMgr()
    : m_dwListAxisMask{}, m_dwActiveLists(0), m_nAxisCount(0), m_nAxisList{}, m_nNextItemId{}
{
}

int CKavrinLmMgr::StartList(int list, DWORD axisMask)
{
    CKavrinLockGuard hold(m_Lock);
    // The list's mask builds up over calls, but the axis list below holds only this call's axes
    // and is shared by all lists: mask 0x5 gives axes 0 and 2, count 2.
    m_dwListAxisMask[list] |= axisMask;
    m_dwActiveLists |= 1u << list;
    int count = 0;
    for (int axis = 0; axis < 32; ++axis)
        if (axisMask & (1u << axis)) m_nAxisList[count++] = axis;
    m_nAxisCount = count;
    return 1;
}

int CKavrinLmMgr::EndList(int list)
{
    CKavrinLockGuard hold(m_Lock);
    // Clears the shared axis list, whichever list last filled it.
    m_dwListAxisMask[list] = 0;
    m_dwActiveLists &= ~(1u << list);
    std::fill(std::begin(m_nAxisList), std::end(m_nAxisList), 0);
    m_nAxisCount = 0;
    return 1;
}

int CKavrinLmMgr::IsListActive(int list) const
{
    CKavrinLockGuard hold(m_Lock);
    return static_cast<int>(m_dwActiveLists & (1u << list));
}

int CKavrinLmMgr::FindListOfAxis(int axis, int* list) const
{
    CKavrinLockGuard hold(m_Lock);
    // The lowest-numbered list holding the axis wins; list may be null when only the result is
    // wanted.
    int found = kListCount;
    for (int l = 0; l < kListCount; ++l) {
        if (m_dwListAxisMask[l] & (1u << axis)) {
            found = l;
            break;
        }
    }
    if (list != nullptr) *list = found;
    return found < kListCount ? 1 : 0;
}

int CKavrinLmMgr::WaitQueueRoom(int device, int list, int* itemId)
{
    for (;;) {
        // A refused request leaves the count at 0 and so ends the wait.
        int count = 0;
        g_WdmMgr.SendRequest(device, DF_LM_GET_STATES, list, kQueueItemCountSelector, &count);
        if (count < kQueueRoom) break;
        DispatchOneMessage();
        // The process handle is not signalled while the process runs, so this is a 16 ms pause.
        WaitForSingleObject(GetCurrentProcess(), kRoomPollMs);
    }
    // Read when the wait ends: a window procedure may have set a new id meanwhile.
    CKavrinLockGuard hold(m_Lock);
    *itemId = m_nNextItemId[list];
    return 1;
}

int CKavrinLmMgr::SetNextItemId(int list, int id)
{
    CKavrinLockGuard hold(m_Lock);
    m_nNextItemId[list] = id;
    return 1;
}

int CKavrinLmMgr::GetNextItemId(int list, int* id) const
{
    CKavrinLockGuard hold(m_Lock);
    *id = m_nNextItemId[list];
    return 1;
}

const TListedMotionUserParam* CKavrinLmMgr::FindParam(int list, int itemId) const
{
    const auto& store = m_UserParams[list];
    const auto it = std::find_if(store.begin(), store.end(),
                                 [itemId](const TListedMotionUserParam& p) { return p.ItemId == itemId; });
    return it == store.end() ? nullptr : &*it;
}

int CKavrinLmMgr::SetNextItemParam(int list, int index, int value)
{
    CKavrinLockGuard hold(m_Lock);
    auto& store = m_UserParams[list];
    // An id with no record yet starts with all four parameters at 0.
    TListedMotionUserParam item = {m_nNextItemId[list], {0, 0, 0, 0}};
    const auto it = std::find_if(store.begin(), store.end(),
                                 [&](const TListedMotionUserParam& p) { return p.ItemId == item.ItemId; });
    if (it != store.end()) {
        item = *it;
        // Erasing and appending keeps one record per id and moves the touched one to the end.
        store.erase(it);
    }
    item.ParamList[index] = value;
    store.push_back(item);
    return 1;
}

int CKavrinLmMgr::GetNextItemParam(int list, int index, int* value) const
{
    CKavrinLockGuard hold(m_Lock);
    const TListedMotionUserParam* item = FindParam(list, m_nNextItemId[list]);
    *value = item != nullptr ? item->ParamList[index] : 0;
    return 1;
}

int CKavrinLmMgr::GetRunItemParam(int device, int list, int index, int* value)
{
    int runningId = 0;
    // Asks the driver outside the lock; its status is not looked at, so a refused request leaves
    // the id at 0 and item 0 is looked up.
    g_WdmMgr.SendRequest(device, DF_LM_GET_SEQ_ID, list, &runningId);
    CKavrinLockGuard hold(m_Lock);
    const TListedMotionUserParam* item = FindParam(list, runningId);
    *value = item != nullptr ? item->ParamList[index] : -1;
    return 1;
}
