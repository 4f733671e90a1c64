// A doubly linked list under its own spin lock. T begins with a LIST_ENTRY (its link).
#pragma once

#include <wdm.h>

#include <cstddef>
#include <type_traits>

namespace kit {

// The list does not own its items; casting between T* and PLIST_ENTRY relies on the link sitting
// at offset zero.
template <class T>
class InterlockedList {
public:
    InterlockedList()
    {
        InitializeListHead(&m_head);
        KeInitializeSpinLock(&m_lock);
    }
    InterlockedList(const InterlockedList&) = delete;
    InterlockedList& operator=(const InterlockedList&) = delete;

    void InsertTail(T* item)
    {
        KIRQL old;
        // Acquiring the spin lock raises to DISPATCH_LEVEL, so callers must be at or below it.
        KeAcquireSpinLock(&m_lock, &old);
        InsertTailList(&m_head, Link(item));
        // Kept under the same lock as the links, so Count always matches the list.
        ++m_count;
        KeReleaseSpinLock(&m_lock, old);
    }

    // nullptr when empty.
    T* RemoveHead()
    {
        KIRQL old;
        KeAcquireSpinLock(&m_lock, &old);
        T* item = nullptr;
        if (!IsListEmpty(&m_head)) {
            // The removed link is cast back to T, which holds only because the link is the first
            // member.
            item = reinterpret_cast<T*>(RemoveHeadList(&m_head));
            --m_count;
        }
        KeReleaseSpinLock(&m_lock, old);
        return item;
    }

    ULONG Count()
    {
        KIRQL old;
        KeAcquireSpinLock(&m_lock, &old);
        // A snapshot: the count may change as soon as the lock is released.
        const ULONG n = m_count;
        KeReleaseSpinLock(&m_lock, old);
        return n;
    }

    bool IsEmpty() { return Count() == 0; }

private:
    static PLIST_ENTRY Link(T* item)
    {
        static_assert(std::is_standard_layout_v<T>, "the link must be the element's first member");
        return reinterpret_cast<PLIST_ENTRY>(item);
    }

    LIST_ENTRY m_head;
    KSPIN_LOCK m_lock;
    ULONG m_count = 0;
};

}  // namespace kit
