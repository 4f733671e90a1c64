// The board's flash: 35 sectors (31 of 32 KB, then 16 KB, 4 KB, 4 KB and 8 KB) in pages of 2048
// bytes, held as 32-bit words. Erased words read all ones. It keeps its content over a restart.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace board {

class FlashMemory {
public:
    static constexpr uint32_t kSectors = 35;
    static constexpr uint32_t kPageBytes = 2048;
    static constexpr uint32_t kBytes = 1024 * 1024;
    static constexpr uint32_t kErased = 0xFFFFFFFF;

    FlashMemory() : m_words(kBytes / 4, kErased) {}

    // First word of count words from a page on, when the sector has the page and holds them all.
    std::optional<uint32_t> Locate(uint32_t sector, uint32_t page, uint32_t count) const
    {
        if (sector >= kSectors) return std::nullopt;
        const uint64_t start = SectorStart(sector);
        const uint64_t end = SectorStart(sector + 1);
        const uint64_t from = start + uint64_t{page} * kPageBytes;
        if (from >= end || from + uint64_t{count} * 4 > end) return std::nullopt;
        return static_cast<uint32_t>(from / 4);
    }

    bool Erase(uint32_t sector)
    {
        if (sector >= kSectors) return false;
        for (uint32_t w = SectorStart(sector) / 4; w < SectorStart(sector + 1) / 4; ++w) m_words[w] = kErased;
        return true;
    }

    uint32_t Word(uint32_t index) const { return m_words[index]; }
    void SetWord(uint32_t index, uint32_t value) { m_words[index] = value; }

private:
    // Byte address of a sector; of the end for kSectors.
    static uint32_t SectorStart(uint32_t sector)
    {
        constexpr uint32_t kLarge = 32 * 1024;
        constexpr uint32_t kTail[] = {0, 16 * 1024, 20 * 1024, 24 * 1024, 32 * 1024};
        return sector <= 31 ? sector * kLarge : 31 * kLarge + kTail[sector - 31];
    }

    std::vector<uint32_t> m_words;
};

}  // namespace board
