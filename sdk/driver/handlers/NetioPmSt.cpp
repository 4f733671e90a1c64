// Pulse-output channel status read from its half of the status block: counters, speed, motion-I/O
// status and motion state; and the counters set through the DSP. Every request reads the words afresh; nothing is cached.
#include "handlers/NetioPmAddressing.h"
#include "handlers/NetioPmFrame.h"

using pm::InRange;

namespace {

// Return codes of the _pmSt methods below; AnswerStatus treats anything other than kPlaced as
// failure.
constexpr int kPlaced = 0;
constexpr int kNotPlaced = -1;
// Motion code reported when the channel's nibble is 0 but its channel mark is set.
constexpr ULONG kStartedState = 7;
// Nibble value that makes _pmMotionCode return the channel's speed word as the code.
constexpr ULONG kExtendedNibble = 15;
// MIO status bit that makes _pmSpeed multiply the speed word by 100: a speed word of 250 with this
// bit set reads as 25000.
constexpr USHORT kMioSpeedTimes100 = 0x2000;

}  // namespace

// Reads one 16-bit word of the channel: the table gives a separate offset for each half, which is
// added to the channel's block offset.
USHORT KavrinDevice::_pmHalfWord(int node, int channel, const ULONG (&offsets)[pm::kHalves])
{
    USHORT word = 0;
    _ReadNodeData(static_cast<ULONG>(node), pm::BlockOffset(channel) + offsets[pm::HalfOf(channel)], sizeof(word),
                  &word);
    return word;
}

// Index 0 reads the first counter of the channel's half and any other index reads the second; the
// status methods call it only for 0 and 1.
LONG KavrinDevice::_pmCounter(int node, int channel, int index)
{
    const ULONG half = pm::HalfOf(channel);
    LONG value = 0;
    const ULONG at = index == 0 ? pm::kCounter0[half] : pm::kCounter1[half];
    _ReadNodeData(static_cast<ULONG>(node), pm::BlockOffset(channel) + at, sizeof(value), &value);
    return value;
}

// The speed word is unsigned 16-bit, so before scaling it lies in 0..65535 and after scaling it is
// at most 6553500, well inside a LONG.
LONG KavrinDevice::_pmSpeed(int node, int channel)
{
    const USHORT mio = _pmHalfWord(node, channel, pm::kMioStatus);
    const LONG speed = _pmHalfWord(node, channel, pm::kSpeedWord);
    return (mio & kMioSpeedTimes100) ? speed * 100 : speed;
}

// Nibble 15 hands back the speed word, nibble 0 becomes 7 or 0 depending on the channel mark, and
// 1 to 14 are returned as they are.
ULONG KavrinDevice::_pmMotionCode(int node, int channel)
{
    const ULONG half = pm::HalfOf(channel);
    // Both halves' nibbles share the word the DSP rewrites: take it once.
    const ULONG nibble = (_pmHeadWord(node, channel) >> pm::kNibbleShift[half]) & 0xF;
    if (nibble == kExtendedNibble) return _pmHalfWord(node, channel, pm::kSpeedWord);
    if (nibble == 0) return _ChannelMark(node, half) != 0 ? kStartedState : 0;
    return nibble;
}

// For indexes 2 and 3, which AnswerStatus lets through, *value is not touched, so the caller's 0
// is logged and answered.
int KavrinDevice::_pmStGetCount(int node, int channel, int index, LONG* value)
{
    static const char kName[] = "KavrinDevice::_pmStGetCount";
    if (!_pmPlace(node, channel, kName)) return kNotPlaced;
    if (index == 0 || index == 1) *value = _pmCounter(node, channel, index);
    DbgPrint("%s : [Ch : %d] [Source : %d] [Count : %d]\n", kName, static_cast<int>(pm::HalfOf(channel)), index,
             *value);
    return kPlaced;
}

int KavrinDevice::_pmStGetPosition(int node, int channel, int index, LONG* value)
{
    if (!_pmPlace(node, channel, "KavrinDevice::_pmStGetPosition")) return kNotPlaced;
    if (index == 0 || index == 1) *value = _pmCounter(node, channel, index);
    return kPlaced;
}

// Source 0 gives the scaled speed and source 1 always gives 0; sources 2 and 3 leave *value as the
// caller set it.
int KavrinDevice::_pmStGetSpeed(int node, int channel, int source, LONG* value)
{
    static const char kName[] = "KavrinDevice::_pmStGetSpeed";
    if (!_pmPlace(node, channel, kName)) return kNotPlaced;
    if (source == 0) {
        *value = _pmSpeed(node, channel);
    } else if (source == 1) {
        *value = 0;
    }
    DbgPrint("%s : [Ch : %d] [Source : %d] [Speed : %d]\n", kName, static_cast<int>(pm::HalfOf(channel)), source,
             *value);
    return kPlaced;
}

