// Brimlo.dll: the exported functions of the motion-control board's API library.
// Every function returns 0 on success unless its description says otherwise. A failure is a negative
// result code (below) or, where the board's DSP refused a command, the DSP's own status word passed
// through unchanged: a positive number (CfgSetSoftLimit on an axis the board does not have, for
// example). So `result != 0` is the test for failure, not `result < 0`.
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

// Result codes. The moves of an axis in the emergency state return the axis's last error code instead
// (StSxGetLastError). A negated Windows error code also leaves the code as the thread's last error
// for 6, 21, 22, 55, 87, 110, 183, 1168, 1223 and 4319.
//   -1     a failure particular to one function: IxSplineStart, the Pm wait functions, GnInitFromFile
//   -3     DpramRead, DpramWrite, DpramBusyEnable, DpramBusyDisable or AdvFWSet: the request failed
#define ERR_REPLY_TIMEOUT        (-5)     // the DSP did not reply in time
#define ERR_BUSY_TIMEOUT         (-6)     // the DSP's command queue stayed full for 5 s; also
                                          // ERROR_INVALID_HANDLE: the board's device has no handle
//   -8     ERROR_NOT_ENOUGH_MEMORY: the linear interpolation found no working memory
//   -10    a pulse-output module, channel or result pointer out of range, a unit factor of 0.0, or a
//          real-time status node or interval out of range
#define ERR_SPEED_PATTERN_ORDER  (-12)    // IxSetSpeedPattern(_T): speeds out of the required order
#define ERR_CONTROL_MODE         (-17)    // the axis's control mode does not allow the call
#define ERR_IO_ABORTED           (-60)    // the driver cancelled the request: the axis is busy
#define ERR_AXIS_ALARM           (-61)    // the axis status word shows an alarm
#define ERR_SERVO_OFF            (-62)    // the axis status word shows the servo off
#define ERR_SERVO_ON_FAILED      (-63)    // PmGnSetServoOn: servo-on did not take
#define ERR_SERVO_OFF_FAILED     (-64)    // PmGnSetServoOn: servo-off did not take
#define ERR_NOT_POSITION_MODE    (-65)    // GnSetPositionTorqueMode outside the position control mode
#define ERR_AXIS_EMERGENCY       (-71)    // GnSetServoOn while the axis is in the emergency state
//   -80    ERROR_FILE_EXISTS: GnInitFromFile could not load its file
//   -87    ERROR_INVALID_PARAMETER: an argument out of range or a null pointer
//   -97    DiGetOne, DoPutOne: a channel outside 0-31
//   -110   ERROR_OPEN_FAILED: GnLoadDevice found no board
//   -183   ERROR_ALREADY_EXISTS: GnLoadDevice found two boards with one board id, or IxMapAxes was refused
//   -1168  ERROR_NOT_FOUND: the board id is not loaded
//   -4319  ERROR_DEVICE_NOT_AVAILABLE: no device is open (before GnLoadDevice, after GnUnloadDevice)
//   other  the negated Windows error of a failed device call: -21 not ready, -22 bad command,
//          -55 device gone, -1223 cancelled, ...
// The driver's error words -1000 to -1091, passed through unchanged:
//   -1000  the node is not a servo axis of the board's axis map
//   -1001  the node is not of the kind the call needs (a network I/O node)
//   -1002  there is no node at that number
//   -1010  the module or channel lies beyond the node's
//   -1011  an argument value lies outside its range
//   -1012  a result pointer is null
//   -1013  a pulse-output interpolation map outside 0-17
//   -1020, -1021, -1022  setting or reading an analog input's range mode, reading its digit range failed
//   -1031, -1032, -1033  reading an analog input as volts, as a digit, as milliamperes failed
//   -1041, -1042, -1043  writing an analog output as volts, as a digit, as milliamperes failed
//   -1050  a digital I/O channel set as an input was to be written
//   -1061  a pulse-output channel's unit distance or unit speed is 0
//   -1070, -1080, -1081, -1082, -1083  reading a pulse-output channel's homing result, motion state,
//          motion-I/O status, counter or position, speed failed
//   -1090  MsRegisterSlave: the slave axis already has a master
//   -1091  MsRegisterSlave: the slave axis is itself a master
#define ERR_SLAVE_IS_MASTER      (-1092)  // MsRegisterSlave with the slave axis equal to the master

// Log output bits of GnSetLogMode.
#define LOG_MODE_DEBUGGER 1
#define LOG_MODE_FILE     2
#define LOG_MODE_CONSOLE  4
#define LOG_MODE_PIPE     8

// Board loading. The ids array receives one entry per loaded board (at most 16), in ascending order;
// axisCount receives the servo axes of all boards together (a board's own come from GnGetAxisMap).
// A null pointer is skipped.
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

// Servo on and off of one axis (on: 0 or 1); refused with ERR_AXIS_ALARM for an axis with an alarm and,
// when switching on, with ERR_AXIS_EMERGENCY for an axis in the emergency state.
BRIMLO_API int GnSetServoOn(int board, int axis, int on);
BRIMLO_API int GnGetServoOn(int board, int axis, int* on);

// Network and board control. Communication state: target 0-31, item 0-3; GnResetComm restarts the
// network as GnSetCommStates(board, 0, 3, -1) does. GnSetCommStates, GnResetDevice and the emergency
// functions stop the axes first (an axis moving in an interpolation map stops with its map).
BRIMLO_API int GnSetCommStates(int board, int target, int item, int value);
BRIMLO_API int GnGetCommStates(int board, int target, int item, int* value);
BRIMLO_API int GnResetComm(int board);
BRIMLO_API int GnSetAlarmRes(int board, int axis);
// state: 1 without alarm or warning, else 0.
BRIMLO_API int GnGetAlarmRes(int board, int axis, int* state);
BRIMLO_API int GnSetSimulMode(int board, int axis, int mode);
BRIMLO_API int GnGetSimulMode(int board, int axis, int* mode);
// Emergency state of an axis number (shared by every board and process of the session); stop mode 1
// decelerates, 0 stops at once. GnSetEmergencyAll works on every mapped axis of every loaded board.
BRIMLO_API int GnSetEmergency(int board, int axis, int stopMode, int state);
BRIMLO_API int GnGetEmergency(int board, int axis, int* stopMode, int* state);
BRIMLO_API int GnSetEmergencyAll(int stopMode, int state);
BRIMLO_API int GnGetEmergencyAll(int* stopMode, int* state);
// Restarts the board with the new period: takes more than 5 seconds.
BRIMLO_API int GnSetCommPeriod(int board, int period);
BRIMLO_API int GnGetCommPeriod(int board, int* period);
// flags choose the driver tables that return to their defaults; the board gets them too.
BRIMLO_API int GnResetDevice(int board, int flags);
BRIMLO_API int GnSetStatusUpdateInterval(int board, int interval);
BRIMLO_API int GnGetStatusUpdateInterval(int board, int* interval);
BRIMLO_API int GnGetAxisMap(int board, int* mask);
// Two amplifier parameters, each as number and value. The 310 and 320 forms do nothing and return 0.
BRIMLO_API int GnSetParam310(int board, int axis, int number1, int value1, int number2, int value2);
BRIMLO_API int GnGetParam310(int board, int axis, int number1, int* value1, int number2, int* value2);
BRIMLO_API int GnSetParam320(int board, int axis, int number1, int value1, int number2, int value2);
BRIMLO_API int GnGetParam320(int board, int axis, int number1, int* value1, int number2, int* value2);
BRIMLO_API int GnSetParam330(int board, int axis, int number1, int value1, int number2, int value2);
BRIMLO_API int GnGetParam330(int board, int axis, int number1, int* value1, int number2, int* value2);
BRIMLO_API int GnGetAlarmCode(int board, int axis, int* code);
BRIMLO_API int GnGetEncResolution(int board, int axis, int* resolution);

