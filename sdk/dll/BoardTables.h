// The loaded-board tables (per process) and the board check every export taking a board id makes first.
#pragma once

#include <atomic>

inline constexpr int kMaxBoardId = 15;

extern int g_BoardIdOfDevice[20];  // board id by device index
extern int g_DeviceOfBoard[20];    // device index by board id (entries 0-15)
extern int g_BoardCount;           // boards loaded by the last successful GnLoadDevice

// Process-wide flags that the motion and emergency functions write and read.
extern std::atomic<int> g_HomingIssued;  // set by homing starts, read by stops on other threads
extern std::atomic<int> g_ListedMotionRunning;
extern int g_ParamModelIndex;

// Device index of a loaded board; raises ERROR_NOT_FOUND (1168) when the id is not loaded.
int CheckBoard(int boardId);
