// The DSP: a thread that takes commands on the doorbell, and the communication cycle around the
// firmware model. In real time the process's cycle timer runs the cycle; in manual mode it runs only
// when a test steps it, on the test's thread.
#pragma once

#include "Firmware.h"
#include "board/Faults.h"
#include "board/Snapshots.h"
#include "board/Journal.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace board {

// What the DSP needs of the card around it.
class DspPort {
public:
    // Raises board interrupt source 2 and tells the host if its line is asserted. Called without DSP locks.
    virtual void RaiseInterrupt() = 0;
    virtual bool InReset() = 0;
    // Runs access while the host holds none of the semaphore bits, keeping the host out meanwhile.
    // False (access not run) while the host holds one of them.
    virtual bool OutsideHostArea(uint32_t bits, const std::function<void()>& access) = 0;

protected:
    ~DspPort() = default;
};

class Dsp {
public:
    Dsp(DspPort& port, const BoardDescription& board, WordMemory& dpram, WordMemory& data, Faults& faults,
        Journal& journal);
    ~Dsp();
    Dsp(const Dsp&) = delete;
    Dsp& operator=(const Dsp&) = delete;

    // Starts the thread; with realTime the cycle also runs every periodNs of plat::Clock time.
    void Start(bool realTime, uint64_t periodNs);
    void Stop();

    void Doorbell();       // the host took the doorbell from 0 to 1
    void Cycle();          // one communication cycle on the calling thread
    // Real time: runs a cycle when one is due at nowNs; returns when the next one is due.
    uint64_t CycleIfDue(uint64_t nowNs);
    uint64_t PeriodNs();   // the cycle's current length
    void Settle();         // returns once every doorbell rung so far has been answered (or ignored)
    void ResetReleased();  // the host let go of the system reset

    AxisSnapshot Axis(unsigned axis);
    IoNodeSnapshot Io(unsigned node);
    void SetIoInputs(unsigned node, unsigned slot, uint32_t bits);
    void SetAnalogInput(unsigned node, unsigned channel, uint32_t digit);
    std::optional<CommandRecord> LastCommand();
    std::vector<std::string> TakeUnknownCommands();

private:
    struct Deferred {
        uint64_t dueCycle;
        std::vector<uint32_t> words;
    };

    void ThreadMain();
    bool Pending() const { return m_stop || m_answered < m_rung; }
    void TakeCommand(std::unique_lock<std::mutex>& lk);
    bool CycleLocked();
    void PostDeferred();
    void WriteHeader();
    bool EnterCommandArea(std::unique_lock<std::mutex>& lk, const std::function<void()>& access);

    DspPort& m_port;
    const unsigned m_boardId;
    WordMemory& m_dpram;
    Faults& m_faults;
    Journal& m_journal;

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_settled;
    std::thread m_thread;
    bool m_stop = true;  // no thread runs
    uint64_t m_periodNs = 1000000;
    uint64_t m_nextCycleNs = 0;
    // Changed under m_lock; read without it by a settling host.
    std::atomic<uint64_t> m_rung{0};
    std::atomic<uint64_t> m_answered{0};
    uint64_t m_cycles = 0;

    Firmware m_fw;
    std::deque<Deferred> m_deferred;
    std::optional<CommandRecord> m_last;
    std::vector<std::string> m_unknown;
};

}  // namespace board
