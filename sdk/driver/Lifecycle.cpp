// Construction, PnP start/stop/remove, power, and the open/close/read/write/cleanup requests.
#include "KavrinDevice.h"

#include "HwRegs.h"
#include "InterfaceGuid.h"

#include <ntifs.h>

namespace {

// Size of the real-time status buffer that OnStartDevice allocates once the worker thread is
// running.
constexpr ULONG kRtsBufferSize = sizeof(TRtsBuffer);

struct HeldSemaphore {
    ULONG bit;
    const char* name;
};
// Semaphores that OnStartDevice unlocks when _dpTestSemaphore reports zero for them; the name is
// only for the debug print.
constexpr HeldSemaphore kReleasedAtStart[] = {
    {Sem::dpstRTSTATUS, "dpstRTSTATUS"},
    {Sem::dpstPC_TO_DSP, "dpstPC_TO_DSP"},
    {Sem::dpstDSP_TO_PC, "dpstDSP_TO_PC"},
};

// Entry and exit lines of the device's PnP, power and file methods.
class MethodTrace {
public:
    // Keeps the raw IRP pointer only for the trace lines; Exit returns its argument unchanged, so
    // a method can wrap its return value in it.
    MethodTrace(const char* name, kit::Irp irp) : m_name(name), m_irp(irp.Get())
    {
        g_KavrinTrace.Write(1, "KavrinDevice::%s++.  IRP %p\n", m_name, m_irp);
    }
    NTSTATUS Exit(NTSTATUS status)
    {
        g_KavrinTrace.Write(1, "KavrinDevice::%s--.  IRP %p, STATUS %x\n", m_name, m_irp, static_cast<unsigned>(status));
        return status;
    }

private:
    const char* m_name;
    PIRP m_irp;
};

}  // namespace

// Builds on the PnP base, then attaches to the lower device before the queues and hardware objects
// exist; on a failure it returns early with a failing constructor status, which AddDevice reads to
// destroy the device.
KavrinDevice::KavrinDevice(PDEVICE_OBJECT pdo, ULONG unit) : kit::PnpDevice(pdo, &GUID_KAVRIN_INTERFACE)
{
    m_Unit = static_cast<int>(unit);
    if (!NT_SUCCESS(ConstructorStatus())) {
        g_KavrinTrace.Write(3, "KavrinDevice::KavrinDevice: Failed to create device KavrinDevice unit number %d status %x\n",
                            m_Unit, static_cast<unsigned>(ConstructorStatus()));
        return;
    }
    m_Lower.Initialize(DeviceObject(), pdo);
    SetLowerDevice(&m_Lower);
    SetPnpPolicy();
    SetPowerPolicy(false);
    m_ReadQueue.Initialize(this);
    m_WriteQueue.Initialize(this);
    m_CommandQueue.Initialize(this);

    m_pDpram = new KavrinHwAccess;
    m_pPlx = new KavrinHwAccess;
    m_pLmQueues = new KavrinLmQueueList;
    // A failure in any of the three allocations marks the whole device as failed for AddDevice.
    if (!m_pDpram || !m_pPlx || !m_pLmQueues) {
        SetConstructorStatus(STATUS_INSUFFICIENT_RESOURCES);
        return;
    }
    m_pDpram->SetResMgr(&m_ResMgr);
    m_pPlx->SetResMgr(&m_ResMgr);

    // Every axis starts with the same speed pattern, three home speed patterns of falling speed,
    // home config word 0 set to 1 and no master axis (-1).
    for (ULONG axis = 0; axis < kNodeCount; ++axis) {
        m_SpeedPattern[axis] = {2, 400000, 400000, 400000, 0, 0};
        m_HomeSpeedPattern[axis][0] = {2, 400000, 400000, 400000};
        m_HomeSpeedPattern[axis][1] = {2, 20000, 20000, 20000};
        m_HomeSpeedPattern[axis][2] = {2, 2000, 2000, 2000};
        m_HomeConfig[axis][0] = 1;
        m_MasterAxis[axis] = -1;
    }
    // Each IX speed pattern takes seven words: a leading 0 followed by the same six values as an
    // axis speed pattern.
    for (auto& pattern : m_IxSpeedPattern) {
        const int defaults[7] = {0, 2, 400000, 400000, 400000, 0, 0};
        for (int i = 0; i < 7; ++i) pattern[i] = defaults[i];
    }
}

