// Records whose bytes both sides read: the node record and its summary, the real-time status buffer
// mapped into applications, and the listed-motion item record. All little-endian, no padding.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr unsigned kNodeCount = 32;
inline constexpr unsigned kModuleSlots = 9;

// One network node as the DSP publishes it.
struct TIoSlaveInfo {
    uint8_t ModuleInfo[kModuleSlots][8];  // byte 0: bits 4-6 module type, bit 7 channel flag
    uint16_t NumMod;
    uint16_t DataSize;     // bytes of the node's real-time data
    uint16_t DPRAMoffset;  // of the node's real-time data, from real-time data offset 0
    int16_t SlaveType;     // -1 none, 0 servo amplifier, 1 network I/O node
};
static_assert(sizeof(TIoSlaveInfo) == 80);
static_assert(offsetof(TIoSlaveInfo, NumMod) == 72);
static_assert(offsetof(TIoSlaveInfo, DataSize) == 74);
static_assert(offsetof(TIoSlaveInfo, DPRAMoffset) == 76);
static_assert(offsetof(TIoSlaveInfo, SlaveType) == 78);

inline constexpr int16_t kSlaveNone = -1;
inline constexpr int16_t kSlaveServo = 0;
inline constexpr int16_t kSlaveIo = 1;

// The node summary handed to the library; the same record as the public header's.
#ifndef BRIMLO_SLAVE_INFO_DEFINED
#define BRIMLO_SLAVE_INFO_DEFINED
struct TSlaveInfo {
    uint16_t ModType[kModuleSlots];
    uint16_t NumMod;
    int16_t SlaveType;  // -1 when no node answers
};
#endif
static_assert(sizeof(TSlaveInfo) == 22);
static_assert(offsetof(TSlaveInfo, NumMod) == 18);
static_assert(offsetof(TSlaveInfo, SlaveType) == 20);

struct TRtsServoNode {
    uint32_t dwStatusBits;
    uint32_t dwMotionBits;
    uint32_t dwReserved;
    int32_t nCounter[2];
    int32_t nSpeed[2];
};
static_assert(sizeof(TRtsServoNode) == 7 * 4);

struct TRtsPmChannel {
    uint32_t dwState;
    int32_t nCount[2];
    int32_t nSpeed;
};

struct TRtsPmSlot {
    uint32_t dwFlags;
    TRtsPmChannel Channel[2];
};
static_assert(sizeof(TRtsPmSlot) == 9 * 4);

struct TRtsPmNode {
    TRtsPmSlot Slot[kModuleSlots];
};

struct TRtsDioNode {
    uint32_t dwDi[kModuleSlots];
    uint32_t dwDo[kModuleSlots];
    uint32_t dwDio[kModuleSlots];
};

// The real-time status buffer, 3683 words.
struct TRtsBuffer {
    uint32_t dwServoNodeMask;
    TRtsServoNode Servo[kNodeCount];
    uint32_t dwPmNodeMask;
    TRtsPmNode Pm[kNodeCount];
    uint32_t dwDioNodeMask;
    TRtsDioNode Dio[kNodeCount];
};
static_assert(sizeof(TRtsBuffer) == 14732);
static_assert(offsetof(TRtsBuffer, Servo) == 1 * 4);
static_assert(offsetof(TRtsBuffer, dwPmNodeMask) == 225 * 4);
static_assert(offsetof(TRtsBuffer, Pm) == 226 * 4);
static_assert(offsetof(TRtsBuffer, dwDioNodeMask) == 2818 * 4);
static_assert(offsetof(TRtsBuffer, Dio) == 2819 * 4);
static_assert(offsetof(TRtsBuffer, Dio[1].dwDo[0]) == (2828 + 27) * 4);

// The item record of a listed-motion request, sent by address in slot 1.
struct TListedMotionItem {
    int32_t SeqId;
    uint8_t Unused[256];
    int32_t Args[34];  // the request's arguments from slot 1 on, arrays inline
};
static_assert(sizeof(TListedMotionItem) == 396);
static_assert(offsetof(TListedMotionItem, Args) == 260);
