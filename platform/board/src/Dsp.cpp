#include "Dsp.h"

#include "CycleTimer.h"
#include "board/Map.h"
#include "commands/Commands.h"
#include "platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include <pthread.h>

namespace board {
namespace {

using namespace map;

// How long the DSP waits for the host to leave the command area before it gives the command up.
constexpr auto kAreaPatience = std::chrono::milliseconds(100);
// How long a settling host polls before it sleeps: longer than the DSP takes to answer a doorbell.
constexpr auto kSettlePolling = std::chrono::microseconds(200);

bool TakeQueueFull(std::atomic<int>& count)
{
    int n = count.load();
    while (n > 0)
        if (count.compare_exchange_weak(n, n - 1)) return true;
    return false;
}

// Status word and values from offset on, the rest of the area zero.
void WriteReply(WordMemory& dpram, uint32_t offset, const std::vector<uint32_t>& words)
{
    const size_t n = std::min<size_t>(words.size(), dpram::kReplyAreaBytes / 4);
    for (size_t i = 0; i < n; ++i) dpram.Write(offset + 4 * static_cast<uint32_t>(i), words[i]);
    dpram.Clear(offset + 4 * static_cast<uint32_t>(n), dpram::kReplyAreaBytes - 4 * static_cast<uint32_t>(n));
}

// The first cycle after now: cycles fall on multiples of the period, so that the timer wakes once
// for all the boards of one period; a late cycle runs at once and the next keeps to the grid.
uint64_t NextCycleAfter(uint64_t nowNs, uint64_t periodNs)
{
    return (nowNs / periodNs + 1) * periodNs;
}

}  // namespace

Dsp::Dsp(DspPort& port, const BoardDescription& board, WordMemory& dpram, WordMemory& data, Faults& faults,
         Journal& journal)
    : m_port(port),
      m_boardId(board.id),
      m_dpram(dpram),
      m_faults(faults),
      m_journal(journal),
      m_fw(board, dpram, data, faults)
{
    std::lock_guard lk(m_lock);
    WriteHeader();
}

Dsp::~Dsp()
{
    Stop();
}

void Dsp::Start(bool realTime, uint64_t periodNs)
{
    Stop();
    {
        std::lock_guard lk(m_lock);
        m_stop = false;
        m_periodNs = periodNs;
        m_fw.UseCommPeriod(static_cast<uint32_t>(periodNs / 1000));
        m_nextCycleNs = NextCycleAfter(plat::Clock::NowNs(), periodNs);
        m_thread = std::thread([this] { ThreadMain(); });
        char name[16];
        std::snprintf(name, sizeof(name), "board%u-dsp", m_boardId);
        pthread_setname_np(m_thread.native_handle(), name);
    }
    if (realTime) cycle_timer::Add(*this);
}

void Dsp::Stop()
{
    cycle_timer::Remove(*this);
    {
        std::lock_guard lk(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_settled.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void Dsp::Doorbell()
{
    {
        std::lock_guard lk(m_lock);
        ++m_rung;
    }
    m_wake.notify_one();
}

void Dsp::Settle()
{
    // Polled first, as a processor's stall is busy: a sleep would add a wake-up to every command.
    const auto polling = std::chrono::steady_clock::now() + kSettlePolling;
    while (m_answered < m_rung && std::chrono::steady_clock::now() < polling) std::this_thread::yield();
    std::unique_lock lk(m_lock);
    m_settled.wait(lk, [&] { return m_answered >= m_rung || m_stop; });
}

void Dsp::ThreadMain()
{
    std::unique_lock lk(m_lock);
    while (!m_stop) {
        m_wake.wait(lk, [&] { return Pending(); });
        while (m_answered < m_rung && !m_stop) {
            TakeCommand(lk);
            ++m_answered;
        }
        m_settled.notify_all();
    }
}

uint64_t Dsp::CycleIfDue(uint64_t nowNs)
{
    std::unique_lock lk(m_lock);
    if (nowNs < m_nextCycleNs) return m_nextCycleNs;
    m_nextCycleNs = NextCycleAfter(nowNs, m_periodNs);
    const uint64_t next = m_nextCycleNs;
    const bool raise = CycleLocked();
    lk.unlock();
    if (raise) m_port.RaiseInterrupt();
    return next;
}

void Dsp::Cycle()
{
    std::unique_lock lk(m_lock);
    const bool raise = CycleLocked();
    lk.unlock();
    if (raise) m_port.RaiseInterrupt();
}

bool Dsp::CycleLocked()
{
    if (m_port.InReset()) return false;
    ++m_cycles;
    m_fw.Cycle(static_cast<double>(m_periodNs) / 1e9);
    // The host changes the servo-on busy word while it holds the command area; the bits wait.
    m_port.OutsideHostArea(sem::kPcToDsp, [&] { m_fw.ClearServoOnBusy(); });
    PostDeferred();
    WriteHeader();
    return true;
}

uint64_t Dsp::PeriodNs()
{
    std::lock_guard lk(m_lock);
    return m_periodNs;
}

void Dsp::ResetReleased()
{
    std::lock_guard lk(m_lock);
    m_deferred.clear();
    m_dpram.Write(dpram::kDeferredHeader, 0);
    m_fw.Restart();
    // The cycle follows the communication period the firmware started with.
    m_periodNs = uint64_t{m_fw.CommPeriodUs()} * 1000;
    WriteHeader();
}

void Dsp::WriteHeader()
{
    // Skipped while the host holds the header; the next cycle writes it.
    m_port.OutsideHostArea(sem::kHeader, [&] { m_dpram.Write(dpram::kHeaderWord2, m_fw.HeaderWord2()); });
}

void Dsp::PostDeferred()
{
    if (m_deferred.empty() || m_deferred.front().dueCycle > m_cycles) return;
    if (m_dpram.Read(dpram::kDeferredHeader) >> 24) return;  // the host has not taken the last one
    if (m_faults.noDeferredReply.load()) {
        m_deferred.pop_front();
        return;
    }
    const bool posted = m_port.OutsideHostArea(sem::kDspToPc, [&] {
        WriteReply(m_dpram, dpram::kDeferredReply, m_deferred.front().words);
        m_dpram.Write(dpram::kDeferredHeader, dpram::kDeferredReady);
    });
    if (posted) m_deferred.pop_front();
}

bool Dsp::EnterCommandArea(std::unique_lock<std::mutex>& lk, const std::function<void()>& access)
{
    const auto giveUp = std::chrono::steady_clock::now() + kAreaPatience;
    while (!m_port.OutsideHostArea(sem::kPcToDsp, access)) {
        if (m_stop || std::chrono::steady_clock::now() > giveUp) return false;
        lk.unlock();
        std::this_thread::yield();
        lk.lock();
    }
    return true;
}

void Dsp::TakeCommand(std::unique_lock<std::mutex>& lk)
{
    if (m_port.InReset() || m_faults.noAcknowledge.load()) return;
    std::optional<CommandRecord> taken;
    uint32_t header = 0;
    bool accepted = false;
    bool deferred = false;
    bool known = false;
    // Read, executed and answered while the host keeps out of the command area: a command the DSP
    // cannot answer has no effect either.
    const bool entered = EnterCommandArea(lk, [&] {
        header = m_dpram.Read(dpram::kCommandHeader);
        if ((header >> 24) == 0) return;  // nothing waiting
        Params p;
        p.command = static_cast<uint16_t>(header & 0xFFFF);
        p.count = std::min<unsigned>((((header >> 16) & 0xFF) + 3) / 4, Params::kMaxWords);
        for (unsigned i = 0; i < p.count; ++i) p.words[i] = m_dpram.Read(dpram::kParams + 4 * i);

        deferred = IsDeferred(p.command);
        known = FindCommand(p.command) != nullptr;
        std::vector<uint32_t> immediate{status::kQueueFull};
        std::vector<uint32_t> reply = immediate;
        accepted = !TakeQueueFull(m_faults.queueFullCommands);
        if (accepted) {
            Reply r = m_fw.Execute(p);
            reply = {r.status};
            reply.insert(reply.end(), r.values.begin(), r.values.end());
            immediate = deferred ? std::vector<uint32_t>{known ? status::kOk : status::kUnknownCommand} : reply;
        }
        WriteReply(m_dpram, dpram::kParams, immediate);
        taken = CommandRecord{p.command, {p.words.begin(), p.words.begin() + p.count}, std::move(reply)};
    });
    if (!entered || !taken) return;

    // Everything the command changes is in place before the host sees it taken.
    if (accepted) {
        m_fw.AdvanceSequence();
        WriteHeader();
        if (deferred) m_deferred.push_back(Deferred{m_cycles + 1, taken->reply});
    }
    const unsigned count = static_cast<unsigned>(taken->params.size());
    m_journal.Add(taken->command, taken->params.data(), count, taken->reply);
    if (accepted && !known) m_unknown.push_back(Journal::Format(taken->command, taken->params.data(), count, taken->reply));
    m_last = std::move(taken);

    EnterCommandArea(lk, [&] { m_dpram.Write(dpram::kCommandHeader, header & 0x00FFFFFF); });
}

AxisSnapshot Dsp::Axis(unsigned axis)
{
    std::lock_guard lk(m_lock);
    ServoAxis& a = m_fw.Axis(axis % 32);
    return AxisSnapshot{a.ServoOn(), a.AlarmCode(), a.Moving(), a.Counter(0), a.Counter(1), a.Speed()};
}

IoNodeSnapshot Dsp::Io(unsigned node)
{
    std::lock_guard lk(m_lock);
    const IoNode* io = m_fw.IoAt(node);
    return io ? io->Snapshot() : IoNodeSnapshot{};
}

void Dsp::SetIoInputs(unsigned node, unsigned slot, uint32_t bits)
{
    std::lock_guard lk(m_lock);
    if (IoNode* io = m_fw.IoAt(node)) io->SetInputs(slot, bits);
    m_fw.PublishIo(node);
}

void Dsp::SetAnalogInput(unsigned node, unsigned channel, uint32_t digit)
{
    std::lock_guard lk(m_lock);
    if (IoNode* io = m_fw.IoAt(node)) io->SetAnalogInput(channel, digit);
    m_fw.PublishIo(node);
}

std::optional<CommandRecord> Dsp::LastCommand()
{
    std::lock_guard lk(m_lock);
    return m_last;
}

std::vector<std::string> Dsp::TakeUnknownCommands()
{
    std::lock_guard lk(m_lock);
    return std::exchange(m_unknown, {});
}

}  // namespace board
