// A kernel event.
#pragma once

#include <wdm.h>

namespace kit {

class Event {
public:
    explicit Event(EVENT_TYPE type = NotificationEvent, BOOLEAN signalled = FALSE)
    {
        KeInitializeEvent(&m_event, type, signalled);
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set() { KeSetEvent(&m_event, IO_NO_INCREMENT, FALSE); }
    void Clear() { KeClearEvent(&m_event); }

    // relative100ns > 0 waits at most that long: STATUS_SUCCESS when signalled, STATUS_TIMEOUT
    // otherwise; 0 waits without a time-out.
    NTSTATUS Wait(LONGLONG relative100ns = 0)
    {
        if (relative100ns == 0) return KeWaitForSingleObject(&m_event, Executive, KernelMode, FALSE, nullptr);
        LARGE_INTEGER timeout;
        timeout.QuadPart = -relative100ns;
        return KeWaitForSingleObject(&m_event, Executive, KernelMode, FALSE, &timeout);
    }

    PKEVENT Get() { return &m_event; }

private:
    KEVENT m_event;
};

}  // namespace kit
