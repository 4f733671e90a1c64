// Memory and I/O port ranges of a started device, taken from its resource lists by index among
// the descriptors of their kind.
#pragma once

#include <wdm.h>

namespace kit {

// The index-th descriptor of a type in the first full descriptor of a list, nullptr when absent.
PCM_PARTIAL_RESOURCE_DESCRIPTOR FindResource(PCM_RESOURCE_LIST list, UCHAR type, ULONG index);

class MemoryRange {
public:
    MemoryRange() = default;
    MemoryRange(const MemoryRange&) = delete;
    MemoryRange& operator=(const MemoryRange&) = delete;
    ~MemoryRange() { Invalidate(); }

    // Maps the range non-cached. STATUS_INSUFFICIENT_RESOURCES when absent or not mappable.
    NTSTATUS Initialize(PCM_RESOURCE_LIST translated, PCM_RESOURCE_LIST raw, ULONG index);
    void Invalidate();

    bool IsValid() const { return m_base != nullptr; }
    PUCHAR Base() const { return m_base; }
    ULONG Length() const { return m_length; }

    ULONG Read32(ULONG offset) const { return READ_REGISTER_ULONG(reinterpret_cast<PULONG>(m_base + offset)); }
    void Write32(ULONG offset, ULONG value) const
    {
        WRITE_REGISTER_ULONG(reinterpret_cast<PULONG>(m_base + offset), value);
        KeMemoryBarrier();
    }

private:
    PUCHAR m_base = nullptr;
    ULONG m_length = 0;
};

class PortRange {
public:
    NTSTATUS Initialize(PCM_RESOURCE_LIST translated, PCM_RESOURCE_LIST raw, ULONG index);
    void Invalidate()
    {
        m_base = 0;
        m_length = 0;
    }

    bool IsValid() const { return m_length != 0; }
    ULONG_PTR Base() const { return m_base; }
    ULONG Length() const { return m_length; }

private:
    ULONG_PTR m_base = 0;
    ULONG m_length = 0;
};

}  // namespace kit
