/*
 * Builds axis bit masks from axis arrays by ORing into the caller's mask rather than replacing it,
 * so a nonzero starting mask keeps its bits.
 */
#include "KavrinMgr.h"

#include "ExportFrame.h"

namespace {

constexpr int kAxisCount = 32;

unsigned AxisBit(int axis)
{
    return 1u << axis;
}

}  // namespace

int CKavrinMgr::AxisListToMask(int count, const int* axes, int& mask)
{
    for (int i = 0; i < count; ++i) {
        CheckArg(axes[i] >= 0 && axes[i] < kAxisCount);
        mask = static_cast<int>(static_cast<unsigned>(mask) | AxisBit(axes[i]));
    }
    return 1;
}

int CKavrinMgr::AxisFlagListToMask(int count, const int* axes, const int* flags, int& mask)
{
    for (int i = 0; i < count; ++i)
        if (flags[i] == 1) mask = static_cast<int>(static_cast<unsigned>(mask) | AxisBit(axes[i]));
    return 1;
}
