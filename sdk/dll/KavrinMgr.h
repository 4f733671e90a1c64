// Axis lists to axis masks (bit n stands for axis n), and the library's last-error object.
#pragma once

class CKavrinMgr {
public:
    CKavrinMgr() = delete;
    virtual ~CKavrinMgr() = default;

    // ORs the bit of each listed axis into mask; an axis outside 0-31 raises 87 (bits of the axes
    // before it are already set). Returns 1.
    static int AxisListToMask(int count, const int* axes, int& mask);
    // ORs the bit of each listed axis whose flag is exactly 1; the axes were checked already.
    static int AxisFlagListToMask(int count, const int* axes, const int* flags, int& mask);
};

class CKavrinLastError {
public:
    virtual ~CKavrinLastError() = default;
};

extern CKavrinLastError g_LastError;
