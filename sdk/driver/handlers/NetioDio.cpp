// Digital channels of network I/O nodes: logic bits, inputs, outputs and the direction of digital
// input/output channels, one channel or a run. The DSP hears of outputs and directions only.
#include "KavrinDevice.h"

namespace {

// Run getters answer this instead of partial bits when any channel of the run does not map.
constexpr ULONG kAllBits = 0xFFFFFFFFu;

ULONG WithBit(ULONG mask, LONG i, ULONG on)
{
    // Positions wrap modulo 32, so run position 33 lands on bit 1.
    const ULONG bit = 1u << (static_cast<ULONG>(i) % 32);
    return on ? (mask | bit) : (mask & ~bit);
}

ULONG MaskBit(ULONG mask, LONG i)
{
    return (mask >> (static_cast<ULONG>(i) % 32)) & 1;
}

bool Failed(NTSTATUS status, const Request& rq)
{
    // A put counts as failed when the send status is not success, or when word 0 of the request,
    // checked after the send, is not DSP_REPLY_OK.
    return status != STATUS_SUCCESS || static_cast<ULONG>(rq.Word(0)) != DSP_REPLY_OK;
}

// Maps each channel of a run on its own; false at the first that does not map.
template <class Each>
bool ForRun(const KavrinDevice& device, const char* name, ULONG node, IoFamily family, LONG first, LONG count,
            Each each)
{
    // Channels are visited in order from first. Those before an unmapped channel have already been
    // handled when false returns. A count of zero or less does nothing and returns true.
    for (LONG i = 0; i < count; ++i) {
        USHORT slot = 0, local = 0;
        if (device._ioMapChannel(name, node, family, first + i, &slot, &local) != 0) return false;
        each(i, slot, local);
    }
    return true;
}

// A run lies inside the family's channels; in 64 bits, so that no first and count wrap into range.
bool RunFits(const KavrinDevice& device, ULONG node, IoFamily family, LONG first, LONG count)
{
    const LONGLONG channels = device._ioGetNumChannels(node, family);
    // For example, with 16 channels, first 10 and count 6 fit (16 >= 11 and 16 >= 16), but count 7
    // does not.
    return channels >= static_cast<LONGLONG>(first) + 1 && channels >= static_cast<LONGLONG>(first) + count;
}

// Slots 1 node, 2 channel, 3 result pointer; value(node, slot, local) for a channel that maps.
template <class Value>
NTSTATUS AnswerChannel(KavrinDevice& device, Request& rq, IoFamily family, const char* name, Value value)
{
    // Checks run in this order: short request, null pointer, node, then channel mapping. The value
    // is computed only after all of them pass.
    if (rq.Missing(3)) return rq.RefuseShort();
    if (rq.IsNull(3)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG node = rq.Uint(1);
    const LONG channel = rq.Int(2);
    if (const NTSTATUS refused = device._CheckIoNode(rq, node); refused != STATUS_SUCCESS) return refused;
    USHORT slot = 0, local = 0;
    if (device._ioMapChannel(name, node, family, channel, &slot, &local) != 0) return rq.Refuse(ERR_NO_CHANNEL);
    const LONG result = static_cast<LONG>(value(node, slot, local));
    return rq.Out(3, &result, sizeof(result));
}

// Slots 1 node, 2 channel, 3 value; change(node, slot, local, value) for a channel that maps.
template <class Change>
NTSTATUS ChangeChannel(KavrinDevice& device, Request& rq, IoFamily family, const char* name, Change change)
{
    // There is no pointer to check here. The handler returns whatever change returns.
    if (rq.Missing(3)) return rq.RefuseShort();
    const ULONG node = rq.Uint(1);
    const LONG channel = rq.Int(2);
    const LONG value = rq.Int(3);
    if (const NTSTATUS refused = device._CheckIoNode(rq, node); refused != STATUS_SUCCESS) return refused;
    USHORT slot = 0, local = 0;
    if (device._ioMapChannel(name, node, family, channel, &slot, &local) != 0) return rq.Refuse(ERR_NO_CHANNEL);
    return change(node, slot, local, value);
}

// Slots 1 node, 2 first, 3 count, 4 result pointer; mask(node, first, count) for a run that fits.
template <class Mask>
NTSTATUS AnswerRun(KavrinDevice& device, Request& rq, IoFamily family, Mask mask)
{
    // A null result pointer refuses before the node is checked.
    if (rq.Missing(4)) return rq.RefuseShort();
    if (rq.IsNull(4)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG node = rq.Uint(1);
    const LONG first = rq.Int(2);
    const LONG count = rq.Int(3);
    if (const NTSTATUS refused = device._CheckIoNode(rq, node); refused != STATUS_SUCCESS) return refused;
    if (!RunFits(device, node, family, first, count)) return rq.Refuse(ERR_NO_CHANNEL);
    const ULONG result = mask(node, first, count);
    return rq.Out(4, &result, sizeof(result));
}

// Slots 1 node, 2 first, 3 count, 4 mask; change(node, first, count, mask) for a run that fits.
template <class Change>
NTSTATUS ChangeRun(KavrinDevice& device, Request& rq, IoFamily family, Change change)
{
    if (rq.Missing(4)) return rq.RefuseShort();
    const ULONG node = rq.Uint(1);
    const LONG first = rq.Int(2);
    const LONG count = rq.Int(3);
    const ULONG mask = rq.Uint(4);
    if (const NTSTATUS refused = device._CheckIoNode(rq, node); refused != STATUS_SUCCESS) return refused;
    if (!RunFits(device, node, family, first, count)) return rq.Refuse(ERR_NO_CHANNEL);
    return change(node, first, count, mask);
}

}  // namespace

// Runs.

ULONG KavrinDevice::_ioGetLogicMulti(const char* name, ULONG node, IoFamily family, LONG first, LONG count) const
{
    ULONG mask = 0;
    // Bit i of the mask is the logic bit of channel first + i.
    const bool whole = ForRun(*this, name, node, family, first, count, [&](LONG i, USHORT slot, USHORT local) {
        mask = WithBit(mask, i, _GetLogicBit(node, slot, local));
    });
    return whole ? mask : kAllBits;
}

void KavrinDevice::_ioSetLogicMulti(const char* name, ULONG node, IoFamily family, LONG first, LONG count, ULONG mask)
{
    // If a channel does not map, the channels before it keep their new logic bits.
    ForRun(*this, name, node, family, first, count,
           [&](LONG i, USHORT slot, USHORT local) { _SetLogicBit(node, slot, local, static_cast<LONG>(MaskBit(mask, i))); });
}

ULONG KavrinDevice::_diGetMulti(ULONG node, LONG first, LONG count)
{
    ULONG mask = 0;
    const bool whole = ForRun(*this, "KavrinDevice::_diGetMulti", node, IoFamily::Di, first, count,
                              [&](LONG i, USHORT slot, USHORT local) {
                                  // Reports the logical state: logic XOR the raw input. diGetOne
                                  // takes the Di family channel, first + i.
                                  mask = WithBit(mask, i, _GetLogicBit(node, slot, local) ^ diGetOne(node, first + i, 0));
                              });
    return whole ? mask : kAllBits;
}

ULONG KavrinDevice::_doGetMulti(ULONG node, LONG first, LONG count) const
{
    ULONG mask = 0;
    const bool whole = ForRun(*this, "KavrinDevice::_doGetMulti", node, IoFamily::Do, first, count,
                              [&](LONG i, USHORT slot, USHORT local) {
                                  // Reports the logical output state: logic XOR the image bit.
                                  mask = WithBit(mask, i, _GetLogicBit(node, slot, local) ^ _doGetOne(node, slot, local));
                              });
    return whole ? mask : kAllBits;
}

void KavrinDevice::_doPutMulti(ULONG node, LONG first, LONG count, ULONG mask)
{
    ForRun(*this, "KavrinDevice::_doPutMulti", node, IoFamily::Do, first, count,
           [&](LONG i, USHORT slot, USHORT local) { _doPutOne(node, slot, local, static_cast<LONG>(MaskBit(mask, i))); });
}

ULONG KavrinDevice::_dioGetIomodeMulti(ULONG node, LONG first, LONG count) const
{
    ULONG mask = 0;
    const bool whole = ForRun(*this, "KavrinDevice::_dioGetIomodeMulti", node, IoFamily::Dio, first, count,
                              [&](LONG i, USHORT slot, USHORT local) {
                                  mask = WithBit(mask, i, _dioGetIomodeBit(node, slot, local));
                              });
    return whole ? mask : kAllBits;
}

void KavrinDevice::_dioSetIomodeMulti(ULONG node, LONG first, LONG count, ULONG mask)
{
    // _dioSetIomodeBit changes only mixed modules, so Di or Do channels in the run are skipped
    // without error.
    ForRun(*this, "KavrinDevice::_dioSetIomodeMulti", node, IoFamily::Dio, first, count,
           [&](LONG i, USHORT slot, USHORT local) {
               _dioSetIomodeBit(node, slot, local, static_cast<LONG>(MaskBit(mask, i)));
           });
}

void KavrinDevice::_dioPutMulti(ULONG node, LONG first, LONG count, ULONG mask)
{
    ForRun(*this, "KavrinDevice::_dioPutMulti", node, IoFamily::Dio, first, count,
           [&](LONG i, USHORT slot, USHORT local) {
               // Input-direction channels are skipped. Outputs store logic XOR the mask bit, so a
               // logical 1 on an inverted channel leaves image bit 0.
               if (_dioGetIomodeBit(node, slot, local) == 0) return;
               _dioPutOne(node, slot, local, static_cast<LONG>(_GetLogicBit(node, slot, local) ^ MaskBit(mask, i)));
           });
}

// A channel that does not map ends the run with the bits gathered so far.
ULONG KavrinDevice::_dioGetMulti(ULONG node, LONG first, LONG count)
{
    static const char kName[] = "KavrinDevice::_dioGetMulti";
    DbgPrint("%s ++ nAxis[%d] nIniChan[%d] nNumChan[%d]\n", kName, node, first, count);
    ULONG mask = 0;
    for (LONG i = 0; i < count; ++i) {
        USHORT slot = 0, local = 0;
        DbgPrint("nChcnt[%d] - ", i);
        const int mapped = _ioMapChannel(kName, node, IoFamily::Dio, first + i, &slot, &local);
        DbgPrint("ret[%d] DevIdx[%d] LocChan[%d] ", mapped, slot, local);
        // Stops at the first unmapped channel and keeps the bits gathered so far, rather than
        // answering kAllBits.
        if (mapped != 0) break;
        const ULONG output = _dioGetIomodeBit(node, slot, local);
        const ULONG logic = _GetLogicBit(node, slot, local);
        DbgPrint("bIoMode[%d] bLogic[%d] ", output, logic);
        ULONG state = 0;
        // An output reads the image. An input converts to its Di family channel, since diGetOne
        // addresses inputs by that number.
        if (output) {
            state = logic ^ _doGetOne(node, slot, local);
        } else {
            const int di = diGetGlobChan(node, slot, local);
            DbgPrint("DI[%d] ", di);
            state = logic ^ diGetOne(node, di, 0);
        }
        DbgPrint("nRetState[%d] \n", state);
        mask = WithBit(mask, i, state);
    }
    DbgPrint("%s --\n", kName);
    return mask;
}

// Digital inputs.

NTSTATUS KavrinDevice::WDMKVR_ApiNetioDiGetLogic(PIRP, Request& rq)
{
    return AnswerChannel(*this, rq, IoFamily::Di, "KavrinDevice::WDMKVR_ApiNetioDiGetLogic",
                         [&](ULONG node, USHORT slot, USHORT local) { return _GetLogicBit(node, slot, local); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioDiSetLogic(PIRP, Request& rq)
{
    return ChangeChannel(*this, rq, IoFamily::Di, "KavrinDevice::WDMKVR_ApiNetioDiSetLogic",
                         [&](ULONG node, USHORT slot, USHORT local, LONG flag) {
                             _SetLogicBit(node, slot, local, flag);
                             return STATUS_SUCCESS;
                         });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioDiGetLogicMulti(PIRP, Request& rq)
{
    return AnswerRun(*this, rq, IoFamily::Di, [&](ULONG node, LONG first, LONG count) {
        return _ioGetLogicMulti("KavrinDevice::_diGetLogicMulti", node, IoFamily::Di, first, count);
    });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioDiSetLogicMulti(PIRP, Request& rq)
{
    return ChangeRun(*this, rq, IoFamily::Di, [&](ULONG node, LONG first, LONG count, ULONG mask) {
        _ioSetLogicMulti("KavrinDevice::_diSetLogicMulti", node, IoFamily::Di, first, count, mask);
        return STATUS_SUCCESS;
    });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioDiGetOne(PIRP, Request& rq)
{
    if (rq.Missing(3)) return rq.RefuseShort();
    const ULONG node = rq.Uint(1);
    const LONG channel = rq.Int(2);
    // Checked only for a non-null pointer on an I/O node: a channel past the Di count refuses
    // early. Other cases fall to AnswerChannel's own order of checks.
    if (!rq.IsNull(3) && _SlaveType(node) == kSlaveIo &&
        static_cast<LONGLONG>(_ioGetNumChannels(node, IoFamily::Di)) < static_cast<LONGLONG>(channel) + 1)
        return rq.Refuse(ERR_NO_CHANNEL);
    return AnswerChannel(*this, rq, IoFamily::Di, "KavrinDevice::WDMKVR_ApiNetioDiGetOne",
                         [&](ULONG n, USHORT slot, USHORT local) {
                             // The logic bit comes from the mapped slot and local, and the raw
                             // input from the global channel.
                             return _GetLogicBit(n, slot, local) ^ diGetOne(n, channel, 0);
                         });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioDiGetMulti(PIRP, Request& rq)
{
    return AnswerRun(*this, rq, IoFamily::Di,
                     [&](ULONG node, LONG first, LONG count) { return _diGetMulti(node, first, count); });
}

// Digital outputs.

NTSTATUS KavrinDevice::WDMKVR_ApiNetioDoGetLogic(PIRP, Request& rq)
{
    return AnswerChannel(*this, rq, IoFamily::Do, "KavrinDevice::WDMKVR_ApiNetioDoGetLogic",
                         [&](ULONG node, USHORT slot, USHORT local) { return _GetLogicBit(node, slot, local); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioDoSetLogic(PIRP, Request& rq)
{
    return ChangeChannel(*this, rq, IoFamily::Do, "KavrinDevice::WDMKVR_ApiNetioDoSetLogic",
                         [&](ULONG node, USHORT slot, USHORT local, LONG flag) {
                             _SetLogicBit(node, slot, local, flag);
                             return STATUS_SUCCESS;
                         });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioDoGetLogicMulti(PIRP, Request& rq)
{
    return AnswerRun(*this, rq, IoFamily::Do, [&](ULONG node, LONG first, LONG count) {
        return _ioGetLogicMulti("KavrinDevice::_doGetLogicMulti", node, IoFamily::Do, first, count);
    });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioDoSetLogicMulti(PIRP, Request& rq)
{
    return ChangeRun(*this, rq, IoFamily::Do, [&](ULONG node, LONG first, LONG count, ULONG mask) {
        _ioSetLogicMulti("KavrinDevice::_doSetLogicMulti", node, IoFamily::Do, first, count, mask);
        return STATUS_SUCCESS;
    });
}

// The image takes the state as sent; a put the DSP did not take leaves logic XOR the old image bit.
NTSTATUS KavrinDevice::WDMKVR_ApiNetioDoPutOne(PIRP irp, Request& rq)
{
    return ChangeChannel(*this, rq, IoFamily::Do, "KavrinDevice::WDMKVR_ApiNetioDoPutOne",
                         [&](ULONG node, USHORT slot, USHORT local, LONG state) {
                             // Both bits are read before the put so the image can be restored if
                             // the DSP refuses.
                             const ULONG logic = _GetLogicBit(node, slot, local);
                             const ULONG previous = _doGetOne(node, slot, local);
                             _doPutOne(node, slot, local, state);
                             // Slots up to 3 are forwarded; Failed reads the reply word left in
                             // the request.
                             const NTSTATUS status = _SendSlots(irp, rq, DspCommandOf(DF_NETIO_DO_PUT_ONE), 3);
                             if (Failed(status, rq)) _doPutOne(node, slot, local, static_cast<LONG>(logic ^ previous));
                             return status;
                         });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioDoGetOne(PIRP, Request& rq)
{
    return AnswerChannel(*this, rq, IoFamily::Do, "KavrinDevice::WDMKVR_ApiNetioDoGetOne",
                         [&](ULONG node, USHORT slot, USHORT local) {
                             return _GetLogicBit(node, slot, local) ^ _doGetOne(node, slot, local);
                         });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioDoPutMulti(PIRP irp, Request& rq)
{
    return ChangeRun(*this, rq, IoFamily::Do, [&](ULONG node, LONG first, LONG count, ULONG mask) {
        // Per channel this holds logic XOR image, or kAllBits if the run breaks. On failure those
        // bits go back into the image as raw bits.
        const ULONG previous = _doGetMulti(node, first, count);
        _doPutMulti(node, first, count, mask);
        // Slots up to 4 are forwarded.
        const NTSTATUS status = _SendSlots(irp, rq, DspCommandOf(DF_NETIO_DO_PUT_MULTI), 4);
        if (Failed(status, rq)) _doPutMulti(node, first, count, previous);
        return status;
    });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioDoGetMulti(PIRP, Request& rq)
{
    return AnswerRun(*this, rq, IoFamily::Do,
                     [&](ULONG node, LONG first, LONG count) { return _doGetMulti(node, first, count); });
}

// Digital input/output channels.

NTSTATUS KavrinDevice::WDMKVR_ApiNetioDioGetIomode(PIRP, Request& rq)
{
    return AnswerChannel(*this, rq, IoFamily::Dio, "KavrinDevice::WDMKVR_ApiNetioDioGetIomode",
                         [&](ULONG node, USHORT slot, USHORT local) { return _dioGetIomodeBit(node, slot, local); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioDioSetIomode(PIRP irp, Request& rq)
{
    return ChangeChannel(*this, rq, IoFamily::Dio, "KavrinDevice::WDMKVR_ApiNetioDioSetIomode",
                         [&](ULONG node, USHORT slot, USHORT local, LONG mode) {
                             // The direction is stored before the send whatever its outcome.
                             _dioSetIomodeBit(node, slot, local, mode);
                             return _SendSlots(irp, rq, DspCommandOf(DF_NETIO_DIO_SET_IOMODE), 3);
                         });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioDioGetIomodeMulti(PIRP, Request& rq)
{
    static const char kName[] = "KavrinDevice::WDMKVR_ApiNetioDioGetIomodeMulti";
    if (rq.Missing(4)) return rq.RefuseShort();
    USHORT slot = 0, local = 0;
    // Runs only for a non-null pointer on an I/O node. It maps the first channel alone, and
    // AnswerRun then checks the whole run.
    if (!rq.IsNull(4) && _SlaveType(rq.Uint(1)) == kSlaveIo &&
        _ioMapChannel(kName, rq.Uint(1), IoFamily::Dio, rq.Int(2), &slot, &local) != 0)
        return rq.Refuse(ERR_NO_CHANNEL);
    return AnswerRun(*this, rq, IoFamily::Dio,
                     [&](ULONG node, LONG first, LONG count) { return _dioGetIomodeMulti(node, first, count); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioDioSetIomodeMulti(PIRP irp, Request& rq)
{
    static const char kName[] = "KavrinDevice::WDMKVR_ApiNetioDioSetIomodeMulti";
    if (rq.Missing(4)) return rq.RefuseShort();
    USHORT slot = 0, local = 0;
    // The same early mapping of the first channel, without a pointer check.
    if (_SlaveType(rq.Uint(1)) == kSlaveIo && _ioMapChannel(kName, rq.Uint(1), IoFamily::Dio, rq.Int(2), &slot, &local) != 0)
        return rq.Refuse(ERR_NO_CHANNEL);
    return ChangeRun(*this, rq, IoFamily::Dio, [&](ULONG node, LONG first, LONG count, ULONG mask) {
        _dioSetIomodeMulti(node, first, count, mask);
        return _SendSlots(irp, rq, DspCommandOf(DF_NETIO_DIO_SET_IOMODE_MULTI), 4);
    });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioDioGetLogic(PIRP, Request& rq)
{
    return AnswerChannel(*this, rq, IoFamily::Dio, "KavrinDevice::WDMKVR_ApiNetioDioGetLogic",
                         [&](ULONG node, USHORT slot, USHORT local) { return _GetLogicBit(node, slot, local); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioDioSetLogic(PIRP, Request& rq)
{
    return ChangeChannel(*this, rq, IoFamily::Dio, "KavrinDevice::WDMKVR_ApiNetioDioSetLogic",
                         [&](ULONG node, USHORT slot, USHORT local, LONG flag) {
                             _SetLogicBit(node, slot, local, flag);
                             return STATUS_SUCCESS;
                         });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioDioGetLogicMulti(PIRP, Request& rq)
{
    return AnswerRun(*this, rq, IoFamily::Dio, [&](ULONG node, LONG first, LONG count) {
        return _ioGetLogicMulti("KavrinDevice::_dioGetLogicMulti", node, IoFamily::Dio, first, count);
    });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioDioSetLogicMulti(PIRP, Request& rq)
{
    return ChangeRun(*this, rq, IoFamily::Dio, [&](ULONG node, LONG first, LONG count, ULONG mask) {
        _ioSetLogicMulti("KavrinDevice::_dioSetLogicMulti", node, IoFamily::Dio, first, count, mask);
        return STATUS_SUCCESS;
    });
}

// Unlike a Do put, the image takes logic XOR state.
NTSTATUS KavrinDevice::WDMKVR_ApiNetioDioPutOne(PIRP irp, Request& rq)
{
    return ChangeChannel(*this, rq, IoFamily::Dio, "KavrinDevice::WDMKVR_ApiNetioDioPutOne",
                         [&](ULONG node, USHORT slot, USHORT local, LONG state) {
                             // An input-direction channel, including any channel of a pure Di
                             // module, refuses before the image changes.
                             if (_dioGetIomodeBit(node, slot, local) == 0) return rq.Refuse(ERR_DIO_IS_INPUT);
                             const ULONG on = state != 0 ? 1 : 0;
                             // For example, logic 1 and state 1 store image bit 0.
                             _dioPutOne(node, slot, local, static_cast<LONG>(_GetLogicBit(node, slot, local) ^ on));
                             return _SendSlots(irp, rq, DspCommandOf(DF_NETIO_DIO_PUT_ONE), 3);
                         });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioDioGetOne(PIRP, Request& rq)
{
    return AnswerChannel(*this, rq, IoFamily::Dio, "KavrinDevice::WDMKVR_ApiNetioDioGetOne",
                         [&](ULONG node, USHORT slot, USHORT local) {
                             const ULONG logic = _GetLogicBit(node, slot, local);
                             // An output reads the image. An input reads the raw input through its
                             // Di family channel.
                             if (_dioGetIomodeBit(node, slot, local)) return logic ^ _doGetOne(node, slot, local);
                             return logic ^ diGetOne(node, diGetGlobChan(node, slot, local), 0);
                         });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioDioPutMulti(PIRP irp, Request& rq)
{
    return ChangeRun(*this, rq, IoFamily::Dio, [&](ULONG node, LONG first, LONG count, ULONG mask) {
        // The image changes before the send and is not restored if the send fails.
        _dioPutMulti(node, first, count, mask);
        return _SendSlots(irp, rq, DspCommandOf(DF_NETIO_DIO_PUT_MULTI), 4);
    });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioDioGetMulti(PIRP, Request& rq)
{
    return AnswerRun(*this, rq, IoFamily::Dio,
                     [&](ULONG node, LONG first, LONG count) { return _dioGetMulti(node, first, count); });
}
