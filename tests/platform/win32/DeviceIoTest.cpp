// DeviceIoControl and SetupAPI against the stand-in kernel's test driver.
#include <setupapi.h>
#include <windows.h>
#include <winioctl.h>

#include "MachineFixture.h"
#include "win32/TestHooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

using namespace ntos::testdriver;

// Status codes the driver is told to complete with; the table in
// ResultComesFromDispatchAndOutputFromCompletion pairs each one with the Win32 error that
// DeviceIoControl reports.
constexpr int32_t kSuccess = 0;
constexpr int32_t kInvalidParameter = static_cast<int32_t>(0xC000000D);
constexpr int32_t kInvalidDeviceRequest = static_cast<int32_t>(0xC0000010);
constexpr int32_t kCancelled = static_cast<int32_t>(0xC0000120);
constexpr int32_t kAccessViolation = static_cast<int32_t>(0xC0000005);

// Built from the test driver's constants, so SetupAPI enumerates that driver's interfaces.
const GUID kInterfaceClass = {kGuidData1, kGuidData2, kGuidData3,
                              {kGuidData4[0], kGuidData4[1], kGuidData4[2], kGuidData4[3], kGuidData4[4],
                               kGuidData4[5], kGuidData4[6], kGuidData4[7]}};

class DeviceIo : public ntos::test::MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        // Hooks are reset before Boot so that failures injected by another test can't affect
        // startup; a non-zero Boot result stops the test.
        win32::test::ResetTestHooks();
        ASSERT_EQ(Boot(3), 0);
    }
    void TearDown() override
    {
        // Every handle that OpenDevice returned, including those Count opens, is closed here; a
        // test that closes a handle itself must remove it from m_handles first.
        for (HANDLE h : m_handles) CloseHandle(h);
        win32::test::ResetTestHooks();
        MachineTest::TearDown();
    }

    // The interface paths through SetupAPI, as the library finds them; "" where a call failed.
    std::vector<std::string> Discover()
    {
        std::vector<std::string> paths;
        const HDEVINFO set = SetupDiGetClassDevsA(&kInterfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        EXPECT_NE(set, INVALID_HANDLE_VALUE);
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        // Enumeration runs until SetupDiEnumDeviceInterfaces fails, and after the last interface
        // that failure must leave ERROR_NO_MORE_ITEMS.
        for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &kInterfaceClass, i, &data); ++i) {
            DWORD needed = 0;
            // The size query must fail with ERROR_INSUFFICIENT_BUFFER; any other outcome adds an
            // empty path rather than skipping, so paths[i] stays aligned with interface i.
            if (SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &needed, nullptr) ||
                GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
                paths.emplace_back();
                continue;
            }
            std::vector<char> buffer(needed);
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
            // cbSize holds the fixed structure size, not the buffer size; the path follows it
            // inside the buffer of needed bytes.
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
            paths.emplace_back(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, needed, nullptr, nullptr)
                                   ? detail->DevicePath
                                   : "");
        }
        EXPECT_EQ(GetLastError(), DWORD{ERROR_NO_MORE_ITEMS});
        EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
        return paths;
    }

    HANDLE OpenDevice(const std::string& path)
    {
        // Handles are opened overlapped, so calls through them either pass an OVERLAPPED or wait
        // for completion, as WithoutOverlappedTheCallWaitsForCompletion shows.
        const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (h != INVALID_HANDLE_VALUE) m_handles.push_back(h);
        return h;
    }

    Counters Count()
    {
        Counters c{};
        DWORD n = 0;
        OVERLAPPED ov{};
        // Each call opens another handle on the first interface, and that handle stays open until
        // TearDown.
        EXPECT_TRUE(DeviceIoControl(OpenDevice(Interfaces()[0]), kCounters, nullptr, 0, &c, sizeof c, &n, &ov));
        return c;
    }

    std::vector<HANDLE> m_handles;
};

TEST_F(DeviceIo, SetupApiListsThePresentInterfacesInOrder)
{
    EXPECT_EQ(Discover(), Interfaces());
    EXPECT_EQ(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A), 8u);

    const HDEVINFO set = SetupDiGetClassDevsA(&kInterfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &kInterfaceClass, 0, &data));
    char buffer[512];
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer);
    // A cbSize other than the structure size, 6 here, is rejected with ERROR_INVALID_USER_BUFFER
    // even though the buffer holds 512 bytes.
    detail->cbSize = 6;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, sizeof buffer, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_USER_BUFFER});
    SetupDiDestroyDeviceInfoList(set);
}

