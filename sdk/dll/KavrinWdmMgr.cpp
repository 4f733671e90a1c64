/*
 * Opens one overlapped handle per board found through its device interface and sends requests to
 * those handles. Every request goes through Transfer, which raises on a closed table, an empty
 * slot or a failed call, and turns a cancelled request into status -60. SendWithRetry repeats a
 * request while the DSP reports its queue full. OpenDevices must succeed before any request, and a
 * process that did not open the boards itself reopens them on its next OpenDevices.
 */
#include "KavrinWdmMgr.h"

#include <new>

#include <mmsystem.h>
#include <setupapi.h>

#include "Brimlo.h"
#include "ExportFrame.h"
#include "InterfaceGuid.h"
#include "TextBuffer.h"

namespace {

// Formats into a 256-character buffer and hands the text to the debugger output.
__attribute__((format(printf, 1, 2))) void Trace(const char* format, ...)
{
    TextBuffer<256> text;
    va_list args;
    va_start(args, format);
    text.AppendFormatV(format, args);
    va_end(args);
    OutputDebugStringA(text.Text());
}

// Reads reply word 0 through memcpy, so the reply buffer needs no particular alignment.
LONG ReplyStatus(const void* reply)
{
    LONG status;
    memcpy(&status, reply, sizeof(status));
    return status;
}

void SetReplyStatus(void* reply, LONG status)
{
    memcpy(reply, &status, sizeof(status));
}

// An event for one call's OVERLAPPED record, closed on every way out, a raised failure included.
class CallEvent {
public:
    // Manual-reset and initially unsignalled; the driver's completion signals it.
    CallEvent() : m_hEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~CallEvent() { CloseHandle(m_hEvent); }
    CallEvent(const CallEvent&) = delete;
    CallEvent& operator=(const CallEvent&) = delete;
    HANDLE Handle() const { return m_hEvent; }

private:
    HANDLE m_hEvent;
};

// What a failed call means: the driver cancelled the request (-60 as its status), refused it (the
// error word is already in the reply), or the call itself failed (raised).
void TakeFailure(DWORD error, void* reply)
{
    // ERROR_INVALID_PARAMETER returns quietly and leaves the driver's reply as it is.
    if (error == ERROR_OPERATION_ABORTED)
        SetReplyStatus(reply, ERR_IO_ABORTED);
    else if (error != ERROR_INVALID_PARAMETER)
        RaiseApiError(error);
}

}  // namespace

int MapDriverStatus(int status)
{
    // Compared as unsigned, so status words with the top bit set match the DSP constants.
    switch (static_cast<DWORD>(status)) {
    case 0:
    case DSP_REPLY_OK:
        return 0;
    case DSP_REPLY_TIMEOUT:
        return ERR_REPLY_TIMEOUT;
    case DSP_QUEUE_FULL:
        return ERR_BUSY_TIMEOUT;
    default:
        return status;
    }
}

CKavrinWdmMgr::CKavrinWdmMgr()
{
    // Every slot starts empty, so a request to a slot never opened raises ERROR_INVALID_HANDLE.
    for (HANDLE& handle : m_hDevice) handle = INVALID_HANDLE_VALUE;
}

int CKavrinWdmMgr::OpenDevices(int* count)
{
    const GUID& guid = GUID_KAVRIN_INTERFACE;
    Trace("\nGUID : [%x]", static_cast<unsigned>(guid.Data1));
    Trace(" [%x]", guid.Data2);
    Trace(" [%x]\n", guid.Data3);

    // A process forked from the one that opened the boards opens its own: the handles it has are
    // its parent's.
    if (m_bOpened == 1 && m_openedBy != GetCurrentProcessId()) CloseDevices();
    if (m_bOpened == 1) {
        *count = m_nDeviceCount;
        return TRUE;
    }

    HDEVINFO info = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (info == INVALID_HANDLE_VALUE) {
        Trace("SetupDiGetClassDevs failed, GetLastError() = %d", static_cast<int>(GetLastError()));
        *count = 0;
        return FALSE;
    }

    // The handle table has kMaxDevices slots; interfaces beyond them are left alone.
    int enumerated = 0;
    SP_DEVICE_INTERFACE_DATA interfaceData;
    interfaceData.cbSize = sizeof(interfaceData);
    // The slot index advances for every enumerated interface, failed ones included; a failed
    // interface keeps INVALID_HANDLE_VALUE in its slot and still counts in the device total.
    while (enumerated < kMaxDevices &&
           SetupDiEnumDeviceInterfaces(info, nullptr, &guid, static_cast<DWORD>(enumerated), &interfaceData)) {
        const int index = enumerated++;
        DWORD size = 0;
        // The first call, with no buffer, fails with ERROR_INSUFFICIENT_BUFFER and writes the size
        // the detail needs.
        if (!SetupDiGetDeviceInterfaceDetailA(info, &interfaceData, nullptr, 0, &size, nullptr) &&
            GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            Trace("Error: couldn't get interface detail, (%d)", static_cast<int>(GetLastError()));
            continue;
        }
        BYTE* buffer = new (std::nothrow) BYTE[size];
        if (buffer == nullptr) {
            Trace("Error: Buffer allocation failed");
            continue;
        }
        auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer);
        // cbSize is the size of the fixed part, not of the buffer, as SetupAPI requires.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!SetupDiGetDeviceInterfaceDetailA(info, &interfaceData, detail, size, nullptr, nullptr)) {
            Trace("Error: SetupDiGetDeviceInterfaceDetail failed (%d)", static_cast<int>(GetLastError()));
            delete[] buffer;
            continue;
        }
        // A failed open leaves INVALID_HANDLE_VALUE in the slot, which Transfer raises on.
        m_hDevice[index] = CreateFileA(detail->DevicePath, GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OVERLAPPED, nullptr);
        delete[] buffer;
    }
    SetupDiDestroyDeviceInfoList(info);

    if (enumerated == 0) {
        Trace("No devices found");
        *count = 0;
        return FALSE;
    }
    m_bOpened = 1;
    m_openedBy = GetCurrentProcessId();
    // Counts interfaces enumerated, not handles opened.
    m_nDeviceCount = enumerated;
    *count = enumerated;
    return TRUE;
}

