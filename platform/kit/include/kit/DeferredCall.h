// A deferred procedure call object.
#pragma once

#include <wdm.h>

namespace kit {

class DeferredCall {
public:
    DeferredCall() = default;
    DeferredCall(const DeferredCall&) = delete;
    DeferredCall& operator=(const DeferredCall&) = delete;

    void Setup(PKDEFERRED_ROUTINE routine, PVOID context)
    {
        KeInitializeDpc(&m_dpc, routine, context);
        m_ready = true;
    }

    // FALSE when it was queued already.
    BOOLEAN Request() { return m_ready ? KeInsertQueueDpc(&m_dpc, nullptr, nullptr) : FALSE; }

private:
    KDPC m_dpc{};
    bool m_ready = false;
};

}  // namespace kit
