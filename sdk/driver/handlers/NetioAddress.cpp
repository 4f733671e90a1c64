// Network I/O channel addressing: family channel numbers to module slot and local channel, the
// per-channel settings the driver keeps, and the place of inputs in a node's real-time data.
#include "KavrinDevice.h"

#include "HwRegs.h"

namespace {

// Module type codes, taken from bits 4 to 6 of a slot's first descriptor byte.
constexpr UCHAR kTypeDo = 0;
constexpr UCHAR kTypeDi = 1;
constexpr UCHAR kTypeDio = 2;
constexpr UCHAR kTypeAi = 3;
constexpr UCHAR kTypeAo = 4;
// Bit 7 of the descriptor. On an analog module it makes the slot count as one channel of its
// family.
constexpr UCHAR kChannelFlag = 0x80;
// A digital input/output module has 16 channels. Bit b of m_DioIoMode gives channel b's direction:
// set means output, clear means input.
constexpr ULONG kDioChannels = 16;
constexpr ULONG kPmDataBytes = 13;  // real-time data of one pulse-output channel

// Counts set bits among the low 16 only; for example, 0x00F3 gives 6.
ULONG PopCount16(ULONG bits)
{
    ULONG count = 0;
    for (ULONG b = 0; b < kDioChannels; ++b) count += (bits >> b) & 1;
    return count;
}

ULONG Bit(ULONG word, USHORT bit)
{
    // Bits 32 and above read as 0 instead of shifting by 32 or more, which C++ leaves undefined.
    return bit < 32 ? (word >> bit) & 1 : 0;
}

ULONG WithBit(ULONG word, USHORT bit, bool on)
{
    if (bit >= 32) return word;
    return on ? (word | (1u << bit)) : (word & ~(1u << bit));
}

}  // namespace

// Channels a slot adds to a family. A Di or Do module adds 32 to its own family. A digital
// input/output module splits its 16 channels by direction. The Dio family counts 32 for a pure Di
// or Do module and 16 for a mixed one. An analog family counts 1 for a flagged module of its type.
// For example, a mixed module with direction mask 0x00F3 gives Do 6 and Di 10. A bad node or slot
// gives 0.
USHORT KavrinDevice::_ioSlotChannels(ULONG node, ULONG slot, IoFamily family) const
{
    if (node >= kNodeCount || slot >= kModuleSlots) return 0;
    const UCHAR descriptor = _NodeInfo(node).ModuleInfo[slot][0];
    const UCHAR type = (descriptor >> 4) & 7;
    const bool flagged = (descriptor & kChannelFlag) != 0;
    const ULONG outputs = PopCount16(m_DioIoMode[node][slot]);
    switch (family) {
    case IoFamily::Di: return type == kTypeDi ? 32 : type == kTypeDio ? static_cast<USHORT>(kDioChannels - outputs) : 0;
    case IoFamily::Do: return type == kTypeDo ? 32 : type == kTypeDio ? static_cast<USHORT>(outputs) : 0;
    case IoFamily::Dio: return type == kTypeDo || type == kTypeDi ? 32 : type == kTypeDio ? kDioChannels : 0;
    case IoFamily::Ai: return type == kTypeAi && flagged ? 1 : 0;
    case IoFamily::Ao: return type == kTypeAo && flagged ? 1 : 0;
    }
    return 0;
}

// Returns the first slot whose running total exceeds the family channel. For example, with slots
// adding 32 and 10 inputs, channel 35 sees 32, then 42 > 35, so the answer is slot 1. A negative
// channel, or one past the last slot, gives -1.
int KavrinDevice::_ioGetDevIdx(ULONG node, IoFamily family, LONG channel) const
{
    if (channel < 0) return -1;
    LONG total = 0;
    for (ULONG slot = 0; slot < kModuleSlots; ++slot) {
        total += _ioSlotChannels(node, slot, family);
        if (total > channel) return static_cast<int>(slot);
    }
    return -1;
}

