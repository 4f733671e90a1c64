/*
 * Gives byte access to a word-addressed memory: each byte sits in the 32-bit word at its offset
 * rounded down to a multiple of 4, low byte first, at bit 8 times its place in that word.
 */
#include "board/WordMemory.h"

namespace board {

void WordMemory::Clear(uint32_t offset, uint32_t bytes)
{
    // Works in whole words of 4 bytes starting at offset.
    for (uint32_t o = offset; o < offset + bytes; o += 4) Write(o, 0);
}

void WordMemory::WriteBytes(uint32_t offset, const uint8_t* bytes, uint32_t count)
{
    // Reads the word, changes only the bytes in range and writes it back. For example, offset 6
    // with 3 bytes sets bytes 2 and 3 of word 4, then byte 0 of word 8.
    for (uint32_t i = 0; i < count;) {
        const uint32_t at = offset + i;
        const uint32_t word = at & ~3u;
        uint32_t value = Read(word);
        for (uint32_t b = at - word; b < 4 && i < count; ++b, ++i) {
            value &= ~(0xFFu << (8 * b));
            value |= uint32_t{bytes[i]} << (8 * b);
        }
        Write(word, value);
    }
}

void WordMemory::ReadBytes(uint32_t offset, uint8_t* bytes, uint32_t count) const
{
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = offset + i;
        bytes[i] = static_cast<uint8_t>(Read(at & ~3u) >> (8 * (at & 3)));
    }
}

}  // namespace board
