// What the interpolation exports share: the map index check, the map's axes from the process's map
// table, the status test and emergency interlock over a map's axes, the list a map's axes belong to,
// and the done poll of a map.
#pragma once

#include <windows.h>

#include "MotionFrame.h"

inline constexpr int kMapCount = 16;

inline void CheckMapIndex(int map)
{
    CheckArg(map >= 0 && map < kMapCount);
}

// The axis mask of a bound map; raises ERROR_NOT_FOUND (1168) when this process has not bound it.
DWORD MapAxes(int device, int map);

// The status test over the axes of a mask in ascending order: each failing test (alarm, then servo
// off) marks its axis in failing and overwrites result, so the last one decides. Returns the mapped
// status of a status request that failed (the test then stops), else 0.
int MapStatusTest(int device, DWORD axes, int& result, DWORD& failing);

// The status test with its line "<name> (%x) %d %d - -" when it fails (no line for a null name): the
// export's result when the test or a status request failed, else 0.
int MapStatusTestLogged(int device, DWORD axes, const char* name, int func);

// The first axis of the mask in the emergency state: writes it and returns true.
bool FindEmergencyAxis(DWORD axes, int& axis);

// The list of the first axis of the mask (from bit 0) in an active listed motion: writes it and
// returns true.
bool FindListOfAxes(DWORD axes, int& list);

// One poll of the map's done state: the mapped status; the driver writes 1 (done) or 0 into done.
int PollIxDone(int device, int map, int& done);