TEST_F(DeviceIo, DiscoveryFaultsHitOneInterface)
{
    // Interface 0 fails its size query and interface 2 fails its second read, so both give "",
    // while interface 1 still resolves and the list keeps three entries.
    win32::test::FailInterfaceDetail(0, win32::test::DetailCall::SizeQuery);
    win32::test::FailInterfaceDetail(2, win32::test::DetailCall::Read);
    const auto paths = Discover();
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], "");
    EXPECT_EQ(paths[1], Interfaces()[1]);
    EXPECT_EQ(paths[2], "");

    win32::test::ResetTestHooks();
    // Only the open of interface 1 fails, with ERROR_FILE_NOT_FOUND; the other two still open.
    win32::test::FailDeviceOpen(1);
    const auto all = Discover();
    EXPECT_NE(OpenDevice(all[0]), INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenDevice(all[1]), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_FILE_NOT_FOUND});
    EXPECT_NE(OpenDevice(all[2]), INVALID_HANDLE_VALUE);

    // The injected code becomes the last error of the failing SetupDiGetClassDevsA.
    win32::test::FailClassDevs(ERROR_GEN_FAILURE);
    EXPECT_EQ(SetupDiGetClassDevsA(&kInterfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_GEN_FAILURE});
}

TEST_F(DeviceIo, ResultComesFromDispatchAndOutputFromCompletion)
{
    const HANDLE device = OpenDevice(Interfaces()[0]);
    // Each request has the driver put 0x42 in the output, and copied is how many of the 16 bytes
    // must then read 0x42, with the rest staying zero. In the error channel row the call fails
    // with ERROR_INVALID_PARAMETER, yet 4 bytes still arrive.
    struct Row {
        const char* what;
        CompleteRequest request;
        BOOL result;
        DWORD error;
        size_t copied;
    } rows[] = {
        {"success", {kSuccess, 8, kSuccess, 0x42}, TRUE, 0, 8},
        {"error channel", {kSuccess, 4, kInvalidParameter, 0x42}, FALSE, ERROR_INVALID_PARAMETER, 4},
        {"cancelled", {kCancelled, 0, kCancelled, 0x42}, FALSE, ERROR_OPERATION_ABORTED, 0},
        {"invalid request", {kInvalidDeviceRequest, 0, kInvalidDeviceRequest, 0x42}, FALSE, ERROR_INVALID_FUNCTION, 0},
        {"bad address", {kAccessViolation, 0, kAccessViolation, 0x42}, FALSE, ERROR_NOACCESS, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        unsigned char out[16] = {};
        OVERLAPPED ov{};
        ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        // Cleared so that the success row can check that no error was set.
        SetLastError(0);
        DWORD returned = 0;
        const BOOL result = DeviceIoControl(device, kComplete, const_cast<CompleteRequest*>(&row.request),
                                            sizeof row.request, out, sizeof out, &returned, &ov);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(GetLastError(), row.error);
        for (size_t i = 0; i < sizeof out; ++i) EXPECT_EQ(out[i], i < row.copied ? 0x42 : 0) << "byte " << i;
        // The event is checked without waiting: it must be signalled even when the call finished
        // at once or failed.
        EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), DWORD{WAIT_OBJECT_0}) << "the event marks the completion";
        CloseHandle(ov.hEvent);
    }
}

TEST_F(DeviceIo, PendingRequestSignalsItsEventAtCompletion)
{
    const HANDLE device = OpenDevice(Interfaces()[0]);
    OVERLAPPED ov{};
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    uint32_t out = 0;
    DWORD n = 0;
    // The driver holds this request, so the call fails with ERROR_IO_PENDING, and both the event
    // and GetOverlappedResult show it unfinished.
    EXPECT_FALSE(DeviceIoControl(device, kPend, nullptr, 0, &out, sizeof out, &n, &ov));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_IO_PENDING});
    EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), DWORD{WAIT_TIMEOUT});
    EXPECT_FALSE(GetOverlappedResult(device, &ov, &n, FALSE));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_IO_INCOMPLETE});

    // Loading the data register and raising the card's interrupt lets the driver complete the held
    // request with that value, 4 bytes long.
    m_cards[0]->SetRegister(0, ntos::test::TestCard::kData, 0xFEEDBEEF);
    m_cards[0]->RaiseInterrupt();
    EXPECT_EQ(WaitForSingleObject(ov.hEvent, INFINITE), DWORD{WAIT_OBJECT_0});
    EXPECT_TRUE(GetOverlappedResult(device, &ov, &n, TRUE));
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(out, 0xFEEDBEEFu);
    CloseHandle(ov.hEvent);
}

