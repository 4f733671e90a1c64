// Random device I/O control requests for the driver: every id of the request table in its own form
// and, for a listed id, as a listed-motion item; random control codes and ids; input and output
// lengths from none to far beyond the record; slots holding small, boundary and random numbers or
// user addresses that are null, tiny, inaccessible, read-only, misaligned, in the kernel half, or
// valid with random contents.
#pragma once

#include "UserArena.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace brimlo::fuzz {

struct FuzzRequest {
    uint32_t code = 0;
    std::vector<uint8_t> input;  // the caller's input bytes; inputLength may say otherwise
    const void* inputAddress = nullptr;  // the input buffer handed over; input.data() unless hostile
    uint32_t inputLength = 0;
    void* outputAddress = nullptr;  // null: the sender's own output buffer
    uint32_t outputLength = 0;
    std::string slotsText;  // what each slot holds, for the report

    // One line that names everything sent.
    std::string Describe() const;
    // Slot n of the input as sent, 0 beyond the input.
    uint64_t Slot(unsigned n) const;
};

class RequestForge {
public:
    RequestForge(uint64_t seed, UserArena& arena);

    FuzzRequest Next();
    // Requests of this id are no longer forged.
    void Exclude(uint32_t id) { m_excluded.push_back(id); }
    std::mt19937_64& Random() { return m_random; }
    // A number in [0, n).
    uint64_t Below(uint64_t n) { return n ? m_random() % n : 0; }

private:
    uint32_t PickCode();
    uint32_t PickRequestId();
    uint64_t PickSlot(std::string& text);
    uint64_t PickAddress(std::string& text);
    uint64_t PickItemRecord(std::string& text);
    uint32_t PickLength(uint32_t usual);

    std::mt19937_64 m_random;
    UserArena& m_arena;
    std::vector<uint32_t> m_excluded;
};

}  // namespace brimlo::fuzz
