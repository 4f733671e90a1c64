// The I/O manager's user-mode side: opening devices, device I/O control with METHOD_BUFFERED, and
// the close of a file object once its last handle and its last request are gone.
#include "Kernel.h"

#include "ntos/Machine.h"
#include "ntos/UserIo.h"

#include <cstdlib>
#include <set>
#include <thread>

namespace ntos::kernel {
namespace {

struct File : FILE_OBJECT {
    PDEVICE_OBJECT top;         // where its requests enter the stack
    std::atomic<int> references;  // the handle and each request in flight
};

std::mutex& g_lock = *new std::mutex;
std::set<File*>& g_files = *new std::set<File*>;  // open handles
size_t g_liveFiles = 0;                                // opened and not yet closed (IRP_MJ_CLOSE sent)
std::condition_variable& g_filesClosed = *new std::condition_variable;
size_t g_dispatching = 0;  // device controls between taking their file and their dispatch routine's return
std::condition_variable& g_dispatchesDone = *new std::condition_variable;
std::function<void()>& g_bootHook = *new std::function<void()>;
enum class BootState { NotYet, Running, Done };
BootState g_boot = BootState::NotYet;
std::thread::id g_bootThread;  // the thread that runs the hook, while it does
std::condition_variable& g_bootDone = *new std::condition_variable;
bool g_hookDisabled = false;  // the process is exiting
std::atomic<user::Remote*> g_remote{nullptr};

// Waits for the completion of an IRP that the kernel sends for itself.
class SyncRequest final : public IoRequest {
public:
    void Completed(PIRP irp) override
    {
        std::lock_guard lk(m_lock);
        m_status = irp->IoStatus.Status;
        m_done = true;
        m_cv.notify_all();
    }

    NTSTATUS Wait()
    {
        std::unique_lock lk(m_lock);
        m_cv.wait(lk, [&] { return m_done; });
        return m_status;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_done = false;
    NTSTATUS m_status = STATUS_SUCCESS;
};

void Release(File* file);

class DeviceControlRequest final : public IoRequest {
public:
    DeviceControlRequest(File* file, void* out, uint32_t outLen, user::Completion done)
        : m_file(file), m_out(out), m_outLen(outLen), m_done(std::move(done))
    {
    }

    void Completed(PIRP irp) override
    {
        const NTSTATUS status = irp->IoStatus.Status;
        ULONG_PTR information = irp->IoStatus.Information;
        if (!NT_ERROR(status)) {
            if (information > m_outLen) {
                Violation("device control IRP completed with Information %zu above the output length %u",
                          size_t{information}, m_outLen);
                information = m_outLen;
            }
            if (information) std::memcpy(m_out, irp->AssociatedIrp.SystemBuffer, information);
        }
        FreeKernel(irp->AssociatedIrp.SystemBuffer);
        IoFreeIrp(irp);
        m_done(status, information);
        File* file = m_file;
        Finish();
        Release(file);
    }

    // The dispatch routine returned; the request object lives until both this and completion happened.
    bool Dispatched()
    {
        const bool completed = m_completed.exchange(true);
        if (completed) delete this;
        return completed;
    }

private:
    void Finish()
    {
        if (m_completed.exchange(true)) delete this;
    }

    File* m_file;
    void* m_out;
    uint32_t m_outLen;
    user::Completion m_done;
    std::atomic<bool> m_completed{false};
};

NTSTATUS SendToFile(File* file, UCHAR major)
{
    return SendSynchronous(file->top, STATUS_SUCCESS, [&](PIO_STACK_LOCATION s) { s->MajorFunction = major; }, file);
}

void SendClose(File* file)
{
    SendToFile(file, IRP_MJ_CLOSE);
    FreeKernel(file->FileName.Buffer);
    file->~File();
    FreeKernel(file);
    std::lock_guard lk(g_lock);
    --g_liveFiles;
    g_filesClosed.notify_all();
}

}  // namespace

// A request completed from a DPC drops its file reference after it has woken its caller, and the
// close it may queue must run before the driver goes.
void AwaitFilesClosed()
{
    constexpr auto kPatience = std::chrono::seconds(10);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::unique_lock lk(g_lock);
    while (g_liveFiles) {
        if (std::chrono::steady_clock::now() > deadline) {
            const size_t left = g_liveFiles;
            lk.unlock();
            Violation("%zu file objects still referenced at shutdown", left);
            return;
        }
        lk.unlock();
        FlushWork();
        lk.lock();
        g_filesClosed.wait_for(lk, std::chrono::milliseconds(10), [] { return g_liveFiles == 0; });
    }
}

namespace {

// Drops a reference; the last one sends IRP_MJ_CLOSE (from a worker when the caller is at raised IRQL).
void Release(File* file)
{
    if (file->references.fetch_sub(1) != 1) return;
    if (Self().irql == PASSIVE_LEVEL) SendClose(file);
    else QueueWork([file] { SendClose(file); });
}

// A device control of user mode from the moment it takes its open file (and a reference to it, while
// the file cannot close) until its dispatch routine returns: a machine shutdown on another thread
// waits for it before it stops the devices, and keeps the file for its request.
class Dispatch {
public:
    explicit Dispatch(user::FileRef ref)
    {
        std::lock_guard lk(g_lock);
        auto it = g_files.find(static_cast<File*>(ref));
        if (it == g_files.end()) return;
        m_file = *it;
        m_file->references++;
        ++g_dispatching;
    }
    ~Dispatch()
    {
        if (!m_file) return;
        std::lock_guard lk(g_lock);
        if (--g_dispatching == 0) g_dispatchesDone.notify_all();
    }
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;

