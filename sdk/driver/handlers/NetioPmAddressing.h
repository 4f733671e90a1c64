// Where a pulse-output channel lives: its node's module slots count the channels, and a pair of
// channels shares one status block in the node's real-time data.
#pragma once

#include <wdm.h>

namespace pm {

constexpr UCHAR kModuleTypePulse = 5;
constexpr UCHAR kChannelFlag = 0x80;

constexpr ULONG kBlockBytes = 26;  // one block per pair of channel numbers
constexpr ULONG kHalves = 2;

// Byte offsets inside a block; the first word is shared by the two halves.
constexpr ULONG kHeadWord = 0;
constexpr ULONG kMioStatus[kHalves] = {2, 4};
constexpr ULONG kCounter0[kHalves] = {6, 16};
constexpr ULONG kCounter1[kHalves] = {10, 20};
constexpr ULONG kSpeedWord[kHalves] = {14, 24};  // also the extended motion state

// Bits of the head word by half.
constexpr ULONG kNibbleShift[kHalves] = {0, 4};
constexpr USHORT kHomeSuccessBit[kHalves] = {1u << 12, 1u << 13};
constexpr USHORT kServoOnBit[kHalves] = {1u << 14, 1u << 15};

// The block of channel c and the half it takes in it.
constexpr ULONG BlockOffset(LONG channel)
{
    return kBlockBytes * static_cast<ULONG>(channel / 2);
}

constexpr ULONG HalfOf(LONG channel)
{
    return static_cast<ULONG>(channel % 2);
}

}  // namespace pm
