// The memory of processes that live outside this one: the clients of a session host. The host
// installs it; the kernel's probes, user copies and user views of MDLs then reach a client's memory
// whenever the current (simulated) process is one of its clients.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace ntos {

class ClientMemory {
public:
    virtual ~ClientMemory() = default;
    // True when the process is a client reached through this object.
    virtual bool Serves(uint32_t processId) = 0;
    // False when a page of [first, end) is not mapped in the client, or for write not writable
    // (where the client's memory cannot tell, readable).
    virtual bool Probe(uint32_t processId, uintptr_t first, uintptr_t end, bool write) = 0;
    // False when part of the range is not mapped (or not writable) in the client.
    virtual bool Read(uint32_t processId, uintptr_t address, void* to, size_t bytes) = 0;
    virtual bool Write(uint32_t processId, uintptr_t address, const void* from, size_t bytes) = 0;
    // Maps bytes of the memfd at offset, shared and writable, in the client; 0 on failure.
    virtual uintptr_t MapView(uint32_t processId, int memfd, off_t offset, size_t bytes) = 0;
    virtual void UnmapView(uint32_t processId, uintptr_t base, size_t bytes) = 0;
};

// nullptr removes it. The object must outlive every request that may reach a client.
void SetClientMemory(ClientMemory* memory);

}  // namespace ntos
