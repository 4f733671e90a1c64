#include "UserArena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace brimlo::fuzz {

namespace {
constexpr size_t kWritablePages = 4;
}

UserArena::UserArena()
    : m_page(static_cast<size_t>(sysconf(_SC_PAGESIZE))), m_writableBytes(kWritablePages * m_page)
{
    // Writable pages, the inaccessible page, the read-only page and an inaccessible one again, so
    // that a range read past either kind of page runs into a page of the arena that faults, never
    // into another mapping of the process. Protections rather than holes: no other mapping can take
    // an inaccessible page's place.
    void* base = mmap(nullptr, ArenaBytes(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) std::abort();
    m_base = static_cast<uint8_t*>(base);
    m_inaccessible = m_base + m_writableBytes;
    m_readOnly = m_inaccessible + m_page;
    std::memset(m_readOnly, 0x5A, m_page);
    mprotect(m_inaccessible, m_page, PROT_NONE);
    mprotect(m_readOnly, m_page, PROT_READ);
    mprotect(m_readOnly + m_page, m_page, PROT_NONE);
}

UserArena::~UserArena()
{
    munmap(m_base, ArenaBytes());
}

size_t UserArena::ArenaBytes() const
{
    return m_writableBytes + 3 * m_page;
}

uint8_t* UserArena::Tail(size_t bytes) const
{
    return m_inaccessible - (bytes > m_writableBytes ? m_writableBytes : bytes);
}

uint8_t* UserArena::Writable(size_t offset) const
{
    return m_base + offset % m_writableBytes;
}

bool UserArena::NamesOtherMemory(uint64_t value) const
{
    const uint64_t page = value & ~static_cast<uint64_t>(m_page - 1);
    const auto base = reinterpret_cast<uintptr_t>(m_base);
    if (page >= base && page < base + ArenaBytes()) return false;
    // msync fails with ENOMEM on a range that is not mapped; the next page is checked too, as a
    // range that starts near a page's end reaches into it.
    for (uint64_t at : {page, page + m_page}) {
        if (msync(reinterpret_cast<void*>(at), m_page, MS_ASYNC) == 0) return true;
    }
    return false;
}

void UserArena::Scramble(std::mt19937_64& random)
{
    for (size_t i = 0; i < m_writableBytes; i += sizeof(uint64_t)) {
        const uint64_t word = random();
        std::memcpy(m_base + i, &word, sizeof(word));
    }
}

}  // namespace brimlo::fuzz