int KavrinDevice::_ioGetLocalChannel(ULONG node, IoFamily family, LONG channel) const
{
    const int slot = _ioGetDevIdx(node, family, channel);
    if (slot < 0) return -1;
    LONG rest = channel;
    // Subtracts the channels of earlier slots; in the example above, channel 35 leaves rest 3.
    for (int s = 0; s < slot; ++s) rest -= _ioSlotChannels(node, s, family);
    const UCHAR type = (_NodeInfo(node).ModuleInfo[slot][0] >> 4) & 7;
    // For pure modules, and for the Dio and analog families, the remainder is already the local
    // channel.
    if (type != kTypeDio || (family != IoFamily::Di && family != IoFamily::Do)) return rest;
    // The rest-th input (clear direction bit) or output (set bit) of the module.
    const ULONG wanted = family == IoFamily::Do ? 1 : 0;
    // On a mixed module, rest counts only channels of the wanted direction. For example, with mask
    // 0x00F3 and family Do, rest 2 walks the output bits 0, 1, 4 and returns 4.
    for (ULONG bit = 0; bit < kDioChannels; ++bit) {
        if (((m_DioIoMode[node][slot] >> bit) & 1) != wanted) continue;
        if (rest-- == 0) return static_cast<int>(bit);
    }
    // Returned when no channel of that direction remains. It lies past the module's last channel,
    // 15, so _ioGetLocalModuleInfo answers -2.
    return kDioChannels;
}

// Returns 0 and fills slot and local. It returns -1 when no slot holds the channel and -2 when the
// local channel is past the module's last one. The outputs are left untouched on failure.
int KavrinDevice::_ioGetLocalModuleInfo(ULONG node, IoFamily family, LONG channel, USHORT* slot, USHORT* local) const
{
    const int devIdx = _ioGetDevIdx(node, family, channel);
    if (devIdx < 0) return -1;
    const int loc = _ioGetLocalChannel(node, family, channel);
    const UCHAR descriptor = _NodeInfo(node).ModuleInfo[devIdx][0];
    int last = -1;
    switch ((descriptor >> 4) & 7) {
    case kTypeDo:
    case kTypeDi: last = 31; break;
    case kTypeDio: last = kDioChannels - 1; break;
    case kTypeAi:
    // A flagged analog module accepts locals 0 and 1, an unflagged one only 0.
    case kTypeAo: last = (descriptor & kChannelFlag) ? 1 : 0; break;
    default: break;
    }
    if (loc < 0 || loc > last) return -2;
    *slot = static_cast<USHORT>(devIdx);
    *local = static_cast<USHORT>(loc);
    return 0;
}

USHORT KavrinDevice::_ioGetNumChannels(ULONG node, IoFamily family) const
{
    USHORT total = 0;
    for (ULONG slot = 0; slot < kModuleSlots; ++slot) total += _ioSlotChannels(node, slot, family);
    return total;
}

// Returns the same codes as _ioGetLocalModuleInfo and adds a debug line naming the caller.
int KavrinDevice::_ioMapChannel(const char* name, ULONG node, IoFamily family, LONG channel, USHORT* slot,
                                USHORT* local) const
{
    const int result = _ioGetLocalModuleInfo(node, family, channel, slot, local);
    if (result == -1) DbgPrint("%s : (Module index error)\n", name);
    if (result == -2) DbgPrint("%s : (Local channel error)\n", name);
    return result;
}

NTSTATUS KavrinDevice::_CheckIoNode(Request& rq, ULONG node) const
{
    const SHORT type = _SlaveType(node);
    if (type == kSlaveIo) return STATUS_SUCCESS;
    // A missing slave refuses with ERR_NO_NODE and any other type with ERR_NOT_IO_NODE. The caller
    // returns whatever Refuse yields.
    return rq.Refuse(type == kSlaveNone ? ERR_NO_NODE : ERR_NOT_IO_NODE);
}

