// The rebuild of the real-time status buffer from the real-time data copy.
#include "KavrinDevice.h"

#include "handlers/NetioPmAddressing.h"

namespace {

ULONG ModuleType(const TIoSlaveInfo& node, ULONG slot)
{
    return (node.ModuleInfo[slot][0] >> 4) & 0x7;
}

}  // namespace

TRtsPmSlot KavrinDevice::_RtsPmSlot(int node)
{
    TRtsPmSlot slot{};
    for (int c = 0; c < 2; ++c) {
        USHORT module = 0, local = 0;
        if (_pmGetLocalModuleInfo(node, c, &module, &local) != 0) continue;  // a channel the node lacks
        TRtsPmChannel& out = slot.Channel[c];
        const ULONG mio = _pmHalfWord(node, c, pm::kMioStatus);
        out.dwState = (_pmMotionCode(node, c) & 0xF) | (_pmServoOnBit(node, c) ? 0x10 : 0) | (mio & 0xFFFF) << 5;
        out.nCount[0] = _pmCounter(node, c, 0);
        out.nCount[1] = _pmCounter(node, c, 1);
        out.nSpeed = _pmSpeed(node, c);
    }
    return slot;
}

void KavrinDevice::_RebuildRtsBuffer()
{
    auto* rts = static_cast<TRtsBuffer*>(m_RtsBuffer.Block());
    if (!rts) return;
    TIoSlaveInfo nodes[kNodeCount];
    _CopyNodeTable(nodes);
    ULONG servoMask = 0, pmMask = 0, dioMask = 0;
    for (ULONG n = 0; n < kNodeCount; ++n) {
        if (m_bRtsNodeEnable[n] != 1) continue;
        const TIoSlaveInfo& node = nodes[n];
        const USHORT type = static_cast<USHORT>(node.SlaveType);
        if (type == kSlaveServo) servoMask |= 1u << n;
        if (type != kSlaveIo) continue;
        for (ULONG m = 0; m < kModuleSlots; ++m) {
            const ULONG kind = ModuleType(node, m);
            if (kind == 5) pmMask |= 1u << n;
            if (kind <= 2) dioMask |= 1u << n;
        }
    }
    rts->dwServoNodeMask = servoMask;
    rts->dwPmNodeMask = pmMask;
    rts->dwDioNodeMask = dioMask;

    for (ULONG n = 0; n < kNodeCount; ++n) {
        if (!(servoMask & (1u << n))) continue;
        const ULONG offset = nodes[n].DPRAMoffset;
        // A node whose data does not lie inside the copy is left as it was.
        if (offset + 24 > sizeof(m_RtData)) continue;
        LONG words[6];
        RtlCopyMemory(words, m_RtData + offset, sizeof(words));
        const ULONG status = static_cast<ULONG>(words[0]);
        const ULONG motion = static_cast<ULONG>(words[1]);
        TRtsServoNode& out = rts->Servo[n];
        out.dwStatusBits = (status & 0xFFFD) | ((status >> 28) << 16);
        out.dwMotionBits = motion & 0x00FFFFEF;
        out.dwReserved = 0;
        out.nCounter[0] = words[2];
        out.nCounter[1] = words[3];
        out.nSpeed[0] = words[4];
        out.nSpeed[1] = words[5];
    }

    // An I/O node's slots: a pulse-output slot holds the node's two channels as the status reads give
    // them, a digital slot its channels as the digital multi-channel read gives them.
    for (ULONG n = 0; n < kNodeCount; ++n) {
        if (!((pmMask | dioMask) & (1u << n))) continue;
        LONG first = 0;
        for (ULONG m = 0; m < kModuleSlots; ++m) {
            const ULONG kind = ModuleType(nodes[n], m);
            if (kind == 5) rts->Pm[n].Slot[m] = _RtsPmSlot(static_cast<int>(n));
            if (kind > 2) continue;
            const LONG count = kind == 2 ? 16 : 32;
            const ULONG word = _dioGetMulti(n, first, count);
            if (kind == 0) rts->Dio[n].dwDo[m] = word;
            if (kind == 1) rts->Dio[n].dwDi[m] = word;
            if (kind == 2) rts->Dio[n].dwDio[m] = word;
            first += count;
        }
    }
}
