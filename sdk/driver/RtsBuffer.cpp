#include "RtsBuffer.h"

#include "Pool.h"

#include <kit/Guarded.h>
#include <ntifs.h>

namespace {

// Whole pages: a view maps pages, and no byte of another allocation may share them.
ULONG WholePages(ULONG size)
{
    return (size + PAGE_SIZE - 1) & ~static_cast<ULONG>(PAGE_SIZE - 1);
}

class LockGuard {
public:
    explicit LockGuard(kit::Event& lock) : m_lock(lock) { m_lock.Wait(); }
    ~LockGuard() { m_lock.Set(); }

private:
    kit::Event& m_lock;
};

}  // namespace

KavrinRtsBuffer::KavrinRtsBuffer() : m_Lock(SynchronizationEvent, TRUE) {}

PVOID KavrinRtsBuffer::Allocate(ULONG size)
{
    Release();
    LockGuard guard(m_Lock);
    const ULONG bytes = WholePages(size);
    m_pBlock = KavrinAlloc(bytes);
    if (!m_pBlock) return nullptr;
    RtlZeroMemory(m_pBlock, bytes);
    m_nSize = bytes;
    m_pMdl = IoAllocateMdl(m_pBlock, bytes, FALSE, FALSE, nullptr);
    if (!m_pMdl) {
        FreeBlock();
        return nullptr;
    }
    MmBuildMdlForNonPagedPool(m_pMdl);
    return m_pBlock;
}

PVOID KavrinRtsBuffer::MapToUser()
{
    LockGuard guard(m_Lock);
    if (!m_pMdl) return nullptr;
    PEPROCESS process = PsGetCurrentProcess();
    View* slot = nullptr;
    for (View& view : m_Views) {
        if (view.process == process) {
            slot = &view;
            break;
        }
        if (!view.process && !slot) slot = &view;
    }
    if (!slot) return nullptr;
    // The new view is made before the old one goes, so that the caller sees a new address.
    // A failed mapping into user space raises; the address stays null.
    PVOID address = nullptr;
    kit::Guarded([&] {
        address = MmMapLockedPagesSpecifyCache(m_pMdl, UserMode, MmCached, nullptr, FALSE, NormalPagePriority);
    });
    UnmapView(*slot);
    if (!address) return nullptr;
    ObReferenceObject(process);
    slot->process = process;
    slot->address = address;
    return address;
}

void KavrinRtsBuffer::UnmapCurrentProcess()
{
    LockGuard guard(m_Lock);
    PEPROCESS process = PsGetCurrentProcess();
    for (View& view : m_Views) {
        if (view.process == process) UnmapView(view);
    }
}

void KavrinRtsBuffer::Release()
{
    LockGuard guard(m_Lock);
    UnmapUser();
    FreeMdl();
    FreeBlock();
}

void KavrinRtsBuffer::UnmapView(View& view)
{
    if (!view.process) return;
    // A view is removed in the context of the process that owns it.
    if (view.process == PsGetCurrentProcess()) {
        MmUnmapLockedPages(view.address, m_pMdl);
    } else {
        KAPC_STATE state;
        KeStackAttachProcess(reinterpret_cast<PKPROCESS>(view.process), &state);
        MmUnmapLockedPages(view.address, m_pMdl);
        KeUnstackDetachProcess(&state);
    }
    ObDereferenceObject(view.process);
    view = {};
}

void KavrinRtsBuffer::UnmapUser()
{
    for (View& view : m_Views) UnmapView(view);
}

void KavrinRtsBuffer::FreeMdl()
{
    if (m_pMdl) IoFreeMdl(m_pMdl);
    m_pMdl = nullptr;
}

void KavrinRtsBuffer::FreeBlock()
{
    KavrinFree(m_pBlock);
    m_pBlock = nullptr;
    m_nSize = 0;
}
