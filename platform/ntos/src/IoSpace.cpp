// Device memory windows. MmMapIoSpace hands out an address range that is reserved but inaccessible,
// so a driver that dereferences it faults; the register routines route each access to the card.
#include "Kernel.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <map>
#include <sys/mman.h>

namespace ntos::kernel {
namespace {

// One live MmMapIoSpace result. length is the byte count the driver asked for, while reservation
// and reservedBytes describe the whole page-rounded mmap that must be unmapped. card, window and
// offset say where the mapping's first byte lies in device space.
struct Mapping {
    size_t length;
    uintptr_t reservation;
    size_t reservedBytes;
    Card* card;
    unsigned window;
    uint32_t offset;  // of the mapping's start in the window
};

std::mutex& g_lock = *new std::mutex;
// Keyed by the address handed to the driver, so that upper_bound and its predecessor find the one
// mapping that could contain any address.
std::map<uintptr_t, Mapping>& g_mappings = *new std::map<uintptr_t, Mapping>;
// Each thread compares this with its cached copy, so any map or unmap drops every thread's cached
// mapping at once.
std::atomic<uint64_t> g_generation{0};  // moves on whenever g_mappings changes; g_lock held

// The mapping a thread reached last: register accesses come in runs on one window. Static TLS, as it
// is read on every access.
struct LastMapping {
    // The global generation starts at 0 and this never matches it, so a thread's first access
    // always takes the locked lookup.
    uint64_t generation = UINT64_MAX;
    uintptr_t start = 0;
    Mapping mapping{};
};
thread_local LastMapping t_last __attribute__((tls_model("initial-exec")));

void MappingsChanged()
{
    g_generation.fetch_add(1, std::memory_order_release);
}

struct Target {
    Card* card;
    unsigned window;
    uint32_t offset;
};

// The window and offset of the bytes bytes from reg on, which must lie in one mapping.
bool Resolve(volatile const ULONG* reg, const char* caller, Target* target, size_t bytes = 4)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(reg);
    // Register routines move 32-bit values, so an unaligned address is reported and the access is
    // dropped rather than split.
    if (a % 4) {
        Violation("%s at %p: not 4-byte aligned", caller, (const void*)reg);
        return false;
    }
    // The fast path needs no lock. It is valid only if no mapping changed since the cache was
    // filled and the whole access, not just its first byte, fits inside the cached range.
    const bool inLast = t_last.generation == g_generation.load(std::memory_order_acquire) && a >= t_last.start &&
                        a + bytes <= t_last.start + t_last.mapping.length;
    if (!inLast) {
        std::lock_guard lk(g_lock);
        // upper_bound returns the first mapping that starts above a, so its predecessor is the
        // only one that can hold a. For example, a mapping at 0x10040 with 0x100 bytes holds a
        // 4-byte access at 0x10080, because 0x10084 <= 0x10140.
        auto it = g_mappings.upper_bound(a);
        if (it == g_mappings.begin() || a + bytes > std::prev(it)->first + std::prev(it)->second.length) {
            Violation("%s at %p: not inside a mapped device window", caller, (const void*)reg);
            return false;
        }
        --it;
        // The generation is read under g_lock, so it cannot be newer than the map that was just
        // searched.
        t_last = LastMapping{g_generation.load(), it->first, it->second};
    }
    const Mapping& m = t_last.mapping;
    *target = Target{m.card, m.window, m.offset + uint32_t(a - t_last.start)};
    return true;
}

bool ResolvePort(PULONG port, const char* caller, Card** card, uint32_t* offset)
{
    const uintptr_t p = reinterpret_cast<uintptr_t>(port);
    if (p % 4) {
        Violation("%s at port 0x%lx: not 4-byte aligned", caller, static_cast<unsigned long>(p));
        return false;
    }
    for (Card* c : Cards()) {
        const HwResources& r = c->device->Resources();
        // The sum is done in 64 bits, so a port range that ends at the top of the 32-bit space
        // does not wrap around.
        if (r.portLength && p >= r.portBase && p + 4 <= uint64_t{r.portBase} + r.portLength) {
            *card = c;
            *offset = static_cast<uint32_t>(p - r.portBase);
            return true;
        }
    }
    Violation("%s at port 0x%lx: no card decodes it", caller, static_cast<unsigned long>(p));
    return false;
}

}  // namespace

void ReportIoMappings()
{
    std::lock_guard lk(g_lock);
    for (const auto& [va, m] : g_mappings) {
        Violation("device window mapping %p (%zu bytes) left at driver unload", reinterpret_cast<void*>(va), m.length);
        // Each leftover mapping is reported and then torn down exactly as MmUnmapIoSpace would
        // tear it down.
        munmap(reinterpret_cast<void*>(m.reservation), m.reservedBytes);
        RemoveKernelRange(m.reservation);
    }
    g_mappings.clear();
    MappingsChanged();
}

}  // namespace ntos::kernel