// Summary of network node 0-31: the type of each of the nine module slots (0 digital output,
// 1 digital input, 2 digital input/output, 3 analog input, 4 analog output, 5 pulse output, 6 and 7
// none), the module count and the slave type (-1 no node, 0 servo amplifier, 1 network I/O node).
#ifndef BRIMLO_SLAVE_INFO_DEFINED
#define BRIMLO_SLAVE_INFO_DEFINED
typedef struct TSlaveInfo {
    unsigned short ModType[9];
    unsigned short NumMod;
    short SlaveType;
} TSlaveInfo;
#endif
BRIMLO_API int GnGetNodeInfo(int board, int node, TSlaveInfo* info);
BRIMLO_API int GnTotalDIOChannel(int board, int node, int* count);
BRIMLO_API int GnTotalAIChannel(int board, int node, int* count);
BRIMLO_API int GnTotalAOChannel(int board, int node, int* count);

// Digital channels of a network I/O node (node 0-31), numbered per family: Di the inputs, Do the
// outputs, Dio every digital channel. Logic 1 inverts a channel; direction 1 makes a channel of a
// digital input/output module an output. In a mask, bit i is channel first + i (mod 32).
BRIMLO_API int DiGetLogic(int board, int node, int channel, int* logic);
BRIMLO_API int DiSetLogic(int board, int node, int channel, int logic);
BRIMLO_API int DiGetLogicMulti(int board, int node, int first, int count, unsigned int* mask);
BRIMLO_API int DiSetLogicMulti(int board, int node, int first, int count, unsigned int mask);
BRIMLO_API int DiGetOne(int board, int node, int channel, int* state);
BRIMLO_API int DiGetMulti(int board, int node, int first, int count, unsigned int* mask);
BRIMLO_API int DoGetLogic(int board, int node, int channel, int* logic);
BRIMLO_API int DoSetLogic(int board, int node, int channel, int logic);
BRIMLO_API int DoGetLogicMulti(int board, int node, int first, int count, unsigned int* mask);
BRIMLO_API int DoSetLogicMulti(int board, int node, int first, int count, unsigned int mask);
BRIMLO_API int DoPutOne(int board, int node, int channel, int state);
BRIMLO_API int DoGetOne(int board, int node, int channel, int* state);
BRIMLO_API int DoPutMulti(int board, int node, int first, int count, unsigned int mask);
BRIMLO_API int DoGetMulti(int board, int node, int first, int count, unsigned int* mask);
BRIMLO_API int DioGetIomode(int board, int node, int channel, int* mode);
BRIMLO_API int DioSetIomode(int board, int node, int channel, int mode);
BRIMLO_API int DioGetIomodeMulti(int board, int node, int first, int count, unsigned int* mask);
BRIMLO_API int DioSetIomodeMulti(int board, int node, int first, int count, unsigned int mask);
BRIMLO_API int DioGetLogic(int board, int node, int channel, int* logic);
BRIMLO_API int DioSetLogic(int board, int node, int channel, int logic);
BRIMLO_API int DioGetLogicMulti(int board, int node, int first, int count, unsigned int* mask);
BRIMLO_API int DioSetLogicMulti(int board, int node, int first, int count, unsigned int mask);
BRIMLO_API int DioPutOne(int board, int node, int channel, int state);
BRIMLO_API int DioGetOne(int board, int node, int channel, int* state);
BRIMLO_API int DioPutMulti(int board, int node, int first, int count, unsigned int mask);
BRIMLO_API int DioGetMulti(int board, int node, int first, int count, unsigned int* mask);

// Analog channels of a network I/O node. An input's range mode (0 +-10 V, 1 +-5 V, 2 +-2.5 V,
// 3 0-10 V or 0-20 mA; 4-6 are taken as 3) selects its conversion; input digits run 0-8191 over the
// range's span. Outputs take -10 V .. 10 V or 4 mA .. 20 mA.
BRIMLO_API int AiSetVoltRangeMode(int board, int node, int channel, int mode);
BRIMLO_API int AiGetVoltRangeMode(int board, int node, int channel, int* mode);
BRIMLO_API int AiGetRangeDigit(int board, int node, int channel, int* lowest, int* span);
BRIMLO_API int AiGetDigit(int board, int node, int channel, int* digit);
BRIMLO_API int AiGetVolt(int board, int node, int channel, double* volts);
BRIMLO_API int AiGetCurrent(int board, int node, int channel, double* milliamperes);
BRIMLO_API int AoOutDigit(int board, int node, int channel, int digit);
BRIMLO_API int AoOutVolt(int board, int node, int channel, double volts);
BRIMLO_API int AoOutCurrent(int board, int node, int channel, double milliamperes);

// Axis configuration. Unit factors scale user units to pulses: distances by the distance factor,
// speeds and rates by the speed factor (both 1.0 until set; shared by every process of the session).
// A value becomes value * factor pulses, truncated toward zero; a value read back is pulses / factor.
// The board runs distances in pulses, speeds in pulses per second and rates in pulses per second
// per second.
BRIMLO_API int CfgSetMioProperty(int board, int axis, int property, int value);
BRIMLO_API int CfgGetMioProperty(int board, int axis, int property, int* value);
BRIMLO_API int CfgSetUnitDist(int board, int axis, double factor);
BRIMLO_API int CfgGetUnitDist(int board, int axis, double* factor);
BRIMLO_API int CfgSetUnitSpeed(int board, int axis, double factor);
BRIMLO_API int CfgGetUnitSpeed(int board, int axis, double* factor);
// Speed pattern: mode 0-2 (the board's profile mode, passed on unchanged; 2 until set), working
// speed, acceleration and deceleration rates, start and end speed. The _T forms give the acceleration
// and deceleration as times: accel = |work - init| / accelTime, decel = |work - end| / decelTime.
BRIMLO_API int CfgSetSpeedPattern(int board, int axis, int mode, double work, double accel, double decel,
                                  double init, double end);