TEST_F(DeviceIo, WithoutOverlappedTheCallWaitsForCompletion)
{
    const HANDLE device = OpenDevice(Interfaces()[0]);
    m_cards[0]->SetRegister(0, ntos::test::TestCard::kData, 0x600D);
    std::atomic<bool> done{false};
    // Interrupts until the request, once pended, is completed by one of them.
    std::thread interrupts([&] {
        while (!done) {
            m_cards[0]->RaiseInterrupt();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    uint32_t out = 0;
    DWORD n = 0;
    // With no OVERLAPPED the call returns only after completion, even on an overlapped handle;
    // done is set after it so that the interrupt thread stops before the checks.
    EXPECT_TRUE(DeviceIoControl(device, kPend, nullptr, 0, &out, sizeof out, &n, nullptr));
    done = true;
    interrupts.join();
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(out, 0x600Du);
}

TEST_F(DeviceIo, PendingRequestCancelledLaterFailsWith995)
{
    const HANDLE device = OpenDevice(Interfaces()[0]);
    OVERLAPPED ov{};
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    uint32_t out = 7;
    // No byte count pointer is passed, which the call accepts when an OVERLAPPED is given.
    EXPECT_FALSE(DeviceIoControl(device, kPend, nullptr, 0, &out, sizeof out, nullptr, &ov));
    OVERLAPPED other{};
    // A second request on the same handle cancels the held one. GetOverlappedResult then waits and
    // fails with ERROR_OPERATION_ABORTED, and out keeps its 7 because nothing was copied.
    EXPECT_TRUE(DeviceIoControl(device, kCancelPending, nullptr, 0, nullptr, 0, nullptr, &other));
    DWORD n = 99;
    EXPECT_FALSE(GetOverlappedResult(device, &ov, &n, TRUE));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_OPERATION_ABORTED});
    EXPECT_EQ(out, 7u);
    CloseHandle(ov.hEvent);
}

TEST_F(DeviceIo, InjectedFailuresNeverReachTheDriver)
{
    const HANDLE device = OpenDevice(Interfaces()[0]);
    for (const DWORD error : {31u, 21u, 22u, 55u, 1223u}) {
        SCOPED_TRACE(error);
        // The injected error hits only the next call: that call fails with the error, and the
        // identical call after it succeeds.
        win32::test::FailDeviceIoControl(error);
        uint32_t out = 0;
        OVERLAPPED ov{};
        EXPECT_FALSE(DeviceIoControl(device, kEcho, &out, sizeof out, &out, sizeof out, nullptr, &ov));
        EXPECT_EQ(GetLastError(), error);
        EXPECT_TRUE(DeviceIoControl(device, kEcho, &out, sizeof out, &out, sizeof out, nullptr, &ov));
    }
}

TEST_F(DeviceIo, CloseHandleRunsCleanupAndClose)
{
    const HANDLE device = OpenDevice(Interfaces()[0]);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    const Counters before = Count();
    // Removed first so that TearDown doesn't close the handle a second time.
    m_handles.erase(std::find(m_handles.begin(), m_handles.end(), device));
    EXPECT_TRUE(CloseHandle(device));
    // The test expects closing INVALID_HANDLE_VALUE to report success.
    EXPECT_TRUE(CloseHandle(INVALID_HANDLE_VALUE));
    OVERLAPPED ov{};
    EXPECT_FALSE(DeviceIoControl(device, kEcho, nullptr, 0, nullptr, 0, nullptr, &ov));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
    const Counters after = Count();
    // Count() opens the device once more each time; its own handles are still open.
    EXPECT_EQ(after.cleanups, before.cleanups + 1);
    EXPECT_EQ(after.closes, before.closes + 1);
}

}  // namespace
