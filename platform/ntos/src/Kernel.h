// What the parts of the stand-in kernel share. Not seen by drivers.
#pragma once

#include <ntifs.h>

#include "ntos/HwDevice.h"
#include "ntos/UserIo.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ntos {
class ClientMemory;
}

namespace ntos::kernel {

// A broken kernel rule: recorded for TakeViolations and printed to stderr at once.
void Violation(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- per-thread state
struct Card;

struct ThreadState {
    KIRQL irql = PASSIVE_LEVEL;
    uint32_t processId = 0;             // simulated process; 0 = this Linux process
    std::vector<Card*> pendingLines;    // interrupts masked by the thread's IRQL
    bool servicing = false;             // inside deferred-interrupt or DPC servicing
    PKTHREAD thread = nullptr;
};
ThreadState& Self();

// Sets the thread's IRQL without the lowering work (for the kernel's own raise/lower pairs).
inline void SetIrqlRaw(KIRQL irql) { Self().irql = irql; }
// Lowers the IRQL; in manual clock mode runs what was waiting for it (masked interrupts, DPCs).
void LowerIrqlTo(KIRQL irql);

// ---- spin locks without IRQL changes
void AcquireSpinLockRaw(PKSPIN_LOCK lock);
bool ReleaseSpinLockRaw(PKSPIN_LOCK lock, const char* caller);

// ---- dispatcher objects
constexpr UCHAR kThreadObjectType = 6;
constexpr UCHAR kProcessObjectType = 3;
void SignalObject(DISPATCHER_HEADER* header);  // sets SignalState and wakes waiters
// A system thread's waits are watched from its creation to its end (SettleSystemThreads); until
// its first wait it counts as running.
void RegisterSystemThread(PKTHREAD thread);
void UnregisterSystemThread(PKTHREAD thread);

// Deadline on plat::Clock for a kernel time-out: on the real clock the next clock tick
// (KeQueryTimeIncrement) at or after it is due; on the manual clock whole milliseconds of waiting.
uint64_t DeadlineNs(const LARGE_INTEGER* timeout);

// ---- kernel memory (pool, device objects, system buffers): never a user address
void* AllocateKernel(size_t bytes);  // zero-filled, not counted as driver pool
void FreeKernel(void* p);
bool IsKernelRange(uintptr_t address, size_t length);
void AddKernelRange(uintptr_t address, size_t length);
void RemoveKernelRange(uintptr_t address);
struct PoolBlockInfo {
    uintptr_t base;
    size_t size;
    int memfd;  // page-aligned blocks of a page or more are backed by a memfd (user-mappable)
};
bool FindPoolBlock(uintptr_t address, PoolBlockInfo* info);
void ReportPoolLeaks();
size_t PoolAllocations(ULONG tag);
void FailPoolAllocations(ULONG tag, unsigned count);

// ---- cards and their interrupt lines
class InterruptLine;

struct Card {
    unsigned index = 0;
    HwDevice* device = nullptr;
    PDEVICE_OBJECT pdo = nullptr;
    bool started = false;
    InterruptLine* line = nullptr;
};
std::vector<Card*> Cards();
Card* CardByVector(ULONG vector);

class InterruptLine final : public HwInterruptSink {
public:
    explicit InterruptLine(Card& card) : m_card(card) {}
    void LineChanged() override;
    void Service();  // calls the ISRs while the line is asserted; the caller's IRQL is below theirs
    void Connect(PKINTERRUPT interrupt);
    void Disconnect(PKINTERRUPT interrupt);
    bool AnyConnected();
    KIRQL SynchronizeIrql();

private:
    Card& m_card;
    std::mutex m_serviceLock;  // held while ISRs run; connect and disconnect wait for it
    std::mutex m_listLock;
    std::vector<PKINTERRUPT> m_connected;  // changed holding both locks
    bool m_masked = false;  // storm guard tripped; cleared by the next connect or disconnect
};

void ServicePendingLines(KIRQL newIrql);

// ---- kernel threads (DPCs in real mode, deferred work)
void StartKernelThreads();
void StopKernelThreads();
void QueueWork(std::function<void()> work);
void FlushWork();
void DrainDpcs();  // runs the DPCs this thread queued (below DISPATCH_LEVEL)
void DpcThreadMain();  // the real-mode DPC thread's body; returns after StopDpcThread
void StopDpcThread();
void HandOverDpcs();  // real mode: the DPC thread runs what this thread queued and cannot run now

// ---- system threads and handles
void ReapSystemThreads();  // at unload: joins the ended threads, reports the running ones
bool SystemThreadsRunning();
HANDLE InsertHandle(DISPATCHER_HEADER* object);
void ReportOpenHandles();

// ---- processes
uint32_t CurrentProcessId();
// A process record's references (Ob(De)ReferenceObject); the last one frees it.
void ReferenceProcess(KPROCESS* process);
void DereferenceProcess(KPROCESS* process, const char* caller);
constexpr uint32_t kSystemProcessId = 4;

// ---- session clients (ClientMemory.h)
ntos::ClientMemory* ClientOfCurrentProcess();  // nullptr unless the current process is a client
// Probes a client's range and remembers it for the thread's copies; nullopt when the current
// process is no client.
std::optional<bool> ProbeClient(uintptr_t first, uintptr_t end, bool write);
void ForgetProbedRanges();

// ---- devices, interfaces, files
struct DeviceInfo {
    std::string name;
    PDEVICE_OBJECT lower = nullptr;  // the device this one is attached to
    Card* card = nullptr;            // set on PDOs
    POWER_STATE devicePower{};
};
DeviceInfo& Info(PDEVICE_OBJECT device);
// IoCreateDevice without the fault knob, for the kernel's own devices.
NTSTATUS CreateDevice(PDRIVER_OBJECT driver, ULONG extensionSize, const std::string& name, DEVICE_TYPE type,
                      ULONG characteristics, BOOLEAN exclusive, PDEVICE_OBJECT* device);
PDEVICE_OBJECT TopOfStack(PDEVICE_OBJECT device);
PDEVICE_OBJECT FindDevice(const std::string& name);
std::string ResolveSymbolicLink(const std::string& link);
void ClearSymbolicLinks();
std::string Narrow(PCUNICODE_STRING s);
std::wstring Widen(const std::string& s);
NTSTATUS MakeUnicodeString(const std::string& s, PUNICODE_STRING out, ULONG tag);  // pool buffer
PDEVICE_OBJECT InterfaceDevice(const std::string& userPath);  // enabled interface -> PDO
void RemoveInterfacesOf(PDEVICE_OBJECT pdo);
// Takes every open file out of use, waits (a bounded time) until the device controls in their
// dispatch routines have returned, then cleans up and closes the files.
void CloseAllFiles();
// Waits (a bounded time) until every file object has had its IRP_MJ_CLOSE.
void AwaitFilesClosed();
// Runs the boot hook on the first enumeration or open while no machine runs; once per shutdown.
void EnsureBooted();
void RearmBootHook();
// The session host that serves this process's user calls, unless a machine runs here.
ntos::user::Remote* RemoteIo();
void DisableBootHook();

// ---- IRPs owned by the kernel: the last step of IoCompleteRequest hands them back here
class IoRequest {
public:
    virtual void Completed(PIRP irp) = 0;

protected:
    ~IoRequest() = default;
};
// Sends an IRP built by setup to the top of the device's stack and waits for its completion.
NTSTATUS SendSynchronous(PDEVICE_OBJECT device, NTSTATUS initialStatus,
                         const std::function<void(PIO_STACK_LOCATION)>& setup, PFILE_OBJECT file = nullptr);

// ---- device space
void ReportIoMappings();
void ReportMdls();

// ---- the driver module
NTSTATUS LoadDriver(const std::string& path, PDRIVER_OBJECT* driver);
void UnloadDriver(PDRIVER_OBJECT driver);

}  // namespace ntos::kernel
