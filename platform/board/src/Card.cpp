/*
 * Models one card as the host sees it: five memory windows plus a port range that aliases the
 * bridge registers. Bridge and register-block state sits under m_regsLock. The DSP is reached
 * through Doorbell and ResetReleased, and it calls back through CardPort for interrupts, reset
 * state and semaphore-guarded access. Calls into the DSP are made only after m_regsLock is
 * released, which keeps the lock order the header sets (DSP lock, then register lock).
 */
#include "board/Card.h"

#include "Dsp.h"
#include "board/Map.h"

#include <cstdio>

namespace board {

using namespace map;

// Hands the DSP its callbacks into the card's private members, which Card opens to it as a friend.
class CardPort final : public DspPort {
public:
    explicit CardPort(Card& card) : m_card(card) {}
    void RaiseInterrupt() override { m_card.RaiseInterrupt(); }
    bool InReset() override { return m_card.InReset(); }
    bool OutsideHostArea(uint32_t bits, const std::function<void()>& access) override
    {
        return m_card.OutsideHostArea(bits, access);
    }

private:
    Card& m_card;
};

namespace {

// Each slot gets its own addresses. Slot 1, window 2 is at 0xE0000000 + 0x100000 + 2 * 0x10000 =
// 0xE0120000, its ports start at 0xD100, and its vector is 17.
constexpr uint64_t kBusBase = 0xE0000000;
constexpr uint64_t kCardStride = 0x100000;
constexpr uint64_t kWindowStride = 0x10000;
constexpr uint32_t kPortBase = 0xD000;
constexpr uint32_t kFirstVector = 16;

// Spreads id bits 0 to 3 onto the GPIO data bits. Id 5 (bits 0 and 2) gives 1 << 14 | 1 << 20 =
// 0x104000.
uint32_t GpioIdBits(unsigned id)
{
    uint32_t bits = 0;
    for (unsigned i = 0; i < 4; ++i)
        if (id & (1u << i)) bits |= 1u << bridge::kBoardIdBits[i];
    return bits;
}

constexpr uint32_t kGpioIdMask = 1u << bridge::kBoardIdBits[0] | 1u << bridge::kBoardIdBits[1] |
                                 1u << bridge::kBoardIdBits[2] | 1u << bridge::kBoardIdBits[3];

}  // namespace

Card::Card(const BoardDescription& description, unsigned slot)
    : m_description(description),
      m_bridge(kBridgeBytes),
      m_dpram(kDpramBytes),
      m_bar3(kSpareBytes),
      m_bar4(kSpareBytes),
      m_data(regs::kDataWindowBytes),
      m_gpioc(bridge::kGpiocReset),
      m_port(std::make_unique<CardPort>(*this))
{
    const uint32_t lengths[kWindowCount] = {kBridgeBytes, kDpramBytes, kSpareBytes, kSpareBytes, kRegsBytes};
    for (unsigned w = 0; w < kWindowCount; ++w)
        m_resources.memory.push_back({kBusBase + slot * kCardStride + w * kWindowStride, lengths[w]});
    m_resources.portBase = kPortBase + slot * 0x100;
    m_resources.portLength = kPortBytes;
    m_resources.interruptVector = kFirstVector + slot;
    m_resources.interruptLevel = kFirstVector + slot;
    m_resources.interruptAffinity = 1;
    // The Dsp is built last, holding references to this card's port, memories, knobs and journal.
    m_dsp = std::make_unique<Dsp>(*m_port, m_description, m_dpram, m_data, m_faults, m_journal);
}

Card::~Card()
{
    // Stopping the DSP thread first keeps it off members that are about to be destroyed.
    Stop();
}

void Card::Start(bool realTime, uint64_t periodNs)
{
    m_dsp->Start(realTime, periodNs);
}

void Card::Stop()
{
    m_dsp->Stop();
}

bool Card::BadAccess(unsigned window, uint32_t offset)
{
    // The last whole word of a window is at its length minus 4, so the bridge accepts offsets up
    // to 124. Any bad access is counted and logged; reads then return all ones and writes are
    // dropped.
    if (window < kWindowCount && (offset & 3) == 0 && offset <= m_resources.memory[window].length - 4) return false;
    ++m_badAccesses;
    std::fprintf(stderr, "board %u: bad register access: window %u offset 0x%x\n", m_description.id, window, offset);
    return true;
}

uint32_t Card::Read32(unsigned window, uint32_t offset)
{
    if (BadAccess(window, offset)) return 0xFFFFFFFF;
    switch (window) {
    case kBridge: return ReadBridge(offset);
    case kDpram: return m_dpram.Read(offset);
    case kBar3: return m_bar3.Read(offset);
    case kBar4: return m_bar4.Read(offset);
    default: return ReadRegs(offset);
    }
}

// A run of words inside the DPRAM or the data window is checked once; anything else reads word by word.
void Card::ReadBlock32(unsigned window, uint32_t offset, uint32_t* words, uint32_t count)
{
    // The 64-bit sum keeps a large count from wrapping past the window end. Register-block offsets
    // below the data window fall back to word-by-word Read32, as does any run that fails the
    // check.
    const bool plain = window < kWindowCount && (offset & 3) == 0 &&
                       uint64_t{offset} + uint64_t{count} * 4 <= m_resources.memory[window].length &&
                       (window == kDpram || (window == kRegs && offset >= regs::kDataWindow));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = offset + 4 * i;
        words[i] = !plain ? Card::Read32(window, at) : window == kDpram ? m_dpram.Read(at) : ReadRegs(at);
    }
}