using namespace ntos::kernel;

PVOID MmMapIoSpace(PHYSICAL_ADDRESS PhysicalAddress, SIZE_T NumberOfBytes, MEMORY_CACHING_TYPE)
{
    const uint64_t pa = static_cast<uint64_t>(PhysicalAddress.QuadPart);
    // A zero-length request fails like a request that no card decodes.
    if (NumberOfBytes == 0) return nullptr;
    for (Card* card : Cards()) {
        const auto& windows = card->device->Resources().memory;
        for (unsigned w = 0; w < windows.size(); ++w) {
            const uint64_t start = windows[w].physical;
            // The range has to fit inside a single window of one card. A range that spans two
            // windows or runs past the end of one matches nothing.
            if (pa < start || pa + NumberOfBytes > start + windows[w].length) continue;
            const size_t inPage = pa % PAGE_SIZE;
            // The reservation is rounded up to whole pages, counting the in-page offset. With
            // 4096-byte pages, pa 0x1ff0 and 0x20 bytes give inPage 0xff0 and reserved 0x2000,
            // which is two pages.
            const size_t reserved = (inPage + NumberOfBytes + PAGE_SIZE - 1) & ~size_t(PAGE_SIZE - 1);
            // PROT_NONE makes any direct dereference fault. MAP_NORESERVE commits no memory for a
            // range that is never touched.
            void* base = mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (base == MAP_FAILED) return nullptr;
            // The returned address keeps the physical address's offset within its page.
            const uintptr_t va = reinterpret_cast<uintptr_t>(base) + inPage;
            AddKernelRange(reinterpret_cast<uintptr_t>(base), reserved);
            std::lock_guard lk(g_lock);
            g_mappings[va] = Mapping{NumberOfBytes, reinterpret_cast<uintptr_t>(base), reserved, card, w,
                                     static_cast<uint32_t>(pa - start)};
            MappingsChanged();
            return reinterpret_cast<PVOID>(va);
        }
    }
    return nullptr;
}

VOID MmUnmapIoSpace(PVOID BaseAddress, SIZE_T NumberOfBytes)
{
    Mapping m;
    {
        std::lock_guard lk(g_lock);
        auto it = g_mappings.find(reinterpret_cast<uintptr_t>(BaseAddress));
        if (it == g_mappings.end()) {
            Violation("MmUnmapIoSpace of %p, which MmMapIoSpace did not return", BaseAddress);
            return;
        }
        m = it->second;
        // A length mismatch is reported, but the recorded reservation is still released in full.
        if (NumberOfBytes != m.length)
            Violation("MmUnmapIoSpace of %p with %zu bytes; it maps %zu", BaseAddress, size_t{NumberOfBytes}, m.length);
        g_mappings.erase(it);
        MappingsChanged();
    }
    // The unmap happens outside g_lock. The entry and the generation have already moved on, so no
    // thread can resolve into this range.
    munmap(reinterpret_cast<void*>(m.reservation), m.reservedBytes);
    RemoveKernelRange(m.reservation);
}

ULONG READ_REGISTER_ULONG(volatile ULONG* Register)
{
    Target t;
    // A failed lookup is reported, and the device is never called.
    if (!Resolve(Register, "READ_REGISTER_ULONG", &t)) return 0xFFFFFFFF;  // what an unclaimed bus read returns
    return t.card->device->Read32(t.window, t.offset);
}

VOID READ_REGISTER_BUFFER_ULONG(volatile ULONG* Register, PULONG Buffer, ULONG Count)
{
    Target t;
    if (Count == 0) return;
    // The block's full byte length, counted in size_t, must lie in one mapping. Otherwise the
    // whole buffer is filled with all-ones.
    if (Resolve(Register, "READ_REGISTER_BUFFER_ULONG", &t, size_t{Count} * 4))
        t.card->device->ReadBlock32(t.window, t.offset, Buffer, Count);
    else
        std::fill_n(Buffer, Count, 0xFFFFFFFF);
}

VOID WRITE_REGISTER_ULONG(volatile ULONG* Register, ULONG Value)
{
    Target t;
    if (Resolve(Register, "WRITE_REGISTER_ULONG", &t)) t.card->device->Write32(t.window, t.offset, Value);
}

ULONG READ_PORT_ULONG(PULONG Port)
{
    Card* card;
    uint32_t offset;
    if (!ResolvePort(Port, "READ_PORT_ULONG", &card, &offset)) return 0xFFFFFFFF;
    return card->device->ReadPort32(offset);
}

VOID WRITE_PORT_ULONG(PULONG Port, ULONG Value)
{
    Card* card;
    uint32_t offset;
    if (ResolvePort(Port, "WRITE_PORT_ULONG", &card, &offset)) card->device->WritePort32(offset, Value);
}