BRIMLO_API int CfgGetSpeedPattern(int board, int axis, int* mode, double* work, double* accel, double* decel,
                                  double* init, double* end);
BRIMLO_API int CfgSetSpeedPattern_T(int board, int axis, int mode, double work, double accelTime, double decelTime,
                                    double init, double end);
BRIMLO_API int CfgGetSpeedPattern_T(int board, int axis, int* mode, double* work, double* accelTime,
                                    double* decelTime, double* init, double* end);
BRIMLO_API int CfgSetSoftLimit(int board, int axis, int enable, double negative, double positive);
BRIMLO_API int CfgGetSoftLimit(int board, int axis, int* enable, double* negative, double* positive);
BRIMLO_API int CfgSetVelCorrRatio(int board, int axis, double ratio);
BRIMLO_API int CfgGetVelCorrRatio(int board, int axis, double* ratio);
BRIMLO_API int CfgSetSvonDevRange(int board, int axis, int first, int second);
BRIMLO_API int CfgGetSvonDevRange(int board, int axis, int* first, int* second);
BRIMLO_API int CfgSetRingCntr(int board, int axis, int enable, int minimum, int maximum);
BRIMLO_API int CfgGetRingCntr(int board, int axis, int* enable, int* minimum, int* maximum);

// Single-axis motion. Distances and positions in user units; waitMode 0 dispatches the calling
// thread's window messages while the move runs, 1 does not. The moves of an axis in the emergency
// state move nothing and return the axis's last error code.
BRIMLO_API int SxMove(int board, int axis, double distance, int waitMode);
BRIMLO_API int SxMoveStart(int board, int axis, double distance);
BRIMLO_API int SxMoveTo(int board, int axis, double position, int waitMode);
BRIMLO_API int SxMoveToStart(int board, int axis, double position);
BRIMLO_API int SxMoveStart_extended(int board, int axis, long long value);
BRIMLO_API int SxVMoveStart(int board, int axis, int direction);
BRIMLO_API int SxStop(int board, int axis);
BRIMLO_API int SxStopEmg(int board, int axis);
BRIMLO_API int SxIsDone(int board, int axis, int* done);
BRIMLO_API int SxWaitDone(int board, int axis, int waitMode);
BRIMLO_API int SxSetCorrection(int board, int axis, int mode, double amount, double velocity, int lastValue);
BRIMLO_API int SxGetCorrection(int board, int axis, int* mode, double* amount, double* velocity, int* lastValue);

// Multi-axis motion: count axes (1-32) of one board started together, each with its own value. An axis
// in the emergency state takes part without moving; its element of the caller's array says so after.
BRIMLO_API int MxMove(int board, int count, int* axes, double* distances, int waitMode);
BRIMLO_API int MxMoveStart(int board, int count, int* axes, double* distances);
BRIMLO_API int MxMoveTo(int board, int count, int* axes, double* positions, int waitMode);
BRIMLO_API int MxMoveToStart(int board, int count, int* axes, double* positions);
BRIMLO_API int MxVMoveStart(int board, int count, int* axes, int* directions);
BRIMLO_API int MxStop(int board, int count, int* axes);
BRIMLO_API int MxStopEmg(int board, int count, int* axes);
BRIMLO_API int MxIsDone(int board, int count, int* axes, int* done);
BRIMLO_API int MxWaitDone(int board, int count, int* axes, int waitMode);

// Interpolation maps (0-15): a map index of a board bound to an axis mask whose axes move together.
// Each process binds its own maps before it moves them.
BRIMLO_API int IxMapAxes(int board, int map, unsigned mask, int option);
BRIMLO_API int IxUnMapAxes(int board, int map);
BRIMLO_API int IxGetMapIndex(int board, int axis, int* map);

// The speed pattern of a map, in the board's own units (no unit factor): selector 0-1, mode 0-2, then
// initial, end and working speed, acceleration and deceleration. The _T forms give the acceleration and
// deceleration as times; read back, those are whole numbers.
BRIMLO_API int IxSetSpeedPattern(int board, int map, int selector, int mode, double init, double end, double work,
                                 double accel, double decel);
BRIMLO_API int IxSetSpeedPattern_T(int board, int map, int selector, int mode, double init, double end, double work,
                                   double accelTime, double decelTime);
BRIMLO_API int IxGetSpeedPattern(int board, int map, int* selector, int* mode, double* init, double* end,
                                 double* work, double* accel, double* decel);
BRIMLO_API int IxGetSpeedPattern_T(int board, int map, int* selector, int* mode, double* init, double* end,
                                   double* work, double* accelTime, double* decelTime);

// Linear interpolation: one value per axis of the map, in ascending axis order, in user units.
BRIMLO_API int IxLine(int board, int map, const double* distances, int waitMode);
BRIMLO_API int IxLineStart(int board, int map, const double* distances);
BRIMLO_API int IxLineTo(int board, int map, const double* positions, int waitMode);
BRIMLO_API int IxLineToStart(int board, int map, const double* positions);

// Circular interpolation in the plane of the map's lowest (X) and highest (Y) axis: by centre and end
// angle (A), by centre, end point and direction 0-1 (P), or through two points of two doubles each,
// x then y (3P). The To forms take absolute positions.
BRIMLO_API int IxArcA(int board, int map, double xCentre, double yCentre, double angle, int waitMode);
BRIMLO_API int IxArcAStart(int board, int map, double xCentre, double yCentre, double angle);
BRIMLO_API int IxArcATo(int board, int map, double xCentre, double yCentre, double angle, int waitMode);
BRIMLO_API int IxArcAToStart(int board, int map, double xCentre, double yCentre, double angle);
BRIMLO_API int IxArcP(int board, int map, double xCentre, double yCentre, double xEnd, double yEnd, int direction,
                      int waitMode);
BRIMLO_API int IxArcPStart(int board, int map, double xCentre, double yCentre, double xEnd, double yEnd,
                           int direction);
