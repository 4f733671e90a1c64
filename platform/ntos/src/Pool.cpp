// Pool and the kernel's own memory. Every block is a kernel range (probes refuse it). Pool blocks are
// counted per tag for the leak check at unload; blocks of a page or more are page-aligned and backed
// by a memfd so that an MDL can map them into a (simulated) process.
#include "Kernel.h"

#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/mman.h>
#include <unistd.h>

namespace ntos::kernel {
namespace {

// Only Pool entries are tag-checked, counted, found by FindPoolBlock and reported at unload;
// Kernel entries come from AllocateKernel, and Range entries only mark a caller's address range
// with no memory owned here.
enum class Kind { Pool, Kernel, Range };

// One record per start address; size is the byte count as recorded, not page-rounded, and memfd is
// -1 unless the block is a shared mapping whose descriptor Release must close.
struct Block {
    size_t size;
    Kind kind;
    ULONG tag;
    int memfd;
};

// Never destroyed: threads may still allocate while the process exits.
std::mutex& g_lock = *new std::mutex;
// Keyed by start so the entry covering an address is found with upper_bound and one step back, as
// IsKernelRange and FindPoolBlock do.
std::map<uintptr_t, Block>& g_blocks = *new std::map<uintptr_t, Block>;  // by start address
constexpr unsigned char kFreshPoolFill = 0xA5;  // pool is not zeroed: make reliance on it visible
// A missing tag or a count of 0 lets allocations through; each refused allocation takes one off
// the count.
std::map<ULONG, unsigned>& g_failures = *new std::map<ULONG, unsigned>;  // tag -> allocations to refuse

// Consumes one queued refusal for the tag: after FailPoolAllocations(tag, 2) the next two
// allocations with that tag return null and the third succeeds. It takes g_lock, so it runs before
// AllocatePool takes it.
bool TakeFailure(ULONG tag)
{
    std::lock_guard lk(g_lock);
    auto it = g_failures.find(tag);
    if (it == g_failures.end() || it->second == 0) return false;
    it->second--;
    return true;
}

// Rounds up to a whole number of pages, which the mask needs PAGE_SIZE to be a power of two for:
// with 4096, 5000 becomes 8192 and 4096 stays 4096.
size_t PageRound(size_t n)
{
    return (n + PAGE_SIZE - 1) & ~size_t(PAGE_SIZE - 1);
}

// Low byte first, so 0x41424344 prints as "DCBA"; a byte outside printable ASCII shows as '.'.
std::string TagText(ULONG tag)
{
    std::string s;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        s += (c >= 0x20 && c < 0x7F) ? c : '.';
    }
    return s;
}

// On success the caller owns both the descriptor, returned in *memfd, and a page-rounded shared
// mapping; on any failure the descriptor is closed, *memfd is left alone and null is returned.
void* MapShared(size_t bytes, int* memfd)
{
    const int fd = memfd_create("ntos-pool", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return nullptr;
    void* p = MAP_FAILED;
    // Sealed at its size: a process it is shared with cannot shrink it under the kernel's accesses.
    if (ftruncate(fd, static_cast<off_t>(PageRound(bytes))) == 0 &&
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) == 0)
        p = mmap(nullptr, PageRound(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // MAP_FAILED is still the value when the size or the seals could not be set, so this one check
    // covers all three steps.
    if (p == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    *memfd = fd;
    return p;
}

// The record decides how to give the memory back: a memfd block is unmapped over its page-rounded
// length and its descriptor closed, anything else goes to free.
void Release(void* p, const Block& b)
{
    if (b.memfd >= 0) {
        munmap(p, PageRound(b.size));
        close(b.memfd);
    } else {
        std::free(p);
    }
}

// The IRQL check comes first, then injected failures, then the choice of backing: a request of a
// page or more gets a shared, page-aligned mapping, a smaller one comes from malloc. With a
// 4096-byte page, 4096 bytes are mapped and 4095 are malloc'd.
PVOID AllocatePool(POOL_TYPE type, SIZE_T bytes, ULONG tag)
{
    const KIRQL irql = Self().irql;
    if (irql > DISPATCH_LEVEL || (type == PagedPool && irql > APC_LEVEL))
        Violation("ExAllocatePoolWithTag('%s') at IRQL %u", TagText(tag).c_str(), irql);
    if (TakeFailure(tag)) return nullptr;
    // A zero-byte request still gets a distinct, recorded address.
    if (bytes == 0) bytes = 1;
    int memfd = -1;
    void* p = bytes >= PAGE_SIZE ? MapShared(bytes, &memfd) : std::malloc(bytes);
    if (!p) return nullptr;
    // Only the requested bytes are filled; the tail of a rounded mapping keeps the zeros a grown
    // memfd reads as.
    std::memset(p, kFreshPoolFill, bytes);
    std::lock_guard lk(g_lock);
    g_blocks[reinterpret_cast<uintptr_t>(p)] = Block{bytes, Kind::Pool, tag, memfd};
    return p;
}

// Lookup and erase happen under the lock; the tag check and the release come after it. An unknown
// address or a non-pool entry is reported and nothing is freed.
void FreePool(PVOID p, ULONG tag, bool checkTag)
{
    if (Self().irql > DISPATCH_LEVEL) Violation("ExFreePool at IRQL %u", Self().irql);
    Block b;
    {
        std::lock_guard lk(g_lock);
        auto it = g_blocks.find(reinterpret_cast<uintptr_t>(p));
        if (it == g_blocks.end() || it->second.kind != Kind::Pool) {
            Violation("ExFreePool of %p, which is not an allocated pool block", p);
            return;
        }
        // Copied out because the map entry is erased next while the tag check and Release still
        // need it.
        b = it->second;
        g_blocks.erase(it);
    }
    // A tag mismatch is reported, but the block is still freed.
    if (checkTag && tag != b.tag)
        Violation("pool block %p of tag '%s' freed with tag '%s'", p, TagText(b.tag).c_str(), TagText(tag).c_str());
    Release(p, b);
}

}  // namespace

// Zero-filled, and recorded so IsKernelRange covers it, while FindPoolBlock, the leak report and
// the per-tag counts skip it.
void* AllocateKernel(size_t bytes)
{
    void* p = std::calloc(1, bytes ? bytes : 1);
    if (!p) return nullptr;
    std::lock_guard lk(g_lock);
    g_blocks[reinterpret_cast<uintptr_t>(p)] = Block{bytes, Kind::Kernel, 0, -1};
    return p;
}

void FreeKernel(void* p)
{
    if (!p) return;
    {
        std::lock_guard lk(g_lock);
        g_blocks.erase(reinterpret_cast<uintptr_t>(p));
    }
    std::free(p);
}

// Owns no memory; replaces any entry with the same start.
void AddKernelRange(uintptr_t address, size_t length)
{
    std::lock_guard lk(g_lock);
    g_blocks[address] = Block{length, Kind::Range, 0, -1};
}

void RemoveKernelRange(uintptr_t address)
{
    std::lock_guard lk(g_lock);
    g_blocks.erase(address);
}

// Looks only at the last entry starting at or before the range's last byte. Block 0x1000 of 0x100
// bytes, query 0x10F0 for 0x20: the last byte is 0x110F, stepping back reaches 0x1000, and 0x1100
// > 0x10F0 gives true.
bool IsKernelRange(uintptr_t address, size_t length)
{
    std::lock_guard lk(g_lock);
    auto it = g_blocks.upper_bound(address + length - 1);  // first block starting after the range
    if (it == g_blocks.begin()) return false;
    --it;
    return it->first + it->second.size > address;
}

bool FindPoolBlock(uintptr_t address, PoolBlockInfo* info)
{
    std::lock_guard lk(g_lock);
    auto it = g_blocks.upper_bound(address);
    if (it == g_blocks.begin()) return false;
    --it;
    if (it->second.kind != Kind::Pool || address >= it->first + it->second.size) return false;
    *info = PoolBlockInfo{it->first, it->second.size, it->second.memfd};
    return true;
}

// Under the lock every pool record is removed and totalled per tag; the reports and the frees come
// after it is dropped. Kernel and Range entries stay.
void ReportPoolLeaks()
{
    std::map<ULONG, std::pair<size_t, size_t>> leaks;  // tag -> blocks, bytes
    std::vector<std::pair<void*, Block>> freed;
    {
        std::lock_guard lk(g_lock);
        for (auto it = g_blocks.begin(); it != g_blocks.end();) {
            if (it->second.kind != Kind::Pool) {
                ++it;
                continue;
            }
            auto& l = leaks[it->second.tag];
            l.first++;
            l.second += it->second.size;
            freed.emplace_back(reinterpret_cast<void*>(it->first), it->second);
            it = g_blocks.erase(it);
        }
    }
    for (const auto& [tag, l] : leaks)
        Violation("pool left allocated at driver unload: tag '%s', %zu blocks, %zu bytes", TagText(tag).c_str(),
                  l.first, l.second);
    for (const auto& [p, b] : freed) Release(p, b);
}

void FailPoolAllocations(ULONG tag, unsigned count)
{
    std::lock_guard lk(g_lock);
    // Sets rather than adds, so a count of 0 cancels refusals still queued.
    g_failures[tag] = count;
}

// A scan over every record, pool entries of this tag only.
size_t PoolAllocations(ULONG tag)
{
    std::lock_guard lk(g_lock);
    size_t n = 0;
    for (const auto& [address, b] : g_blocks)
        if (b.kind == Kind::Pool && b.tag == tag) ++n;
    return n;
}

}  // namespace ntos::kernel

using namespace ntos::kernel;

PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag)
{
    return AllocatePool(PoolType, NumberOfBytes, Tag);
}

PVOID ExAllocatePool(POOL_TYPE PoolType, SIZE_T NumberOfBytes)
{
    // The fixed tag keeps untagged blocks counted and reported like any other.
    return AllocatePool(PoolType, NumberOfBytes, 'enoN');
}

VOID ExFreePoolWithTag(PVOID P, ULONG Tag)
{
    FreePool(P, Tag, true);
}

VOID ExFreePool(PVOID P)
{
    FreePool(P, 0, false);
}

VOID ExRaiseStatus(NTSTATUS Status)
{
    throw NtStatusException(Status);
}
