/*
 * Implements the fixture behind the driver tests. Send runs a device control request and records
 * its completion in a Sent's shared State. Record and Ptr pack request slots. The step helpers
 * drive the manual clock until a condition holds, and the print helpers match debug output. Open
 * and Close track the handles, so teardown closes them before the machine shuts down.
 */
#include "DriverTest.h"

#include "ntos/Machine.h"

#include <wdm.h>

#include "InterfaceGuid.h"

#include <algorithm>
#include <cstring>

// The completion callback writes State under the same lock, possibly from another thread, so every
// reader takes it.
bool Sent::Done() const
{
    std::lock_guard<std::mutex> g(state->lock);
    return state->completed;
}

int32_t Sent::Status() const
{
    std::lock_guard<std::mutex> g(state->lock);
    return state->status;
}

uint64_t Sent::Information() const
{
    std::lock_guard<std::mutex> g(state->lock);
    return state->information;
}

// Returns 0 when word n would run past the buffer, e.g. n = 1 with 4 bytes: (1+1)*4 = 8 > 4. It
// reads the buffer whatever Information says.
int32_t Sent::Word(unsigned n) const
{
    std::lock_guard<std::mutex> g(state->lock);
    int32_t w = 0;
    if ((n + 1) * 4 <= state->out.size()) std::memcpy(&w, state->out.data() + 4 * n, 4);
    return w;
}

const std::vector<uint8_t>& Sent::Output() const
{
    return state->out;
}

std::vector<uint8_t> Record(std::initializer_list<uint64_t> slots, size_t bytes)
{
    // Zero-filled to the larger of bytes and eight per slot, so a short slot list still makes a
    // full record. Each slot is copied as 8 bytes in host order.
    std::vector<uint8_t> record(std::max(bytes, slots.size() * 8), 0);
    size_t i = 0;
    for (uint64_t slot : slots) std::memcpy(record.data() + 8 * i++, &slot, 8);
    return record;
}

uint64_t Ptr(const void* p)
{
    return reinterpret_cast<uint64_t>(p);
}

std::vector<std::string> DriverTest::JournalLines()
{
    // Settling first lets the DSP answer every doorbell, so the journal includes commands just
    // acknowledged.
    Card().Settle();
    return Card().CommandJournal().Lines();
}

void DriverTest::Shutdown()
{
    // Handles are closed before the machine shuts down, and the list is cleared so none is closed
    // twice.
    for (ntos::user::FileRef f : m_open) ntos::user::Close(f);
    m_open.clear();
    ntos::ShutdownMachine();
}

void DriverTest::TearDown()
{
    Shutdown();
    MachineTest::TearDown();
}

ntos::user::FileRef DriverTest::Open(size_t device)
{
    ntos::user::Guid guid;
    // The interface GUID is copied bytewise into the user-side Guid type.
    std::memcpy(&guid, &GUID_KAVRIN_INTERFACE, sizeof(guid));
    const std::vector<std::string> paths = ntos::user::EnumerateInterfaces(guid);
    if (device >= paths.size()) {
        ADD_FAILURE() << "no interface " << device;
        return nullptr;
    }
    ntos::user::FileRef file = nullptr;
    EXPECT_EQ(ntos::user::Open(paths[device], &file), 0);
    if (file) m_open.push_back(file);
    return file;
}

void DriverTest::Close(ntos::user::FileRef file)
{
    // Dropping the handle from the list keeps teardown from closing it a second time.
    m_open.erase(std::remove(m_open.begin(), m_open.end(), file), m_open.end());
    ntos::user::Close(file);
}

Sent DriverTest::Send(ntos::user::FileRef file, uint32_t code, const std::vector<uint8_t>& record, uint32_t outLen,
                      uint32_t inLen)
{
    Sent sent;
    auto state = sent.state;
    // The 0xEE fill shows which bytes the driver never wrote.
    state->out.assign(outLen, 0xEE);
    const uint32_t in = inLen == UINT32_MAX ? static_cast<uint32_t>(record.size()) : inLen;
    sent.dispatch = ntos::user::DeviceControl(file, code, record.data(), in, state->out.data(), outLen,
                                              [state](int32_t status, uint64_t information) {
                                                  std::lock_guard<std::mutex> g(state->lock);
                                                  state->status = status;
                                                  state->information = information;
                                                  state->completed = true;
                                                  ++state->completions;
                                                  state->done.notify_all();
                                              });
    return sent;
}

Sent DriverTest::Request(ntos::user::FileRef file, std::initializer_list<uint64_t> slots, uint32_t outLen)
{
    return Send(file, IOCTL_KAVRIN, Record(slots), outLen);
}

bool DriverTest::StepUntil(const std::function<bool()>& condition, unsigned maxCycles)
{
    // The condition is read before each step and once after the last, so it is read up to
    // maxCycles + 1 times.
    for (unsigned i = 0; i < maxCycles; ++i) {
        if (condition()) return true;
        Step();
    }
    return condition();
}

bool DriverTest::StepUntilThreads(const std::function<bool()>& condition, unsigned maxCycles)
{
    for (unsigned i = 0;; ++i) {
        // What the last cycle's DPC woke in the driver's threads is done before the condition is read.
        EXPECT_TRUE(ntos::SettleSystemThreads());
        if (condition()) return true;
        if (i == maxCycles) return false;
        Step();
    }
}

bool DriverTest::StepUntilDone(const Sent& sent, unsigned maxCycles)
{
    return StepUntil([&] { return sent.Done(); }, maxCycles);
}

std::vector<std::string> DriverTest::Prints()
{
    // Takes the prints gathered so far and clears them, so each one is returned only once.
    return ntos::TakeDebugPrints();
}

bool DriverTest::Has(const std::vector<std::string>& prints, const std::string& text)
{
    return Count(prints, text) > 0;
}

size_t DriverTest::Count(const std::vector<std::string>& prints, const std::string& text)
{
    // Counts whole-entry matches only; HasPrefix and HasSuffix match parts.
    return static_cast<size_t>(std::count(prints.begin(), prints.end(), text));
}

bool DriverTest::HasPrefix(const std::vector<std::string>& prints, const std::string& prefix)
{
    return std::any_of(prints.begin(), prints.end(), [&](const std::string& p) { return p.rfind(prefix, 0) == 0; });
}

bool DriverTest::HasSuffix(const std::vector<std::string>& prints, const std::string& suffix)
{
    return std::any_of(prints.begin(), prints.end(), [&](const std::string& p) {
        return p.size() >= suffix.size() && p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0;
    });
}
