// A trivial PCI card for kernel tests: five register windows, a port range and a level-triggered
// interrupt line the test raises. Window 0 holds the interrupt registers; every other register reads
// back what was last written.
#pragma once

#include "ntos/HwDevice.h"

#include <mutex>
#include <vector>

namespace ntos::test {

class TestCard final : public HwDevice {
public:
    // Window 0 registers.
    static constexpr uint32_t kStatus = 0;   // bit 0: interrupt pending (reads 0 while hidden)
    static constexpr uint32_t kAck = 4;      // write 1: clears the pending interrupt
    static constexpr uint32_t kData = 8;     // plain register
    static constexpr uint32_t kTrigger = 12; // write 1: raises the interrupt
    static constexpr uint32_t kWindowBytes = 256;
    static constexpr uint32_t kPortBytes = 16;
    static constexpr unsigned kWindows = 5;

    struct Access {
        bool write;
        unsigned window;
        uint32_t offset;
        uint32_t value;
    };

    // Cards with different indexes have distinct addresses, ports and interrupt vectors.
    explicit TestCard(unsigned index = 0, bool withInterrupt = true);

    const HwResources& Resources() const override { return m_resources; }
    uint32_t Read32(unsigned window, uint32_t offset) override;
    void Write32(unsigned window, uint32_t offset, uint32_t value) override;
    uint32_t ReadPort32(uint32_t offset) override;
    void WritePort32(uint32_t offset, uint32_t value) override;
    bool InterruptAsserted() override;
    void SetInterruptSink(HwInterruptSink* sink) override;
    void Settle() override;

    // Asserts the line (and reports the change, so a connected ISR runs).
    void RaiseInterrupt();
    // The ISR no longer sees its cause: an asserted line then goes unclaimed.
    void HideStatus(bool hidden);

    uint32_t Register(unsigned window, uint32_t offset);
    void SetRegister(unsigned window, uint32_t offset, uint32_t value);
    std::vector<Access> TakeAccesses();
    unsigned Settles();  // how often the kernel let the card catch up

private:
    void SetLine(bool asserted);

    HwResources m_resources;
    std::mutex m_lock;
    std::vector<std::vector<uint32_t>> m_registers;
    std::vector<uint32_t> m_ports;
    std::vector<Access> m_accesses;
    bool m_pending = false;
    bool m_hidden = false;
    unsigned m_settles = 0;
    HwInterruptSink* m_sink = nullptr;
};

}  // namespace ntos::test
