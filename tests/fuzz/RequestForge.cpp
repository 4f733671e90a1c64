#include "RequestForge.h"

#include "Envelope.h"
#include "Requests.h"
#include "SharedRecords.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace brimlo::fuzz {

namespace {

constexpr unsigned kSlots = sizeof(TGenericRequest::Slot) / sizeof(uint64_t);
constexpr uint64_t kKernelHalf = 0xFFFF800000000000ull;
// The 32-bit extremes sign-extended: a handler reads the same integer from the low half, and as an
// address they lie in the kernel half rather than in memory the sanitizers map low in the process.
constexpr uint64_t kBoundaries[] = {0xFFFFFFFFull,         0xFFFFFFFF7FFFFFFFull, 0xFFFFFFFF80000000ull, 0xFFFFull,
                                    0x10000ull,            0x8000000000000000ull, ~0ull,                 0x800000000000ull};

std::string Hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof(text), "0x%" PRIX64, value);
    return text;
}

}  // namespace

std::string FuzzRequest::Describe() const
{
    std::string text = "code " + Hex(code) + ", input " + std::to_string(inputLength) + " bytes";
    if (inputAddress != input.data()) text += " at " + Hex(reinterpret_cast<uintptr_t>(inputAddress));
    text += ", output " + std::to_string(outputLength) + " bytes";
    if (outputAddress) text += " at " + Hex(reinterpret_cast<uintptr_t>(outputAddress));
    return text + ", slots: " + slotsText;
}

uint64_t FuzzRequest::Slot(unsigned n) const
{
    uint64_t slot = 0;
    const size_t at = size_t{n} * sizeof(slot);
    if (at + sizeof(slot) <= std::min<size_t>(inputLength, input.size())) std::memcpy(&slot, input.data() + at, sizeof(slot));
    return slot;
}

RequestForge::RequestForge(uint64_t seed, UserArena& arena) : m_random(seed), m_arena(arena) {}

uint32_t RequestForge::PickCode()
{
    const uint64_t pick = Below(100);
    if (pick < 90) return IOCTL_KAVRIN;
    if (pick < 93) return IOCTL_TEST_HELICALONCE;
    if (pick < 96) return IOCTL_TEST_LMXSTART;
    if (pick < 98) return BrimloControlCode(static_cast<uint32_t>(Below(0x1000)));
    return static_cast<uint32_t>(m_random());
}

uint32_t RequestForge::PickRequestId()
{
    const uint64_t pick = Below(100);
    if (pick < 94) return kRequests[Below(kRequestCount)].id;
    if (pick < 97) return static_cast<uint32_t>((Below(0x18) << 8) | Below(0x80));
    return static_cast<uint32_t>(m_random());
}

uint64_t RequestForge::PickAddress(std::string& text)
{
    const size_t page = m_arena.WritableBytes();
    switch (Below(9)) {
    case 0: text = "null"; return 0;
    case 1: text = "tiny"; return 1 + Below(0xFFFF);
    case 2: text = "inaccessible"; return reinterpret_cast<uintptr_t>(m_arena.Inaccessible()) + Below(64);
    case 3: text = "read-only"; return reinterpret_cast<uintptr_t>(m_arena.ReadOnly()) + 8 * Below(64);
    case 4: text = "misaligned"; return reinterpret_cast<uintptr_t>(m_arena.Writable(8 * Below(page / 8) + 1 + Below(7)));
    case 5: text = "kernel"; return kKernelHalf + (Below(1ull << 40) & ~7ull);
    case 6: text = "tail"; return reinterpret_cast<uintptr_t>(m_arena.Tail(1 + Below(512)));
    default: text = "valid"; return reinterpret_cast<uintptr_t>(m_arena.Writable(8 * Below(page / 8)));
    }
}

uint64_t RequestForge::PickItemRecord(std::string& text)
{
    if (Below(10) == 0) return PickAddress(text);
    const bool cut = Below(10) == 0;
    const size_t bytes = cut ? 1 + Below(sizeof(TListedMotionItem)) : sizeof(TListedMotionItem);
    uint8_t* at = cut ? m_arena.Tail(bytes) : m_arena.Writable(8 * Below((m_arena.WritableBytes() - sizeof(TListedMotionItem)) / 8));
    if (cut) {
        text = "item cut to " + std::to_string(bytes);
        return reinterpret_cast<uintptr_t>(at);
    }
    TListedMotionItem item{};
    item.SeqId = static_cast<int32_t>(Below(256));
    for (int32_t& arg : item.Args) {
        const uint64_t pick = Below(10);
        arg = static_cast<int32_t>(pick < 7 ? Below(20) : pick < 8 ? kBoundaries[Below(std::size(kBoundaries))] : m_random());
    }
    std::memcpy(at, &item, sizeof(item));
    text = "item";
    return reinterpret_cast<uintptr_t>(at);
}

