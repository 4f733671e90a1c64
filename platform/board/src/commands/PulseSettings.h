// What the pulse-output command families share: the channel a block addresses and the settings
// the DSP keeps per channel for its getters.
#pragma once

#include "Commands.h"

#include <utility>
#include <vector>

namespace board {

// Block word 0 is the node, word 1 the channel; the values follow.
constexpr unsigned kFirstValue = 2;

// Settings the DSP keeps per channel, keyed by the setter's id and node, channel and a sub-key
// (property or selector) in the low byte.
inline uint32_t ChannelKey(const Params& p, uint32_t sub = 0)
{
    return p[0] << 16 | (p[1] & 0xFF) << 8 | (sub & 0xFF);
}

template <unsigned kCount>
Reply SetSetting(Firmware& fw, const Params& p)
{
    if (!fw.PulseAt(p[0], p[1])) return Fail(map::status::kBadParameter);
    std::vector<uint32_t> values;
    for (unsigned i = 0; i < kCount; ++i) values.push_back(p[kFirstValue + i]);
    fw.StoreSetting(p.command, ChannelKey(p), std::move(values));
    return Ok();
}

template <uint16_t kSetter, unsigned kCount, bool kDeferred = false>
Reply GetSetting(Firmware& fw, const Params& p)
{
    if (!fw.PulseAt(p[0], p[1])) return Fail(map::status::kBadParameter);
    std::vector<uint32_t> v = fw.RecallSetting(kSetter, ChannelKey(p), kCount);
    return kDeferred ? DeferredOk(std::move(v)) : Ok(std::move(v));
}

// Settings of which the first value selects the entry (property, ring counter): the rest is kept
// under the selector.
template <unsigned kCount>
Reply SetSelected(Firmware& fw, const Params& p)
{
    if (!fw.PulseAt(p[0], p[1]) || p[kFirstValue] > 0xFF) return Fail(map::status::kBadParameter);
    std::vector<uint32_t> values;
    for (unsigned i = 1; i <= kCount; ++i) values.push_back(p[kFirstValue + i]);
    fw.StoreSetting(p.command, ChannelKey(p, p[kFirstValue]), std::move(values));
    return Ok();
}

template <uint16_t kSetter, unsigned kCount, bool kDeferred = false>
Reply GetSelected(Firmware& fw, const Params& p)
{
    if (!fw.PulseAt(p[0], p[1]) || p[kFirstValue] > 0xFF) return Fail(map::status::kBadParameter);
    std::vector<uint32_t> v = fw.RecallSetting(kSetter, ChannelKey(p, p[kFirstValue]), kCount);
    return kDeferred ? DeferredOk(std::move(v)) : Ok(std::move(v));
}

}  // namespace board