    File* file() const { return m_file; }

private:
    File* m_file = nullptr;
};

PDEVICE_OBJECT ResolvePath(const std::string& path)
{
    if (PDEVICE_OBJECT pdo = InterfaceDevice(path)) return pdo;
    if (path.rfind("\\\\.\\", 0) == 0) {
        const std::string device = ResolveSymbolicLink("\\??\\" + path.substr(4));
        if (!device.empty()) return FindDevice(device);
    }
    return nullptr;
}

}  // namespace

// The first caller runs the hook; the others wait for it, so that each sees the machine it booted
// (which counts as running before its devices are up). The hook's own thread may come back here
// while it boots and goes on.
void EnsureBooted()
{
    std::function<void()> hook;
    {
        std::unique_lock lk(g_lock);
        if (g_boot == BootState::Running) {
            if (g_bootThread != std::this_thread::get_id())
                g_bootDone.wait(lk, [] { return g_boot != BootState::Running; });
            return;
        }
        if (g_boot == BootState::Done || g_hookDisabled || ntos::MachineRunning()) return;
        g_boot = BootState::Running;
        g_bootThread = std::this_thread::get_id();
        hook = g_bootHook;
    }
    if (hook) hook();
    std::lock_guard lk(g_lock);
    if (g_boot == BootState::Running) g_boot = BootState::Done;  // not when the hook's machine shut down again
    g_bootThread = {};
    g_bootDone.notify_all();
}

user::Remote* RemoteIo()
{
    return ntos::MachineRunning() ? nullptr : g_remote.load();
}

void RearmBootHook()
{
    std::lock_guard lk(g_lock);
    g_boot = BootState::NotYet;
}

void DisableBootHook()
{
    std::lock_guard lk(g_lock);
    g_hookDisabled = true;
}

NTSTATUS SendSynchronous(PDEVICE_OBJECT device, NTSTATUS initialStatus,
                         const std::function<void(PIO_STACK_LOCATION)>& setup, PFILE_OBJECT file)
{
    PDEVICE_OBJECT top = TopOfStack(device);
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
    SyncRequest request;
    irp->IoManagerRequest = &request;
    irp->IoStatus.Status = initialStatus;
    irp->RequestorMode = KernelMode;
    irp->Tail.Overlay.OriginalFileObject = file;
    PIO_STACK_LOCATION s = IoGetNextIrpStackLocation(irp);
    s->FileObject = file;
    setup(s);
    const KIRQL entry = Self().irql;
    IoCallDriver(top, irp);
    if (Self().irql != entry) {
        Violation("dispatch routine returned at IRQL %u, called at %u", Self().irql, entry);
        SetIrqlRaw(entry);
    }
    const NTSTATUS status = request.Wait();
    IoFreeIrp(irp);
    return status;
}

void CloseAllFiles()
{
    constexpr auto kPatience = std::chrono::seconds(10);
    std::set<File*> files;
    size_t dispatching;
    {
        std::unique_lock lk(g_lock);
        files.swap(g_files);
        g_dispatchesDone.wait_for(lk, kPatience, [] { return g_dispatching == 0; });
        dispatching = g_dispatching;
    }
    if (dispatching) Violation("%zu device controls still in their dispatch routine at shutdown", dispatching);
    for (File* file : files) {
        SendToFile(file, IRP_MJ_CLEANUP);
        Release(file);
    }
    FlushWork();
}

}  // namespace ntos::kernel

using namespace ntos::kernel;

void ntos::user::SetBootHook(std::function<void()> hook)
{
    std::lock_guard lk(g_lock);
    g_bootHook = std::move(hook);
}

void ntos::user::SetRemote(Remote* remote)
{
    // The remote is a static object of user mode that exit may destroy before the handle table whose
    // handles close through it. Exit handlers run in reverse order of registration, the destructors
    // of static objects among them: one registered once the remote exists forgets it first. The host
    // closes what a client left when its connection ends.
    static const int forgetAtExit = std::atexit([] { g_remote = nullptr; });
    (void)forgetAtExit;
    g_remote = remote;
}

int32_t ntos::user::Open(const std::string& path, FileRef* file)
{
    EnsureBooted();
    if (Remote* remote = RemoteIo()) return remote->Open(path, file);
    PDEVICE_OBJECT device = ResolvePath(path);
    if (!device) return STATUS_OBJECT_NAME_NOT_FOUND;
    auto* f = new (AllocateKernel(sizeof(File))) File{};
    f->Type = 5;
    f->Size = sizeof(FILE_OBJECT);
    f->DeviceObject = device;
    f->top = TopOfStack(device);
    f->references = 1;
    const NTSTATUS status = SendToFile(f, IRP_MJ_CREATE);
    if (!NT_SUCCESS(status)) {
        f->~File();
        FreeKernel(f);
        return status;
    }
    {
        std::lock_guard lk(g_lock);
        g_files.insert(f);
        ++g_liveFiles;
    }
    *file = f;
    return status;
}

void ntos::user::Close(FileRef file)
{
    if (IsRemoteFile(file)) {
        if (Remote* remote = g_remote.load()) remote->Close(file);
        return;
    }
    File* f;
    {
        std::lock_guard lk(g_lock);
        auto it = g_files.find(static_cast<File*>(file));
        if (it == g_files.end()) return;  // closed already, or by a machine shutdown
        f = *it;
        g_files.erase(it);
    }
    SendToFile(f, IRP_MJ_CLEANUP);
    Release(f);
}

int32_t ntos::user::ProbeBuffers(const void* in, uint32_t inLen, void* out, uint32_t outLen)
{
    try {
        if (inLen) ProbeForRead(in, inLen, sizeof(UCHAR));
        if (outLen) ProbeForWrite(out, outLen, sizeof(UCHAR));
    } catch (const NtStatusException& e) {
        return e.Status();
    }
    return 0;
}

int32_t ntos::user::DeviceControl(FileRef file, uint32_t code, const void* in, uint32_t inLen, void* out,
                                  uint32_t outLen, Completion done)
{
    if (Remote* remote = g_remote.load(); remote && IsRemoteFile(file))
        return remote->DeviceControl(file, code, in, inLen, out, outLen, std::move(done));
    const Dispatch dispatch(file);
    File* f = dispatch.file();
    if (!f) {
        done(STATUS_INVALID_HANDLE, 0);
        return STATUS_INVALID_HANDLE;
    }
    // A bad buffer fails the call, not the process. A session client probed its own; the host passes
    // copies.
    if (!ClientOfCurrentProcess()) {
        if (const int32_t status = ProbeBuffers(in, inLen, out, outLen)) {
            Release(f);
            done(status, 0);
            return status;
        }
    }
    PIRP irp = IoAllocateIrp(f->top->StackSize, FALSE);
    const uint32_t bufferBytes = std::max(inLen, outLen);
    void* buffer = bufferBytes ? AllocateKernel(bufferBytes) : nullptr;
    if (!irp || (bufferBytes && !buffer)) {
        if (irp) IoFreeIrp(irp);
        FreeKernel(buffer);
        Release(f);
        done(STATUS_INSUFFICIENT_RESOURCES, 0);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    if (inLen) std::memcpy(buffer, in, inLen);
    auto* request = new DeviceControlRequest(f, out, outLen, std::move(done));
    irp->IoManagerRequest = request;
    irp->AssociatedIrp.SystemBuffer = buffer;
    irp->UserBuffer = out;
    irp->RequestorMode = UserMode;
    irp->Tail.Overlay.Thread = KeGetCurrentThread();
    irp->Tail.Overlay.OriginalFileObject = f;
    PIO_STACK_LOCATION s = IoGetNextIrpStackLocation(irp);
    s->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    s->FileObject = f;
    s->Parameters.DeviceIoControl.InputBufferLength = inLen;
    s->Parameters.DeviceIoControl.OutputBufferLength = outLen;
    s->Parameters.DeviceIoControl.IoControlCode = code;

    if (Self().irql != PASSIVE_LEVEL) Violation("device I/O control sent at IRQL %u", Self().irql);
    const NTSTATUS status = IoCallDriver(f->top, irp);
    if (Self().irql != PASSIVE_LEVEL) {
        Violation("device control dispatch returned at IRQL %u", Self().irql);
        SetIrqlRaw(PASSIVE_LEVEL);
    }
    const bool completed = request->Dispatched();
    if (status != STATUS_PENDING && !completed)
        Violation("device control dispatch returned 0x%08X without completing the IRP", static_cast<unsigned>(status));
    return status;
}
