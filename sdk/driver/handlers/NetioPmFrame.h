// The frame the pulse-output channel handlers share: the record's slots, the node and channel
// checks, the request's own value checks, then its slots unchanged as the DSP block.
#pragma once

#include "KavrinDevice.h"

#include <initializer_list>

namespace pm {

constexpr int32_t kPassed = 0;  // of the error words' type, so that either can be the result of a choice

inline bool InRange(LONG value, LONG low, LONG high)
{
    return value >= low && value <= high;
}

// Value checks: kPassed, or the error word of a value outside its range.
inline LONG Within(LONG value, LONG low, LONG high)
{
    return InRange(value, low, high) ? kPassed : ERR_OUT_OF_RANGE;
}

inline LONG Flag(LONG value)
{
    return Within(value, 0, 1);
}

inline LONG NotNegative(LONG value)
{
    return value >= 0 ? kPassed : ERR_OUT_OF_RANGE;
}

// The first failing check's word, or kPassed.
inline LONG FirstRefusal(std::initializer_list<LONG> words)
{
    for (const LONG w : words)
        if (w != kPassed) return w;
    return kPassed;
}

// Slots 1 to last go to the DSP after the checks; check() gives the error word of a refused value
// (0 when the values pass). handler names the trace of a channel outside the node, or is nullptr.
template <class Check>
NTSTATUS SendChannelSlots(KavrinDevice& device, PIRP irp, Request& rq, const char* handler, int command,
                          unsigned last, Check check)
{
    if (rq.Missing(last)) return rq.RefuseShort();
    const NTSTATUS placed = device._pmCheckChannel(rq, handler);
    if (placed != STATUS_SUCCESS) return placed;
    if (const LONG refused = check(); refused != 0) return rq.Refuse(refused);
    return device._SendSlots(irp, rq, command, last);
}

inline NTSTATUS SendChannelSlots(KavrinDevice& device, PIRP irp, Request& rq, const char* handler, int command,
                                 unsigned last)
{
    return SendChannelSlots(device, irp, rq, handler, command, last, [] { return kPassed; });
}

// A channel mask names channels 0 and 1 only; a negative mask passes.
inline LONG MaskRefusal(LONG mask)
{
    return mask > 3 ? ERR_NO_CHANNEL : kPassed;
}

// As SendChannelSlots for the requests that name a node but no channel of it.
template <class Check>
NTSTATUS SendNodeSlots(KavrinDevice& device, PIRP irp, Request& rq, int command, unsigned last, Check check)
{
    if (rq.Missing(last)) return rq.RefuseShort();
    const NTSTATUS node = device._pmCheckNode(rq);
    if (node != STATUS_SUCCESS) return node;
    if (const LONG refused = check(); refused != 0) return rq.Refuse(refused);
    return device._SendSlots(irp, rq, command, last);
}

}  // namespace pm
