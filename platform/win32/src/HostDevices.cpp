// The devices of the session host: while no machine runs in this process, device enumeration,
// open, device control and close go to the host, which runs the kernel and the driver.
#include "HostConnection.h"

#include "ntos/UserIo.h"

#include <algorithm>

namespace win32 {
namespace {

using session::MessageKind;

uint64_t HostFile(ntos::user::FileRef file) { return reinterpret_cast<uintptr_t>(file) >> 1; }
ntos::user::FileRef LocalRef(uint64_t hostFile) { return reinterpret_cast<ntos::user::FileRef>(hostFile << 1 | 1); }

class HostDevices final : public ntos::user::Remote {
public:
    std::vector<std::string> EnumerateInterfaces(const ntos::user::Guid& interfaceClass) override
    {
        session::EnumerateRecord record{interfaceClass.data1, interfaceClass.data2, interfaceClass.data3, {}};
        std::copy(std::begin(interfaceClass.data4), std::end(interfaceClass.data4), record.data4);
        std::vector<std::string> paths;
        const auto reply = HostConnection::Get()->Call(MessageKind::Enumerate, record);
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
        const auto reply = HostConnection::Get()->Call(MessageKind::Open, session::NoRecord{}, path.data(), path.size());
        if (!reply) return session::kStatusInvalidHandle;
        const auto result = reply->Get<session::ReplyRecord>();
        if (result.status >= 0) *file = LocalRef(result.value);
        return result.status;
    }

    void Close(ntos::user::FileRef file) override
    {
        HostConnection::Get()->Call(MessageKind::Close, session::FileRecord{HostFile(file)});
    }

    int32_t DeviceControl(ntos::user::FileRef file, uint32_t code, const void* in, uint32_t inLen, void* out,
                          uint32_t outLen, ntos::user::Completion done) override
    {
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
        const session::DeviceControlRecord record{HostFile(file), code, inLen, outLen, 0};
        auto completed = [out, outLen, done](int32_t status, uint64_t information, const unsigned char* bytes,
                                             size_t byteCount) {
            if (byteCount) std::memcpy(out, bytes, std::min<size_t>(byteCount, outLen));
            done(status, information);
        };
        return HostConnection::Get()->CallDeviceControl(record, in, completed);
    }
};

HostDevices g_hostDevices;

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
