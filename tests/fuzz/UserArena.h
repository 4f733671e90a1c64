// User memory for the addresses a fuzzed request carries: writable pages and a read-only page, each
// followed by an inaccessible page (a range read past their end faults).
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

namespace brimlo::fuzz {

class UserArena {
public:
    UserArena();
    ~UserArena();
    UserArena(const UserArena&) = delete;
    UserArena& operator=(const UserArena&) = delete;

    // A writable range of the given size whose last byte sits right before the inaccessible page.
    uint8_t* Tail(size_t bytes) const;
    // A writable range at a random place of the writable pages, at most WritableBytes() - offset long.
    uint8_t* Writable(size_t offset) const;
    size_t WritableBytes() const { return m_writableBytes; }
    const uint8_t* ReadOnly() const { return m_readOnly; }
    const uint8_t* Inaccessible() const { return m_inaccessible; }

    // Whether the value, taken as an address, names memory of this process outside the arena: a
    // request carrying it would have the driver write into the fuzzer itself, as its caller asked.
    bool NamesOtherMemory(uint64_t value) const;

    // New random contents for the writable pages.
    void Scramble(std::mt19937_64& random);

private:
    size_t ArenaBytes() const;

    size_t m_page;
    size_t m_writableBytes;
    uint8_t* m_base;
    uint8_t* m_inaccessible;
    uint8_t* m_readOnly;
};

}  // namespace brimlo::fuzz