int KavrinDevice::_pmStReadMioStatus(int node, int channel, LONG* value)
{
    if (!_pmPlace(node, channel, "KavrinDevice::_pmStReadMioStatus")) return kNotPlaced;
    *value = _pmHalfWord(node, channel, pm::kMioStatus);
    return kPlaced;
}

int KavrinDevice::_pmStReadMotionState(int node, int channel, LONG* value)
{
    if (!_pmPlace(node, channel, "KavrinDevice::_pmStReadMotionState")) return kNotPlaced;
    const ULONG code = _pmMotionCode(node, channel);
    if (code != 0) DbgPrint("%u : %d / pnMotState", static_cast<unsigned>(pm::HalfOf(channel)), static_cast<int>(code));
    *value = static_cast<LONG>(code);
    return kPlaced;
}

namespace {

// Slots 1 node, 2 channel, then the index (when the read takes one) and the result pointer. The
// status method's failure is refused with its own word.
template <class Read>
NTSTATUS AnswerStatus(KavrinDevice& device, Request& rq, bool indexed, LONG failure, Read read)
{
    // Indexed reads carry the index in slot 3 and return their result in slot 4; the others return
    // in slot 3.
    const unsigned resultSlot = indexed ? 4 : 3;
    if (rq.Missing(resultSlot)) return rq.RefuseShort();
    const NTSTATUS placed = device._pmCheckChannel(rq, nullptr);
    if (placed != STATUS_SUCCESS) return placed;
    // The index is tested after the channel check and before the null pointer, so the first of
    // these to fail decides the refusal.
    if (indexed && !InRange(rq.Int(3), 0, 3)) return rq.Refuse(ERR_OUT_OF_RANGE);
    if (rq.IsNull(resultSlot)) return rq.Refuse(ERR_NULL_POINTER);
    LONG value = 0;
    // A status method that cannot place the channel is refused with the handler's own failure
    // word, not with its return code.
    if (read(rq.Int(1), rq.Int(2), &value) != kPlaced) return rq.Refuse(failure);
    return rq.Out(resultSlot, &value, sizeof(value));
}

}  // namespace

// Slot 3 selects the counter, bounded by 0 and 3; slot 4, the new value, goes to the DSP
// unchecked.
NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmStSetCount(PIRP irp, Request& rq)
{
    return pm::SendChannelSlots(*this, irp, rq, nullptr, DspCommandOf(DF_NETIO_PM_ST_SET_COUNT), 4,
                                [&] { return InRange(rq.Int(3), 0, 3) ? 0 : ERR_OUT_OF_RANGE; });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmStSetPosition(PIRP irp, Request& rq)
{
    return pm::SendChannelSlots(*this, irp, rq, nullptr, DspCommandOf(DF_NETIO_PM_ST_SET_POSITION), 4,
                                [&] { return InRange(rq.Int(3), 0, 3) ? 0 : ERR_OUT_OF_RANGE; });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmStGetCount(PIRP, Request& rq)
{
    return AnswerStatus(*this, rq, true, ERR_PM_COUNT,
                        [&](int node, int channel, LONG* v) { return _pmStGetCount(node, channel, rq.Int(3), v); });
}

// Reads the same counters as StGetCount, through _pmCounter with the same index, and fails with
// the same ERR_PM_COUNT.
NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmStGetPosition(PIRP, Request& rq)
{
    return AnswerStatus(*this, rq, true, ERR_PM_COUNT,
                        [&](int node, int channel, LONG* v) { return _pmStGetPosition(node, channel, rq.Int(3), v); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmStGetSpeed(PIRP, Request& rq)
{
    return AnswerStatus(*this, rq, true, ERR_PM_SPEED,
                        [&](int node, int channel, LONG* v) { return _pmStGetSpeed(node, channel, rq.Int(3), v); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmStReadMotionState(PIRP, Request& rq)
{
    return AnswerStatus(*this, rq, false, ERR_PM_MOTION_STATE,
                        [&](int node, int channel, LONG* v) { return _pmStReadMotionState(node, channel, v); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmStReadMioStatus(PIRP, Request& rq)
{
    return AnswerStatus(*this, rq, false, ERR_PM_MIO_STATUS,
                        [&](int node, int channel, LONG* v) { return _pmStReadMioStatus(node, channel, v); });
}
