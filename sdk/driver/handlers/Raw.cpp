// Raw access handlers: the resources the start found, single words inside a memory window, DPRAM
// blocks and the DPRAM semaphores. They run on the requesting thread without the dispatch lock.
#include "KavrinDevice.h"

#include "Pool.h"

namespace {

// The windows the library can name: the bridge registers, DPRAM, BAR3, BAR4 and the register block.
constexpr ULONG kRawWindows = 5;
constexpr ULONG kRawPorts = 5;

// An application names a window by the low 32 bits of its mapped address.
ULONG WindowValue(const KavrinDeviceResMgr& res, ULONG window)
{
    return static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(res.m_MemAddress[window]));
}

// The mapped window named by value, and the byte offset of word offset inside it; false when no
// window has that value or the word does not lie wholly inside it.
bool FindWindowWord(const KavrinDeviceResMgr& res, ULONG value, LONG offset, ULONG* window, ULONG* byteOffset)
{
    if (offset < 0) return false;
    for (ULONG w = 0; w < kRawWindows; ++w) {
        if (!res.m_MemAddress[w] || WindowValue(res, w) != value) continue;
        const ULONGLONG at = static_cast<ULONGLONG>(offset) * sizeof(ULONG);
        if (at + sizeof(ULONG) > res.m_MemLength[w]) return false;
        *window = w;
        *byteOffset = static_cast<ULONG>(at);
        return true;
    }
    return false;
}

// How many of the first entries a caller's array of count entries takes.
ULONG Entries(LONG count, ULONG available)
{
    if (count <= 0) return 0;
    return static_cast<ULONG>(count) < available ? static_cast<ULONG>(count) : available;
}

// Offset and count of a DPRAM block request: the low 16 bits of their slots.
ULONG Low16(ULONG value)
{
    return value & 0xFFFF;
}

}  // namespace

NTSTATUS KavrinDevice::WDMKVR_ApiGetResources(PIRP, Request& rq)
{
    if (rq.Missing(5)) return rq.RefuseShort();
    if (!rq.IsNull(1)) {
        const NTSTATUS status = rq.Out(1, &m_ResMgr.m_IrqVector, sizeof(ULONG));
        if (!NT_SUCCESS(status)) return status;
    }
    if (!rq.IsNull(2)) {
        ULONG ports[kRawPorts];
        const ULONG count = Entries(rq.Int(3), kRawPorts);
        for (ULONG i = 0; i < count; ++i) ports[i] = static_cast<ULONG>(m_ResMgr.m_PortBase[i]);
        const NTSTATUS status = count ? rq.Out(2, ports, count * sizeof(ULONG)) : STATUS_SUCCESS;
        if (!NT_SUCCESS(status)) return status;
    }
    if (!rq.IsNull(4)) {
        ULONG windows[kRawWindows];
        const ULONG count = Entries(rq.Int(5), kRawWindows);
        for (ULONG i = 0; i < count; ++i) windows[i] = WindowValue(m_ResMgr, i);
        if (count) return rq.Out(4, windows, count * sizeof(ULONG));
    }
    return STATUS_SUCCESS;
}

NTSTATUS KavrinDevice::WDMKVR_ApiWriteMemPortDW(PIRP, Request& rq)
{
    if (rq.Missing(3)) return rq.RefuseShort();
    ULONG window = 0;
    ULONG at = 0;
    if (!FindWindowWord(m_ResMgr, rq.Uint(1), rq.Int(2), &window, &at)) return STATUS_SUCCESS;
    m_pPlx->Write32(static_cast<KavrinWindow>(window), at, rq.Uint(3));
    return STATUS_SUCCESS;
}

NTSTATUS KavrinDevice::WDMKVR_ApiReadMemPortDW(PIRP, Request& rq)
{
    if (rq.Missing(3)) return rq.RefuseShort();
    ULONG window = 0;
    ULONG at = 0;
    if (rq.IsNull(3) || !FindWindowWord(m_ResMgr, rq.Uint(1), rq.Int(2), &window, &at)) return STATUS_SUCCESS;
    const ULONG value = m_pPlx->Read32(static_cast<KavrinWindow>(window), at);
    return rq.Out(3, &value, sizeof(value));
}

NTSTATUS KavrinDevice::WDMKVR_ApiDpramRead(PIRP, Request& rq)
{
    if (rq.Missing(3)) return rq.RefuseShort();
    const ULONG offset = Low16(rq.Uint(1));
    const ULONG count = Low16(rq.Uint(2));
    if (!count || rq.IsNull(3) || !m_pDpram->Covers(WINDOW_DPRAM, offset, count)) return STATUS_SUCCESS;
    PVOID bytes = KavrinAlloc(count);
    if (!bytes) return STATUS_INSUFFICIENT_RESOURCES;
    m_pDpram->ReadData(offset, count, bytes);
    const NTSTATUS status = rq.Out(3, bytes, count);
    KavrinFree(bytes);
    return status;
}

NTSTATUS KavrinDevice::WDMKVR_ApiDpramWrite(PIRP, Request& rq)
{
    if (rq.Missing(3)) return rq.RefuseShort();
    const ULONG offset = Low16(rq.Uint(1));
    const ULONG count = Low16(rq.Uint(2));
    if (!count || rq.IsNull(3) || !m_pDpram->Covers(WINDOW_DPRAM, offset, count)) return STATUS_SUCCESS;
    PVOID bytes = KavrinAlloc(count);
    if (!bytes) return STATUS_INSUFFICIENT_RESOURCES;
    // Taken whole from the caller first: a bad address writes nothing into DPRAM.
    const NTSTATUS status = rq.In(3, bytes, count);
    if (NT_SUCCESS(status)) m_pDpram->WriteData(offset, count, bytes);
    KavrinFree(bytes);
    return status;
}

NTSTATUS KavrinDevice::WDMKVR_ApiDpramBusyEnable(PIRP, Request& rq)
{
    if (rq.Missing(3)) return rq.RefuseShort();
    // The time-out slot is not used: a waiting lock gives up after the usual bounded tries.
    _dpLockSemaphore(rq.Uint(1), rq.Int(2), kSemaphoreTries);
    return STATUS_SUCCESS;
}

NTSTATUS KavrinDevice::WDMKVR_ApiDpramBusyDisable(PIRP, Request& rq)
{
    if (rq.Missing(1)) return rq.RefuseShort();
    _dpUnlockSemaphore(rq.Uint(1));
    return STATUS_SUCCESS;
}
