// The 16 listed-motion queues of a device: items copied from requests, replayed by the worker.
#pragma once

#include "Pool.h"
#include "SharedRecords.h"

#include <kit/InterlockedList.h>

#include <wdm.h>

struct TLmItem {
    LIST_ENTRY Link;  // first: the queue's link
    union {
        ULONG dw;
        struct {
            int nCommandID : 17;  // the bare request id
            unsigned reserved1 : 3;
            unsigned reserved2 : 4;
            unsigned complete : 8;  // 0x20 once the item is whole, just before it is queued
        } bit;
    } ItemHeader;
    USHORT nCommandStep;
    USHORT LmIdx;
    TListedMotionItem* pItemRecord;  // the driver's own copy
};

constexpr unsigned kLmItemComplete = 0x20;
constexpr int kLmQueueCount = 16;
// Items a device holds over all its queues. The library waits while a device holds 1000, so only a
// caller that bypasses it meets this.
constexpr LONG kLmItemLimit = 8192;

// Frees an item and its copy.
void FreeLmItem(TLmItem* item);

class KavrinLmQueueList : public KavrinPoolObject {
public:
    KavrinLmQueueList() = default;
    virtual ~KavrinLmQueueList();

    // Callers pass an index in 0-15.
    USHORT NextCommandStep(int lmIdx);
    bool IsEmpty(int lmIdx) { return m_Queues[lmIdx].IsEmpty(); }
    static bool IsDspBusy(int lmIdx, ULONG readyBits) { return (readyBits & (1u << lmIdx)) == 0; }
    // Frees every item of the queue; returns how many.
    LONG RemoveLmQueueAll(int lmIdx);

    void Insert(int lmIdx, TLmItem* item) { m_Queues[lmIdx].InsertTail(item); }
    TLmItem* RemoveHead(int lmIdx) { return m_Queues[lmIdx].RemoveHead(); }
    ULONG Count(int lmIdx) { return m_Queues[lmIdx].Count(); }

private:
    kit::InterlockedList<TLmItem> m_Queues[kLmQueueCount];
    volatile LONG m_nCommandStep[kLmQueueCount] = {};  // 16-bit counts; inserts race
};
