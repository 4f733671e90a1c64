// The floor of a machine's idle CPU on this host: a bare thread that wakes every millisecond, as the
// boards' cycle does. Idle goals are stated as multiples of it, measured over the same seconds as
// the idle cost itself, so that both see the host equally busy.
#pragma once

#include <atomic>
#include <ctime>
#include <thread>

class WakeUpFloor {
public:
    WakeUpFloor();
    ~WakeUpFloor();
    WakeUpFloor(const WakeUpFloor&) = delete;
    WakeUpFloor& operator=(const WakeUpFloor&) = delete;

    // The CPU time the waking thread has used so far, in seconds.
    double CpuSeconds() const;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_ticker;
    clockid_t m_clock{};
};
