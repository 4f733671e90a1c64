/*
 * Finds resource descriptors by kind and position in the first full descriptor of the translated
 * list; the raw list is ignored. Memory ranges are mapped non-cached and unmapped on Invalidate,
 * while port ranges only keep their base and length.
 */
#include "kit/Ranges.h"

namespace kit {

PCM_PARTIAL_RESOURCE_DESCRIPTOR FindResource(PCM_RESOURCE_LIST list, UCHAR type, ULONG index)
{
    if (!list || list->Count == 0) return nullptr;
    PCM_PARTIAL_RESOURCE_LIST partial = &list->List[0].PartialResourceList;
    for (ULONG i = 0; i < partial->Count; ++i) {
        PCM_PARTIAL_RESOURCE_DESCRIPTOR d = &partial->PartialDescriptors[i];
        if (d->Type != type) continue;
        // The index counts matching descriptors only. With Port, Memory, Memory, memory index 1
        // returns the third entry.
        if (index-- == 0) return d;
    }
    return nullptr;
}

NTSTATUS MemoryRange::Initialize(PCM_RESOURCE_LIST translated, PCM_RESOURCE_LIST, ULONG index)
{
    // Re-initializing unmaps any earlier mapping first, so a failure leaves the range invalid.
    Invalidate();
    PCM_PARTIAL_RESOURCE_DESCRIPTOR d = FindResource(translated, CmResourceTypeMemory, index);
    if (!d) return STATUS_INSUFFICIENT_RESOURCES;
    m_base = static_cast<PUCHAR>(MmMapIoSpace(d->u.Memory.Start, d->u.Memory.Length, MmNonCached));
    if (!m_base) return STATUS_INSUFFICIENT_RESOURCES;
    m_length = d->u.Memory.Length;
    return STATUS_SUCCESS;
}

void MemoryRange::Invalidate()
{
    if (m_base) MmUnmapIoSpace(m_base, m_length);
    m_base = nullptr;
    m_length = 0;
}

NTSTATUS PortRange::Initialize(PCM_RESOURCE_LIST translated, PCM_RESOURCE_LIST, ULONG index)
{
    Invalidate();
    PCM_PARTIAL_RESOURCE_DESCRIPTOR d = FindResource(translated, CmResourceTypePort, index);
    // A zero-length port is refused because IsValid tests the length.
    if (!d || d->u.Port.Length == 0) return STATUS_INSUFFICIENT_RESOURCES;
    m_base = static_cast<ULONG_PTR>(d->u.Port.Start.QuadPart);
    m_length = d->u.Port.Length;
    return STATUS_SUCCESS;
}

}  // namespace kit
