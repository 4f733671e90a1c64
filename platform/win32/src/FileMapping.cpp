#include <windows.h>

#include "HandleTable.h"
#include "Paths.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32 {
namespace {

// A named mapping is a file of the session's "mappings" directory. Every holder (a handle or a
// view, in any process) keeps a shared lock on it; a creator that gets the exclusive lock knows
// nobody holds the mapping, so it starts it afresh. Locks die with their process, so a crashed
// holder releases its mapping too. Creation and opening are serialised by a session-wide lock.
struct Mapping : KernelObject {
    Mapping(int descriptor, size_t length) : fd(descriptor), size(length) {}
    ~Mapping() override { close(fd); }
    const int fd;
    const size_t size;
};

std::mutex g_viewLock;
std::map<const void*, std::pair<size_t, std::shared_ptr<Mapping>>> g_views;

class SessionLock {
public:
    SessionLock()
    {
        m_fd = open((SessionDirectory("mappings") + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd >= 0) flock(m_fd, LOCK_EX);
    }
    ~SessionLock()
    {
        if (m_fd >= 0) close(m_fd);
    }

private:
    int m_fd;
};

std::string FileOf(LPCSTR name)
{
    std::string file;
    for (const char* p = name; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (isalnum(c) || c == '_' || c == '-') file.push_back(static_cast<char>(c));
        else file.append("%").append(std::to_string(c));  // keeps '/', '\' and '.' out of the file name
    }
    return SessionDirectory("mappings") + "/" + file;
}

HANDLE Fail(DWORD error)
{
    SetLastError(error);
    return nullptr;
}

}  // namespace
}  // namespace win32

using namespace win32;

HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD, DWORD sizeHigh, DWORD sizeLow, LPCSTR name)
{
    const uint64_t size = uint64_t{sizeHigh} << 32 | sizeLow;
    if (file != INVALID_HANDLE_VALUE || !name || !*name) return Fail(ERROR_NOT_SUPPORTED);
    if (size == 0) return Fail(ERROR_INVALID_PARAMETER);
    SessionLock session;
    const int fd = open(FileOf(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return Fail(ErrorFromErrno(errno));
    const bool fresh = flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fresh && (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0)) {
        close(fd);
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    flock(fd, LOCK_SH);
    struct stat st{};
    fstat(fd, &st);
    const HANDLE handle = InsertHandle(std::make_shared<Mapping>(fd, static_cast<size_t>(st.st_size)));
    SetLastError(fresh ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return handle;
}

HANDLE WINAPI OpenFileMappingA(DWORD, BOOL, LPCSTR name)
{
    if (!name || !*name) return Fail(ERROR_INVALID_PARAMETER);
    SessionLock session;
    const int fd = open(FileOf(name).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return Fail(ERROR_FILE_NOT_FOUND);
    // Nobody holds it: the file is what its last holder left behind.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        close(fd);
        return Fail(ERROR_FILE_NOT_FOUND);
    }
    flock(fd, LOCK_SH);
    struct stat st{};
    fstat(fd, &st);
    return InsertHandle(std::make_shared<Mapping>(fd, static_cast<size_t>(st.st_size)));
}

LPVOID WINAPI MapViewOfFile(HANDLE handle, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes)
{
    const auto mapping = Lookup<Mapping>(handle);
    if (!mapping) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const uint64_t offset = uint64_t{offsetHigh} << 32 | offsetLow;
    if (offset % static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) != 0 || offset > mapping->size ||
        bytes > mapping->size - offset) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const size_t length = bytes ? bytes : mapping->size - offset;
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
        mapping = std::move(it->second.second);
        g_views.erase(it);
    }
    return TRUE;
}
