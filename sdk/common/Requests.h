// Request ids of IOCTL_KAVRIN and what both sides know of each: name, family, route, DSP command.
#pragma once

#include <cstdint>

enum RequestId : uint32_t {
#define BRIMLO_REQUEST(name, id, family, route, dsp, reply, handler, trace, user) name = id,
#include "RequestTable.def"
#undef BRIMLO_REQUEST
};

enum class RequestRoute : uint8_t { Direct, Dispatch, Listed };

// How the DSP answers a request's command: not at all (the driver answers), at the acknowledgement,
// or later through the deferred reply area and the interrupt.
enum class ReplyKind : uint8_t { Driver, Immediate, Deferred };

struct RequestInfo {
    uint32_t id;
    const char* name;
    const char* family;
    RequestRoute route;
    uint16_t dspCommand;
    ReplyKind reply;
};

inline constexpr RequestInfo kRequests[] = {
#define BRIMLO_REQUEST(name, id, family, route, dsp, reply, handler, trace, user) \
    {id, #name, #family, RequestRoute::route, dsp, ReplyKind::reply},
#include "RequestTable.def"
#undef BRIMLO_REQUEST
};

inline constexpr unsigned kRequestCount = sizeof(kRequests) / sizeof(kRequests[0]);

// The row of a bare request id, nullptr for a value that is no request id.
constexpr const RequestInfo* FindRequest(uint32_t id)
{
    for (const RequestInfo& r : kRequests) {
        if (r.id == id) return &r;
    }
    return nullptr;
}

// "DF_..." of a bare request id, nullptr for a value that is no request id.
constexpr const char* RequestName(uint32_t id)
{
    const RequestInfo* r = FindRequest(id);
    return r ? r->name : nullptr;
}

// The DSP command a request's handler sends, taken from the table at compile time; an id without
// one does not compile.
// Not constexpr: reaching it in a constant evaluation fails the compile.
uint16_t RequestWithoutDspCommand();

consteval uint16_t DspCommandOf(uint32_t id)
{
    // By index, not through FindRequest: the sanitizers' null check of a row's address is no
    // constant expression.
    for (unsigned i = 0; i < kRequestCount; ++i) {
        if (kRequests[i].id != id) continue;
        if (kRequests[i].dspCommand == 0) break;
        return kRequests[i].dspCommand;
    }
    return RequestWithoutDspCommand();
}
