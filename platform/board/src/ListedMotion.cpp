/*
 * Keeps the state of each motion list. Start, End, Suspend and SetSeqId change it and return false
 * for a list number of kLists or above. TakeItem stamps an item id on every started list that
 * shares an axis with the command. Publish packs the state bits, ready bits and sequence ids into
 * the data window.
 */
#include "ListedMotion.h"

#include "board/Map.h"

namespace board {

bool ListedMotion::Start(unsigned list, uint32_t axisMask)
{
    if (list >= kLists) return false;
    m_lists[list].started = true;
    m_lists[list].suspended = false;
    m_lists[list].axisMask = axisMask;
    // Starting a list resets its count of taken items.
    m_lists[list].taken = 0;
    return true;
}

bool ListedMotion::End(unsigned list)
{
    if (list >= kLists) return false;
    m_lists[list].started = false;
    // Ending clears only the flags. The axis mask, the sequence id and the count stay.
    m_lists[list].suspended = false;
    return true;
}

bool ListedMotion::Suspend(unsigned list, bool suspended)
{
    if (list >= kLists) return false;
    m_lists[list].suspended = suspended;
    return true;
}

bool ListedMotion::SetSeqId(unsigned list, uint32_t seqId)
{
    if (list >= kLists) return false;
    // Only the low 16 bits of the id are kept.
    m_lists[list].seqId = static_cast<uint16_t>(seqId);
    return true;
}

void ListedMotion::TakeItem(uint32_t axisMask, uint32_t itemId)
{
    // An item id of 0 is taken as no listed item.
    if (itemId == 0) return;
    for (List& l : m_lists) {
        // Several lists can take the same item when their axes overlap.
        if (!l.started || (l.axisMask & axisMask) == 0) continue;
        l.seqId = static_cast<uint16_t>(itemId);
        ++l.taken;
    }
}

void ListedMotion::Publish(WordMemory& data, uint32_t movingAxes) const
{
    uint32_t started = 0, suspended = 0, ready = 0;
    for (unsigned q = 0; q < kLists; ++q) {
        const List& l = m_lists[q];
        if (l.started) started |= 1u << q;
        if (l.suspended) suspended |= 1u << q;
        // A list that is not started counts as ready.
        if (!l.started || (!l.suspended && (l.axisMask & movingAxes) == 0)) ready |= 1u << q;
    }
    data.Write(map::data::kLmReady, ready);
    data.Write(map::data::kLmStateA, started);
    data.Write(map::data::kLmStateB, suspended);
    for (unsigned q = 0; q < kLists; q += 2)
        data.Write(map::data::kLmSeqIds + 2 * q, m_lists[q].seqId | uint32_t{m_lists[q + 1].seqId} << 16);
}

}  // namespace board