int CKavrinWdmMgr::CloseDevices()
{
    // Closes every slot up to the device count and marks the table closed, so the next OpenDevices
    // enumerates again.
    for (int i = 0; i < m_nDeviceCount; ++i) {
        CloseHandle(m_hDevice[i]);
        m_hDevice[i] = INVALID_HANDLE_VALUE;
    }
    m_bOpened = 0;
    return 1;
}

void CKavrinWdmMgr::Transfer(DWORD controlCode, int device, const void* input, int inputSize, void* reply,
                             int replySize)
{
    // The event is made before the checks; the raises below still close it through CallEvent's
    // destructor.
    CallEvent event;
    OVERLAPPED overlapped = {};
    overlapped.hEvent = event.Handle();

    if (m_bOpened == 0) RaiseApiError(ERROR_DEVICE_NOT_AVAILABLE);
    const HANDLE handle = m_hDevice[device];
    if (handle == INVALID_HANDLE_VALUE) RaiseApiError(ERROR_INVALID_HANDLE);

    DWORD transferred = 0;
    if (DeviceIoControl(handle, controlCode, const_cast<void*>(input), static_cast<DWORD>(inputSize), reply,
                        static_cast<DWORD>(replySize), &transferred, &overlapped)) {
        // Completed at once: this only collects the byte count.
        GetOverlappedResult(handle, &overlapped, &transferred, TRUE);
        return;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
        TakeFailure(error, reply);
        return;
    }
    // Pending: the driver signals the event when it completes the request.
    WaitForSingleObject(event.Handle(), INFINITE);
    // A request that went pending and then failed means what a synchronous failure means.
    if (!GetOverlappedResult(handle, &overlapped, &transferred, TRUE)) TakeFailure(GetLastError(), reply);
}

int CKavrinWdmMgr::SendIoctl(int device, const void* input, int inputSize, void* reply, int replySize)
{
    Transfer(IOCTL_KAVRIN, device, input, inputSize, reply, replySize);
    return 1;
}

int CKavrinWdmMgr::SendOnce(DWORD controlCode, const TGenericRequest& record, int device)
{
    LONG status = 0;
    // The reply is the 4-byte status alone.
    Transfer(controlCode, device, &record, sizeof(record), &status, sizeof(status));
    return status;
}

int CKavrinWdmMgr::SendWithRetry(int device, const void* record, int recordSize, void* reply, int replySize)
{
    // Measured from before the first attempt; the unsigned difference stays right across the wrap of
    // the millisecond counter.
    const DWORD start = timeGetTime();
    for (;;) {
        SendIoctl(device, record, recordSize, reply, replySize);
        const LONG status = ReplyStatus(reply);
        // Any status but queue full returns at once. Queue full is retried every 5 ms; after 5000
        // ms, at most about 1000 attempts, the last queue-full status is returned, which
        // MapDriverStatus turns into -6.
        if (static_cast<DWORD>(status) != DSP_QUEUE_FULL) return status;
        Sleep(kBusyRetryStepMs);
        if (timeGetTime() - start >= kBusyRetryMs) return status;
    }
}

int CKavrinWdmMgr::SendRecord(int device, const void* record, int recordSize, void* reply, int replySize)
{
    // The same retry as the generic requests.
    return SendWithRetry(device, record, recordSize, reply, replySize);
}
