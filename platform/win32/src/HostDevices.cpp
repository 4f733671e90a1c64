// The devices of the session host: while no machine runs in this process, device enumeration,
// open, device control and close go to the host, which runs the kernel and the driver.
#include "HostConnection.h"
#include "ProcessLocal.h"

#include "ntos/UserIo.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace win32 {
namespace {

using session::MessageKind;

// The files this process opened through its host, each with the connection it was opened on.
// A file whose connection has gone fails as a closed one does; one this process never opened (its
// parent's, inherited through fork) is not found.
class HostFiles {
public:
    struct File {
        std::shared_ptr<HostConnection> connection;
        uint64_t hostFile = 0;
    };

    ntos::user::FileRef Add(File file)
    {
        std::lock_guard lk(m_lock);
        const uint64_t number = m_next++;
        m_files[number] = std::move(file);
        return reinterpret_cast<ntos::user::FileRef>(number << 1 | 1);
    }

    std::optional<File> Find(ntos::user::FileRef ref)
    {
        std::lock_guard lk(m_lock);
        const auto it = m_files.find(Number(ref));
        if (it == m_files.end()) return std::nullopt;
        return it->second;
    }

    std::optional<File> Take(ntos::user::FileRef ref)
    {
        std::lock_guard lk(m_lock);
        const auto it = m_files.find(Number(ref));
        if (it == m_files.end()) return std::nullopt;
        File file = std::move(it->second);
        m_files.erase(it);
        return file;
    }

private:
    static uint64_t Number(ntos::user::FileRef ref) { return reinterpret_cast<uintptr_t>(ref) >> 1; }

    std::mutex m_lock;
    std::map<uint64_t, File> m_files;
    uint64_t m_next = uint64_t{ForkGeneration()} << 40 | 1;  // apart from the numbers of the parent's files
};

HostFiles& Files() { return OfThisProcess<HostFiles>(); }

// Said once: the caller's handle came from the process it was forked from.
void ReportForeignFile()
{
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true))
        std::fprintf(stderr, "brimlo: a device opened before fork() is not usable in the child process; "
                             "load the boards again there\n");
}

class HostDevices final : public ntos::user::Remote {
public:
    std::vector<std::string> EnumerateInterfaces(const ntos::user::Guid& interfaceClass) override
    {
        session::EnumerateRecord record{interfaceClass.data1, interfaceClass.data2, interfaceClass.data3, {}};
        std::copy(std::begin(interfaceClass.data4), std::end(interfaceClass.data4), record.data4);
        std::vector<std::string> paths;
        const auto connection = HostConnection::Get();
        const auto reply = connection ? connection->Call(MessageKind::Enumerate, record) : std::nullopt;
        if (!reply) return paths;
        const char* text = reinterpret_cast<const char*>(reply->Tail());
        const size_t bytes = reply->TailBytes();
        for (size_t start = 0; start < bytes;) {
            const size_t end = std::find(text + start, text + bytes, '\0') - text;
            paths.emplace_back(text + start, end - start);
            start = end + 1;
        }
        return paths;
    }

    int32_t Open(const std::string& path, ntos::user::FileRef* file) override
    {
        auto connection = HostConnection::Get();
        if (!connection) return session::kStatusInvalidHandle;
        const auto reply = connection->Call(MessageKind::Open, session::NoRecord{}, path.data(), path.size());
        if (!reply) return session::kStatusInvalidHandle;
        const auto result = reply->Get<session::ReplyRecord>();
        if (result.status >= 0) *file = Files().Add({std::move(connection), result.value});
        return result.status;
    }

    void Close(ntos::user::FileRef ref) override
    {
        if (const auto file = Files().Take(ref))
            file->connection->Call(MessageKind::Close, session::FileRecord{file->hostFile});
    }

    int32_t DeviceControl(ntos::user::FileRef ref, uint32_t code, const void* in, uint32_t inLen, void* out,
                          uint32_t outLen, ntos::user::Completion done) override
    {
        const auto file = Files().Find(ref);
        if (!file) {
            ReportForeignFile();
            done(session::kStatusInvalidHandle, 0);
            return session::kStatusInvalidHandle;
        }
        // The caller's buffers are probed here; the host gets copies.
        if (const int32_t status = ntos::user::ProbeBuffers(in, inLen, out, outLen)) {
            done(status, 0);
            return status;
        }
        if (inLen > session::kMaxPayloadBytes - sizeof(session::DeviceControlRecord) ||
            outLen > session::kMaxPayloadBytes - sizeof(session::CompletedRecord)) {
            done(session::kStatusInsufficientResources, 0);
            return session::kStatusInsufficientResources;
        }
        const session::DeviceControlRecord record{file->hostFile, code, inLen, outLen, 0};
        auto completed = [out, outLen, done](int32_t status, uint64_t information, const unsigned char* bytes,
                                             size_t byteCount) {
            if (byteCount) std::memcpy(out, bytes, std::min<size_t>(byteCount, outLen));
            done(status, information);
        };
        return file->connection->CallDeviceControl(record, in, completed);
    }
};

// Never destroyed: a device control still in flight at exit may have taken it before exit forgot it.
HostDevices& g_hostDevices = *new HostDevices;

const struct Installer {
    Installer()
    {
        ntos::user::SetBootHook([] {
            if (HostConnection::Get()) ntos::user::SetRemote(&g_hostDevices);
        });
    }
} g_installer;

}  // namespace
}  // namespace win32
