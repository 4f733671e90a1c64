// System threads, the kernel handle table and object references.
#include "Kernel.h"

#include "platform/Clock.h"

#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include <pthread.h>

// Only a name; types are compared by address, as ObReferenceObjectByHandle does with
// &g_threadType.
struct _OBJECT_TYPE {
    const char* name;
};

namespace ntos::kernel {
namespace {

// Starts with one reference. The priority is only stored and returned; thread is joinable only for
// system threads.
struct ThreadObject : KTHREAD {
    std::atomic<long> references{1};
    KPRIORITY priority = 8;
    std::thread thread;  // system threads only
    bool system = false;
};

// Unwinds a system thread to its start frame.
struct TerminateThread {
    NTSTATUS status;
};

_OBJECT_TYPE g_threadType{"Thread"};
// Passing *PsThreadType yields &g_threadType, the one type ObReferenceObjectByHandle accepts.
POBJECT_TYPE g_threadTypePointer = &g_threadType;

// Never destroyed: system threads may still run while the process exits.
std::mutex& g_lock = *new std::mutex;
// Kept here until ReapSystemThreads joins and deletes them.
std::vector<ThreadObject*>& g_systemThreads = *new std::vector<ThreadObject*>;
// Handle value to object; entries leave through ZwClose or ReportOpenHandles.
std::map<uintptr_t, DISPATCHER_HEADER*>& g_handles = *new std::map<uintptr_t, DISPATCHER_HEADER*>;
// Each new handle is 4 above the previous one; values are never reused.
uintptr_t g_nextHandle = 0xFFFFFFFF80000004ull;

ThreadObject* NewThreadObject(bool system)
{
    auto* t = new ThreadObject;
    t->Header = {};
    t->Header.Type = kThreadObjectType;
    t->system = system;
    return t;
}

// A system thread has self.thread set when it starts. Any other thread gets a thread_local object
// on its first call, deleted when that thread exits and never put in the handle table.
ThreadObject* CurrentThreadObject()
{
    ThreadState& self = Self();
    if (!self.thread) {
        // Threads the kernel did not start get an object for their lifetime.
        thread_local std::unique_ptr<ThreadObject> own(NewThreadObject(false));
        self.thread = own.get();
    }
    return static_cast<ThreadObject*>(self.thread);
}

// Thread objects are only counted down here, and ReapSystemThreads deletes them; process objects
// go to DereferenceProcess. Any other object, or a count already at 0 or below, is reported.
void Dereference(DISPATCHER_HEADER* h, const char* caller)
{
    if (h->Type == kThreadObjectType) {
        auto* t = static_cast<ThreadObject*>(reinterpret_cast<KTHREAD*>(h));
        if (t->references.fetch_sub(1) <= 0) Violation("%s of thread object %p without a reference", caller, (void*)h);
        return;
    }
    if (h->Type == kProcessObjectType) return DereferenceProcess(reinterpret_cast<KPROCESS*>(h), caller);
    Violation("%s of %p, which is not a counted object", caller, (void*)h);
}

}  // namespace

// Takes no reference; the handle carries one its creator already counted.
HANDLE InsertHandle(DISPATCHER_HEADER* object)
{
    std::lock_guard lk(g_lock);
    const uintptr_t h = g_nextHandle;
    g_nextHandle += 4;
    g_handles[h] = object;
    return reinterpret_cast<HANDLE>(h);
}

// Each handle left is reported and dropped without dereferencing its object.
void ReportOpenHandles()
{
    std::lock_guard lk(g_lock);
    for (const auto& [h, object] : g_handles)
        Violation("kernel handle %p left open at driver unload", reinterpret_cast<void*>(h));
    g_handles.clear();
}

bool SystemThreadsRunning()
{
    std::lock_guard lk(g_lock);
    for (ThreadObject* t : g_systemThreads)
        if (t->Header.SignalState == 0) return true;
    return false;
}

// Polls every millisecond for up to two seconds. A thread still running is reported and detached
// and its object kept; an ended one is joined, checked for references and deleted. The list is
// cleared in both cases.
void ReapSystemThreads()
{
    // A thread that was told to end may still be on its way out; give it a moment of real time.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (SystemThreadsRunning() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard lk(g_lock);
    for (ThreadObject* t : g_systemThreads) {
        if (t->Header.SignalState == 0) {
            Violation("system thread %p still running at driver unload", (void*)t);
            t->thread.detach();
            continue;  // the thread still uses its object
        }
        // Cannot wait long: SignalObject was the thread's last step.
        t->thread.join();
        // More than 0 means a handle or an ObReferenceObject is still outstanding.
        if (t->references.load() > 0)
            Violation("thread object %p still referenced at driver unload", (void*)t);
        delete t;
    }
    g_systemThreads.clear();
}

}  // namespace ntos::kernel

using namespace ntos::kernel;

POBJECT_TYPE* PsThreadType = &g_threadTypePointer;