uint64_t RequestForge::PickSlot(std::string& text)
{
    const uint64_t pick = Below(100);
    if (pick < 30) {
        text = "small";
        return Below(41);
    }
    if (pick < 40) {
        text = "boundary";
        return kBoundaries[Below(std::size(kBoundaries))];
    }
    if (pick < 55) {
        text = pick < 50 ? "random" : "random64";
        for (;;) {
            const uint64_t value = pick < 50 ? static_cast<uint32_t>(m_random()) : m_random();
            if (!m_arena.NamesOtherMemory(value)) return value;
        }
    }
    return PickAddress(text);
}

uint32_t RequestForge::PickLength(uint32_t usual)
{
    const uint64_t pick = Below(100);
    if (pick < 60) return usual;
    if (pick < 70) return 0;
    if (pick < 80) return static_cast<uint32_t>(Below(usual + 1));
    if (pick < 90) return usual + static_cast<uint32_t>(Below(64));
    if (pick < 95) return static_cast<uint32_t>(Below(4096));
    return 65536 + static_cast<uint32_t>(Below(65536));
}

FuzzRequest RequestForge::Next()
{
    if (Below(64) == 0) m_arena.Scramble(m_random);
    FuzzRequest r;
    r.code = PickCode();

    uint32_t slot0 = PickRequestId();
    while (std::find(m_excluded.begin(), m_excluded.end(), slot0) != m_excluded.end()) slot0 = PickRequestId();
    const RequestInfo* row = FindRequest(slot0);
    const bool listed = row && Below(100) < (row->route == RequestRoute::Listed ? 50 : 3);
    if (listed) {
        slot0 = ListedRequestId(slot0, static_cast<uint32_t>(Below(kListedQueueCount)));
        if (Below(50) == 0) slot0 |= static_cast<uint32_t>(m_random()) & 0xE0000000u;
    }

    TGenericRequest record{};
    record.Slot[0] = Below(20) == 0 ? (m_random() << 32) | slot0 : slot0;  // the high half means nothing
    r.slotsText = "0:" + Hex(record.Slot[0]);
    if (row) r.slotsText += std::string(" (") + row->name + (listed ? " listed)" : ")");
    for (unsigned n = 1; n < kSlots; ++n) {
        std::string kind;
        record.Slot[n] = listed && n == 1 ? PickItemRecord(kind) : PickSlot(kind);
        r.slotsText += " " + std::to_string(n) + ":" + kind + " " + Hex(record.Slot[n]);
    }

    r.inputLength = PickLength(sizeof(record));
    r.input.resize(std::max<size_t>(r.inputLength, sizeof(record)));
    std::memcpy(r.input.data(), &record, sizeof(record));
    for (size_t i = sizeof(record); i < r.input.size(); ++i) r.input[i] = static_cast<uint8_t>(m_random());
    r.inputAddress = r.input.data();

    static constexpr uint32_t kUsualOutputs[] = {4, 8, 100, 400};
    r.outputLength = PickLength(kUsualOutputs[Below(std::size(kUsualOutputs))]);

    // Buffers the caller may not hand over at all: the I/O manager refuses them before the driver.
    if (Below(50) == 0) {
        switch (Below(4)) {
        case 0: r.inputAddress = nullptr; break;
        case 1: r.inputAddress = m_arena.Inaccessible(); break;
        case 2: r.outputAddress = const_cast<uint8_t*>(m_arena.ReadOnly()); break;
        default: r.outputAddress = const_cast<uint8_t*>(m_arena.Inaccessible()); break;
        }
        if (r.outputAddress) r.outputLength = 1 + static_cast<uint32_t>(Below(256));
        else r.inputLength = std::max<uint32_t>(r.inputLength, 1);
    }
    return r;
}

}  // namespace brimlo::fuzz
