// The device I/O control envelope between library and driver: control codes, the request record
// (InputData) and its slot 0, the reply (rtnData) and its status words, the driver's error words.
#pragma once

#include <cstdint>

// Device type 0x8000, METHOD_BUFFERED, FILE_ANY_ACCESS.
constexpr uint32_t BrimloControlCode(uint32_t function)
{
    return (0x8000u << 16) | (function << 2);
}

inline constexpr uint32_t IOCTL_KAVRIN = BrimloControlCode(0x800);
inline constexpr uint32_t IOCTL_TEST_HELICALONCE = BrimloControlCode(0x85F);
inline constexpr uint32_t IOCTL_TEST_LMXSTART = BrimloControlCode(0x89F);
static_assert(IOCTL_KAVRIN == 0x80002000u);
static_assert(IOCTL_TEST_HELICALONCE == 0x8000217Cu);
static_assert(IOCTL_TEST_LMXSTART == 0x8000227Cu);

// InputData: 8-byte slots; an integer in the low 4 bytes of its slot, a pointer as the whole slot.
inline constexpr uint32_t kSlotBytes = 8;

#pragma pack(push, 4)
// The generic record: slot 0 (request id), slots 1-11 (arguments), 4 bytes without meaning.
struct TGenericRequest {
    uint64_t Slot[12];
    uint8_t Unused[4];
};
#pragma pack(pop)
static_assert(sizeof(TGenericRequest) == 100);

// Slot 0 of IOCTL_KAVRIN: request id in bits 0-15, a listed-motion item carries its flag and its
// queue index; any other set bit makes the value match no id.
inline constexpr uint32_t kRequestIdMask = 0x0000FFFFu;
inline constexpr uint32_t kListedQueueShift = 24;
inline constexpr uint32_t kListedQueueMask = 0x0F000000u;
inline constexpr uint32_t kListedItemFlag = 0x10000000u;
inline constexpr uint32_t kListedQueueCount = 16;

constexpr uint32_t ListedRequestId(uint32_t id, uint32_t queue)
{
    return id | kListedItemFlag | ((queue << kListedQueueShift) & kListedQueueMask);
}

// rtnData: signed 32-bit words over the front of the system buffer, word 0 the status.
inline constexpr uint32_t kReplyStatusWord = 0;

// Status words in reply word 0.
inline constexpr uint32_t DSP_REPLY_OK = 0x50000001u;
inline constexpr uint32_t DSP_REPLY_TIMEOUT = 0x50000002u;  // written by the driver
inline constexpr uint32_t DSP_QUEUE_FULL = 0x50000003u;

// The driver's error words: reply word 0 of a refused request.
enum DriverErrorWord : int32_t {
    ERR_NOT_SERVO_AXIS = -1000,       // node present but not a servo axis in the axis map
    ERR_NOT_IO_NODE = -1001,          // node not of the kind the request needs
    ERR_NO_NODE = -1002,              // no node at that number
    ERR_NO_CHANNEL = -1010,           // module or channel beyond the node's
    ERR_OUT_OF_RANGE = -1011,         // argument outside its range (also a slot the record lacks)
    ERR_NULL_POINTER = -1012,         // result pointer is null
    ERR_PM_MAP_RANGE = -1013,         // pulse-output interpolation map outside 0-17
    ERR_AI_SET_RANGE_MODE = -1020,
    ERR_AI_GET_RANGE_MODE = -1021,
    ERR_AI_GET_RANGE_DIGIT = -1022,
    ERR_AI_GET_VOLT = -1031,
    ERR_AI_GET_DIGIT = -1032,
    ERR_AI_GET_CURRENT = -1033,
    ERR_AO_OUT_VOLT = -1041,
    ERR_AO_OUT_DIGIT = -1042,
    ERR_AO_OUT_CURRENT = -1043,
    ERR_DIO_IS_INPUT = -1050,         // a digital I/O channel set as input was to be written
    ERR_PM_UNIT_ZERO = -1061,
    ERR_PM_HOME_RESULT = -1070,
    ERR_PM_MOTION_STATE = -1080,
    ERR_PM_MIO_STATUS = -1081,
    ERR_PM_COUNT = -1082,
    ERR_PM_SPEED = -1083,
    ERR_MS_SLAVE_HAS_MASTER = -1090,
    ERR_MS_SLAVE_IS_MASTER = -1091,
};
