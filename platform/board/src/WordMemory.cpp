#include "board/WordMemory.h"

namespace board {

void WordMemory::Clear(uint32_t offset, uint32_t bytes)
{
    for (uint32_t o = offset; o < offset + bytes; o += 4) Write(o, 0);
}

}  // namespace board