BRIMLO_API int IxArcPTo(int board, int map, double xCentre, double yCentre, double xEnd, double yEnd, int direction,
                        int waitMode);
BRIMLO_API int IxArcPToStart(int board, int map, double xCentre, double yCentre, double xEnd, double yEnd,
                             int direction);
BRIMLO_API int IxArc3P(int board, int map, const double* p2, const double* p3, double angle, int waitMode);
BRIMLO_API int IxArc3PStart(int board, int map, const double* p2, const double* p3, double angle);
BRIMLO_API int IxArc3PTo(int board, int map, const double* p2, const double* p3, double angle, int waitMode);
BRIMLO_API int IxArc3PToStart(int board, int map, const double* p2, const double* p3, double angle);

// Helical (three values and a fourth, as the board takes them) and spline (0-20 points, pairs of
// doubles truncated to whole board units) starts of a whole map.
BRIMLO_API int IxHelOnceStart(int board, int map, const int* values, int fourth);
BRIMLO_API int IxSplineStart(int board, int map, const double* points, int count, int fifth);

// What acts on any interpolated move of a map: done query and wait, stop (optionally waiting), emergency stop.
BRIMLO_API int IxIsDone(int board, int map, int* done);
BRIMLO_API int IxWaitDone(int board, int map, int waitMode);
BRIMLO_API int IxStop(int board, int map, int waitForDone, int waitMode);
BRIMLO_API int IxStopEmg(int board, int map);

// Homing: the board moves an axis to its home position with four configuration items per axis (0 mode
// 0-4, 1 direction 0-1, 2 offset in user units, 3 Z-phase count 0-15; HomeGetConfig reads item 2 in
// pulses) and three homing speed patterns (index 0-2, mode 0-2, speeds in user units; the _T forms give
// the acceleration and deceleration as times). The moves wait (HomeMove, HomeMoveAll) or return once
// started; waitMode 0 dispatches the calling thread's window messages while homing runs.
BRIMLO_API int HomeSetOffset(int board, int axis, double offset);
BRIMLO_API int HomeGetOffset(int board, int axis, double* offset);
BRIMLO_API int HomeSetConfig(int board, int axis, int item, int value);
BRIMLO_API int HomeGetConfig(int board, int axis, int item, int* value);
BRIMLO_API int HomeSetSpeedPattern(int board, int axis, int index, int mode, double work, double accel, double decel);
BRIMLO_API int HomeGetSpeedPattern(int board, int axis, int index, int* mode, double* work, double* accel,
                                   double* decel);
BRIMLO_API int HomeSetSpeedPattern_T(int board, int axis, int index, int mode, double work, double accelTime,
                                     double decelTime);
BRIMLO_API int HomeGetSpeedPattern_T(int board, int axis, int index, int* mode, double* work, double* accelTime,
                                     double* decelTime);
BRIMLO_API int HomeMove(int board, int axis, int waitMode);
BRIMLO_API int HomeMoveStart(int board, int axis);
BRIMLO_API int HomeMoveAll(int board, int count, int* axes, int waitMode);
BRIMLO_API int HomeMoveAllStart(int board, int count, int* axes);
BRIMLO_API int HomeIsBusy(int board, int axis, int* busy);
BRIMLO_API int HomeWaitDone(int board, int axis, int waitMode);
BRIMLO_API int HomeSetSuccess(int board, int axis, int success);
BRIMLO_API int HomeGetSuccess(int board, int axis, int* success);
// Do nothing and return 0.
BRIMLO_API int HomeSetPosClrMode(int board, int axis, int mode);
BRIMLO_API int HomeGetPosClrMode(int board, int axis, int* mode);

// Overrides of a running single-axis move: the speed pattern set for the axis, a new distance (not
// 0), or a new target position. The last argument must not be null; it is left unchanged.
BRIMLO_API int OverrideSpeedSet(int board, int axis);
BRIMLO_API int OverrideMove(int board, int axis, double distance, int* reserved);
BRIMLO_API int OverrideMoveTo(int board, int axis, double position, int* reserved);

// Listed motion: 16 lists (0-15) per process. While a list is active, the listed-capable moves and
// speed-pattern setters of its axes queue their requests as items of the list and return at once; the
// driver replays the items to the board in order. Item ids and user parameters stay with the process.
BRIMLO_API int LmxStart(int board, int list, int startOption, unsigned int axisMask);
BRIMLO_API int LmxSuspend(int board, int list, int option);
BRIMLO_API int LmxResume(int board, int list, int option);
BRIMLO_API int LmxEnd(int board, int list);
// Selector 0-5 of the board's list states; 5 is the number of items the driver holds for the board.
BRIMLO_API int LmxGetStates(int board, int list, int selector, int* value);
BRIMLO_API int LmxSetSeqMode(int board, int list, int mode);
BRIMLO_API int LmxGetSeqMode(int board, int list, int* mode);
BRIMLO_API int LmxSetNextItemId(int board, int list, int itemId);
BRIMLO_API int LmxGetNextItemId(int board, int list, int* itemId);
BRIMLO_API int LmxSetNextItemParam(int board, int list, int index, int value);
BRIMLO_API int LmxGetNextItemParam(int board, int list, int index, int* value);
BRIMLO_API int LmxGetRunItemParam(int board, int list, int index, int* value);
BRIMLO_API int LmxGetRunItemStaPos(int board, int list, int axis, double* position);
BRIMLO_API int LmxGetRunItemTargPos(int board, int list, int axis, double* position);
BRIMLO_API int LmxSetSeqId(int board, int list, int seqId);
BRIMLO_API int LmxGetSeqId(int board, int list, int* seqId);
// Three counters of the list as the board reports them; a null pointer skips its counter.
BRIMLO_API int LmxGetQSize(int board, int list, int* counter1, int* counter2, int* counter3);

