// MDLs over non-paged pool and their mappings. A user-mode mapping is a fresh mmap of the pool
// block's memfd: each view belongs to the simulated process that made it and is really gone once
// unmapped. A session client's view is mapped and unmapped in that client, so views of two processes
// may share an address.
#include "Kernel.h"

#include "ntos/ClientMemory.h"

#include <algorithm>
#include <map>
#include <sys/mman.h>

namespace ntos::kernel {
namespace {

// One user-mode mapping of an MDL's pages: the whole page span from StartVa, mapped MAP_SHARED
// from the pool block's memfd, so the view and the pool block share the same memory.
struct View {
    uintptr_t base;  // page-aligned start of the mmap
    size_t bytes;
    uint32_t process;
    ntos::ClientMemory* client;  // where the view lives; nullptr for this Linux process
};

// Views are keyed by process and by the address handed to the caller (mmap base plus ByteOffset),
// so equal addresses from two session clients stay separate entries; the defaulted <=> orders by
// process first.
struct ViewKey {
    uint32_t process;
    uintptr_t address;  // as handed out
    auto operator<=>(const ViewKey&) const = default;
};

// A view is undone where it was made: in its session client, or by munmap in this Linux process.
void Unmap(const View& view)
{
    if (view.client) view.client->UnmapView(view.process, view.base, view.bytes);
    else munmap(reinterpret_cast<void*>(view.base), view.bytes);
}

// Per-MDL bookkeeping from IoAllocateMdl: memfd stays -1 until MmBuildMdlForNonPagedPool sets
// built, and a memfd of -1 after building means the pool block cannot be mapped into a process.
struct MdlState {
    int memfd = -1;
    off_t fileOffset = 0;  // of StartVa in the memfd
    bool built = false;
    std::map<ViewKey, View> views;
};

// Heap objects never destroyed, so they outlive static destruction at exit.
std::mutex& g_lock = *new std::mutex;
std::map<PMDL, MdlState>& g_mdls = *new std::map<PMDL, MdlState>;

size_t SpanBytes(PMDL mdl)
{
    // Bytes from StartVa to the buffer's end, rounded up to whole pages: with PAGE_SIZE 4096,
    // ByteOffset 100 and ByteCount 4000 give 4100, rounded to 8192 (two pages).
    return (mdl->ByteOffset + mdl->ByteCount + PAGE_SIZE - 1) & ~size_t(PAGE_SIZE - 1);
}

}  // namespace

// Each MDL still tracked is reported, its user views are unmapped, and the MDL is deleted, as
// IoAllocateMdl made it with new.
void ReportMdls()
{
    std::lock_guard lk(g_lock);
    for (auto& [mdl, state] : g_mdls) {
        Violation("MDL %p left allocated at driver unload (%zu user views)", (void*)mdl, state.views.size());
        for (const auto& [key, v] : state.views) Unmap(v);
        delete mdl;
    }
    g_mdls.clear();
}

}  // namespace ntos::kernel

using namespace ntos::kernel;

PMDL IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN SecondaryBuffer, BOOLEAN, PIRP Irp)
{
    // A zero length yields no MDL.
    if (Length == 0) return nullptr;
    auto* mdl = new MDL{};
    const uintptr_t va = reinterpret_cast<uintptr_t>(VirtualAddress);
    mdl->StartVa = reinterpret_cast<PVOID>(va & ~uintptr_t(PAGE_SIZE - 1));
    mdl->ByteOffset = static_cast<ULONG>(va % PAGE_SIZE);
    mdl->ByteCount = Length;
    // Size is the header plus one ULONG_PTR per page of the span; no page array is filled in.
    mdl->Size = static_cast<CSHORT>(sizeof(MDL) + sizeof(ULONG_PTR) * (SpanBytes(mdl) / PAGE_SIZE));
    // Only a primary buffer becomes the IRP's MdlAddress.
    if (Irp && !SecondaryBuffer) Irp->MdlAddress = mdl;
    std::lock_guard lk(g_lock);
    g_mdls[mdl] = MdlState{};
    return mdl;
}

VOID MmBuildMdlForNonPagedPool(PMDL MemoryDescriptorList)
{
    PMDL mdl = MemoryDescriptorList;
    const uintptr_t va = reinterpret_cast<uintptr_t>(MmGetMdlVirtualAddress(mdl));
    PoolBlockInfo block;
    // The whole described range must lie inside one pool block; otherwise the MDL stays unbuilt
    // and any later map of it raises.
    if (!FindPoolBlock(va, &block) || va + mdl->ByteCount > block.base + block.size) {
        Violation("MmBuildMdlForNonPagedPool on %p, which is not non-paged pool", (void*)va);
        return;
    }
    std::lock_guard lk(g_lock);
    auto it = g_mdls.find(mdl);
    if (it == g_mdls.end()) {
        Violation("MmBuildMdlForNonPagedPool on %p, which IoAllocateMdl did not return", (void*)mdl);
        return;
    }
    it->second.built = true;
    it->second.memfd = block.memfd;
    // The page-aligned start's offset within the block becomes the mmap offset.
    it->second.fileOffset = static_cast<off_t>(reinterpret_cast<uintptr_t>(mdl->StartVa) - block.base);
    mdl->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL | MDL_MAPPED_TO_SYSTEM_VA;
    // The kernel mapping is the pool address itself, which MmGetSystemAddressForMdlSafe returns.
    mdl->MappedSystemVa = reinterpret_cast<PVOID>(va);
}

