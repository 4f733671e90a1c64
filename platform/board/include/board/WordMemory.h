// A memory of 32-bit words shared by the host and the DSP model; every access is one atomic word.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace board {

class WordMemory {
public:
    explicit WordMemory(uint32_t bytes) : m_words(std::make_unique<std::atomic<uint32_t>[]>(bytes / 4)), m_bytes(bytes)
    {
        Clear(0, bytes);
    }

    uint32_t Bytes() const { return m_bytes; }

    // Offsets are byte offsets of aligned words inside the memory; callers check them.
    uint32_t Read(uint32_t offset) const { return m_words[offset / 4].load(std::memory_order_acquire); }
    void Write(uint32_t offset, uint32_t value) { m_words[offset / 4].store(value, std::memory_order_release); }

    void ClearBits(uint32_t offset, uint32_t bits) { m_words[offset / 4].fetch_and(~bits); }
    void Clear(uint32_t offset, uint32_t bytes);
    // Bytes at any offset; the other bytes of the words they touch stay. Each word is written whole.
    void WriteBytes(uint32_t offset, const uint8_t* bytes, uint32_t count);
    void ReadBytes(uint32_t offset, uint8_t* bytes, uint32_t count) const;

private:
    std::unique_ptr<std::atomic<uint32_t>[]> m_words;
    uint32_t m_bytes;
};

}  // namespace board
