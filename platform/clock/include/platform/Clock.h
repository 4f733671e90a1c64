// The machine's one clock. Real by default; in manual mode time stands still until a test
// advances it, and every timed sleep or wait of user mode and kernel mode waits on it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace plat {

class Clock {
public:
    // Monotonic nanoseconds since the process started (virtual in manual mode).
    static uint64_t NowNs();

    // Switching keeps the time monotonic: manual time starts where real time stood.
    static void SetManual(bool manual);
    static bool IsManual();

    // Manual mode only: moves time on and wakes every waiter whose deadline has come.
    static void Advance(uint64_t ns);

    static void SleepNs(uint64_t ns);
    // A plain sleep to deadlineNs: nothing wakes it earlier, and it costs less than a timed wait.
    static void SleepUntil(uint64_t deadlineNs);

    // Waits on cv (lk held) until pred() holds or the clock reaches deadlineNs. Returns pred().
    template <class Pred>
    static bool WaitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                          uint64_t deadlineNs, Pred pred)
    {
        if (!IsManual()) {
            while (!pred()) {
                if (NowNs() >= deadlineNs) return pred();
                cv.wait_until(lk, RealDeadline(deadlineNs));
            }
            return true;
        }
        Waiter w{lk.mutex(), &cv};
        Register(&w);
        while (!pred() && IsManual() && NowNs() < deadlineNs) cv.wait(lk);
        Unregister(&w);
        if (!pred() && !IsManual()) return WaitUntil(lk, cv, deadlineNs, pred);
        return pred();
    }

    static constexpr uint64_t kForever = UINT64_MAX;

    struct Waiter {
        std::mutex* mutex;
        std::condition_variable* cv;
        Waiter* next = nullptr;
    };
private:
    static void Register(Waiter* w);
    static void Unregister(Waiter* w);
    static std::chrono::steady_clock::time_point RealDeadline(uint64_t deadlineNs);
};

}  // namespace plat
