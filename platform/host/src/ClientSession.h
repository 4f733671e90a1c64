// One client process of the session: its connection, served on a thread of its own, and what it
// holds (device files, named-mapping references), all closed when it goes.
#pragma once

#include "session/Channel.h"
#include "session/Outbox.h"
#include "session/Wire.h"

#include "ntos/UserIo.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace host {

class Host;

class ClientSession : public std::enable_shared_from_this<ClientSession> {
public:
    // How long a call waits for the client to map or unmap a view for it.
    static constexpr auto kViewPatience = std::chrono::seconds(2);

    ClientSession(Host& host, int socket, uint32_t processId);
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    // Serves the client's calls until it goes or sends what it must not; then closes its handles as
    // on the exit of a process (the host ends the process for the kernel with its last connection).
    void Serve();

    uint32_t ProcessId() const { return m_processId; }
    // Sessions that exist now, served or not.
    static size_t Alive() { return s_alive.load(); }
    // The view requests the session keeps: awaited, or abandoned and awaiting their late answer.
    size_t ViewRecords();
    // Ends the connection from the host's side, from any thread: Serve sees it closed and closes the
    // client's handles.
    void Disconnect(const char* why);
    // The client's connection has hung up (its process ended), whether or not Serve has seen it yet.
    bool HungUp() const;

    // Callbacks of the kernel in the client's context, from inside one of the client's calls (on the
    // session's thread or its channel's); 0 when the view was not made. UnmapView from another
    // client's call does not wait for the client.
    uintptr_t MapView(int memfd, off_t offset, size_t bytes);
    void UnmapView(uintptr_t base, size_t bytes);

    // The client whose channel call the calling thread is serving, if it is processId; else nullptr.
    static ClientSession* ServingChannelOf(uint32_t processId);
    // Has the client, waiting on its channel call, probe or copy its own memory (data: what a Write
    // writes, where a Read puts the bytes); false when a page was not there or the client has gone.
    bool AskChannel(session::ChannelMemoryOp op, uintptr_t address, size_t bytes, void* data);

private:
    using Handler = bool (ClientSession::*)(const session::Message&);
#define TO_HOST(name, record) bool On##name(const session::Message& message);
#define TO_CLIENT(name, record)
#include "session/Messages.def"
#undef TO_HOST
#undef TO_CLIENT
    static const Handler kHandlers[];

    std::optional<session::Message> NextMessage();
    // The client's next message (Nothing once the deadline has passed); meanwhile what waits for the
    // client goes as its socket takes it.
    session::Received Receive(session::Message& message,
                              std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    // Queues a message for the client; a client whose queue is full is disconnected.
    template <class Record>
    bool Post(session::MessageKind kind, uint64_t call, const Record& record, const void* tail = nullptr,
              size_t tailBytes = 0, int fd = -1)
    {
        if (m_outbox.Post(kind, call, record, tail, tailBytes, fd)) return true;
        Disconnect("it does not read what it is sent");
        return false;
    }
    // Runs one device control for the client; done() gets the completion.
    int32_t DeviceControl(const session::DeviceControlRecord& record, const void* input, unsigned char* output,
                          ntos::user::Completion done);
    void ServeChannel();
    void StopChannel();
    bool AskChannelOnce(session::ChannelMemoryOp op, uintptr_t address, size_t bytes);
    // A view request of the host answered by the client within kViewPatience: the call that asked
    // fails alone when it is not. ExpectView's 0: the client has gone.
    uint64_t ExpectView();
    uintptr_t AwaitView(uint64_t callback, bool sent);
    // nullopt: no answer in time.
    std::optional<uintptr_t> AwaitViewFromSessionThread(uint64_t callback,
                                                        std::chrono::steady_clock::time_point deadline);
    bool TakeViewAnswer(const session::Message& message, bool mapped);
    // The thread serves one of the client's own calls (on the session's thread or its channel's).
    bool OnServingThread() const;
    bool Reply(uint64_t call, const session::ReplyRecord& record, const void* tail = nullptr, size_t tailBytes = 0,
               int fd = -1);
    bool ReplyMapping(uint64_t call, uint32_t error, uint64_t object, uint64_t size, int fd);
    void Refuse(const session::Message& message, const char* why);
    // The client holds as many handles (files and mapping references) as a process may.
    bool AtHandleLimit();
    void CloseHandles();

    static std::atomic<size_t> s_alive;

    Host& m_host;
    const int m_socket;
    const uint32_t m_processId;
    session::Outbox m_outbox;
    std::atomic<bool> m_disconnected{false};
    std::thread::id m_thread;
    bool m_closed = false;  // the connection has ended (guarded by m_lock where the channel's thread looks)
    std::atomic<bool> m_stopping{false};  // the channel's server is to stop
    std::deque<session::Message> m_deferred;  // calls that came while a callback was awaited
    std::mutex m_lock;  // the files and the view answers: the channel's thread uses them too
    std::map<uint64_t, ntos::user::FileRef> m_files;
    uint64_t m_nextFile = 1;
    std::atomic<uint64_t> m_nextCallback{uint64_t{1} << 63};  // numbered apart from the client's calls
    std::map<uint64_t, std::optional<uintptr_t>> m_viewAnswers;  // awaited by the channel's thread
    std::set<uint64_t> m_abandoned;  // view requests whose answer came too late for their call
    std::condition_variable m_viewAnswered;
    session::Channel* m_channel = nullptr;
    uint64_t m_stackLow = 0;  // the caller's stack window of the channel call being served
    uint64_t m_stackHigh = 0;
    std::thread m_channelServer;
};

}  // namespace host