void Card::Write32(unsigned window, uint32_t offset, uint32_t value)
{
    if (BadAccess(window, offset)) return;
    switch (window) {
    case kBridge: return WriteBridge(offset, value);
    case kDpram: return m_dpram.Write(offset, value);
    case kBar3: return m_bar3.Write(offset, value);
    case kBar4: return m_bar4.Write(offset, value);
    default: return WriteRegs(offset, value);
    }
}

uint32_t Card::ReadPort32(uint32_t offset)
{
    // Port offsets are bridge offsets; both ranges are 128 bytes, so the same bounds check fits.
    return Read32(kBridge, offset);
}

void Card::WritePort32(uint32_t offset, uint32_t value)
{
    Write32(kBridge, offset, value);
}

// Board source 2 reaches the bridge as LINTi1; source 1 is never raised and nothing drives LINTi2.
uint32_t Card::IntcsrLocked() const
{
    // The LINT1 status bit is worked out on each read rather than stored. It shows only when the
    // control register has source 2 both pending and enabled, and INTCSR enables LINT1.
    const bool lint1 = (m_control & regs::kIntStatus2) && (m_control & regs::kIntEnable2);
    return m_intcsr | (lint1 && (m_intcsr & bridge::kLint1Enable) ? bridge::kLint1Status : 0);
}

bool Card::LineLocked() const
{
    // The line also needs the PCI interrupt enable in INTCSR.
    return (IntcsrLocked() & bridge::kLint1Status) && (m_intcsr & bridge::kPciIntEnable);
}

bool Card::InterruptAsserted()
{
    std::lock_guard lk(m_regsLock);
    return LineLocked();
}

void Card::SetInterruptSink(ntos::HwInterruptSink* sink)
{
    std::lock_guard lk(m_sinkLock);
    m_sink = sink;
}

// The source 2 status stays set until the host writes AckSource2. The sink is told only when the
// line is asserted at this moment, and m_regsLock is released before the sink lock is taken.
void Card::RaiseInterrupt()
{
    bool line;
    {
        std::lock_guard lk(m_regsLock);
        m_control |= regs::kIntStatus2;
        line = LineLocked();
    }
    if (!line) return;
    std::lock_guard lk(m_sinkLock);
    if (m_sink) m_sink->LineChanged();
}

uint32_t Card::ReadBridge(uint32_t offset)
{
    std::lock_guard lk(m_regsLock);
    switch (offset) {
    case bridge::kIntcsr: return IntcsrLocked();
    // The id bits always come from the description, whatever the host wrote into those bit
    // positions.
    case bridge::kGpioc: return (m_gpioc & ~kGpioIdMask) | GpioIdBits(m_description.id);
    default: return m_bridge.Read(offset);
    }
}

