// The floor of a machine's idle CPU on this host: a bare thread that wakes every millisecond, as the
// boards' cycle does. Idle goals are stated as multiples of it, measured over the same seconds as
// the idle cost itself, window by window, so that both see the host equally busy.
#pragma once

#include <atomic>
#include <ctime>
#include <functional>
#include <thread>

class WakeUpFloor {
public:
    WakeUpFloor();
    ~WakeUpFloor();
    WakeUpFloor(const WakeUpFloor&) = delete;
    WakeUpFloor& operator=(const WakeUpFloor&) = delete;

    // The CPU time the waking thread has used so far, in seconds.
    double CpuSeconds() const;

    struct Shares {
        double measured;     // percent of one core, over all windows
        double floor;        // the floor's, over the same
        double medianRatio;  // of measured to floor, window by window
        double seconds;      // the windows' wall time
    };
    // Over `windows` windows of one second each, what `cpuSeconds` counts (CPU seconds used so far,
    // the floor's thread left out) against the floor. A VM's wake-ups cost more in some seconds than
    // in others: the median of the windows' ratios is what a busier second does not move.
    Shares Measure(const std::function<double()>& cpuSeconds, int windows) const;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_ticker;
    clockid_t m_clock{};
};
