// An interrupt object: resource values first, then connection to a service routine.
#pragma once

#include <wdm.h>

namespace kit {

class Interrupt {
public:
    Interrupt() = default;
    Interrupt(const Interrupt&) = delete;
    Interrupt& operator=(const Interrupt&) = delete;
    // Disconnecting here keeps a connected service routine from outliving the object.
    ~Interrupt() { Disconnect(); }

    // Only stores the values; they reach the kernel when Connect runs, so call this first.
    void Initialize(KIRQL level, ULONG vector, KAFFINITY affinity, KINTERRUPT_MODE mode, BOOLEAN shared,
                    BOOLEAN floatingSave)
    {
        m_level = level;
        m_vector = vector;
        m_affinity = affinity;
        m_mode = mode;
        m_shared = shared;
        m_floatingSave = floatingSave;
    }

    NTSTATUS Connect(PKSERVICE_ROUTINE isr, PVOID context, PKSPIN_LOCK lock, KIRQL syncLevel)
    {
        // While connected, a second Connect returns success and keeps the first routine and
        // context, whatever it is passed.
        if (m_object) return STATUS_SUCCESS;
        return IoConnectInterrupt(&m_object, isr, context, lock, m_vector, m_level, syncLevel, m_mode,
                                  m_shared, m_affinity, m_floatingSave);
    }

    void Disconnect()
    {
        if (!m_object) return;
        IoDisconnectInterrupt(m_object);
        // Cleared so the destructor or a later Disconnect does nothing, and Connect can connect
        // again.
        m_object = nullptr;
    }

    bool IsConnected() const { return m_object != nullptr; }

private:
    PKINTERRUPT m_object = nullptr;
    KIRQL m_level = 0;
    ULONG m_vector = 0;
    KAFFINITY m_affinity = 0;
    KINTERRUPT_MODE m_mode = LevelSensitive;
    BOOLEAN m_shared = FALSE;
    BOOLEAN m_floatingSave = FALSE;
};

}  // namespace kit
