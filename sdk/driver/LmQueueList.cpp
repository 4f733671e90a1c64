/*
 * Frees listed-motion items with their copied records, hands out per-queue command steps and
 * empties queues; destroying the list empties all sixteen queues, so no item outlives it.
 */
#include "LmQueueList.h"

void FreeLmItem(TLmItem* item)
{
    KavrinFree(item->pItemRecord);
    KavrinFree(item);
}

KavrinLmQueueList::~KavrinLmQueueList()
{
    for (int q = 0; q < kLmQueueCount; ++q) RemoveLmQueueAll(q);
}

USHORT KavrinLmQueueList::NextCommandStep(int lmIdx)
{
    return static_cast<USHORT>(InterlockedIncrement(&m_nCommandStep[lmIdx]));
}

LONG KavrinLmQueueList::RemoveLmQueueAll(int lmIdx)
{
    LONG freed = 0;
    while (TLmItem* item = m_Queues[lmIdx].RemoveHead()) {
        FreeLmItem(item);
        ++freed;
    }
    return freed;
}
