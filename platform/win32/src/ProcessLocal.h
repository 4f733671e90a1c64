// State that belongs to one process: a child forked from it (without exec) gets its own, made afresh
// on first use, and leaves its parent's copy untouched, since its locks may be held by threads the
// child does not have. Never destroyed.
#pragma once

#include <atomic>

namespace win32 {

// Changes in every child forked from this process.
unsigned ForkGeneration();

template <class T>
T& OfThisProcess()
{
    struct Slot {
        unsigned generation;
        Slot* parents;  // kept as they are
        T value;
    };
    static std::atomic<Slot*> current{nullptr};
    const unsigned generation = ForkGeneration();
    Slot* slot = current.load(std::memory_order_acquire);
    while (!slot || slot->generation != generation) {
        auto* fresh = new Slot{generation, slot, {}};
        if (current.compare_exchange_strong(slot, fresh, std::memory_order_acq_rel)) return fresh->value;
        delete fresh;
    }
    return slot->value;
}

}  // namespace win32
