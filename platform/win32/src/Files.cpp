/*
 * Backs CreateFileA, ReadFile, WriteFile and the related file calls with host descriptors and with
 * paths converted by HostPath. CreateFileA routes a name by its prefix to a pipe client, a device
 * or an ordinary file. Ordinary files become File objects in the handle table, and the read, write
 * and flush calls reach any Stream through its handle. Host errno values become Win32 errors.
 * OVERLAPPED arguments are ignored, so file I/O here is synchronous.
 */
#include <io.h>
#include <windows.h>

#include "Paths.h"
#include "Streams.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32 {
namespace {

struct File : Stream {
    explicit File(int descriptor) : fd(descriptor) {}
    ~File() override { close(fd); }

    bool Read(void* buffer, DWORD size, DWORD* done) override
    {
        ssize_t n;
        // Retried when a signal interrupts the read. A short read is returned as it is, and end of
        // file gives 0.
        do n = read(fd, buffer, size);
        while (n < 0 && errno == EINTR);
        return Finish(n, done);
    }

    bool Write(const void* buffer, DWORD size, DWORD* done) override
    {
        DWORD total = 0;
        // Loops because write may accept only part of the buffer. An error reports 0 bytes done
        // even after earlier parts were written.
        while (total < size) {
            const ssize_t n = write(fd, static_cast<const char*>(buffer) + total, size - total);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return Finish(n, done);
            total += static_cast<DWORD>(n);
        }
        return Finish(total, done);
    }

    // Finish(-1, nullptr) records the errno from fsync and yields false.
    bool Flush() override { return fsync(fd) == 0 || Finish(-1, nullptr); }

    static bool Finish(ssize_t n, DWORD* done)
    {
        // done is 0 on failure, and a negative n always sets the last error from errno.
        if (done) *done = n < 0 ? 0 : static_cast<DWORD>(n);
        if (n < 0) SetLastError(ErrorFromErrno(errno));
        return n >= 0;
    }

    const int fd;
};

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

HANDLE Fail(DWORD error)
{
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

// A missing file in a missing directory is a missing path, as Windows reports it.
DWORD OpenError(int error, const std::string& hostPath)
{
    // Only ENOENT is refined. If the parent /a/b of /a/b/c cannot be stat'ed, the whole path is
    // missing. A path with no slash, or one directly under /, counts as a missing file.
    if (error != ENOENT) return ErrorFromErrno(error);
    const size_t slash = hostPath.rfind('/');
    struct stat st{};
    if (slash != std::string::npos && slash > 0 && stat(hostPath.substr(0, slash).c_str(), &st) != 0)
        return ERROR_PATH_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
}

HANDLE OpenFile(const std::string& name, DWORD access, DWORD disposition)
{
    const std::string path = HostPath(name);
    // GENERIC_ALL counts as both read and write; with neither bit set, the file opens read-only.
    const bool reads = access & (GENERIC_READ | GENERIC_ALL);
    const bool writes = access & (GENERIC_WRITE | GENERIC_ALL);
    int flags = O_CLOEXEC | (reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY);
    bool reportExisting = false;
    switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    // CREATE_ALWAYS and OPEN_ALWAYS report through the last error whether the file already
    // existed.
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; reportExisting = true; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; reportExisting = true; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: return Fail(ERROR_INVALID_PARAMETER);
    }
    // Checked before open, because O_CREAT would make the file exist.
    const bool existed = ::access(path.c_str(), F_OK) == 0;
    const int fd = open(path.c_str(), flags, 0666);
    if (fd < 0) return Fail(OpenError(errno, path));
    struct stat st{};
    // Directories open on the host but are refused as files.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (reportExisting) SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return InsertHandle(std::make_shared<File>(fd));
}

std::shared_ptr<Stream> StreamOf(HANDLE handle)
{
    auto stream = Lookup<Stream>(handle);
    if (!stream) SetLastError(ERROR_INVALID_HANDLE);
    return stream;
}

std::shared_ptr<File> FileOf(HANDLE handle)
{
    auto file = Lookup<File>(handle);
    if (!file) SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

}  // namespace
}  // namespace win32

