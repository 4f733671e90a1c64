// The per-process table of bound interpolation maps: one ordered list of maps per device index. The
// table checks no range: the exports check the map index, the device index comes from the
// loaded-board tables. Two maps may share an axis. Threads share the table: every call holds its lock.
#pragma once

#include "KavrinLock.h"

#include <afxtempl.h>

class CKavrinIxAtomMap {
public:
    CKavrinIxAtomMap() = default;
    CKavrinIxAtomMap(const CKavrinIxAtomMap& other) = default;
    virtual ~CKavrinIxAtomMap() = default;

    CKavrinIxAtomMap& operator=(const CKavrinIxAtomMap& other);

    int Init(int mapIndex, unsigned mapMask);
    int GetMapMask(unsigned* mapMask) const;

    unsigned MapMask;
    int MapIndex;
};

class CKavrinIxMgr {
public:
    static constexpr int kMaxDevices = 20;

    CKavrinIxMgr() = default;
    virtual ~CKavrinIxMgr() = default;

    CKavrinIxMgr(const CKavrinIxMgr&) = delete;
    CKavrinIxMgr& operator=(const CKavrinIxMgr&) = delete;

    // Appends the map; 0 (list unchanged) when the list holds the index already.
    int AddMap(int device, int mapIndex, unsigned mapMask);
    // Removes the map and closes the gap; 0 when there is none.
    int RemoveMap(int device, int mapIndex);
    int IsMapped(int device, int mapIndex) const;
    // 0 when there is no such map; the output is then left alone.
    int GetMapMask(int device, int mapIndex, unsigned* mapMask) const;
    // The number of the map's axes; 0 (and a count of 0) when there is no such map.
    int GetMapAxisCount(int device, int mapIndex, int* count) const;
    // The first map, in the order they were added, that holds the axis (taken modulo 32); 0 (and an
    // index of 0, which also names map 0) when none does.
    int FindMapOfAxis(int device, int axis, int* mapIndex) const;

private:
    // Position of the map in the device's list, -1 when it is not there. Under the lock.
    INT_PTR Find(int device, int mapIndex) const;

    mutable CKavrinLock m_Lock;
    CArray<CKavrinIxAtomMap> m_AtomMaps[kMaxDevices];
};

extern CKavrinIxMgr g_IxMgr;
