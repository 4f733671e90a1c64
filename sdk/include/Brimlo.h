// Brimlo.dll: the exported functions of the motion-control board's API library.
// Every function returns 0 on success or a negative code on failure unless its description says otherwise.
#pragma once

#if defined(_WIN32)
#  if defined(BRIMLO_BUILD)
#    define BRIMLO_API __declspec(dllexport)
#  else
#    define BRIMLO_API __declspec(dllimport)
#  endif
#else
#  define BRIMLO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Results of the library's own (the driver's error words -1000 to -1091 pass through unchanged;
// other negative results are negated Windows error codes, such as -87 for an invalid argument).
#define ERR_REPLY_TIMEOUT        (-5)
#define ERR_BUSY_TIMEOUT         (-6)
#define ERR_SPEED_PATTERN_ORDER  (-12)
#define ERR_CONTROL_MODE         (-17)
#define ERR_IO_ABORTED           (-60)
#define ERR_AXIS_ALARM           (-61)
#define ERR_SERVO_OFF            (-62)
#define ERR_SERVO_ON_FAILED      (-63)
#define ERR_SERVO_OFF_FAILED     (-64)
#define ERR_NOT_POSITION_MODE    (-65)
#define ERR_AXIS_EMERGENCY       (-71)
#define ERR_SLAVE_IS_MASTER      (-1092)

// Log output bits of GnSetLogMode.
#define LOG_MODE_DEBUGGER 1
#define LOG_MODE_FILE     2
#define LOG_MODE_CONSOLE  4
#define LOG_MODE_PIPE     8

// Board loading. The ids array receives one entry per loaded board (at most 16).
BRIMLO_API int GnLoadDevice(int* boardCount, int* boardIds, int* axisCount);
BRIMLO_API int GnUnloadDevice(void);

// Call log control: outputs, global level 0-4, per-function level -1 (always) to 5 (never).
BRIMLO_API int GnSetLogMode(int mode);
BRIMLO_API int GnGetLogMode(int* mode);
BRIMLO_API int GnSetLogLevel(int level);
BRIMLO_API int GnGetLogLevel(int* level);
BRIMLO_API int GnSetFuncLevel(int funcNumber, int level);
BRIMLO_API int GnRestoreFuncLevel(int funcNumber);
BRIMLO_API int GnGetFuncLevel(int funcNumber, int* level);

#ifdef __cplusplus
}
#endif