// The logic bit inverts a channel's sense: readers XOR it with the raw state.
ULONG KavrinDevice::_GetLogicBit(ULONG node, USHORT slot, USHORT local) const
{
    return Bit(static_cast<ULONG>(m_DioLogic[node][slot]), local);
}

void KavrinDevice::_SetLogicBit(ULONG node, USHORT slot, USHORT local, LONG flag)
{
    // Locals from 32 up are ignored. The interlocked operations keep concurrent changes to other
    // bits of the same word from being lost.
    if (local >= 32) return;
    const LONG bit = static_cast<LONG>(1u << local);
    if (flag)
        InterlockedOr(&m_DioLogic[node][slot], bit);
    else
        InterlockedAnd(&m_DioLogic[node][slot], ~bit);
}

ULONG KavrinDevice::_dioGetIomodeBit(ULONG node, USHORT slot, USHORT local) const
{
    // A Do module always reads as output (1), and a mixed module reads its direction bit. Every
    // other module reads as input (0).
    switch ((_NodeInfo(node).ModuleInfo[slot][0] >> 4) & 7) {
    case kTypeDo: return 1;
    case kTypeDio: return Bit(m_DioIoMode[node][slot], local);
    default: return 0;
    }
}

void KavrinDevice::_dioSetIomodeBit(ULONG node, USHORT slot, USHORT local, LONG flag)
{
    // Changes direction only on a mixed module, and only for locals below 16.
    if (((_NodeInfo(node).ModuleInfo[slot][0] >> 4) & 7) != kTypeDio || local >= kDioChannels) return;
    m_DioIoMode[node][slot] = static_cast<USHORT>(WithBit(m_DioIoMode[node][slot], local, flag != 0));
}

ULONG KavrinDevice::diGetOne(ULONG node, LONG nIniChan, LONG nNumChan)
{
    // The sum is the Di family channel. Input bytes follow 13 bytes per pulse-output channel:
    // offset = pm * 13 + channel / 8, then bit channel % 8. For example, 2 pulse channels and
    // channel 10 read offset 27, bit 2. A channel that does not map reads 0.
    const LONG channel = nIniChan + nNumChan;
    USHORT slot = 0, local = 0;
    if (_ioGetLocalModuleInfo(node, IoFamily::Di, channel, &slot, &local) != 0) return 0;
    const ULONG pmChannels = _pmGetNumChannels(static_cast<int>(node));
    const ULONG offset = pmChannels * kPmDataBytes + static_cast<ULONG>(channel) / 8;
    const ULONG value = _ReadNodeWord(node, offset);
    const ULONG bit = (value >> (channel % 8)) & 1;
    DbgPrint("diGetOne: nAxis[%d] nIniChan[%d] nNumChan[%d] nPmNumChannels[%d] nValue[0x%x] "
             "GETBIT(nValue, (nIniChan + nNumChan) % 0x8)[0x%x]\n",
             node, nIniChan, nNumChan, pmChannels, value, bit);
    DbgPrint("diGetOne: nAxis[%d] rtdpaddrRTS + m_IoSlaveInfo[nAxis].DPRAMoffset + (nPmNumChannels * "
             "NIO_RTDIN_PM_DATAS_SIZE_1CH) + ((nIniChan + nNumChan)/0x8)[0x%x]\n",
             node, Data::REALTIME + _NodeInfo(node).DPRAMoffset + offset);
    return bit;
}

