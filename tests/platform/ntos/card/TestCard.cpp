/*
 * Emulates the card's registers, ports and interrupt line behind one mutex, for tests to drive and
 * inspect. Every register read and write is logged for TakeAccesses. Writes of 1 to the
 * acknowledge and trigger offsets of window 0 move the line, and the status register is computed
 * from the pending flag instead of stored. Line changes reach the sink given to SetInterruptSink,
 * called only after the lock is released.
 */
#include "TestCard.h"

#include <utility>

namespace ntos::test {

TestCard::TestCard(unsigned index, bool withInterrupt)
    : m_registers(kWindows, std::vector<uint32_t>(kWindowBytes / 4)), m_ports(kPortBytes / 4)
{
    // Each window is 64 KiB apart and each card 1 MiB apart. For example, card 1, window 2 starts
    // at 0xF0000000 + 0x100000 + 0x20000 = 0xF0120000.
    for (unsigned w = 0; w < kWindows; ++w)
        m_resources.memory.push_back({0xF0000000ull + index * 0x100000ull + w * 0x10000ull, kWindowBytes});
    // Port ranges are 0x100 apart, so card 1 gets 0xE100.
    m_resources.portBase = 0xE000 + index * 0x100;
    m_resources.portLength = kPortBytes;
    // A card without an interrupt leaves the vector and level as HwResources defaults them.
    if (withInterrupt) {
        m_resources.interruptVector = 16 + index;
        m_resources.interruptLevel = 5 + index;
    }
}

uint32_t TestCard::Read32(unsigned window, uint32_t offset)
{
    std::lock_guard lk(m_lock);
    // at() throws on a window or offset past the end, and offset / 4 rounds down, so offset 5
    // reads the word at 4.
    uint32_t value = m_registers.at(window).at(offset / 4);
    // The stored word at kStatus is never returned. The pending flag is read instead, and it reads
    // 0 while HideStatus is on.
    if (window == 0 && offset == kStatus) value = (m_pending && !m_hidden) ? 1 : 0;
    // The log holds the value the caller saw, including a computed status.
    m_accesses.push_back({false, window, offset, value});
    return value;
}

void TestCard::Write32(unsigned window, uint32_t offset, uint32_t value)
{
    {
        std::lock_guard lk(m_lock);
        m_accesses.push_back({true, window, offset, value});
        m_registers.at(window).at(offset / 4) = value;
    }
    // The line is moved after the lock is released because SetLine takes the lock itself and the
    // sink may call back into the card.
    if (window == 0 && offset == kAck && (value & 1)) SetLine(false);
    if (window == 0 && offset == kTrigger && (value & 1)) SetLine(true);
}

void TestCard::Settle()
{
    std::lock_guard lk(m_lock);
    ++m_settles;
}

unsigned TestCard::Settles()
{
    std::lock_guard lk(m_lock);
    return m_settles;
}

uint32_t TestCard::ReadPort32(uint32_t offset)
{
    std::lock_guard lk(m_lock);
    return m_ports.at(offset / 4);
}

void TestCard::WritePort32(uint32_t offset, uint32_t value)
{
    std::lock_guard lk(m_lock);
    m_ports.at(offset / 4) = value;
}

bool TestCard::InterruptAsserted()
{
    std::lock_guard lk(m_lock);
    return m_pending;
}

void TestCard::SetInterruptSink(HwInterruptSink* sink)
{
    std::lock_guard lk(m_lock);
    m_sink = sink;
}

void TestCard::RaiseInterrupt()
{
    SetLine(true);
}

void TestCard::HideStatus(bool hidden)
{
    std::lock_guard lk(m_lock);
    m_hidden = hidden;
}

uint32_t TestCard::Register(unsigned window, uint32_t offset)
{
    std::lock_guard lk(m_lock);
    return m_registers.at(window).at(offset / 4);
}

void TestCard::SetRegister(unsigned window, uint32_t offset, uint32_t value)
{
    std::lock_guard lk(m_lock);
    m_registers.at(window).at(offset / 4) = value;
}

std::vector<TestCard::Access> TestCard::TakeAccesses()
{
    std::lock_guard lk(m_lock);
    // Hands the log over and leaves it empty, so each call returns only the accesses since the
    // last one.
    return std::exchange(m_accesses, {});
}

// The sink is told without the card's lock held: it may call straight back into the card.
void TestCard::SetLine(bool asserted)
{
    HwInterruptSink* sink;
    {
        std::lock_guard lk(m_lock);
        m_pending = asserted;
        sink = m_sink;
    }
    if (sink) sink->LineChanged();
}

}  // namespace ntos::test
