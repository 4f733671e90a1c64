// One simulated PCI card: the PCI9030 bridge registers, the DPRAM window, the register block with its
// data window, and the DSP behind them. The stand-in kernel reaches it only through ntos::HwDevice.
#pragma once

#include "board/Faults.h"
#include "board/Snapshots.h"
#include "board/Journal.h"
#include "board/MachineDescription.h"
#include "board/WordMemory.h"
#include "ntos/HwDevice.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace board {

class Dsp;
class CardPort;

class Card final : public ntos::HwDevice {
public:
    // slot: the card's place in the machine; it makes bus addresses and the interrupt vector distinct.
    Card(const BoardDescription& description, unsigned slot);
    ~Card() override;
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    // ntos::HwDevice
    const ntos::HwResources& Resources() const override { return m_resources; }
    uint32_t Read32(unsigned window, uint32_t offset) override;
    void ReadBlock32(unsigned window, uint32_t offset, uint32_t* words, uint32_t count) override;
    void Write32(unsigned window, uint32_t offset, uint32_t value) override;
    uint32_t ReadPort32(uint32_t offset) override;
    void WritePort32(uint32_t offset, uint32_t value) override;
    bool InterruptAsserted() override;
    void SetInterruptSink(ntos::HwInterruptSink* sink) override;
    void Settle() override;  // until the DSP has answered (or ignored) every doorbell rung so far

    // The DSP thread; with realTime it also runs the communication cycle by itself every periodNs.
    void Start(bool realTime, uint64_t periodNs);
    void Stop();

    // Test API.
    void Cycle();  // one communication cycle on the calling thread
    uint64_t CyclePeriodNs();  // follows the communication period the firmware runs at
    Faults& FaultKnobs() { return m_faults; }
    Journal& CommandJournal() { return m_journal; }
    const BoardDescription& Description() const { return m_description; }
    AxisSnapshot Axis(unsigned axis);
    // An I/O node's outputs (all zero for a node that is none); its inputs as the outside world sets
    // them: the bits of a digital input or input/output module slot, an analog input's 13-bit digit.
    IoNodeSnapshot Io(unsigned node);
    void SetIoInputs(unsigned node, unsigned slot, uint32_t bits);
    void SetAnalogInput(unsigned node, unsigned channel, uint32_t digit);
    std::optional<CommandRecord> LastCommand();
    std::vector<std::string> TakeUnknownCommands();
    uint32_t BadAccesses() const { return m_badAccesses.load(); }

private:
    friend class CardPort;

    bool LineLocked() const;
    uint32_t IntcsrLocked() const;
    uint32_t ReadBridge(uint32_t offset);
    void WriteBridge(uint32_t offset, uint32_t value);
    uint32_t ReadRegs(uint32_t offset);
    void WriteRegs(uint32_t offset, uint32_t value);
    bool BadAccess(unsigned window, uint32_t offset);
    void RaiseInterrupt();
    bool InReset();
    bool OutsideHostArea(uint32_t bits, const std::function<void()>& access);

    BoardDescription m_description;
    ntos::HwResources m_resources;
    Faults m_faults;
    Journal m_journal;
    std::atomic<uint32_t> m_badAccesses{0};

    WordMemory m_bridge;  // bridge registers other than INTCSR and GPIOC keep what was written
    WordMemory m_dpram;
    WordMemory m_bar3;
    WordMemory m_bar4;
    WordMemory m_data;

    // Bridge and register block state; the DSP may take this lock while it holds its own, never the reverse.
    mutable std::mutex m_regsLock;
    uint32_t m_intcsr = 0;
    uint32_t m_gpioc;
    uint32_t m_semRequest = 0;
    uint32_t m_control = 0;
    uint32_t m_doorbell = 0;

    // Held while the host is told about its line, so that detaching waits for a notice under way.
    std::mutex m_sinkLock;
    ntos::HwInterruptSink* m_sink = nullptr;

    std::unique_ptr<CardPort> m_port;
    std::unique_ptr<Dsp> m_dsp;
};

}  // namespace board
