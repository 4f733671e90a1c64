// A PCI card as the stand-in kernel sees it: resources, 32-bit register access, a level interrupt line.
// The simulated board implements it; the kernel routes mapped-window accesses and its interrupt here.
#pragma once

#include <cstdint>
#include <vector>

namespace ntos {

struct HwMemoryWindow {
    uint64_t physical;  // bus address, distinct per window and card
    uint32_t length;    // bytes
};

struct HwResources {
    std::vector<HwMemoryWindow> memory;  // in list order (BAR0, BAR2, BAR3, BAR4, BAR5 for our card)
    uint32_t portBase = 0;
    uint32_t portLength = 0;
    uint32_t interruptVector = 0;  // 0: no interrupt resource
    uint32_t interruptLevel = 0;
    uint64_t interruptAffinity = 1;
};

// Receives the card's interrupt line changes. The kernel implements it.
class HwInterruptSink {
public:
    // The line may have changed. In manual clock mode the kernel services it on the calling thread
    // (ISR under the interrupt lock, then the DPCs it queued) before returning; otherwise its
    // interrupt thread does.
    virtual void LineChanged() = 0;

protected:
    ~HwInterruptSink() = default;
};

class HwDevice {
public:
    virtual ~HwDevice() = default;
    virtual const HwResources& Resources() const = 0;
    // Aligned 32-bit little-endian accesses; window is the index into Resources().memory.
    virtual uint32_t Read32(unsigned window, uint32_t offset) = 0;
    virtual void Write32(unsigned window, uint32_t offset, uint32_t value) = 0;
    // count words from offset on, as that many Read32 calls in address order give them.
    virtual void ReadBlock32(unsigned window, uint32_t offset, uint32_t* words, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i) words[i] = Read32(window, offset + 4 * i);
    }
    virtual uint32_t ReadPort32(uint32_t offset) = 0;
    virtual void WritePort32(uint32_t offset, uint32_t value) = 0;
    virtual bool InterruptAsserted() = 0;
    virtual void SetInterruptSink(HwInterruptSink* sink) = 0;  // nullptr detaches
    // Returns once the device has dealt with what the host asked of it so far. A real device answers
    // within the microseconds a driver stalls for; a simulated one runs on threads the host machine
    // may not schedule in time, so the kernel lets it catch up at every stall.
    virtual void Settle() {}
};

}  // namespace ntos
