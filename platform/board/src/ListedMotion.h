// The DSP's side of the 16 motion lists: which are started and suspended, the axes each list runs,
// the sequence id it reports and how many items it has taken.
#pragma once

#include "board/WordMemory.h"

#include <array>
#include <cstdint>

namespace board {

class ListedMotion {
public:
    static constexpr unsigned kLists = 16;

    bool Start(unsigned list, uint32_t axisMask);
    bool End(unsigned list);
    bool Suspend(unsigned list, bool suspended);
    bool SetSeqId(unsigned list, uint32_t seqId);

    // A motion command for these axes carrying a listed item id: the lists that run the axes take it.
    void TakeItem(uint32_t axisMask, uint32_t itemId);

    uint32_t ItemsTaken(unsigned list) const { return m_lists[list].taken; }

    // State bits, ready bits and sequence ids into the data window. A started list is ready for its
    // next item unless it is suspended or one of its axes still moves; the card masks the ready bits
    // with the fault knob the moment the host reads them.
    void Publish(WordMemory& data, uint32_t movingAxes) const;

private:
    struct List {
        bool started = false;
        bool suspended = false;
        uint32_t axisMask = 0;
        uint16_t seqId = 0;
        uint32_t taken = 0;
    };
    std::array<List, kLists> m_lists{};
};

}  // namespace board
