// The library's bookkeeping of listed motion: which axes belong to which of the 16 lists, which lists
// are active, the item id the next queued item of a list carries, and the user parameters attached to
// item ids. One set for the whole process: the list number is the only key, whatever the board.
// Threads share it: every call holds its lock, never while it waits or asks the driver.
#pragma once

#include "KavrinLock.h"

#include <windows.h>

#include <vector>

struct TListedMotionUserParam {
    int ItemId;
    int ParamList[4];
};
static_assert(sizeof(TListedMotionUserParam) == 20);

class CKavrinLmMgr {
public:
    static constexpr int kListCount = 16;
    static constexpr int kQueueRoom = 1000;   // items the driver may hold for a device
    static constexpr DWORD kRoomPollMs = 16;

    CKavrinLmMgr();
    virtual ~CKavrinLmMgr() = default;

    CKavrinLmMgr(const CKavrinLmMgr&) = delete;
    CKavrinLmMgr& operator=(const CKavrinLmMgr&) = delete;

    // The list number is not checked here: the callers check it (or mask it to four bits).
    int StartList(int list, DWORD axisMask);
    int EndList(int list);
    // The list's bit of the active mask (not 1) while it is active, else 0.
    int IsListActive(int list) const;
    // First list 0..15 whose mask holds the axis: writes it and returns 1; none: writes 16, returns 0.
    int FindListOfAxis(int axis, int* list) const;
    // Waits (dispatching one window message per pass) until the device's driver holds fewer than 1000
    // listed-motion items over all its lists, then writes the list's next item id.
    int WaitQueueRoom(int device, int list, int* itemId);
    int SetNextItemId(int list, int id);
    int GetNextItemId(int list, int* id) const;
    int SetNextItemParam(int list, int index, int value);
    int GetNextItemParam(int list, int index, int* value) const;
    // The parameter of the item the board reports running in the list; -1 when none was set.
    int GetRunItemParam(int device, int list, int index, int* value);

private:
    // Under the lock.
    const TListedMotionUserParam* FindParam(int list, int itemId) const;

    mutable CKavrinLock m_Lock;

    DWORD m_dwListAxisMask[kListCount];
    DWORD m_dwActiveLists;
    int m_nAxisCount;
    int m_nAxisList[32];
    std::vector<TListedMotionUserParam> m_UserParams[kListCount];
    int m_nNextItemId[kListCount];
};

extern CKavrinLmMgr g_LmMgr;
