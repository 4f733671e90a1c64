// Booting and shutting down the stand-in kernel with a set of cards and one driver module.
// The board layer builds the cards from the machine description and calls this.
#pragma once

#include "ntos/HwDevice.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ntos {

// Loads the driver module (its entry point runs), then for each card: AddDevice and
// IRP_MN_START_DEVICE with the card's resources. Returns the first failing NTSTATUS, else 0.
// The cards must outlive ShutdownMachine.
int32_t BootMachine(const std::string& driverModule, const std::vector<HwDevice*>& cards);

// Stops and removes every device, unloads the driver, then checks pool for leaks.
void ShutdownMachine();

bool MachineRunning();

// Kernel-rule violations seen since the last call (waits at DISPATCH_LEVEL, a lock released that was
// not held, wrong IRQL after a DPC, pool left at unload...). Each is also printed to stderr when found.
std::vector<std::string> TakeViolations();

// DbgPrint lines (as formatted, one entry per call) since the last call. BRIMLO_KERNEL_DEBUG=1 also
// echoes them to stderr.
std::vector<std::string> TakeDebugPrints();

// Test knobs.
// The simulated process the calling thread runs in (PsGetCurrentProcess, user views of MDLs);
// 0 restores the default, this Linux process. Lets one test act as two processes.
void SetThreadProcess(uint32_t processId);
// The simulated process has ended: its record goes once no driver holds a reference to it.
void EndProcess(uint32_t processId);
// Process records that exist now.
size_t ProcessRecords();

// Pool blocks of the tag (as the driver writes it, e.g. 'ovaK') allocated now.
size_t PoolAllocations(uint32_t tag);

// Threads blocked in a kernel wait or delay now: a test waits for this before it advances the
// manual clock, so that the wait's deadline is already set.
size_t KernelWaiters();

// Manual clock: waits (up to 10 s of real time) until every system thread rests in a kernel wait
// that neither the current time nor a signalled object ends, so that what the last Advance or
// interrupt set off has run. False if they did not come to rest. Real clock: returns true at once.
bool SettleSystemThreads();

// Fault knobs: the next `count` pool allocations of the tag return NULL; the next `count`
// IoCreateDevice calls fail with STATUS_INSUFFICIENT_RESOURCES.
void FailPoolAllocations(uint32_t tag, unsigned count);
void FailDeviceCreations(unsigned count);

// Sends IRP_MJ_POWER / IRP_MN_SET_POWER for a device power state (1 = D0 ... 4 = D3) to the stack
// of the card with this index; returns the IRP's final status.
int32_t SetDevicePower(unsigned card, int deviceState);

}  // namespace ntos