PVOID MmMapLockedPagesSpecifyCache(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode, MEMORY_CACHING_TYPE,
                                   PVOID, ULONG, ULONG)
{
    PMDL mdl = MemoryDescriptorList;
    std::unique_lock lk(g_lock);
    auto it = g_mdls.find(mdl);
    if (it == g_mdls.end() || !it->second.built) {
        lk.unlock();
        Violation("MmMapLockedPagesSpecifyCache on MDL %p that describes no locked pages", (void*)mdl);
        ExRaiseStatus(STATUS_INVALID_PARAMETER);
    }
    // Kernel-mode requests get the existing system address and create no view.
    if (AccessMode == KernelMode) return mdl->MappedSystemVa;
    // User mappings are made only at APC_LEVEL or below.
    if (Self().irql > APC_LEVEL) {
        lk.unlock();
        Violation("MmMapLockedPagesSpecifyCache to user mode at IRQL %u", Self().irql);
        ExRaiseStatus(STATUS_INVALID_PARAMETER);
    }
    // Only page-aligned pool (blocks of a page or more) can be shared with a process.
    if (it->second.memfd < 0) {
        lk.unlock();
        ExRaiseStatus(STATUS_INSUFFICIENT_RESOURCES);
    }
    const size_t bytes = SpanBytes(mdl);
    if (ntos::ClientMemory* client = ClientOfCurrentProcess()) {
        // The client answers over its connection: no lock held meanwhile.
        const int memfd = it->second.memfd;
        const off_t offset = it->second.fileOffset;
        lk.unlock();
        const uintptr_t base = client->MapView(CurrentProcessId(), memfd, offset, bytes);
        if (!base) ExRaiseStatus(STATUS_INSUFFICIENT_RESOURCES);
        // The MDL may have been freed while the lock was released, so it is looked up again; if it
        // is gone, the new view is unmapped in the client before raising.
        lk.lock();
        it = g_mdls.find(mdl);
        const View view{base, bytes, CurrentProcessId(), client};
        if (it == g_mdls.end()) {
            lk.unlock();
            Unmap(view);
            ExRaiseStatus(STATUS_INSUFFICIENT_RESOURCES);
        }
        // MmUnmapLockedPages must be passed this same process and address to find the view.
        it->second.views[{view.process, base + mdl->ByteOffset}] = view;
        return reinterpret_cast<PVOID>(base + mdl->ByteOffset);
    }
    // Outside a client, the view is mapped in this Linux process from the memfd at the MDL's page
    // offset.
    void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, it->second.memfd, it->second.fileOffset);
    if (base == MAP_FAILED) {
        lk.unlock();
        ExRaiseStatus(STATUS_INSUFFICIENT_RESOURCES);
    }
    const uintptr_t userVa = reinterpret_cast<uintptr_t>(base) + mdl->ByteOffset;
    it->second.views[{CurrentProcessId(), userVa}] =
        View{reinterpret_cast<uintptr_t>(base), bytes, CurrentProcessId(), nullptr};
    return reinterpret_cast<PVOID>(userVa);
}

VOID MmUnmapLockedPages(PVOID BaseAddress, PMDL MemoryDescriptorList)
{
    PMDL mdl = MemoryDescriptorList;
    View view;
    {
        std::lock_guard lk(g_lock);
        auto it = g_mdls.find(mdl);
        if (it == g_mdls.end()) {
            Violation("MmUnmapLockedPages with MDL %p, which IoAllocateMdl did not return", (void*)mdl);
            return;
        }
        // Passing the system address unmaps nothing.
        if (BaseAddress == mdl->MappedSystemVa) return;  // the kernel mapping stays
        auto& views = it->second.views;
        const auto address = reinterpret_cast<uintptr_t>(BaseAddress);
        auto v = views.find({CurrentProcessId(), address});
        if (v == views.end()) {
            // Only for the message: tells a view made by another process apart from an address
            // that is no view at all.
            const auto other = std::ranges::find(views, address, [](const auto& entry) { return entry.first.address; });
            if (other == views.end())
                Violation("MmUnmapLockedPages of %p, which is no mapping of MDL %p", BaseAddress, (void*)mdl);
            else
                Violation("MmUnmapLockedPages of a view of process %u from process %u", other->first.process,
                          CurrentProcessId());
            return;
        }
        view = v->second;
        views.erase(v);
    }
    // The mapping is torn down after g_lock is released, so a client's UnmapView runs with no lock
    // held.
    Unmap(view);
}

PVOID MmGetSystemAddressForMdlSafe(PMDL Mdl, ULONG)
{
    // Set only by MmBuildMdlForNonPagedPool; null for an unbuilt MDL, as IoAllocateMdl
    // value-initializes it.
    return Mdl->MappedSystemVa;
}

VOID IoFreeMdl(PMDL Mdl)
{
    {
        std::lock_guard lk(g_lock);
        auto it = g_mdls.find(Mdl);
        if (it == g_mdls.end()) {
            Violation("IoFreeMdl of %p, which IoAllocateMdl did not return", (void*)Mdl);
            return;
        }
        // Views left at free are reported, then unmapped in their own processes before the MDL is
        // forgotten and deleted.
        if (!it->second.views.empty())
            Violation("IoFreeMdl of MDL %p that still has %zu user views", (void*)Mdl, it->second.views.size());
        for (const auto& [key, v] : it->second.views) Unmap(v);
        g_mdls.erase(it);
    }
    delete Mdl;
}