using namespace win32;

HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD, HANDLE)
{
    if (!name || !*name) return Fail(ERROR_PATH_NOT_FOUND);
    const std::string path = name;
    if (StartsWith(path, "\\\\.\\pipe\\")) return OpenPipeClient(path.substr(9));
    if (StartsWith(path, "\\\\?\\") || StartsWith(path, "\\\\.\\")) return OpenDevice(path);
    return OpenFile(path, access, disposition);
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED)
{
    const auto stream = StreamOf(file);
    return stream && stream->Read(buffer, toRead, read);
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED)
{
    const auto stream = StreamOf(file);
    return stream && stream->Write(buffer, toWrite, written);
}

BOOL WINAPI FlushFileBuffers(HANDLE file)
{
    const auto stream = StreamOf(file);
    return stream && stream->Flush();
}

DWORD WINAPI SetFilePointer(HANDLE handle, LONG distance, PLONG distanceHigh, DWORD method)
{
    const auto file = FileOf(handle);
    if (!file) return INVALID_SET_FILE_POINTER;
    // With distanceHigh, the two halves form one 64-bit offset, so high 0 with distance -1 gives
    // 4294967295. Without it, distance is sign-extended, so -1 moves back one byte.
    const int64_t offset = distanceHigh ? int64_t(uint64_t(uint32_t(*distanceHigh)) << 32 | uint32_t(distance))
                                        : int64_t{distance};
    // Any method other than FILE_BEGIN and FILE_CURRENT seeks from the end.
    const int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    const off_t current = lseek(file->fd, 0, SEEK_CUR);
    const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? current : lseek(file->fd, 0, SEEK_END);
    if (base + offset < 0) {
        // Puts back the position that the SEEK_END probe may have moved.
        lseek(file->fd, current, SEEK_SET);
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    const off_t position = lseek(file->fd, base + offset, SEEK_SET);
    if (distanceHigh) *distanceHigh = static_cast<LONG>(position >> 32);
    // Cleared on success because 0xFFFFFFFF is both INVALID_SET_FILE_POINTER and a valid low half
    // of a position.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(position);
}

DWORD WINAPI GetFileSize(HANDLE handle, LPDWORD sizeHigh)
{
    const auto file = FileOf(handle);
    struct stat st{};
    if (!file || fstat(file->fd, &st) != 0) return INVALID_FILE_SIZE;
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(uint64_t(st.st_size) >> 32);
    return static_cast<DWORD>(st.st_size);
}

BOOL WINAPI DeleteFileA(LPCSTR name)
{
    const std::string path = HostPath(name);
    if (unlink(path.c_str()) == 0) return TRUE;
    SetLastError(OpenError(errno, path));
    return FALSE;
}

BOOL WINAPI CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES)
{
    const std::string path = HostPath(name);
    if (mkdir(path.c_str(), 0777) == 0) return TRUE;
    // An existing path of any kind gives ERROR_ALREADY_EXISTS.
    SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : OpenError(errno, path));
    return FALSE;
}

DWORD WINAPI GetFileAttributesA(LPCSTR name)
{
    const std::string path = HostPath(name);
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) {
        SetLastError(OpenError(errno, path));
        return INVALID_FILE_ATTRIBUTES;
    }
    // Only the directory bit is reported; everything else reads as FILE_ATTRIBUTE_NORMAL.
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

int _access(const char* path, int mode)
{
    // Mode bit 2 maps to W_OK and bit 4 to R_OK, so mode 6 asks for both. When neither bit is set,
    // only existence is tested.
    const int wanted = (mode & 2 ? W_OK : 0) | (mode & 4 ? R_OK : 0);
    return access(HostPath(path).c_str(), wanted ? wanted : F_OK);
}
