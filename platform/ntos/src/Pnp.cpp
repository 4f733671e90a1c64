// The PnP manager: one PDO per card (its bus driver completes PnP and power IRPs), AddDevice and
// IRP_MN_START_DEVICE with the card's resources at boot; stop, remove and unload at shutdown.
#include "Kernel.h"

#include "ntos/Machine.h"
#include "platform/Format.h"

#include <cstdlib>

namespace ntos::kernel {
namespace {

std::mutex& g_machineLock = *new std::mutex;  // boot and shutdown
std::mutex& g_cardsLock = *new std::mutex;
std::vector<Card*>& g_cards = *new std::vector<Card*>;
PDRIVER_OBJECT g_driver = nullptr;
DRIVER_OBJECT g_busDriver{};
std::atomic<bool> g_running{false};

// Device IRQL of an interrupt line, as the bus translates it.
KIRQL DeviceIrql(ULONG line)
{
    return static_cast<KIRQL>(DISPATCH_LEVEL + 3 + line % 8);
}

NTSTATUS BusPnp(PDEVICE_OBJECT, PIRP irp)
{
    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL: irp->IoStatus.Status = STATUS_SUCCESS; break;
    default: break;  // not handled: the status stays as it came
    }
    const NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS BusPower(PDEVICE_OBJECT, PIRP irp)
{
    PoStartNextPowerIrp(irp);
    const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    if (minor == IRP_MN_SET_POWER || minor == IRP_MN_QUERY_POWER) irp->IoStatus.Status = STATUS_SUCCESS;
    const NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS BusPassOn(PDEVICE_OBJECT, PIRP irp)
{
    const NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS BusInvalid(PDEVICE_OBJECT, PIRP irp)
{
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

PDRIVER_OBJECT BusDriver()
{
    if (!g_busDriver.MajorFunction[0]) {
        for (auto& f : g_busDriver.MajorFunction) f = BusInvalid;
        g_busDriver.MajorFunction[IRP_MJ_PNP] = BusPnp;
        g_busDriver.MajorFunction[IRP_MJ_POWER] = BusPower;
        g_busDriver.MajorFunction[IRP_MJ_SYSTEM_CONTROL] = BusPassOn;
    }
    return &g_busDriver;
}

// Resource lists: memory windows in order, the port range after the first window (as the bridge's
// BARs lie), the interrupt last. Raw and translated differ in the interrupt's level.
std::vector<unsigned char> ResourceList(const HwResources& r, bool translated)
{
    std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> d;
    auto memory = [&](const HwMemoryWindow& w) {
        CM_PARTIAL_RESOURCE_DESCRIPTOR m{};
        m.Type = CmResourceTypeMemory;
        m.ShareDisposition = CmResourceShareDeviceExclusive;
        m.Flags = CM_RESOURCE_MEMORY_READ_WRITE;
        m.u.Memory.Start.QuadPart = static_cast<LONGLONG>(w.physical);
        m.u.Memory.Length = w.length;
        d.push_back(m);
    };
    for (size_t i = 0; i < r.memory.size(); ++i) {
        memory(r.memory[i]);
        if (i == 0 && r.portLength) {
            CM_PARTIAL_RESOURCE_DESCRIPTOR p{};
            p.Type = CmResourceTypePort;
            p.ShareDisposition = CmResourceShareDeviceExclusive;
            p.Flags = CM_RESOURCE_PORT_IO;
            p.u.Port.Start.QuadPart = r.portBase;
            p.u.Port.Length = r.portLength;
            d.push_back(p);
        }
    }
    if (r.interruptVector) {
        CM_PARTIAL_RESOURCE_DESCRIPTOR i{};
        i.Type = CmResourceTypeInterrupt;
        i.ShareDisposition = CmResourceShareShared;
        i.Flags = CM_RESOURCE_INTERRUPT_LEVEL_SENSITIVE;
        i.u.Interrupt.Level = translated ? DeviceIrql(r.interruptLevel) : r.interruptLevel;
        i.u.Interrupt.Vector = r.interruptVector;
        i.u.Interrupt.Affinity = static_cast<KAFFINITY>(r.interruptAffinity);
        d.push_back(i);
    }
    if (d.size() > CM_MAX_PARTIAL_DESCRIPTORS) d.resize(CM_MAX_PARTIAL_DESCRIPTORS);
    const size_t head = offsetof(CM_RESOURCE_LIST, List[0].PartialResourceList.PartialDescriptors);
    std::vector<unsigned char> bytes(sizeof(CM_RESOURCE_LIST));
    auto* list = reinterpret_cast<PCM_RESOURCE_LIST>(bytes.data());
    list->Count = 1;
    list->List[0].InterfaceType = PCIBus;
    list->List[0].PartialResourceList.Version = 1;
    list->List[0].PartialResourceList.Revision = 1;
    list->List[0].PartialResourceList.Count = static_cast<ULONG>(d.size());
    std::memcpy(bytes.data() + head, d.data(), d.size() * sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR));
    return bytes;
}

NTSTATUS SendPnp(Card& card, UCHAR minor, PCM_RESOURCE_LIST raw = nullptr, PCM_RESOURCE_LIST translated = nullptr)
{
    return SendSynchronous(card.pdo, STATUS_NOT_SUPPORTED, [&](PIO_STACK_LOCATION s) {
        s->MajorFunction = IRP_MJ_PNP;
        s->MinorFunction = minor;
        s->Parameters.StartDevice.AllocatedResources = raw;
        s->Parameters.StartDevice.AllocatedResourcesTranslated = translated;
    });
}

// At exit the machine goes down before the driver module's own static objects do: the handler is
// registered after every load of the module, and exit runs the latest registrations first.
void ShutdownAtExit()
{
    DisableBootHook();
    ntos::ShutdownMachine();
}

NTSTATUS StartDevice(Card& card)
{
    std::vector<unsigned char> raw = ResourceList(card.device->Resources(), false);
    std::vector<unsigned char> translated = ResourceList(card.device->Resources(), true);
    const NTSTATUS status = SendPnp(card, IRP_MN_START_DEVICE, reinterpret_cast<PCM_RESOURCE_LIST>(raw.data()),
                                    reinterpret_cast<PCM_RESOURCE_LIST>(translated.data()));
    card.started = NT_SUCCESS(status);
    return status;
}

// Removal: the function driver detaches and deletes its device; the PDO goes with it.
void RemoveDevice(Card& card)
{
    if (card.pdo->AttachedDevice) SendPnp(card, IRP_MN_REMOVE_DEVICE);
    if (card.pdo->AttachedDevice) {
        Violation("driver left its device attached to the PDO of card %u after removal", card.index);
        card.pdo->AttachedDevice = nullptr;
    }
    if (card.line->AnyConnected()) Violation("interrupt of card %u still connected after removal", card.index);
    RemoveInterfacesOf(card.pdo);
    IoDeleteDevice(card.pdo);
    card.pdo = nullptr;
    card.started = false;
}

// Cards and their lines are kept, not deleted: a card's own thread may be reporting a line change
// while the machine goes down.
std::vector<Card*>& g_retiredCards = *new std::vector<Card*>;

void ReleaseCards()
{
    std::vector<Card*> released;
    {
        std::lock_guard lk(g_cardsLock);
        released.swap(g_cards);
        g_retiredCards.insert(g_retiredCards.end(), released.begin(), released.end());
    }
    // Outside the cards lock: a card raising its line holds its sink lock while its DPC asks for the
    // cards (a stall settles them).
    for (Card* card : released) card->device->SetInterruptSink(nullptr);
}

}  // namespace

std::vector<Card*> Cards()
{
    std::lock_guard lk(g_cardsLock);
    return g_cards;
}

Card* CardByVector(ULONG vector)
{
    std::lock_guard lk(g_cardsLock);
    for (Card* card : g_cards)
        if (card->device->Resources().interruptVector == vector) return card;
    return nullptr;
}

}  // namespace ntos::kernel

using namespace ntos::kernel;

int32_t ntos::BootMachine(const std::string& driverModule, const std::vector<HwDevice*>& cards)
{
    std::lock_guard machine(g_machineLock);
    if (g_running) {
        Violation("BootMachine while a machine runs");
        return STATUS_UNSUCCESSFUL;
    }
    StartKernelThreads();
    for (unsigned i = 0; i < cards.size(); ++i) {
        auto* card = new Card;
        card->index = i;
        card->device = cards[i];
        card->line = new InterruptLine(*card);
        std::lock_guard lk(g_cardsLock);
        g_cards.push_back(card);
    }
    const NTSTATUS loaded = LoadDriver(driverModule, &g_driver);
    if (!NT_SUCCESS(loaded)) {
        ReleaseCards();
        StopKernelThreads();
        return loaded;
    }
    g_running = true;
    NTSTATUS first = STATUS_SUCCESS;
    for (Card* card : Cards()) {
        PDEVICE_OBJECT pdo = nullptr;
        CreateDevice(BusDriver(), 0, plat::Format("\\Device\\NTPNP_PCI%04u", card->index), FILE_DEVICE_BUS_EXTENDER,
                     FILE_DEVICE_SECURE_OPEN, FALSE, &pdo);
        pdo->Flags &= ~DO_DEVICE_INITIALIZING;
        Info(pdo).card = card;
        card->pdo = pdo;
        card->device->SetInterruptSink(card->line);

        NTSTATUS status = g_driver->DriverExtension->AddDevice ? g_driver->DriverExtension->AddDevice(g_driver, pdo)
                                                               : STATUS_INVALID_DEVICE_REQUEST;
        if (NT_SUCCESS(status)) status = StartDevice(*card);
        if (!NT_SUCCESS(status) && NT_SUCCESS(first)) first = status;
        if (!NT_SUCCESS(status)) RemoveDevice(*card);  // a device that fails to start is removed
    }
    std::atexit(ShutdownAtExit);
    return first;
}

void ntos::ShutdownMachine()
{
    std::lock_guard machine(g_machineLock);
    if (!g_running) return;
    CloseAllFiles();
    std::vector<Card*> cards = Cards();
    for (auto it = cards.rbegin(); it != cards.rend(); ++it)
        if ((*it)->pdo && (*it)->started) SendPnp(**it, IRP_MN_STOP_DEVICE);
    // A request the stop or a DPC completed closes its file from a worker: that close still needs the
    // devices, so it runs before they are removed.
    KeFlushQueuedDpcs();
    AwaitFilesClosed();
    for (auto it = cards.rbegin(); it != cards.rend(); ++it)
        if ((*it)->pdo) RemoveDevice(**it);
    KeFlushQueuedDpcs();
    if (g_driver->DriverUnload) g_driver->DriverUnload(g_driver);
    UnloadDriver(g_driver);
    g_driver = nullptr;
    ReleaseCards();
    StopKernelThreads();
    g_running = false;
    RearmBootHook();
}

bool ntos::MachineRunning()
{
    return g_running;
}

size_t ntos::PoolAllocations(uint32_t tag)
{
    return kernel::PoolAllocations(tag);
}

void ntos::FailPoolAllocations(uint32_t tag, unsigned count)
{
    kernel::FailPoolAllocations(tag, count);
}

int32_t ntos::SetDevicePower(unsigned card, int deviceState)
{
    std::vector<Card*> cards = Cards();
    if (card >= cards.size() || !cards[card]->pdo) return STATUS_NO_SUCH_DEVICE;
    return SendSynchronous(cards[card]->pdo, STATUS_NOT_SUPPORTED, [&](PIO_STACK_LOCATION s) {
        s->MajorFunction = IRP_MJ_POWER;
        s->MinorFunction = IRP_MN_SET_POWER;
        s->Parameters.Power.Type = DevicePowerState;
        s->Parameters.Power.State.DeviceState = static_cast<DEVICE_POWER_STATE>(deviceState);
    });
}

POWER_STATE PoSetPowerState(PDEVICE_OBJECT DeviceObject, POWER_STATE_TYPE Type, POWER_STATE State)
{
    DeviceInfo& info = Info(DeviceObject);
    POWER_STATE previous = info.devicePower;
    if (Type == DevicePowerState) info.devicePower = State;
    return previous;
}