KavrinDevice::~KavrinDevice()
{
    // A device deleted after a failed construction is still attached to the stack.
    m_Lower.Detach();
    delete m_pLmQueues;
    delete m_pPlx;
    delete m_pDpram;
}

// Claims resources in order: memory windows, port, resource table, DPC and interrupt, semaphores,
// worker thread, status buffer, and only then marks the board ready. Each failure undoes through
// _ReleaseResources, and a failure after the thread has started stops it first.
NTSTATUS KavrinDevice::OnStartDevice(kit::Irp irp)
{
    MethodTrace trace("OnStartDevice", irp);
    irp.Information() = 0;
    PCM_RESOURCE_LIST translated = irp.TranslatedList();
    PCM_RESOURCE_LIST raw = irp.AllocatedResources();

    struct {
        kit::MemoryRange* range;
        const char* name;
    } const memories[] = {{&PciMemory0, "PciMemory0"}, {&PciMemory2, "PciMemory2"}, {&PciMemory3, "PciMemory3"},
                          {&PciMemory4, "PciMemory4"}, {&PciMemory5, "PciMemory5"}};
    // The loop index, not the digit in the range's name, is the ordinal handed to Initialize:
    // PciMemory2 gets 1 and PciMemory5 gets 4.
    for (ULONG i = 0; i < 5; ++i) {
        const NTSTATUS status = memories[i].range->Initialize(translated, raw, i);
        if (NT_SUCCESS(status)) continue;
        g_KavrinTrace.Write(2, "KavrinDevice::OnStartDevice Failed to initialize %s STATUS %x\n", memories[i].name,
                            static_cast<unsigned>(status));
        _ReleaseResources();
        return trace.Exit(status);
    }
    NTSTATUS status = PciPort1.Initialize(translated, raw, 0);
    if (!NT_SUCCESS(status)) {
        g_KavrinTrace.Write(2, "KavrinDevice::OnStartDevice Failed to initialize PciPort1 STATUS %x\n", static_cast<unsigned>(status));
        _ReleaseResources();
        return trace.Exit(status);
    }

    _GetResources(translated, &m_ResMgr);
    // Only these three windows are checked; a missing one refuses the start.
    if (!m_ResMgr.m_MemAddress[WINDOW_BRIDGE] || !m_ResMgr.m_MemAddress[WINDOW_DPRAM] ||
        !m_ResMgr.m_MemAddress[WINDOW_REGISTERS]) {
        _ReleaseResources();
        return trace.Exit(STATUS_INSUFFICIENT_RESOURCES);
    }

    // The DPC is ready before the interrupt can fire.
    m_IsrDpcObject.Setup(LinkTo_IsrDpc, this);
    m_KavrinInterrupt.Initialize(m_ResMgr.m_IrqLevel, m_ResMgr.m_IrqVector, m_ResMgr.m_IrqAffinity, LevelSensitive,
                                 TRUE, FALSE);
    status = m_KavrinInterrupt.Connect(LinkTo_Isr, this, m_InterruptLock.Get(), m_ResMgr.m_IrqLevel);
    if (!NT_SUCCESS(status)) {
        g_KavrinTrace.Write(2, "KavrinDevice::OnStartDevice Failed to initialize m_KavrinInterrupt STATUS %x\n",
                            static_cast<unsigned>(status));
        _ReleaseResources();
        return trace.Exit(status);
    }

    for (const HeldSemaphore& held : kReleasedAtStart) {
        if (_dpTestSemaphore(held.bit) != 0) continue;
        DbgPrint("\n Unlock %s", held.name);
        _dpUnlockSemaphore(held.bit);
    }

    // Reset before the worker starts; the stop event is cleared so the new thread does not see a
    // stop left by an earlier QuiesceBoard.
    m_bInIsrDpc = 0;
    m_errDSPCommandCnt = 0;
    m_StopEvent.Clear();
    status = PsCreateSystemThread(&m_hLmThread, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr,
                                  ListedMotionThreadEntry, this);
    if (!NT_SUCCESS(status)) {
        // A null handle keeps CleanUpThread from waiting on a thread that never ran.
        m_hLmThread = nullptr;
        _ReleaseResources();
        return trace.Exit(status);
    }
    if (!m_RtsBuffer.Allocate(kRtsBufferSize)) {
        // The thread is running by now, so it is stopped before the resources it reads are
        // released.
        CleanUpThread();
        _ReleaseResources();
        return trace.Exit(STATUS_INSUFFICIENT_RESOURCES);
    }

    SetPCI9030GPIO();
    m_BoardId = GetBoardId();
    DbgPrint("[%s] Board ID[0x%x]\n", "KavrinDevice::OnStartDevice", m_BoardId);
    // The ready flag is only changed under the dispatch lock, the same lock the worker holds
    // around RunApi.
    m_DispatchLock.Lock();
    m_bBoardReady = true;
    m_DispatchLock.Unlock();
    return trace.Exit(STATUS_SUCCESS);
}