// Inverse of the Di mapping: returns -1 when the channel is an output, or when its module is
// neither Di nor mixed. It counts the Di channels of earlier slots, then on a mixed module adds
// the inputs below local. For example, with 32 earlier inputs, mask 0x00F3 and local 3, only bit 2
// is an input below it, giving 33.
int KavrinDevice::diGetGlobChan(ULONG node, USHORT slot, USHORT local) const
{
    const UCHAR type = (_NodeInfo(node).ModuleInfo[slot][0] >> 4) & 7;
    if (type == kTypeDio ? Bit(m_DioIoMode[node][slot], local) != 0 : type != kTypeDi) return -1;
    int channel = 0;
    for (ULONG s = 0; s < slot; ++s) channel += _ioSlotChannels(node, s, IoFamily::Di);
    if (type == kTypeDi) return channel + local;
    for (USHORT bit = 0; bit < local; ++bit) channel += Bit(m_DioIoMode[node][slot], bit) ? 0 : 1;
    return channel;
}

void KavrinDevice::_doPutOne(ULONG node, USHORT slot, USHORT local, LONG bState)
{
    DbgPrint("%s : nAxis[%d], nModule[%d], nChannel[%d], bState[%d]\n", "KavrinDevice::_doPutOne", node, slot,
             local, bState);
    // Only the driver's output image changes here; nothing is sent.
    m_DoImage[node][slot] = WithBit(m_DoImage[node][slot], local, bState != 0);
}

ULONG KavrinDevice::_doGetOne(ULONG node, USHORT slot, USHORT local) const
{
    DbgPrint("%s : nAxis[%d], nModule[%d], nChannel[%d]\n", "KavrinDevice::_doGetOne", node, slot, local);
    return Bit(m_DoImage[node][slot], local);
}

void KavrinDevice::_dioPutOne(ULONG node, USHORT slot, USHORT local, LONG bState)
{
    DbgPrint("%s : nAxis[%d], nModule[%d], nChannel[%d], bState[%d]\n", "KavrinDevice::_dioPutOne", node, slot,
             local, bState);
    const UCHAR type = (_NodeInfo(node).ModuleInfo[slot][0] >> 4) & 7;
    // Writes only on Do or mixed modules and does not check a mixed channel's direction.
    if (type != kTypeDo && type != kTypeDio) return;
    m_DoImage[node][slot] = WithBit(m_DoImage[node][slot], local, bState != 0);
}

LONG KavrinDevice::_aiReadValue(ULONG node, LONG channel)
{
    const ULONG pm = _pmGetNumChannels(static_cast<int>(node));
    const ULONG di = _ioGetNumChannels(node, IoFamily::Di);
    const ULONG ai = _ioGetNumChannels(node, IoFamily::Ai);
    // Analog bytes start after the pulse data and the Di bytes. With 1 pulse channel and 16
    // inputs, start is 13 + 2 = 15.
    const ULONG start = kPmDataBytes * pm + di / 8;
    const ULONG a = static_cast<ULONG>(channel);
    DbgPrint("NumOfPM[%d(d)] NumOfDI[%d(d)] NumOfAI[%d(d)] fbRtsOffset[%d(d)]\n", pm, di, ai, start);
    // Each pair of channels shares 3 bytes: an even channel takes the low 12 bits, an odd one bits
    // 12 to 23. For example, channel 3 reads at 15 + 3 = 18 and takes the upper 12 bits.
    const ULONG word = _ReadNodeWord(node, start + a / 2 * 3);
    LONG value = static_cast<LONG>((a % 2 == 0 ? word : word >> 12) & 0xFFF);
    DbgPrint("nDiNumChannels[%d], nValue[%d] \n", di, value);
    // One byte of extra bits per 8 channels follows all the pairs. Bit a % 8 is moved to bit 12;
    // for example, with 4 analog channels, channel 3 reads byte 15 + 6 = 21 and shifts left by 9.
    const ULONG signByte = _ReadNodeWord(node, start + ai / 2 * 3 + a / 8) & 0xFF;
    value |= static_cast<LONG>((signByte << (12 - a % 8)) & 0x1000);
    DbgPrint("nAiNumChannels[%d], nSignBit[%d] nValue |=((nSignBit << (12- (nChannel%8))) & 0x1000) [%d]\n", ai,
             signByte, value);
    return value;
}