// Status of an axis (or of an interpolation map, 0-15), read from what the board reports. Counter
// selector 0: command, 1: feedback, 2 (getters): feedback minus command; counts in pulses, positions
// and speeds in user units.
// Motion state of an axis: 0 at rest; 14 started but not yet moving (a start the driver delivered
// within the last 9 interrupt passes); any other value is the board's own state. Every value but 0
// means busy. A map's state is 0 at rest, else the board's.
// StReadMioStatuses: the axis's 32-bit status word, bit 0x20 alarm, bit 0x80 servo on; -1002 for no
// node, -1000 (0 written) for a node that is no servo axis of the board's axis map.
BRIMLO_API int StSetCount(int board, int axis, int selector, int count);
BRIMLO_API int StGetCount(int board, int axis, int selector, int* count);
BRIMLO_API int StSetPosition(int board, int axis, int selector, double position);
BRIMLO_API int StGetPosition(int board, int axis, int selector, double* position);
BRIMLO_API int StGetSpeed(int board, int axis, int selector, double* speed);
BRIMLO_API int StSxReadMotionState(int board, int axis, int* state);
BRIMLO_API int StIxReadMotionState(int board, int map, int* state);
BRIMLO_API int StReadMioStatuses(int board, int axis, int* status);
BRIMLO_API int StGetMotionMode(int board, int axis, int* mode);
BRIMLO_API int StSxGetLastError(int board, int axis, int* code);
BRIMLO_API int StIxGetLastError(int board, int map, int* code);
BRIMLO_API int StSetMultiRevCnt(int board, int axis, int count);
BRIMLO_API int StGetMultiRevCnt(int board, int axis, int* count);
BRIMLO_API int StSetOneRevPos(int board, int axis, int position);
BRIMLO_API int StGetOneRevPos(int board, int axis, int* position);

// Raw diagnostics; they write no call-log line. GetResources, WriteMemPortDW and ReadMemPortDW return
// the request's status word as the driver gives it; the DPRAM and semaphore functions return 0, or -3
// when the request failed. A null value, buffer or data pointer gives RAW_NULL_POINTER. A window is
// named by the value GetResources reports for it; offsets of the memory-word functions count 32-bit
// words. Accesses outside the board's windows are not made.
#define RAW_NULL_POINTER 0x20000000
BRIMLO_API int GetResources(int board, unsigned int* vector, unsigned int* ports, int portCount,
                            unsigned int* windows, int windowCount);
BRIMLO_API int WriteMemPortDW(int board, unsigned int window, int offset, unsigned int value);
BRIMLO_API int ReadMemPortDW(int board, unsigned int window, int offset, unsigned int* value);
BRIMLO_API int DpramRead(int board, int offset, int count, void* buffer);
BRIMLO_API int DpramWrite(int board, int offset, int count, const void* data);
BRIMLO_API int DpramBusyEnable(int board, int bits, int wait, int timeout);
BRIMLO_API int DpramBusyDisable(int board, int bits);
// The library's build date "Mmm dd yyyy" (buffer of at least 12 bytes) and time "hh:mm:ss" (9 bytes).
BRIMLO_API int AdvGetBuildDate(char* buffer);
BRIMLO_API int AdvGetBuildTime(char* buffer);

// Flash: sectors 0-30 of 16 pages, 31 of 8, 32 and 33 of 2, 34 of 4 (pages of 2048 bytes); a transfer
// moves 1 to 1024 32-bit words from the start of a page.
BRIMLO_API int AdvFlsWrite(int board, int sector, int page, int count, const unsigned int* data);
BRIMLO_API int AdvFlsRead(int board, int sector, int page, int count, unsigned int* buffer);
BRIMLO_API int AdvFlsErase(int board, int sector);

// File versions of Brimlo.dll (the current directory's, else the system directory's) and of the
// driver: first word major | minor << 16, second word build | revision << 16; 0x00FF00FF twice for a
// file without a version.
BRIMLO_API int AdvDllGetVersion(unsigned int* first, unsigned int* second);
BRIMLO_API int AdvDrvGetVersion(unsigned int* first, unsigned int* second);

// Auxiliary values for maintenance tools. Group 0: twelve values kept by the driver (index 0-11, -1
// sets all); group 1: one flag; group 2: the started flag of an axis (set clears it). The FW pair
// passes a value between the board's firmware and the caller.
BRIMLO_API int AdvNSet(int board, int group, int index, int value);
BRIMLO_API int AdvNGet(int board, int group, int index, int* value);
BRIMLO_API int AdvFWSet(int board, int first, int second, int value);
BRIMLO_API int AdvFWGet(int board, int first, int second, int* value);

// The driver's real-time status buffer: rebuilt by the driver every (interval + 1) interrupt passes
// while enabled, for the nodes switched on (switching a node on enables the buffer, switching the last
// one off disables it). AdvGetRtsMemPtr maps it into the calling process for reading; a second call
// replaces the process's earlier view, which must not be used any more.
BRIMLO_API int AdvGetRtsMemPtr(int board, void** address);
BRIMLO_API int AdvSetRtsEnable(int board, int enable);
BRIMLO_API int AdvGetRtsEnable(int board, int* enable);
BRIMLO_API int AdvSetRtsMode(int board, int node, int enable);
BRIMLO_API int AdvGetRtsMode(int board, int node, int* enable);
BRIMLO_API int AdvSetRtsUpdateInterval(int board, int interval);
BRIMLO_API int AdvGetRtsUpdateInterval(int board, int* interval);

// The node configuration the DSP keeps: two non-zero words and three tables (node ids, card lengths,
// slave types). The write takes 16 entries per table; the read fills the first 8 of each. The read,
// the write and AdvGetCmdAckMode return 0 once the request was exchanged, whatever the board replied.
BRIMLO_API int AdvM2NodeCfgRead(int board, int* word1, int* word2, int* idTable, int* crdlenTable, int* slaveType);
BRIMLO_API int AdvM2NodeCfgWrite(int board, int word1, int word2, int* idTable, int* crdlenTable, int* slaveType);
BRIMLO_API int AdvSetCmdAckMode(int board, int mode);
BRIMLO_API int AdvGetCmdAckMode(int board, int* mode);

// Firmware update. Download frames (0xA001, 0xA010, 0xA100) and the verify frame (0x5010) hold 1 to
// 1028 words; the firmware's own statuses for a frame it took give 0. The version, state, verify and
// statistics (a 32-byte block) functions return 0 once the request was exchanged, whatever the board
// replied. The order of an update is the tool's.
BRIMLO_API int AdvFwGetVersion(int board, int* first, int* second);
BRIMLO_API int AdvFwGetSystemState(int board, int* state);
BRIMLO_API int AdvFwDnFrame(int board, int frameType, int* words, int size);
BRIMLO_API int AdvFwDnFrameVerify(int board, int frameType, int* words, int size);
BRIMLO_API int AdvFwSystemReset(int board, int reset);
BRIMLO_API int AdvFwSetFwuBit(int board, int selector, int value);
BRIMLO_API int AdvFwGetFwuBit(int board, int selector, int* value);
BRIMLO_API int AdvFwSetBootFlag(int board, int flag);
BRIMLO_API int AdvFwGetBootFlag(int board, int* flag);
BRIMLO_API int AdvFwUpdateMode(int board, int mode);
BRIMLO_API int AdvFwGetStatistics(int board, void* statistics);

