// The device's DPRAM wrappers over the access object.
#include "KavrinDevice.h"

#include "HwRegs.h"

// Returns rcERROR when there is no access object; otherwise returns the access object's result,
// logging it when nonzero.
int KavrinDevice::_dpReadData(ULONG offset, ULONG size, PVOID destination)
{
    if (!m_pDpram) {
        DbgPrint("_dpReadData Error : rcERROR\n");
        return rcERROR;
    }
    const int result = m_pDpram->ReadData(offset, size, destination);
    if (result) DbgPrint("_dpReadData Error : %d\n", result);
    return result;
}

// Returns 0 whenever the access object exists; a failed write is only logged.
int KavrinDevice::_dpWriteData(ULONG offset, ULONG size, const void* source)
{
    if (!m_pDpram) return rcERROR;
    const int result = m_pDpram->WriteData(offset, size, source);
    if (result) DbgPrint("%s: _dpWriteData Error : [%d]\n", "KavrinDevice::_dpWriteData", result);
    return 0;
}

int KavrinDevice::_dpClearData(ULONG offset, ULONG size)
{
    if (!m_pDpram) {
        DbgPrint("_dpReadData Error : rcERROR\n");
        return rcERROR;
    }
    const int result = m_pDpram->ClearData(offset, size);
    if (result) DbgPrint("_dpClearData Error : %d\n", result);
    return result;
}

// 0 means the semaphore was taken. Without an access object, lock and test report 1 and unlock
// reports 0.
int KavrinDevice::_dpLockSemaphore(ULONG bits, int wait, int tries)
{
    return m_pDpram ? m_pDpram->LockSemaphore(bits, wait, tries) : 1;
}

int KavrinDevice::_dpUnlockSemaphore(ULONG bits)
{
    return m_pDpram ? m_pDpram->UnlockSemaphore(bits) : 0;
}

int KavrinDevice::_dpTestSemaphore(ULONG bits)
{
    return m_pDpram ? m_pDpram->TestSemaphore(bits) : 1;
}

// Read-modify-write of header word 1 under the header semaphore; FALSE when the semaphore is not
// taken, leaving the header as it was. Example: 0x6 with clear 0x4 and set 0x1 becomes 0x3.
bool KavrinDevice::_UpdateHeaderWord1(ULONG clear, ULONG set)
{
    if (_dpLockSemaphore(Sem::dpstHEADER, 1, kSemaphoreTries) != 0) return false;
    // Re-read under the semaphore: the DSP may have changed any word since the last copy.
    ULONG header[3];
    _dpReadData(Dpram::STATUS_HEADER, sizeof(header), header);
    header[1] = (header[1] & ~clear) | set;
    _dpWriteData(Dpram::STATUS_HEADER, sizeof(header), header);
    _dpUnlockSemaphore(Sem::dpstHEADER);
    return true;
}
