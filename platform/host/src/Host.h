// The session host: listens at the session's endpoint, serves each client on a thread of its own,
// runs the machine (booted on the first device call) and leaves a while after its last client, at
// once when its endpoint is gone, or on SIGTERM.
#pragma once

#include "NamedMappings.h"

#include "board/MachineDescription.h"

#include "ntos/ClientMemory.h"
#include "session/Protocol.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace host {

class ClientSession;

class Host final : public ntos::ClientMemory {
public:
    explicit Host(std::string directory);
    ~Host() override;

    // Until the last client has gone and none came for the persistence delay; the exit code. The
    // caller blocks SIGTERM in every thread before any is started: Run takes it as the word to leave.
    int Run();

    NamedMappings& Mappings() { return m_mappings; }
    // What a client is told: what the machine description says of the machine (its error, and no board
    // then, or its notices), and the mismatch of a BRIMLO_MACHINE it asked for; empty when there is
    // nothing to tell.
    const std::vector<std::string>& DescriptionNotices() const { return m_descriptionNotices; }
    std::string MachineNotice(const std::string& asked) const;
    // Drops the mapping references of clients whose process has ended but whose session has not yet
    // closed, so that a name is gone for whoever comes next.
    void ReleaseMappingsOfEndedClients();
    // What the host keeps now for its clients, connected or gone.
    session::CensusRecord Census();

    bool Serves(uint32_t processId) override;
    bool Probe(uint32_t processId, uintptr_t first, uintptr_t end, bool write) override;
    bool Read(uint32_t processId, uintptr_t address, void* to, size_t bytes) override;
    bool Write(uint32_t processId, uintptr_t address, const void* from, size_t bytes) override;
    uintptr_t MapView(uint32_t processId, int memfd, off_t offset, size_t bytes) override;
    void UnmapView(uint32_t processId, uintptr_t base, size_t bytes) override;

private:
    static constexpr auto kPersistence = std::chrono::seconds(2);
    static constexpr auto kRetryLeaving = std::chrono::milliseconds(20);

    // What the host's descriptors allow: clients connected at once, and named mappings' memfds.
    struct Limits {
        size_t clients;
        size_t sections;
    };
    // Raises the host's descriptor limit to its hard limit and shares it out.
    static Limits RaiseDescriptorLimit();

    // A client's connection and the thread that serves it.
    struct Connection {
        std::shared_ptr<ClientSession> session;
        std::thread server;
    };

    bool Listen();
    void Accept();
    // The end of a connection's server: it leaves the clients, and its process ends for the kernel
    // when it was the process's last connection.
    void Forget(const std::shared_ptr<ClientSession>& client);
    // Joins the servers of connections that ended.
    void JoinEndedServers();
    // The endpoint path still names the socket this host bound: a client can reach it.
    bool Reachable() const;
    bool TryLeave();
    // Stops listening, hangs up every client and waits until each has closed its handles.
    void DismissClients();
    // The process's latest connection.
    std::shared_ptr<ClientSession> Find(uint32_t processId);
    // The client's memory from here, for calls that do not come through its channel.
    static bool ReadRemote(uint32_t processId, uintptr_t address, void* to, size_t bytes);
    static bool WriteRemote(uint32_t processId, uintptr_t address, const void* from, size_t bytes);
    static bool ThroughProcMem(uint32_t processId, uintptr_t address, void* buffer, size_t bytes, bool write);

    const std::string m_directory;
    const std::string m_machine;  // the description the machine boots from (its real path); empty: built in
    board::MachineDescription m_description;  // read once: what clients are told is what boots
    std::vector<std::string> m_descriptionNotices;
    int m_directoryFd = -1;
    int m_joinLock = -1;  // opened at start: the directory may be gone when the host leaves
    int m_listener = -1;
    dev_t m_endpointDevice = 0;
    ino_t m_endpointInode = 0;
    int m_terminate = -1;  // signalfd: SIGTERM
    int m_ended = -1;  // eventfd: a session ended
    const Limits m_limits;
    NamedMappings m_mappings;
    std::mutex m_lock;
    std::multimap<uint32_t, Connection> m_clients;  // by process, each process's in the order they came
    std::vector<std::thread> m_endedServers;  // to be joined
};

}  // namespace host