// Absolute encoder (mode 0 or 1), control mode (0 position, 1 velocity, 2 torque control) and the
// torque-limit switch of position control. The functions of one control mode ask for the axis's mode
// first and return ERR_CONTROL_MODE (ERR_NOT_POSITION_MODE for the switch) in another one.
BRIMLO_API int GnSetABSMode(int board, int axis, int mode);
BRIMLO_API int GnGetABSMode(int board, int axis, int* mode);
BRIMLO_API int GnABSUpdate(int board);
BRIMLO_API int GnSetABSHome(int board, int axis);
BRIMLO_API int GnSetControlMode(int board, int axis, int mode);
BRIMLO_API int GnGetControlMode(int board, int axis, int* mode);
BRIMLO_API int GnSetPositionTorqueMode(int board, int axis, int on);
BRIMLO_API int GnGetPositionTorqueMode(int board, int axis, int* on);
// Torque limits (direction 0 negative, 1 positive side) in position control; the torque command
// (-1000 to 1000) and its velocity limit in torque control; the velocity command in velocity control.
BRIMLO_API int StSetTorqueLimit(int board, int axis, int direction, int limit);
BRIMLO_API int StGetTorqueLimit(int board, int axis, int direction, int* limit);
BRIMLO_API int StSetTorque(int board, int axis, int torque);
BRIMLO_API int StGetTorque(int board, int axis, int* torque);
BRIMLO_API int StSetTorqueVelLimit(int board, int axis, int limit);
BRIMLO_API int StGetTorqueVelLimit(int board, int axis, int* limit);
BRIMLO_API int StSetVelocity(int board, int axis, int velocity);
BRIMLO_API int StGetVelocity(int board, int axis, int* velocity);
// 1 while the absolute encoder asks for its home to be set, else 0.
BRIMLO_API int StGetAbsHomeRequest(int board, int axis, int* request);

// Master/slave coupling in position control: the slave follows its master. A slave is registered
// once until removed, and a master cannot become a slave (the driver's words -1090, -1091);
// MsGetMasterAxis gives -1 for an axis that is no slave.
BRIMLO_API int MsRegisterSlave(int board, int slave, int master);
BRIMLO_API int MsUnregisterSlave(int board, int axis);
BRIMLO_API int MsGetMasterAxis(int board, int axis, int* master);

// Servo amplifier parameters of 0 to 4 bytes (little-endian; a read fills 8 bytes of data) and device
// identification of up to 64 bytes. These five return the board's status word as it is: 0 for success,
// 0x50000002 when the board did not answer, 0x50000003 when its queue stayed full.
BRIMLO_API int ServoParamRead(int board, int axis, int number, int size, void* data);
BRIMLO_API int ServoParamWrite(int board, int axis, int number, int size, const void* data);
BRIMLO_API int ServoParamSet(int board, int axis, int number, int size, const void* data);
BRIMLO_API int ServoParamValidate(int board, int axis, int argument);
BRIMLO_API int AdvDeviceIDRead(int board, int axis, int first, int second, int size, void* buffer);
// The amplifier's load monitors (0-255 each) and revolution monitors; either revolution pointer may be null.
BRIMLO_API int GnGetServoLoad(int board, int axis, int* load1, int* load2, int* load3);
BRIMLO_API int GnGetServoRev(int board, int axis, int* rev1, int* rev2);
// Electronic gear ratio (amplifier parameters 6 and 7): each 1 to 1048576, their quotient 0.1 to 2000.
// The read returns 0 whatever the board replied; a denominator of 0 says nothing was read.
BRIMLO_API int GnSetElectronicGearRatio(int board, int axis, int numerator, int denominator);
BRIMLO_API int GnGetElectronicGearRatio(int board, int axis, int* numerator, int* denominator);

// Pulse-output channels: a module number is the network I/O node (0-31) that carries the pulse-output
// modules, a channel one of its pulse-output channels (0 or 1). A module, channel or result pointer
// out of range gives -10. Distances scale by the channel's distance factor, speeds and rates by its
// speed factor (both 1.0 until set; shared by every process of the session).
// Servo on and off (on: 0 or 1), confirmed from the channel's servo state within two 50 ms waits;
// ERR_AXIS_ALARM for a channel in alarm, ERR_SERVO_ON_FAILED / ERR_SERVO_OFF_FAILED when it did not follow.
BRIMLO_API int PmGnSetServoOn(int board, int module, int channel, int on);
BRIMLO_API int PmGnGetServoOn(int board, int module, int channel, int* on);
BRIMLO_API int PmGnAlarmReset(int board, int module, int channel, int reset);
// Settings the board keeps; their ranges are the driver's (-1011 outside them).
BRIMLO_API int PmCfgSetMioProperty(int board, int module, int channel, int property, int value);
BRIMLO_API int PmCfgGetMioProperty(int board, int module, int channel, int property, int* value);
BRIMLO_API int PmCfgSetFilter(int board, int module, int channel, int filter);
BRIMLO_API int PmCfgGetFilter(int board, int module, int channel, int* filter);
BRIMLO_API int PmCfgSetFilterAB(int board, int module, int channel, int first, int second);
BRIMLO_API int PmCfgGetFilterAB(int board, int module, int channel, int selector, int* value);
BRIMLO_API int PmCfgSetInMode(int board, int module, int channel, int mode, int flag);
BRIMLO_API int PmCfgGetInMode(int board, int module, int channel, int* mode, int* flag);
BRIMLO_API int PmCfgSetOutMode(int board, int module, int channel, int mode);
BRIMLO_API int PmCfgGetOutMode(int board, int module, int channel, int* mode);
BRIMLO_API int PmCfgSetCtrlMode(int board, int module, int channel, int mode);
BRIMLO_API int PmCfgGetCtrlMode(int board, int module, int channel, int* mode);
BRIMLO_API int PmCfgSetInOutRatio(int board, int module, int channel, int ratio);
BRIMLO_API int PmCfgGetInOutRatio(int board, int module, int channel, int* ratio);
BRIMLO_API int PmCfgSetSpeedRange(int board, int module, int channel, int range);
BRIMLO_API int PmCfgGetSpeedRange(int board, int module, int channel, int* range);
BRIMLO_API int PmCfgSetVelCorrRatio(int board, int module, int channel, int ratio);
BRIMLO_API int PmCfgGetVelCorrRatio(int board, int module, int channel, int* ratio);
// The sequence mode belongs to the module as a whole.
BRIMLO_API int PmCfgSetSeqMode(int board, int module, int mode);
BRIMLO_API int PmCfgGetSeqMode(int board, int module, int* mode);
// Unit factors; a channel other than 0 and 1 gives -1010. The distance factor reads back as a whole number.
BRIMLO_API int PmCfgSetUnitDist(int board, int module, int channel, double factor);
BRIMLO_API int PmCfgGetUnitDist(int board, int module, int channel, double* factor);
BRIMLO_API int PmCfgSetUnitSpeed(int board, int module, int channel, double factor);
BRIMLO_API int PmCfgGetUnitSpeed(int board, int module, int channel, double* factor);
// Speed pattern (mode 0-2); the _T forms give acceleration and deceleration as times from 0 to the
// working speed. The plain getter returns whole user units.
BRIMLO_API int PmCfgSetSpeedPattern(int board, int module, int channel, int mode, double working,
                                    double acceleration, double deceleration);
