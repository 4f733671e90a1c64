// The card as the model implements it: windows, registers, DPRAM and data-window layout, status words.
// Written from the hardware description, independently of the driver's own register header, so that a
// wrong offset on either side shows up as a failing test instead of agreeing with itself.
#pragma once

#include <cstdint>

namespace board::map {

// Memory resources in list order; HwDevice::Read32/Write32 take the index.
enum Window : unsigned { kBridge = 0, kDpram = 1, kBar3 = 2, kBar4 = 3, kRegs = 4, kWindowCount = 5 };

constexpr uint32_t kBridgeBytes = 128;
constexpr uint32_t kDpramBytes = 8192;
constexpr uint32_t kSpareBytes = 4096;  // BAR3, BAR4: present and mappable, unused
constexpr uint32_t kRegsBytes = 8192;   // register block; the data window is its upper half
constexpr uint32_t kPortBytes = 128;    // the bridge registers again, as ports

namespace bridge {
constexpr uint32_t kIntcsr = 0x4C;
constexpr uint32_t kLint1Enable = 0x01;
constexpr uint32_t kLint1Status = 0x04;  // read-only: board source 2 pending and enabled
constexpr uint32_t kLint2Enable = 0x08;
constexpr uint32_t kLint2Status = 0x20;  // read-only: never set, nothing drives LINTi2
constexpr uint32_t kPciIntEnable = 0x40;
constexpr uint32_t kEdgeClears = 0xC00;  // write-1 self-clearing; no effect on level inputs
constexpr uint32_t kGpioc = 0x54;
constexpr uint32_t kGpiocReset = 0x00249249;
constexpr uint32_t kBoardIdBits[4] = {14, 17, 20, 23};  // GPIO4..7 data = board id bits 0..3
}  // namespace bridge

namespace regs {
constexpr uint32_t kSemRequest = 0;
constexpr uint32_t kSemGrant = 4;
constexpr uint32_t kControl = 8;
constexpr uint32_t kDoorbell = 16;
constexpr uint32_t kAckSource1 = 24;
constexpr uint32_t kAckSource2 = 28;
constexpr uint32_t kDataWindow = 4096;
constexpr uint32_t kDataWindowBytes = kRegsBytes - kDataWindow;

// Control register (low 8 bits).
constexpr uint32_t kIntStatus1 = 0x01;
constexpr uint32_t kIntStatus2 = 0x02;
constexpr uint32_t kSystemReset = 0x10;
constexpr uint32_t kIntEnable1 = 0x40;
constexpr uint32_t kIntEnable2 = 0x80;
constexpr uint32_t kControlWritable = kSystemReset | kIntEnable1 | kIntEnable2;
}  // namespace regs

// Semaphore bits (request and grant registers).
namespace sem {
constexpr uint32_t kRtStatus = 2;
constexpr uint32_t kPcToDsp = 4;
constexpr uint32_t kDspToPc = 8;
constexpr uint32_t kFlashData = 32;
constexpr uint32_t kHeader = 64;
}  // namespace sem

namespace dpram {
constexpr uint32_t kHeaderWord0 = 0;
constexpr uint32_t kHeaderWord1 = 4;  // bit 0 FWU 0 (host looks for node records while 0), bit 3 write-back
constexpr uint32_t kHeaderWord2 = 8;  // bits 0-7 servo count, 8-15 comm state, 16-23 listed-motion sequence
constexpr uint32_t kCommandHeader = 12;  // u16 command, u8 size, u8 busy
constexpr uint32_t kParams = 16;         // parameters in, immediate reply out
constexpr uint32_t kReplyAreaBytes = 252;
constexpr uint32_t kDeferredHeader = 268;  // byte 3 != 0: reply ready
constexpr uint32_t kDeferredReady = 0x01000000;
constexpr uint32_t kDeferredReply = 272;
constexpr uint32_t kServoOnBusy = 524;
constexpr uint32_t kNodePresent = 3000;
constexpr uint32_t kFrame = 3000;  // firmware frames, over the node table
constexpr uint32_t kFrameBytes = 4112;
constexpr uint32_t kAxisMap = 3004;
constexpr uint32_t kTotalDataSize = 3008;
constexpr uint32_t kNodeRecords = 3016;
constexpr uint32_t kNodeRecordBytes = 80;
constexpr uint32_t kNodeCount = 32;
}  // namespace dpram

namespace data {
constexpr uint32_t kCommState = 0;
constexpr uint32_t kCommStateByte = 4;
constexpr uint32_t kIxState = 8;       // maps 0-7, 4 bits each; 12: maps 8-15
constexpr uint32_t kIxLastError = 16;  // signed byte per map
constexpr uint32_t kLmReady = 32;
constexpr uint32_t kLmStateA = 36;  // list started
constexpr uint32_t kLmStateB = 40;  // list suspended
constexpr uint32_t kLmSeqIds = 44;  // 16 x u16
constexpr uint32_t kRealTime = 76;
constexpr uint32_t kRealTimeBytes = 1024;
constexpr uint32_t kSecondArea = 1100;
constexpr uint32_t kStatistics = 1740;
}  // namespace data

// Node record (80 bytes).
namespace node {
constexpr uint32_t kModuleSlots = 9;
constexpr uint32_t kNumMod = 72;
constexpr uint32_t kDataSize = 74;
constexpr uint32_t kDpramOffset = 76;
constexpr uint32_t kSlaveType = 78;
constexpr int16_t kAbsent = -1;
constexpr int16_t kServo = 0;
constexpr int16_t kIo = 1;
constexpr uint8_t kEmptySlot = 0x70;   // type 7: no module
constexpr uint8_t kChannelFlag = 0x80;  // AI, AO, pulse: the slot carries one channel
constexpr uint32_t kPulseBytesPerChannel = 13;
}  // namespace node

// Servo node real-time data (offsets from the node's start).
namespace servo {
constexpr uint32_t kStatus = 0;  // bit 7 servo on, bit 5 alarm
constexpr uint32_t kMotion = 4;  // 0-11 torque, 13-16 state, 17-20 mode, 21-28 last error, 29/30 homing
constexpr uint32_t kCounter0 = 8;
constexpr uint32_t kCounter1 = 12;
constexpr uint32_t kSpeed0 = 16;
constexpr uint32_t kSpeed1 = 20;
constexpr uint32_t kAlarmCode = 30;  // low byte of a u16
constexpr uint32_t kOneRevPos = 48;
constexpr uint32_t kMultiRevCnt = 52;  // i16
constexpr uint32_t kDataBytes = 56;
constexpr uint32_t kStatusServoOn = 0x80;
constexpr uint32_t kStatusAlarm = 0x20;
constexpr uint32_t kStatusAbsHomeRequest = 0x10000;
constexpr unsigned kStateShift = 13;
constexpr unsigned kModeShift = 17;
constexpr unsigned kLastErrorShift = 21;
constexpr uint32_t kMotionHoming = 1u << 29;  // homing runs
constexpr uint32_t kMotionHomed = 1u << 30;   // the last homing ended at the home position
}  // namespace servo

// Servo monitors in a node's second area (data::kSecondArea + the node's offset).
namespace monitor {
constexpr uint32_t kLoad = 0;  // three u16, low byte the value
constexpr uint32_t kLoadCount = 3;
constexpr uint32_t kRev = 8;   // two i32: whole revolutions, then the position within one
}  // namespace monitor

// Status words the DSP writes first in every reply.
namespace status {
constexpr uint32_t kOk = 0x50000001;
constexpr uint32_t kQueueFull = 0x50000003;
constexpr uint32_t kUnknownCommand = 0x50000010;  // the model does not know the command id
constexpr uint32_t kBadParameter = 0x50000011;    // an index or selector the command cannot take
constexpr uint32_t kAxisNotReady = 0x50000012;    // a move for an axis that is off or in alarm
constexpr uint32_t kNotMoving = 0x50000013;       // an override for an axis at rest
constexpr uint32_t kAxisMoving = 0x50000014;      // a homing start for an axis that moves, an override while it homes
}  // namespace status

}  // namespace board::map
