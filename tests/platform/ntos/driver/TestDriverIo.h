// The requests of the kernel test driver: control codes (METHOD_BUFFERED, FILE_DEVICE_UNKNOWN) and
// their records. Shared by the driver and the tests.
#pragma once

#include <cstdint>

namespace ntos::testdriver {

constexpr uint32_t Code(uint32_t function)
{
    return (0x22u << 16) | ((0x800u + function) << 2);
}

// {a0b1c2d3-1234-4a5b-8c9d-0e1f2a3b4c5d}
constexpr uint32_t kGuidData1 = 0xa0b1c2d3;
constexpr uint16_t kGuidData2 = 0x1234;
constexpr uint16_t kGuidData3 = 0x4a5b;
constexpr uint8_t kGuidData4[8] = {0x8c, 0x9d, 0x0e, 0x1f, 0x2a, 0x3b, 0x4c, 0x5d};

// Completes with Information = the input length: the output shows the system buffer as it came.
constexpr uint32_t kEcho = Code(0);

// Fills the output with `fill`, completes with {status, information}, returns `dispatchReturn`.
constexpr uint32_t kComplete = Code(1);
struct CompleteRequest {
    int32_t status;
    uint32_t information;
    int32_t dispatchReturn;
    uint32_t fill;
};

// Pends until the next interrupt's DPC completes it with the card's data register (4 bytes).
constexpr uint32_t kPend = Code(2);
// IoCancelIrp on every pending request.
constexpr uint32_t kCancelPending = Code(3);

constexpr uint32_t kCounters = Code(4);
struct Counters {
    uint32_t creates, cleanups, closes, interrupts, dpcs, unit;
};

constexpr uint32_t kReadRegister = Code(5);  // in RegisterAccess (value unused), out uint32_t
constexpr uint32_t kWriteRegister = Code(6);  // in RegisterAccess
constexpr uint32_t kReadPort = Code(7);       // in RegisterAccess (offset only), out uint32_t
struct RegisterAccess {
    uint32_t window, offset, value;
};

// Maps the device's 8 KB shared buffer (filled with kSharedFill) into the calling process: out uint64_t.
constexpr uint32_t kMapView = Code(8);
constexpr uint32_t kUnmapView = Code(9);  // in uint64_t address
constexpr uint8_t kSharedFill = 0x5A;

// Probes the address (and writes kProbeMark to it when write is set); completes with the probe's status.
constexpr uint32_t kProbe = Code(10);
struct ProbeRequest {
    uint64_t address;
    uint32_t length;
    uint32_t write;
};
constexpr uint32_t kProbeMark = 0xC0DE5EED;

constexpr uint32_t kLeakPool = Code(11);  // allocates 32 bytes of tag 'kaeL' and keeps no pointer to them

// Breaks one kernel rule: in uint32_t.
constexpr uint32_t kBreakRule = Code(12);
enum Rule : uint32_t { kWaitAtDispatch = 1, kReleaseUnheldLock = 2, kDpcAtWrongIrql = 3 };

// Waits for the device event with a relative time-out (100 ns units, negative): in int64_t,
// out int32_t wait status.
constexpr uint32_t kWait = Code(13);
constexpr uint32_t kSetEvent = Code(14);

// A system thread that waits 100 us at a time for its stop event and counts its rounds.
constexpr uint32_t kStartThread = Code(15);
constexpr uint32_t kStopThread = Code(16);  // out uint32_t rounds
constexpr uint32_t kThreadRounds = Code(19);  // out uint32_t rounds so far

// Inside KeSynchronizeExecution: raises the card's interrupt and reports what the ISR saw meanwhile.
constexpr uint32_t kSynchronized = Code(17);
struct SynchronizedResult {
    uint32_t irqlInside, interruptsInside, interruptsAfter;
};

// Pends until the device stops, whatever happens to its file meanwhile; the stop completes it at
// DISPATCH_LEVEL with STATUS_CANCELLED. A device removed while a file of it is open says so in a
// debug print ("removed with <n> files open").
constexpr uint32_t kPendUntilStop = Code(20);

// The resources the start found in the translated list.
constexpr uint32_t kResources = Code(18);
struct Resources {
    uint32_t memoryCount;
    uint64_t memoryStart[5];
    uint32_t memoryLength[5];
    uint32_t portBase, portLength;
    uint32_t vector, irql;
    uint32_t rawLevel;
};

}  // namespace ntos::testdriver
