// The board's resources and the PCI9030 bridge: interrupt enable and acknowledge, board id.
#include "KavrinDevice.h"

#include "HwRegs.h"

// Reads only the first full descriptor of the translated list and always returns STATUS_SUCCESS.
// Ports past the capacity of m_PortBase and memory ranges past WINDOW_COUNT are dropped. If more
// than one interrupt descriptor appears, the last one wins.
NTSTATUS KavrinDevice::_GetResources(PCM_RESOURCE_LIST translated, KavrinDeviceResMgr* resMgr)
{
    // A null or empty list records nothing and still counts as success.
    if (!translated || translated->Count == 0) {
        g_KavrinTrace.Write(1, "KavrinDevice::_GetResources--. No Allocated Resources\n");
        return STATUS_SUCCESS;
    }
    PCM_PARTIAL_RESOURCE_LIST partial = &translated->List[0].PartialResourceList;
    ULONG ports = 0;
    ULONG memories = 0;
    for (ULONG i = 0; i < partial->Count; ++i) {
        PCM_PARTIAL_RESOURCE_DESCRIPTOR d = &partial->PartialDescriptors[i];
        switch (d->Type) {
        case CmResourceTypePort:
            // Only the low 32 bits of the port's start are kept.
            if (ports < RTL_NUMBER_OF(resMgr->m_PortBase)) resMgr->m_PortBase[ports++] = d->u.Port.Start.LowPart;
            break;
        case CmResourceTypeInterrupt:
            resMgr->m_IrqLevel = static_cast<UCHAR>(d->u.Interrupt.Level);
            resMgr->m_IrqVector = d->u.Interrupt.Vector;
            // An affinity of zero is replaced by 1, and the value is narrowed to a ULONG.
            resMgr->m_IrqAffinity = d->u.Interrupt.Affinity ? static_cast<ULONG>(d->u.Interrupt.Affinity) : 1;
            break;
        case CmResourceTypeMemory:
            if (memories < WINDOW_COUNT) {
                resMgr->m_MemAddress[memories] =
                    static_cast<PUCHAR>(MmMapIoSpace(d->u.Memory.Start, d->u.Memory.Length, MmNonCached));
                // A length is recorded only for a mapping that succeeded, so _ReleaseResources
                // unmaps exactly what was mapped.
                resMgr->m_MemLength[memories] = resMgr->m_MemAddress[memories] ? d->u.Memory.Length : 0;
                // The index advances even when the mapping failed, so a range's window number is
                // its place among the memory descriptors. For example, the second memory range is
                // always window 1.
                ++memories;
            }
            break;
        default: break;
        }
    }
    return STATUS_SUCCESS;
}

void KavrinDevice::_ReleaseResources()
{
    // The interrupt is disconnected before any mapping goes, so the interrupt path cannot reach
    // registers that are being unmapped.
    m_KavrinInterrupt.Disconnect();
    PciPort1.Invalidate();
    PciMemory0.Invalidate();
    PciMemory2.Invalidate();
    PciMemory3.Invalidate();
    PciMemory4.Invalidate();
    PciMemory5.Invalidate();
    // Each entry is cleared after it is unmapped, so a second call unmaps nothing twice.
    for (ULONG i = 0; i < WINDOW_COUNT; ++i) {
        if (m_ResMgr.m_MemAddress[i]) MmUnmapIoSpace(m_ResMgr.m_MemAddress[i], m_ResMgr.m_MemLength[i]);
        m_ResMgr.m_MemAddress[i] = nullptr;
        m_ResMgr.m_MemLength[i] = 0;
    }
    m_RtsBuffer.Release();
}

int KavrinDevice::EnableInterrupt(bool on)
{
    DbgPrint("%s ++\n", "KavrinDevice::EnableInterrupt");
    // When enabling, INTCSR is read, modified and written back, so its other bits are kept;
    // disabling writes zero to the whole register.
    const ULONG intcsr = m_pPlx->Read32(WINDOW_BRIDGE, Bridge::INTCSR);
    if (on) {
        // Enabling runs in the reverse order of disabling: the board's source is turned on first,
        // then the bridge's line.
        m_pPlx->SetIntEnable(2, true);
        m_pPlx->Write32(WINDOW_BRIDGE, Bridge::INTCSR, intcsr | Bridge::INTCSR_ENABLE);
    } else {
        // Bridge first: the line is cut before the board's source is switched off.
        m_pPlx->Write32(WINDOW_BRIDGE, Bridge::INTCSR, 0);
        m_pPlx->SetIntEnable(2, false);
    }
    DbgPrint("%s --\n", "KavrinDevice::EnableInterrupt");
    return 0;
}

// Reads the source's status, pulses its acknowledge, then sets the edge-clear bit while keeping
// the other INTCSR bits. The return value is always 0.
int KavrinDevice::AckInterrupt(int source)
{
    const ULONG intcsr = m_pPlx->Read32(WINDOW_BRIDGE, Bridge::INTCSR);
    ULONG status;
    m_pPlx->GetIntStatus(source, &status);
    m_pPlx->PulseIntAck(source);
    m_pPlx->Write32(WINDOW_BRIDGE, Bridge::INTCSR, intcsr | Bridge::INTCSR_EDGE_CLEAR);
    return 0;
}

void KavrinDevice::SetPCI9030GPIO()
{
    DbgPrint("[%08s] ++\n", "KavrinDevice::SetPCI9030GPIO");
    const ULONG gpioc = m_pPlx->Read32(WINDOW_BRIDGE, Bridge::GPIOC);
    // The AND keeps only the bits inside GPIOC_ID_AS_INPUTS and clears every other GPIOC bit.
    m_pPlx->Write32(WINDOW_BRIDGE, Bridge::GPIOC, gpioc & Bridge::GPIOC_ID_AS_INPUTS);
    DbgPrint("[%08s] --\n", "KavrinDevice::SetPCI9030GPIO");
}

int KavrinDevice::GetBoardId()
{
    DbgPrint("[%08s] ++\n", "KavrinDevice::GetBoardId");
    const ULONG gpioc = m_pPlx->Read32(WINDOW_BRIDGE, Bridge::GPIOC);
    // Gathers four scattered GPIO bits into a value from 0 to 15, with GPIOC_ID_BIT0 as the lowest
    // bit. For example, ID_BIT0 and ID_BIT2 set gives 1 + 4 = 5.
    const int id = static_cast<int>(((gpioc >> Bridge::GPIOC_ID_BIT0) & 1) | (((gpioc >> Bridge::GPIOC_ID_BIT1) & 1) << 1) |
                                    (((gpioc >> Bridge::GPIOC_ID_BIT2) & 1) << 2) |
                                    (((gpioc >> Bridge::GPIOC_ID_BIT3) & 1) << 3));
    DbgPrint("[%08s] --\n", "KavrinDevice::GetBoardId");
    return id;
}
