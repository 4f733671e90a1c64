// Firmware download frames as the library and the driver both take them: the frame types a tool
// passes, and the most words one frame holds.
#pragma once

#include <cstdint>

inline constexpr int32_t kFwFrameFirst = 0xA001;
inline constexpr int32_t kFwFrameMiddle = 0xA010;
inline constexpr int32_t kFwFrameLast = 0xA100;
inline constexpr int32_t kFwFrameVerify = 0x5010;
inline constexpr int32_t kFwFrameWords = 1028;