void KavrinDevice::QuiesceBoard()
{
    // Nothing may run against the resources once they go: no interrupt, no DPC, no parked request.
    // A dispatched request under way finishes first; later ones are refused.
    m_DispatchLock.Lock();
    m_bBoardReady = false;
    m_DispatchLock.Unlock();
    // The interrupt is masked and disconnected before the flush, so no new DPC can be queued once
    // KeFlushQueuedDpcs has waited out the pending ones.
    EnableInterrupt(false);
    m_KavrinInterrupt.Disconnect();
    KeFlushQueuedDpcs();
    DrainCommandQueue();
    // The worker goes last; it may still be polling a sequence byte until the stop event cuts the
    // wait short.
    CleanUpThread();
}

NTSTATUS KavrinDevice::OnStopDevice(kit::Irp irp)
{
    MethodTrace trace("OnStopDevice", irp);
    QuiesceBoard();
    // Stop also empties the listed-motion queues, after the worker has exited, so no item is
    // mid-replay.
    RemoveLmQueues();
    _ReleaseResources();
    return trace.Exit(STATUS_SUCCESS);
}

NTSTATUS KavrinDevice::OnRemoveDevice(kit::Irp irp)
{
    MethodTrace trace("OnRemoveDevice", irp);
    QuiesceBoard();
    _ReleaseResources();
    return trace.Exit(STATUS_SUCCESS);
}

// Subtracts each queue's freed count from the device total; for example, 3 and 5 items freed take
// the total down by 8, so later enqueues see room again.
void KavrinDevice::RemoveLmQueues()
{
    for (int q = 0; q < kLmQueueCount; ++q) {
        InterlockedExchangeAdd(&m_nLmItemCount, -m_pLmQueues->RemoveLmQueueAll(q));
    }
}

// Sets the stop event, waits without timeout for the thread to return, then closes the handle.
// With a null handle it does nothing, so QuiesceBoard may call it after a failed start.
void KavrinDevice::CleanUpThread()
{
    g_KavrinTrace.Write(1, "KavrinDevice::CleanUpThread++.  \n");
    if (m_hLmThread) {
        m_StopEvent.Set();
        ZwWaitForSingleObject(m_hLmThread, FALSE, nullptr);
        ZwClose(m_hLmThread);
        m_hLmThread = nullptr;
    }
    g_KavrinTrace.Write(1, "KavrinDevice::CleanUpThread--.  \n");
}

NTSTATUS KavrinDevice::DefaultPnp(kit::Irp irp)
{
    MethodTrace trace("DefaultPnp", irp);
    irp.SkipStackLocation();
    return trace.Exit(m_Lower.PnpCall(irp.Get()));
}

// Masks the board interrupt on every power request before passing it down; PoStartNextPowerIrp
// lets the power manager send the next power IRP.
NTSTATUS KavrinDevice::DefaultPower(kit::Irp irp)
{
    MethodTrace trace("DefaultPower", irp);
    EnableInterrupt(false);
    PoStartNextPowerIrp(irp.Get());
    irp.CopyStackLocationToNext();
    return trace.Exit(m_Lower.PnpPowerCall(irp.Get()));
}

NTSTATUS KavrinDevice::SystemControl(kit::Irp irp)
{
    MethodTrace trace("SystemControl", irp);
    irp.SkipStackLocation();
    return trace.Exit(m_Lower.PnpCall(irp.Get()));
}

NTSTATUS KavrinDevice::OnDevicePowerUp(kit::Irp irp)
{
    MethodTrace trace("OnDevicePowerUp", irp);
    return trace.Exit(STATUS_SUCCESS);
}