BRIMLO_API int PmCfgSetSpeedPattern_T(int board, int module, int channel, int mode, double working,
                                      double accelerationTime, double decelerationTime);
BRIMLO_API int PmCfgGetSpeedPattern(int board, int module, int channel, int* mode, double* working,
                                    double* acceleration, double* deceleration);
BRIMLO_API int PmCfgGetSpeedPattern_T(int board, int module, int channel, int* mode, double* working,
                                      double* accelerationTime, double* decelerationTime);
BRIMLO_API int PmCfgSetSoftLimit(int board, int module, int channel, int enable, double negative, double positive);
BRIMLO_API int PmCfgGetSoftLimit(int board, int module, int channel, int* enable, double* negative, double* positive);
BRIMLO_API int PmCfgSetRingCntr(int board, int module, int channel, int selector, int enable, int value);
BRIMLO_API int PmCfgGetRingCntr(int board, int module, int channel, int selector, int* enable, int* value);
// Single-channel motion. A start is refused with ERR_AXIS_ALARM or ERR_SERVO_OFF; the blocking forms
// wait (dispatching the thread's window messages unless waitMode is non-zero) until the channel stops,
// also in its error state. PmSxWaitDone returns -1 for the error state.
BRIMLO_API int PmSxMoveStart(int board, int module, int channel, double distance);
BRIMLO_API int PmSxMove(int board, int module, int channel, double distance, int waitMode);
BRIMLO_API int PmSxMoveToStart(int board, int module, int channel, double position);
BRIMLO_API int PmSxMoveTo(int board, int module, int channel, double position, int waitMode);
BRIMLO_API int PmSxVMoveStart(int board, int module, int channel, int direction);
BRIMLO_API int PmSxStop(int board, int module, int channel, int mode);
BRIMLO_API int PmSxStopEmg(int board, int module, int channel);
BRIMLO_API int PmSxIsDone(int board, int module, int channel, int* done);
BRIMLO_API int PmSxWaitDone(int board, int module, int channel);
// Single-channel settings the board keeps. The options (initial speed, ramp-down offset, correction)
// refuse a channel other than 0 and 1 with -87; their ranges are the driver's (-1011 outside them).
BRIMLO_API int PmSxSetSpeedRatio(int board, int module, int channel, int mode, int first, int second, int third);
BRIMLO_API int PmSxGetSpeedRatio(int board, int module, int channel, int* mode, int* first, int* second, int* third);
BRIMLO_API int PmSxGetTargetPos(int board, int module, int channel, double* position);
BRIMLO_API int PmSxSetOptIniSpeed(int board, int module, int channel, double speed);
BRIMLO_API int PmSxGetOptIniSpeed(int board, int module, int channel, double* speed);
BRIMLO_API int PmSxSetOptRdpOffset(int board, int module, int channel, double offset);
BRIMLO_API int PmSxGetOptRdpOffset(int board, int module, int channel, double* offset);
BRIMLO_API int PmSxSetCorrection(int board, int module, int channel, int mode, double amount, double speed, int count);
BRIMLO_API int PmSxGetCorrection(int board, int module, int channel, int* mode, double* amount, double* speed,
                                 int* count);
BRIMLO_API int PmSxSetOptSyncMode(int board, int module, int channel, int mode, int value, int selector);
BRIMLO_API int PmSxGetOptSyncMode(int board, int module, int channel, int* mode, int* value, int* selector);
BRIMLO_API int PmSxSetOptSyncOut(int board, int module, int channel, int mode, int value, int flag);
BRIMLO_API int PmSxGetOptSyncOut(int board, int module, int channel, int* mode, int* value, int* flag);
// Homing: configuration (mode 0-12, direction 0 or 1, count, first distance as a whole number of user
// units, second distance), position-clear mode, speed pattern (the _T forms with times in place of the
// two rates) and the starts of one channel or of the channels of a mask (bits 0 and 1). A start is
// refused with ERR_AXIS_ALARM or ERR_SERVO_OFF. The success flag reads 0 for a while after a start.
BRIMLO_API int PmHomeSetConfig(int board, int module, int channel, int mode, int direction, int count, int first,
                               double second);
BRIMLO_API int PmHomeGetConfig(int board, int module, int channel, int* mode, int* direction, int* count, int* first,
                               double* second);
BRIMLO_API int PmHomeSetPosClrMode(int board, int module, int channel, int mode);
BRIMLO_API int PmHomeGetPosClrMode(int board, int module, int channel, int* mode);
BRIMLO_API int PmHomeSetSpeedPattern(int board, int module, int channel, int mode, double working, double acceleration,
                                     double deceleration, double fourth);
BRIMLO_API int PmHomeSetSpeedPattern_T(int board, int module, int channel, int mode, double working,
                                       double accelerationTime, double decelerationTime, double fourth);
BRIMLO_API int PmHomeGetSpeedPattern(int board, int module, int channel, int* mode, double* working,
                                     double* acceleration, double* deceleration, double* fourth);
BRIMLO_API int PmHomeGetSpeedPattern_T(int board, int module, int channel, int* mode, double* working,
                                       double* accelerationTime, double* decelerationTime, double* fourth);