void Card::WriteBridge(uint32_t offset, uint32_t value)
{
    std::lock_guard lk(m_regsLock);
    switch (offset) {
    case bridge::kIntcsr:
        // The status bits are computed and the edge-clear bits clear themselves, so neither is
        // kept.
        m_intcsr = value & ~(bridge::kLint1Status | bridge::kLint2Status | bridge::kEdgeClears);
        return;
    case bridge::kGpioc:
        m_gpioc = value;
        return;
    default:
        m_bridge.Write(offset, value);
    }
}

uint32_t Card::ReadRegs(uint32_t offset)
{
    // The fault knob can hide ready bits, and only the low 16 bits are shown.
    if (offset == regs::kDataWindow + data::kLmReady)
        return m_data.Read(data::kLmReady) & m_faults.listReadyBits.load() & 0xFFFF;
    if (offset >= regs::kDataWindow) return m_data.Read(offset - regs::kDataWindow);
    std::lock_guard lk(m_regsLock);
    switch (offset) {
    case regs::kSemRequest: return m_semRequest;
    // A bit the DSP holds reads as requested but never as granted.
    case regs::kSemGrant: return m_semRequest & ~m_faults.dspHeldSemaphores.load() & 0xFFFF;
    case regs::kControl: return m_control;
    case regs::kDoorbell: return m_doorbell;
    default: return 0;
    }
}

void Card::WriteRegs(uint32_t offset, uint32_t value)
{
    // Data-window writes are dropped without counting as bad accesses.
    if (offset >= regs::kDataWindow) return;  // the data window is read-only for the host
    bool ring = false;
    bool resetReleased = false;
    {
        std::lock_guard lk(m_regsLock);
        switch (offset) {
        case regs::kSemRequest:
            m_semRequest = value & 0xFFFF;
            break;
        case regs::kControl:
            // Only a 1 to 0 change of SystemReset releases reset. Status bits survive the write:
            // control 0x12 written with 0x40 becomes 0x42 and releases reset.
            resetReleased = (m_control & regs::kSystemReset) && !(value & regs::kSystemReset);
            m_control = (m_control & ~regs::kControlWritable) | (value & regs::kControlWritable);
            break;
        case regs::kDoorbell:
            // Only a rising bit 0 rings, so the host must write 0 before it can ring again.
            ring = !(m_doorbell & 1) && (value & 1);
            m_doorbell = value;
            break;
        case regs::kAckSource1:
            if (value & 1) m_control &= ~regs::kIntStatus1;
            break;
        case regs::kAckSource2:
            if (value & 1) m_control &= ~regs::kIntStatus2;
            break;
        default:
            break;
        }
    }
    // Made outside m_regsLock, because the DSP may take that lock while holding its own.
    if (ring) m_dsp->Doorbell();
    if (resetReleased) m_dsp->ResetReleased();
}

bool Card::InReset()
{
    std::lock_guard lk(m_regsLock);
    return m_control & regs::kSystemReset;
}

bool Card::OutsideHostArea(uint32_t bits, const std::function<void()>& access)
{
    std::lock_guard lk(m_regsLock);
    // Runs access under m_regsLock, so the host cannot take a semaphore in the middle of it. If
    // the host holds any of the bits, nothing runs and the result is false.
    const uint32_t heldByHost = m_semRequest & ~m_faults.dspHeldSemaphores.load();
    if (heldByHost & bits) return false;
    access();
    return true;
}

void Card::Cycle()
{
    m_dsp->Cycle();
}

uint64_t Card::CyclePeriodNs()
{
    return m_dsp->PeriodNs();
}

void Card::Settle()
{
    m_dsp->Settle();
}

AxisSnapshot Card::Axis(unsigned axis)
{
    return m_dsp->Axis(axis);
}

IoNodeSnapshot Card::Io(unsigned node)
{
    return m_dsp->Io(node);
}

void Card::SetIoInputs(unsigned node, unsigned slot, uint32_t bits)
{
    m_dsp->SetIoInputs(node, slot, bits);
}

void Card::SetAnalogInput(unsigned node, unsigned channel, uint32_t digit)
{
    m_dsp->SetAnalogInput(node, channel, digit);
}

std::optional<CommandRecord> Card::LastCommand()
{
    return m_dsp->LastCommand();
}

std::vector<std::string> Card::TakeUnknownCommands()
{
    return m_dsp->TakeUnknownCommands();
}

}  // namespace board