NTSTATUS KavrinDevice::OnDeviceSleep(kit::Irp irp)
{
    MethodTrace trace("OnDeviceSleep", irp);
    return trace.Exit(STATUS_SUCCESS);
}

NTSTATUS KavrinDevice::Create(kit::Irp irp)
{
    MethodTrace trace("Create", irp);
    // Every open enables the interrupt; Close does not undo it.
    EnableInterrupt(true);
    g_KavrinTrace.Write(1, "KavrinDevice::Createm_Unit[%d] m_BoardId[0x%x]", m_Unit, m_BoardId);
    irp.Information() = 0;
    return trace.Exit(PnpComplete(irp, STATUS_SUCCESS));
}

NTSTATUS KavrinDevice::Close(kit::Irp irp)
{
    MethodTrace trace("Close", irp);
    irp.Information() = 0;
    return trace.Exit(PnpComplete(irp, STATUS_SUCCESS));
}

NTSTATUS KavrinDevice::Read(kit::Irp irp)
{
    MethodTrace trace("Read", irp);
    irp.Information() = 0;
    // A zero-length read completes at once; any other read waits in the read queue until StartIo
    // calls SerialRead.
    if (irp.ReadSize() == 0) return trace.Exit(PnpComplete(irp, STATUS_SUCCESS));
    m_ReadQueue.QueueIrp(irp);
    return trace.Exit(STATUS_PENDING);
}

NTSTATUS KavrinDevice::Write(kit::Irp irp)
{
    MethodTrace trace("Write", irp);
    irp.Information() = 0;
    if (irp.WriteSize() == 0) return trace.Exit(PnpComplete(irp, STATUS_SUCCESS));
    m_WriteQueue.QueueIrp(irp);
    return trace.Exit(STATUS_PENDING);
}

NTSTATUS KavrinDevice::SerialRead(kit::Irp irp)
{
    MethodTrace trace("SerialRead", irp);
    irp.Information() = 0;
    // Hands the queue's current request to PnpNextIrp with success, the same call StartIo uses to
    // refuse requests; Information stays 0, so no bytes are reported.
    m_ReadQueue.PnpNextIrp(STATUS_SUCCESS);
    return trace.Exit(STATUS_SUCCESS);
}

NTSTATUS KavrinDevice::SerialWrite(kit::Irp irp)
{
    MethodTrace trace("SerialWrite", irp);
    irp.Information() = 0;
    m_WriteQueue.PnpNextIrp(STATUS_SUCCESS);
    return trace.Exit(STATUS_SUCCESS);
}

NTSTATUS KavrinDevice::CleanUp(kit::Irp irp)
{
    MethodTrace trace("CleanUp", irp);
    // Each queue drops the requests of the closing file object.
    m_ReadQueue.CleanUp(irp.FileObject());
    m_WriteQueue.CleanUp(irp.FileObject());
    m_CommandQueue.CleanUp(irp.FileObject());
    // The closing process's view of the real-time status buffer goes with its handle.
    m_RtsBuffer.UnmapCurrentProcess();
    irp.Information() = 0;
    return trace.Exit(PnpComplete(irp, STATUS_SUCCESS));
}

// Runs one queued request at a time by major function: reads and writes go to their serial
// handlers, the three listed IOCTL codes go to the command handler, and anything else is refused
// with STATUS_INVALID_PARAMETER.
void KavrinQueue::StartIo(kit::Irp irp)
{
    g_KavrinTrace.Write(1, "KavrinQueue::StartIo++.  IRP %p\n", irp.Get());
    switch (irp.MajorFunction()) {
    case IRP_MJ_READ: m_pDevice->SerialRead(irp); break;
    case IRP_MJ_WRITE: m_pDevice->SerialWrite(irp); break;
    case IRP_MJ_DEVICE_CONTROL:
        if (irp.IoctlCode() == IOCTL_KAVRIN || irp.IoctlCode() == IOCTL_TEST_HELICALONCE ||
            irp.IoctlCode() == IOCTL_TEST_LMXSTART) {
            m_pDevice->Serial_IOCTL_KAVRIN_Handler(irp);
            break;
        }
        [[fallthrough]];
    default: PnpNextIrp(STATUS_INVALID_PARAMETER); break;
    }
    g_KavrinTrace.Write(1, "KavrinQueue::StartIo--.  IRP %p\n", irp.Get());
}
