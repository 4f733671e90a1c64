// The real-time status buffer: one block of whole pages, mapped into each process that asks, one
// view per process.
#pragma once

#include <kit/Event.h>

#include <wdm.h>

class KavrinRtsBuffer {
public:
    KavrinRtsBuffer();
    ~KavrinRtsBuffer() { Release(); }
    KavrinRtsBuffer(const KavrinRtsBuffer&) = delete;
    KavrinRtsBuffer& operator=(const KavrinRtsBuffer&) = delete;

    // Releases what the holder has, then allocates size bytes rounded up to whole pages, zeroed.
    // nullptr on failure.
    PVOID Allocate(ULONG size);
    PVOID Block() const { return m_pBlock; }

    // Maps the buffer into the calling process, replacing that process's earlier view. nullptr when
    // there is no buffer or the mapping fails.
    PVOID MapToUser();
    // Removes the calling process's view, if any.
    void UnmapCurrentProcess();
    // Removes every view (each in its owner's context), frees the descriptor list and the block.
    void Release();

private:
    struct View {
        PEPROCESS process;
        PVOID address;
    };
    static constexpr int kMaxViews = 32;

    void UnmapView(View& view);
    void UnmapUser();
    void FreeMdl();
    void FreeBlock();

    kit::Event m_Lock;  // a synchronisation event used as a mutex: mapping runs at PASSIVE_LEVEL
    PVOID m_pBlock = nullptr;
    ULONG m_nSize = 0;
    PMDL m_pMdl = nullptr;
    View m_Views[kMaxViews] = {};
};