// Both the handle and the thread exist before the thread starts, so ZwClose and the thread's exit
// can come in either order. PsTerminateSystemThread's throw ends up in the catch; any other
// exception is not caught. The thread then drops its reference and signals, which is what a wait
// on its handle returns on.
NTSTATUS PsCreateSystemThread(PHANDLE ThreadHandle, ULONG, POBJECT_ATTRIBUTES, HANDLE, PCLIENT_ID ClientId,
                              PKSTART_ROUTINE StartRoutine, PVOID StartContext)
{
    if (Self().irql != PASSIVE_LEVEL) Violation("PsCreateSystemThread at IRQL %u", Self().irql);
    ThreadObject* t = NewThreadObject(true);
    t->references = 2;  // the handle and the running thread
    {
        std::lock_guard lk(g_lock);
        g_systemThreads.push_back(t);
    }
    *ThreadHandle = InsertHandle(&t->Header);
    RegisterSystemThread(t);
    // The thread id is the object's address, the same value PsGetCurrentThreadId returns inside
    // the thread.
    if (ClientId) *ClientId = CLIENT_ID{reinterpret_cast<HANDLE>(uintptr_t{kSystemProcessId}), t};
    t->thread = std::thread([t, StartRoutine, StartContext] {
        ThreadState& self = Self();
        self.thread = t;
        self.processId = kSystemProcessId;
        try {
            StartRoutine(StartContext);
        } catch (const TerminateThread&) {
        }
        if (self.irql != PASSIVE_LEVEL) Violation("system thread %p ended at IRQL %u", (void*)t, self.irql);
        UnregisterSystemThread(t);
        t->references.fetch_sub(1);
        SignalObject(&t->Header);
    });
    pthread_setname_np(t->thread.native_handle(), "kernel-system");
    return STATUS_SUCCESS;
}

// Never returns normally: it unwinds to the start frame, so it must run within the start routine's
// call stack. On any other thread it is reported and the process aborts.
NTSTATUS PsTerminateSystemThread(NTSTATUS ExitStatus)
{
    if (!CurrentThreadObject()->system) {
        Violation("PsTerminateSystemThread on a thread the kernel did not start");
        std::abort();
    }
    throw TerminateThread{ExitStatus};
}

PKTHREAD KeGetCurrentThread()
{
    return CurrentThreadObject();
}

PETHREAD PsGetCurrentThread()
{
    return CurrentThreadObject();
}

HANDLE PsGetCurrentThreadId()
{
    return CurrentThreadObject();
}

KPRIORITY KeSetPriorityThread(PKTHREAD Thread, KPRIORITY Priority)
{
    // Returns the previous priority.
    return std::exchange(static_cast<ThreadObject*>(Thread)->priority, Priority);
}

KPRIORITY KeQueryPriorityThread(PKTHREAD Thread)
{
    return static_cast<ThreadObject*>(Thread)->priority;
}

// The access mask and mode are ignored. A null type accepts any object; the thread type accepts
// only thread objects; any other type gives a mismatch. A reference is added only for thread
// objects.
NTSTATUS ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK, POBJECT_TYPE ObjectType, KPROCESSOR_MODE,
                                   PVOID* Object, PVOID)
{
    std::lock_guard lk(g_lock);
    auto it = g_handles.find(reinterpret_cast<uintptr_t>(Handle));
    if (it == g_handles.end()) return STATUS_INVALID_HANDLE;
    DISPATCHER_HEADER* h = it->second;
    if (ObjectType && !(ObjectType == &g_threadType && h->Type == kThreadObjectType))
        return STATUS_OBJECT_TYPE_MISMATCH;
    if (h->Type == kThreadObjectType) static_cast<ThreadObject*>(reinterpret_cast<KTHREAD*>(h))->references++;
    *Object = h;
    return STATUS_SUCCESS;
}

// Threads and processes are counted; for any other object this does nothing.
VOID ObReferenceObject(PVOID Object)
{
    auto* h = static_cast<DISPATCHER_HEADER*>(Object);
    if (h->Type == kThreadObjectType) static_cast<ThreadObject*>(reinterpret_cast<KTHREAD*>(h))->references++;
    if (h->Type == kProcessObjectType) ReferenceProcess(reinterpret_cast<KPROCESS*>(h));
}

VOID ObDereferenceObject(PVOID Object)
{
    Dereference(static_cast<DISPATCHER_HEADER*>(Object), "ObDereferenceObject");
}

// The handle is removed under the lock, and its reference dropped after the lock is released.
NTSTATUS ZwClose(HANDLE Handle)
{
    DISPATCHER_HEADER* h;
    {
        std::lock_guard lk(g_lock);
        auto it = g_handles.find(reinterpret_cast<uintptr_t>(Handle));
        if (it == g_handles.end()) return STATUS_INVALID_HANDLE;
        h = it->second;
        g_handles.erase(it);
    }
    Dereference(h, "ZwClose");
    return STATUS_SUCCESS;
}

NTSTATUS ZwWaitForSingleObject(HANDLE Handle, BOOLEAN Alertable, PLARGE_INTEGER Timeout)
{
    DISPATCHER_HEADER* h;
    {
        std::lock_guard lk(g_lock);
        auto it = g_handles.find(reinterpret_cast<uintptr_t>(Handle));
        if (it == g_handles.end()) return STATUS_INVALID_HANDLE;
        h = it->second;
    }
    // The wait runs after the lock is released, so other handle calls are not held up by it.
    return KeWaitForSingleObject(h, Executive, KernelMode, Alertable, Timeout);
}
