// The board's resources as the start found them, and the register access object through which every
// bridge, register block and DPRAM access goes.
#pragma once

#include "Pool.h"

#include <wdm.h>

enum KavrinWindow : ULONG {
    WINDOW_BRIDGE = 0,    // PCI9030 local configuration registers
    WINDOW_DPRAM = 1,
    WINDOW_REGISTERS = 4, // register block and its data window
    WINDOW_COUNT = 6,
};

class KavrinDeviceResMgr {
public:
    virtual ~KavrinDeviceResMgr() = default;
    virtual const char* ClassName() const { return "KavrinDeviceResMgr"; }

    UCHAR m_IrqLevel = 0;
    ULONG m_IrqVector = 0;
    ULONG m_IrqAffinity = 0;
    ULONGLONG m_PortBase[5] = {};
    PUCHAR m_MemAddress[WINDOW_COUNT] = {};
    ULONG m_MemLength[WINDOW_COUNT] = {};  // unmapping and bounds use the length
};

constexpr int rcERROR = 2;

// Polls of a waiting semaphore lock before it gives up.
constexpr int kSemaphoreTries = 500;

class KavrinHwAccess : public KavrinPoolObject {
public:
    virtual ~KavrinHwAccess() = default;
    void SetResMgr(KavrinDeviceResMgr* resMgr) { m_pResMgr = resMgr; }

    // Single 32-bit accesses; a write is followed by a full barrier. Outside the mapped window a
    // read gives 0 and a write is dropped.
    ULONG Read32(KavrinWindow window, ULONG offset) const;
    void Write32(KavrinWindow window, ULONG offset, ULONG value) const;
    bool Covers(KavrinWindow window, ULONG offset, ULONG size) const;

    int SetIntEnable(int source, bool on);
    int GetIntStatus(int source, ULONG* out);
    int PulseIntAck(int source);

    // Byte strings through aligned words. 0 on success; rcERROR when the window is not mapped or
    // the range leaves it (a read then zero-fills its destination).
    int ReadData(ULONG offset, ULONG size, PVOID destination);
    int WriteData(ULONG offset, ULONG size, const void* source);
    int ClearData(ULONG offset, ULONG size);
    int ReadStatusData(ULONG offset, ULONG size, PVOID destination);

    int IsSemaphoreBusy(ULONG bits);
    int RequestSemaphore(ULONG bits);
    int ReleaseSemaphore(ULONG bits);
    // wait 1 polls the grant up to tries times a short stall apart, then releases the request and
    // returns 1; wait 0 returns 1 at once with the request left set.
    int LockSemaphore(ULONG bits, int wait, int tries);
    int TestSemaphore(ULONG bits) { return IsSemaphoreBusy(bits); }
    int UnlockSemaphore(ULONG bits) { return ReleaseSemaphore(bits); }

private:
    int ReadBytes(KavrinWindow window, ULONG base, ULONG offset, ULONG size, PUCHAR destination);
    int WriteBytes(ULONG offset, ULONG size, const UCHAR* source);

    KavrinDeviceResMgr* m_pResMgr = nullptr;
};
