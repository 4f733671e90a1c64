/*
 * Keeps, per device index, a list of interpolation maps, each an index and an axis mask. AddMap
 * appends only new indices, so an index appears at most once per list. RemoveMap closes the gap
 * and keeps the order the maps were added in, which FindMapOfAxis relies on. Every public call
 * takes the one lock, and Find runs under it.
 */
#include "KavrinIxMgr.h"

#include <bit>

CKavrinIxAtomMap& CKavrinIxAtomMap::operator=(const CKavrinIxAtomMap& other)
{
    MapMask = other.MapMask;
    MapIndex = other.MapIndex;
    return *this;
}

// Always returns 1, and the values are not checked.
int CKavrinIxAtomMap::Init(int mapIndex, unsigned mapMask)
{
    MapIndex = mapIndex;
    MapMask = mapMask;
    return 1;
}

int CKavrinIxAtomMap::GetMapMask(unsigned* mapMask) const
{
    *mapMask = MapMask;
    return 1;
}

// A linear scan that returns the single match, since AddMap never stores a duplicate index.
INT_PTR CKavrinIxMgr::Find(int device, int mapIndex) const
{
    const CArray<CKavrinIxAtomMap>& maps = m_AtomMaps[device];
    for (INT_PTR i = 0; i < maps.GetSize(); ++i) {
        if (maps.GetAt(i).MapIndex == mapIndex) return i;
    }
    return -1;
}

int CKavrinIxMgr::AddMap(int device, int mapIndex, unsigned mapMask)
{
    CKavrinLockGuard hold(m_Lock);
    if (Find(device, mapIndex) >= 0) return 0;
    CKavrinIxAtomMap map;
    map.Init(mapIndex, mapMask);
    m_AtomMaps[device].Add(map);
    return 1;
}

int CKavrinIxMgr::RemoveMap(int device, int mapIndex)
{
    CKavrinLockGuard hold(m_Lock);
    const INT_PTR at = Find(device, mapIndex);
    if (at < 0) return 0;
    m_AtomMaps[device].RemoveAt(at);
    return 1;
}

int CKavrinIxMgr::IsMapped(int device, int mapIndex) const
{
    CKavrinLockGuard hold(m_Lock);
    return Find(device, mapIndex) >= 0 ? 1 : 0;
}

int CKavrinIxMgr::GetMapMask(int device, int mapIndex, unsigned* mapMask) const
{
    CKavrinLockGuard hold(m_Lock);
    const INT_PTR at = Find(device, mapIndex);
    if (at < 0) return 0;
    return m_AtomMaps[device].GetAt(at).GetMapMask(mapMask);
}

// The lock is taken and released inside GetMapMask. Example: mask 0xB (axes 0, 1 and 3) gives a
// count of 3.
int CKavrinIxMgr::GetMapAxisCount(int device, int mapIndex, int* count) const
{
    unsigned mask = 0;
    const int found = GetMapMask(device, mapIndex, &mask);
    *count = found ? std::popcount(mask) : 0;
    return found;
}

int CKavrinIxMgr::FindMapOfAxis(int device, int axis, int* mapIndex) const
{
    // The modulo keeps the shift below 32: axis 33 tests bit 1, the same as axis 1.
    const unsigned bit = 1u << (static_cast<unsigned>(axis) % 32);
    CKavrinLockGuard hold(m_Lock);
    const CArray<CKavrinIxAtomMap>& maps = m_AtomMaps[device];
    for (INT_PTR i = 0; i < maps.GetSize(); ++i) {
        const CKavrinIxAtomMap map = maps.GetAt(i);
        if (map.MapMask & bit) {
            *mapIndex = map.MapIndex;
            return 1;
        }
    }
    *mapIndex = 0;
    return 0;
}