BRIMLO_API int PmHomeMoveStart(int board, int module, int channel);
BRIMLO_API int PmHomeMoveAllStart(int board, int module, int option, int mask);
BRIMLO_API int PmHomeSetSuccess(int board, int module, int channel, int success);
BRIMLO_API int PmHomeGetSuccess(int board, int module, int channel, int* success);
// Overrides of a running move: its speed (of one channel or of a mask), its distance or target (not 0
// pulses; result: the board's answer).
BRIMLO_API int PmOverrideSpeedSet(int board, int module, int channel);
BRIMLO_API int PmOverrideSpeedSetAll(int board, int module, int mask);
BRIMLO_API int PmOverrideMove(int board, int module, int channel, double distance, int mode, int* result);
BRIMLO_API int PmOverrideMoveTo(int board, int module, int channel, double target, int mode, int* result);
// Several channels of a module: the mask names channels 0 and 1 (bit 0 and bit 1); a move takes one
// value per counted channel of the mask, lowest first, and at most two. The starts are refused with
// ERR_AXIS_ALARM or ERR_SERVO_OFF for any channel concerned before anything is sent.
BRIMLO_API int PmMxMoveStart(int board, int module, int count, int mask, double* distances);
BRIMLO_API int PmMxMove(int board, int module, int count, int mask, double* distances, int waitMode);
BRIMLO_API int PmMxMoveToStart(int board, int module, int count, int mask, double* positions);
BRIMLO_API int PmMxMoveTo(int board, int module, int count, int mask, double* positions, int waitMode);
BRIMLO_API int PmMxVMoveStart(int board, int module, int count, int mask, int directions);
BRIMLO_API int PmMxStop(int board, int module, int count, int mask, int mode);
BRIMLO_API int PmMxStopEmg(int board, int module, int count, int mask);
BRIMLO_API int PmMxIsDone(int board, int module, int count, int mask, int* done);
BRIMLO_API int PmMxWaitDone(int board, int module, int count, int mask);
// Interpolation of a module's channels on a map (0 to 17 per module). The process keeps the mask each
// map was last given, by map number alone; the line starts take one value per channel of that mask,
// the arcs take x on channel 0 and y on channel 1. The map's speeds are whole pulse rates.
BRIMLO_API int PmIxMapAxes(int board, int module, int map, int mask);
BRIMLO_API int PmIxUnMapAxes(int board, int module, int map);
BRIMLO_API int PmIxSetVelCorrMode(int board, int module, int map, int first, int second);
BRIMLO_API int PmIxGetVelCorrMode(int board, int module, int map, int* first, int* second);
BRIMLO_API int PmIxSetSpeedPattern(int board, int module, int map, int selector, int mode, double working,
                                   double acceleration, double deceleration);
BRIMLO_API int PmIxSetSpeedPattern_T(int board, int module, int map, int selector, int mode, double working,
                                     double accelerationTime, double decelerationTime);
BRIMLO_API int PmIxGetSpeedPattern(int board, int module, int map, int* selector, int* mode, double* working,
                                   double* acceleration, double* deceleration);
BRIMLO_API int PmIxGetSpeedPattern_T(int board, int module, int map, int* selector, int* mode, double* working,
                                     double* accelerationTime, double* decelerationTime);
BRIMLO_API int PmIxLineStart(int board, int module, int map, double* distances);
BRIMLO_API int PmIxLineToStart(int board, int module, int map, double* positions);
BRIMLO_API int PmIxArcAStart(int board, int module, int map, double x, double y, double angle);
BRIMLO_API int PmIxArcAToStart(int board, int module, int map, double x, double y, double angle);
BRIMLO_API int PmIxArcPStart(int board, int module, int map, double x1, double y1, double x2, double y2,
                             int direction);
BRIMLO_API int PmIxArcPToStart(int board, int module, int map, double x1, double y1, double x2, double y2,
                               int direction);
BRIMLO_API int PmIxArc3PStart(int board, int module, int map, double x1, double y1, double x2, double y2,
                              double fifth);
BRIMLO_API int PmIxArc3PToStart(int board, int module, int map, double x1, double y1, double x2, double y2,
                                double fifth);
BRIMLO_API int PmIxStop(int board, int module, int map);
BRIMLO_API int PmIxStopEmg(int board, int module, int map);
BRIMLO_API int PmIxIsDone(int board, int module, int map, int* done);
BRIMLO_API int PmIxWaitDone(int board, int module, int map);
// Counters (index 0 command, 1 feedback) in pulses, or as positions in user units; the speed in user
// speed units; the motion state (0 at rest, 7 just started, 15 error, else the board's) and the
// motion-I/O status (bit 1: alarm).
BRIMLO_API int PmStSetCount(int board, int module, int channel, int index, int value);
BRIMLO_API int PmStGetCount(int board, int module, int channel, int index, int* value);
BRIMLO_API int PmStSetPosition(int board, int module, int channel, int index, double position);
BRIMLO_API int PmStGetPosition(int board, int module, int channel, int index, double* position);
BRIMLO_API int PmStGetSpeed(int board, int module, int channel, int source, double* speed);
BRIMLO_API int PmStReadMotionState(int board, int module, int channel, int* state);
BRIMLO_API int PmStReadMIOStatus(int board, int module, int channel, int* status);
// The position latch: whether it took, and the latched counter (index 0 or 1) in user units.
BRIMLO_API int PmLtcIsLatched(int board, int module, int channel, int* latched);
BRIMLO_API int PmLtcReadLatch(int board, int module, int channel, int index, double* position);
// XML documents (no board, no call log). A document handle comes from LoadByFileName and stays valid
// until Xml_Unload. Paths are element names joined by '/'; a search runs forward among the siblings
// after the current element. Reads copy at most len - 1 bytes and always terminate. A refused call
// returns a null handle or 0 with ERROR_INVALID_PARAMETER as the thread's last error.
BRIMLO_API void* LoadByFileName(const char* fileName);
BRIMLO_API int FindElem(void* doc, unsigned char reset, const char* path);
BRIMLO_API int GetNumElem(void* doc, unsigned char reset, const char* path);
BRIMLO_API int IntoElem(void* doc);
BRIMLO_API int OutOfElem(void* doc);
BRIMLO_API int ResetPos(void* doc);
BRIMLO_API int SavePos(void* doc, const char* name);
BRIMLO_API int RestorePos(void* doc, const char* name);
BRIMLO_API int ReadElemData(void* doc, char* buffer, int len);
BRIMLO_API int ReadElemAttr(void* doc, const char* attribute, char* buffer, int len);
BRIMLO_API int FindReadElemData(void* doc, unsigned char reset, const char* path, char* buffer, int len);
BRIMLO_API int FindReadElemAttr(void* doc, unsigned char reset, const char* path, const char* attribute, char* buffer,
                                int len);
BRIMLO_API void Xml_Unload(void* doc);

// Applies the settings of an XML device-configuration file to the servo axes 0-15 of a board. Returns 0
// once the file was walked, whatever single settings were refused; -80 for a file that does not load.
BRIMLO_API int GnInitFromFile(int board, const char* fileName);
// Applies the board's record of the parameter image file in the system directory; creates the file
// from the library's image when it does not exist.
BRIMLO_API int GnLoadParameter(int board);

#ifdef __cplusplus
}
#endif
