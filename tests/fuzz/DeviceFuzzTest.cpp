// Random device I/O control requests against the driver on an in-process machine, sent the way the
// library sends them: the device found through its interface class, opened for overlapped I/O, one
// request at a time through DeviceIoControl. Every request must complete within a bounded board
// time, break no kernel rule, and leave no pool behind at unload (the fixture's TearDown).
//
// BRIMLO_FUZZ_SEED and BRIMLO_FUZZ_REQUESTS choose the run; a failing request is printed with its
// seed and number, so the same run reproduces it.
#include "FuzzRun.h"
#include "RequestForge.h"
#include "UserArena.h"

#include "MachineTest.h"
#include "ntos/Machine.h"

#include <windows.h>
#include <setupapi.h>

#include "Envelope.h"
#include "InterfaceGuid.h"
#include "Requests.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace brimlo::fuzz {
namespace {

constexpr uint64_t kSampleRequests = 20000;
// Board time a request may take before it counts as waiting forever: the longest specified wait,
// a deferred request stalled by the raw DPRAM lock, gives up after 25 s.
constexpr unsigned kMaxWaitCycles = 60000;
constexpr size_t kOutputBytes = 1 << 18;  // beyond the largest output length the forge picks
// The machine starts afresh this often, so that unload meets whatever the requests left queued.
constexpr uint64_t kRestartEvery = 5000;
// Requests that still meet a board a raw request wrecked, before the machine starts afresh.
constexpr unsigned kRequestsOnAWreck = 3;

// Raw firmware and memory requests that may leave the board held in reset, in update mode, or with
// its registers or DPRAM overwritten: from then on every DSP command times out, as it would on a
// real board, until the machine starts afresh.
bool MayWreckTheBoard(const FuzzRequest& r)
{
    if (r.code != IOCTL_KAVRIN) return false;
    switch (static_cast<uint32_t>(r.Slot(0))) {
    case DF_WRITE_MEM_PORT_DW:
    case DF_DPRAM_WRITE:
    case DF_AV_FW_SYSTEM_RESET:
    case DF_AV_FW_SET_FWU_BIT:
    case DF_AV_FW_SET_BOOTFLAG:
    case DF_AV_FW_UPDATE_MODE:
    case DF_AV_FW_DN_FRAME: return true;
    default: return false;
    }
}

class DeviceFuzz : public testing::MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        if (HasFatalFailure()) return;
        m_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        m_device = OpenAsTheLibrary();
        ASSERT_NE(m_device, INVALID_HANDLE_VALUE);
    }

    void TearDown() override
    {
        if (m_device != INVALID_HANDLE_VALUE) CloseHandle(m_device);
        // A request left pending completes into m_output and m_event while the machine shuts down.
        MachineTest::TearDown();
        if (m_event) CloseHandle(m_event);
    }

    // Shuts the machine down (the base fixture's checks of unload) and boots a new one.
    void Restart()
    {
        CloseHandle(m_device);
        m_device = INVALID_HANDLE_VALUE;
        MachineTest::TearDown();
        MachineTest::SetUp();
        m_device = OpenAsTheLibrary();
    }

    static HANDLE OpenAsTheLibrary()
    {
        HDEVINFO info = SetupDiGetClassDevsA(&GUID_KAVRIN_INTERFACE, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (info == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
        HANDLE device = INVALID_HANDLE_VALUE;
        SP_DEVICE_INTERFACE_DATA data;
        data.cbSize = sizeof(data);
        if (SetupDiEnumDeviceInterfaces(info, nullptr, &GUID_KAVRIN_INTERFACE, 0, &data)) {
            DWORD size = 0;
            SetupDiGetDeviceInterfaceDetailA(info, &data, nullptr, 0, &size, nullptr);
            std::vector<BYTE> buffer(size);
            auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
            if (SetupDiGetDeviceInterfaceDetailA(info, &data, detail, size, nullptr, nullptr)) {
                device = CreateFileA(detail->DevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
            }
        }
        SetupDiDestroyDeviceInfoList(info);
        return device;
    }

    // Sends the request and steps the machine until it completed; false if it still waits after
    // kMaxWaitCycles cycles.
    bool Send(const FuzzRequest& r)
    {
        m_overlapped = {};
        m_overlapped.hEvent = m_event;
        ResetEvent(m_event);
        void* output = r.outputAddress ? r.outputAddress : m_output.data();
        DWORD transferred = 0;
        if (DeviceIoControl(m_device, r.code, const_cast<void*>(r.inputAddress), r.inputLength, output, r.outputLength,
                            &transferred, &m_overlapped) ||
            GetLastError() != ERROR_IO_PENDING) {
            return true;
        }
        for (unsigned cycle = 0; cycle < kMaxWaitCycles; ++cycle) {
            if (WaitForSingleObject(m_event, 0) == WAIT_OBJECT_0) return true;
            Step();
        }
        return WaitForSingleObject(m_event, 0) == WAIT_OBJECT_0;
    }

    // The raw DPRAM lock stalls every deferred request until it is let go: what a request took is
    // released at once, as a diagnostic tool would.
    void ReleaseRawLock(const FuzzRequest& r)
    {
        if (r.code != IOCTL_KAVRIN || static_cast<uint32_t>(r.Slot(0)) != DF_DPRAM_BUSY_ENABLE) return;
        FuzzRequest release;
        release.code = IOCTL_KAVRIN;
        release.input.resize(sizeof(TGenericRequest));
        const uint64_t slots[] = {DF_DPRAM_BUSY_DISABLE, r.Slot(1)};
        std::memcpy(release.input.data(), slots, sizeof(slots));
        release.inputAddress = release.input.data();
        release.inputLength = sizeof(TGenericRequest);
        release.outputLength = 4;
        ASSERT_TRUE(Send(release)) << "releasing the raw DPRAM lock";
    }

    HANDLE m_device = INVALID_HANDLE_VALUE;
    HANDLE m_event = nullptr;
    OVERLAPPED m_overlapped = {};
    std::vector<uint8_t> m_output = std::vector<uint8_t>(kOutputBytes);
    UserArena m_arena;
};

TEST_F(DeviceFuzz, EveryRandomRequestCompletesWithoutBreakingAKernelRule)
{
    const uint64_t seed = EnvNumber("BRIMLO_FUZZ_SEED", 1);
    const uint64_t requests = EnvNumber("BRIMLO_FUZZ_REQUESTS", kSampleRequests);
    std::printf("device fuzz: seed %llu, %llu requests\n", static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(requests));
    ReportInFlightOnDeath();
    RequestForge forge(seed, m_arena);
    unsigned restartIn = 0;  // requests until a wrecked board is replaced; 0: none is due
    for (uint64_t n = 0; n < requests; ++n) {
        const FuzzRequest r = forge.Next();
        const std::string where = "seed " + std::to_string(seed) + ", request " + std::to_string(n) + ": " + r.Describe();
        SetInFlight(where);
        ASSERT_TRUE(Send(r)) << "still waiting after " << kMaxWaitCycles << " cycles, " << where;
        ReleaseRawLock(r);
        ASSERT_FALSE(HasFatalFailure()) << where;
        if (MayWreckTheBoard(r) && restartIn == 0) restartIn = kRequestsOnAWreck + 1;
        Step(static_cast<unsigned>(forge.Below(4)));
        const std::vector<std::string> violations = ntos::TakeViolations();
        ASSERT_TRUE(violations.empty()) << "kernel rule violated: " << violations.front() << "\n" << where;
        ntos::TakeDebugPrints();
        if ((restartIn && --restartIn == 0) || (n + 1) % kRestartEvery == 0) {
            restartIn = 0;
            Restart();
            ASSERT_FALSE(HasFailure()) << "at the restart after " << where;
            ASSERT_NE(m_device, INVALID_HANDLE_VALUE);
        }
        if ((n + 1) % 100000 == 0) std::printf("device fuzz: %llu requests sent\n", static_cast<unsigned long long>(n + 1));
    }
    std::printf("device fuzz: %llu requests sent, none failed\n", static_cast<unsigned long long>(requests));
}

}  // namespace
}  // namespace brimlo::fuzz
