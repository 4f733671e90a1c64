/*
 * Implements named mappings with no backing file. The session host creates or opens the object and
 * returns a memfd, which is wrapped in a Mapping handle. MapViewOfFile mmaps that descriptor and
 * records each view in g_views with its length and a reference to the Mapping; UnmapViewOfFile
 * unmaps the view and drops that reference. A Mapping is released to the host only after its
 * handle and every view of it in this process are gone.
 */
#include <windows.h>

#include "HandleTable.h"
#include "HostConnection.h"

#include <cstring>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace win32 {
namespace {

// A named mapping is an object of the session host: it lives while a handle or a view of it is
// open in any process of the session (the host drops a process's references when it ends) and
// comes back as a memfd. Racing creators get one object.
struct Mapping : KernelObject {
    Mapping(int descriptor, size_t length, std::shared_ptr<HostConnection> connection, uint64_t hostObject)
        : fd(descriptor), size(length), host(std::move(connection)), object(hostObject)
    {
    }
    // Runs when the last handle or view reference drops: it closes the local descriptor and tells
    // the host that this process no longer holds the object.
    ~Mapping() override
    {
        close(fd);
        host->Call(session::MessageKind::ReleaseMapping, session::ObjectRecord{object});
    }
    const int fd;
    const size_t size;
    const std::shared_ptr<HostConnection> host;  // whose object it is
    const uint64_t object;
};

std::mutex g_viewLock;
// Keyed by the address mmap returned, so UnmapViewOfFile accepts only that exact address.
std::map<const void*, std::pair<size_t, std::shared_ptr<Mapping>>> g_views;

HANDLE Fail(DWORD error)
{
    SetLastError(error);
    return nullptr;
}

template <class Record>
HANDLE MappingCall(session::MessageKind kind, const Record& record, LPCSTR name)
{
    const size_t length = strlen(name);
    // Names longer than the host's limit are refused before any message is sent.
    if (length > session::kMaxNameBytes) return Fail(ERROR_INVALID_PARAMETER);
    const auto host = HostConnection::Get();
    auto reply = host ? host->Call(kind, record, name, length) : std::nullopt;
    // No host connection and no reply both end as ERROR_NOT_ENOUGH_MEMORY.
    if (!reply) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    const auto result = reply->template Get<session::ReplyRecord>();
    const DWORD error = static_cast<DWORD>(result.status);
    // ERROR_ALREADY_EXISTS still yields a handle to the existing object and is left as the last
    // error; on success the last error is set to ERROR_SUCCESS.
    if (error != ERROR_SUCCESS && error != ERROR_ALREADY_EXISTS) return Fail(error);
    if (reply->descriptor.Get() < 0) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    const HANDLE handle =
        InsertHandle(std::make_shared<Mapping>(reply->descriptor.Take(), static_cast<size_t>(result.size), host, result.value));
    SetLastError(error);
    return handle;
}

}  // namespace
}  // namespace win32

using namespace win32;

HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD, DWORD sizeHigh, DWORD sizeLow, LPCSTR name)
{
    // For example, sizeHigh 1 with sizeLow 0x1000 gives 0x100001000 bytes.
    const uint64_t size = uint64_t{sizeHigh} << 32 | sizeLow;
    // Only mappings with no backing file and a non-empty name are supported.
    if (file != INVALID_HANDLE_VALUE || !name || !*name) return Fail(ERROR_NOT_SUPPORTED);
    if (size == 0) return Fail(ERROR_INVALID_PARAMETER);
    return MappingCall(session::MessageKind::CreateMapping, session::CreateMappingRecord{size}, name);
}

HANDLE WINAPI OpenFileMappingA(DWORD, BOOL, LPCSTR name)
{
    if (!name || !*name) return Fail(ERROR_INVALID_PARAMETER);
    return MappingCall(session::MessageKind::OpenMapping, session::NoRecord{}, name);
}

LPVOID WINAPI MapViewOfFile(HANDLE handle, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes)
{
    const auto mapping = Lookup<Mapping>(handle);
    if (!mapping) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const uint64_t offset = uint64_t{offsetHigh} << 32 | offsetLow;
    // The offset must be page-aligned and inside the mapping. offset > size is tested first, so
    // size - offset cannot wrap.
    if (offset % static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) != 0 || offset > mapping->size ||
        bytes > mapping->size - offset) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // bytes 0 maps to the end: a mapping of size 0x3000 at offset 0x1000 gives a 0x2000-byte view.
    const size_t length = bytes ? bytes : mapping->size - offset;
    // Any other access maps the view read-only.
    const int protection = (access & (FILE_MAP_WRITE | FILE_MAP_ALL_ACCESS)) ? PROT_READ | PROT_WRITE : PROT_READ;
    void* view = mmap(nullptr, length, protection, MAP_SHARED, mapping->fd, static_cast<off_t>(offset));
    if (view == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The view keeps the mapping (and its lock) alive after its handle is closed.
    std::lock_guard lk(g_viewLock);
    g_views[view] = {length, mapping};
    return view;
}

BOOL WINAPI UnmapViewOfFile(LPCVOID view)
{
    std::shared_ptr<Mapping> mapping;
    {
        std::lock_guard lk(g_viewLock);
        const auto it = g_views.find(view);
        if (it == g_views.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        munmap(const_cast<void*>(view), it->second.first);
        // Moved out so that the Mapping, whose destructor calls the host, is released only after
        // g_viewLock is dropped.
        mapping = std::move(it->second.second);
        g_views.erase(it);
    }
    return TRUE;
}
