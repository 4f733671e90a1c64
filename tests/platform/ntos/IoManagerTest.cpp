// The I/O manager at the user-mode boundary: create/cleanup/close, METHOD_BUFFERED device control,
// the dispatch routine's status as the caller's result, pending and cancelled requests.
#include "MachineFixture.h"

#include <array>

namespace ntos::test {
namespace {

using namespace testdriver;

constexpr int32_t kSuccess = 0;
constexpr int32_t kPending = 0x103;
// Its severity bits make STATUS_BUFFER_OVERFLOW a warning, not an error, so its output is still
// copied.
constexpr int32_t kBufferOverflow = static_cast<int32_t>(0x80000005);
constexpr int32_t kInvalidParameter = static_cast<int32_t>(0xC000000D);
constexpr int32_t kInvalidDeviceRequest = static_cast<int32_t>(0xC0000010);
constexpr int32_t kCancelled = static_cast<int32_t>(0xC0000120);

class IoManager : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        ASSERT_EQ(Boot(), 0);
        m_file = Open();
    }

    Counters Count()
    {
        Counters c{};
        // Its own handle, so the query never closes m_file.
        user::FileRef file = Open();
        Control(file, kCounters, nullptr, 0, &c, sizeof(c));
        user::Close(file);
        return c;  // includes this probe's own create, not its cleanup and close
    }

    user::FileRef m_file = nullptr;
};

TEST_F(IoManager, SendsCreateCleanupAndCloseForEachHandle)
{
    user::FileRef second = Open();
    user::Close(second);
    const Counters c = Count();
    // m_file, second and the probe make three creates; only second has been cleaned up and closed.
    EXPECT_EQ(c.creates, 3u);
    EXPECT_EQ(c.cleanups, 1u);
    EXPECT_EQ(c.closes, 1u);
}

TEST_F(IoManager, OpensByDosDeviceNameAndRefusesUnknownPaths)
{
    user::FileRef file = nullptr;
    // NtosTest0 names the first device; an unknown name or an interface-style path fails with
    // 0xC0000034 (STATUS_OBJECT_NAME_NOT_FOUND).
    EXPECT_EQ(user::Open("\\\\.\\NtosTest0", &file), 0);
    user::Close(file);
    EXPECT_EQ(static_cast<uint32_t>(user::Open("\\\\.\\NoSuchDevice", &file)), 0xC0000034u);
    EXPECT_EQ(static_cast<uint32_t>(user::Open("\\\\?\\ntos#pci_card#0009#{x}", &file)), 0xC0000034u);
}

TEST_F(IoManager, SystemBufferHoldsTheInputAndOnlyInformationBytesComeBack)
{
    const std::array<uint8_t, 6> in{1, 2, 3, 4, 5, 6};
    std::array<uint8_t, 10> out;
    out.fill(0xEE);
    // Echo returns the 6 input bytes with Information 6, so only the first 6 of 10 output bytes
    // change.
    auto call = Control(m_file, kEcho, in.data(), in.size(), out.data(), out.size());
    EXPECT_EQ(call->returned, kSuccess);
    ASSERT_TRUE(call->completed);
    EXPECT_EQ(call->status, kSuccess);
    EXPECT_EQ(call->information, 6u);
    EXPECT_EQ((std::array<uint8_t, 10>{1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 0xEE, 0xEE}), out);
}

// The caller's result comes from the dispatch routine; the copy from the IRP's own status.
TEST_F(IoManager, ResultFollowsDispatchAndCopyFollowsCompletion)
{
    struct Row {
        const char* name;
        int32_t status;
        uint32_t information;
        int32_t dispatchReturn;
        size_t copied;
        uint32_t win32Error;
    };
    // In "error channel" the IRP succeeds with 4 bytes while dispatch returns invalid parameter: 4
    // bytes are still copied and the error is 87. In "failed request" an error status copies
    // nothing despite Information 4.
    const Row rows[] = {
        {"success", kSuccess, 8, kSuccess, 8, 0},
        {"error channel", kSuccess, 4, kInvalidParameter, 4, 87},
        {"failed request", kInvalidDeviceRequest, 4, kInvalidDeviceRequest, 0, 1},
        {"warning still copies", kBufferOverflow, 8, kBufferOverflow, 8, 234},
        {"nothing to copy", kSuccess, 0, kSuccess, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The driver fills the output with 0x42, so the bytes below row.copied are 0x42 and the
        // rest stay zero.
        const CompleteRequest rq{row.status, row.information, row.dispatchReturn, 0x42};
        std::array<uint8_t, 16> out;
        out.fill(0);
        auto call = Control(m_file, kComplete, &rq, sizeof(rq), out.data(), out.size());
        EXPECT_EQ(call->returned, row.dispatchReturn);
        EXPECT_EQ(user::NtStatusToWin32Error(call->returned), row.win32Error);
        ASSERT_TRUE(call->completed);
        EXPECT_EQ(call->status, row.status);
        EXPECT_EQ(call->information, row.information);
        for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i < row.copied ? 0x42 : 0) << "byte " << i;
    }
}

TEST_F(IoManager, BadCallerBuffersFailTheCallWithAccessViolation)
{
    uint32_t word = 0;
    // Each row passes one buffer the caller cannot use: null, or a string literal in read-only
    // memory.
    const struct {
        const char* name;
        const void* in;
        uint32_t inLen;
        void* out;
        uint32_t outLen;
    } rows[] = {
        {"no output buffer", &word, 4, nullptr, 4},
        {"no input buffer", nullptr, 4, &word, 4},
        {"read-only output", &word, 4, const_cast<char*>("literal"), 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto call = Control(m_file, kEcho, row.in, row.inLen, row.out, row.outLen);
        // 0xC0000005 is STATUS_ACCESS_VIOLATION, which maps to Win32 error 998.
        EXPECT_EQ(static_cast<uint32_t>(call->returned), 0xC0000005u);
        EXPECT_EQ(user::NtStatusToWin32Error(call->returned), 998u);
        EXPECT_TRUE(call->completed);
    }
    // m_file plus the probe make exactly 2 creates.
    EXPECT_EQ(Count().creates, 2u) << "the driver saw none of them, and the handle still works";
}

TEST_F(IoManager, InformationAboveTheOutputLengthIsABrokenRule)
{
    // Information 12 claims more than the 8-byte output length.
    const CompleteRequest rq{kSuccess, 12, kSuccess, 0x42};
    std::array<uint8_t, 20> out{};
    auto call = Control(m_file, kComplete, &rq, sizeof(rq), out.data(), 8);
    // The copy is clamped to 8 bytes and the overrun is reported.
    EXPECT_EQ(call->information, 8u);
    EXPECT_EQ(out[7], 0x42);
    EXPECT_EQ(out[8], 0) << "nothing beyond the output length";
    EXPECT_TRUE(HasViolation(Violations(), "Information 12 above the output length 8"));
}

TEST_F(IoManager, PendingRequestCompletesFromTheDpcAfterAnInterrupt)
{
    uint32_t out = 0;
    // The request stays pending; 0x103 maps to Win32 error 997.
    auto call = Control(m_file, kPend, nullptr, 0, &out, sizeof(out));
    EXPECT_EQ(call->returned, kPending);
    EXPECT_EQ(user::NtStatusToWin32Error(call->returned), 997u);
    EXPECT_FALSE(call->completed);

    m_cards[0]->SetRegister(0, TestCard::kData, 0x1234ABCD);
    m_cards[0]->RaiseInterrupt();  // manual mode: ISR and DPC run before this returns
    ASSERT_TRUE(call->completed);
    EXPECT_EQ(call->status, kSuccess);
    EXPECT_EQ(call->information, 4u);
    EXPECT_EQ(out, 0x1234ABCDu);
    EXPECT_FALSE(m_cards[0]->InterruptAsserted()) << "the ISR acknowledged the card";
    const Counters c = Count();
    EXPECT_EQ(c.interrupts, 1u);
    EXPECT_EQ(c.dpcs, 1u);
}

TEST_F(IoManager, CleanupCancelsTheFilesPendingRequestsOnly)
{
    user::FileRef other = Open();
    // Both outputs start at 7 so any copy into a cancelled request would show.
    uint32_t outMine = 7, outOther = 7;
    auto mine = Control(m_file, kPend, nullptr, 0, &outMine, sizeof(outMine));
    auto others = Control(other, kPend, nullptr, 0, &outOther, sizeof(outOther));
    // Closing m_file cancels only its request; the other one stays pending until its own close.
    user::Close(m_file);
    ASSERT_TRUE(mine->completed);
    EXPECT_EQ(mine->status, kCancelled);
    EXPECT_EQ(user::NtStatusToWin32Error(mine->status), 995u);
    EXPECT_EQ(outMine, 7u) << "a cancelled request copies nothing";
    EXPECT_FALSE(others->completed);
    user::Close(other);
    EXPECT_TRUE(others->completed);
    const Counters c = Count();
    // The probe's cleanup and close are both left out, so the counts match.
    EXPECT_EQ(c.cleanups, c.closes);
}

TEST_F(IoManager, CancelRoutineCompletesACancelledRequest)
{
    uint32_t out = 0;
    auto pending = Control(m_file, kPend, nullptr, 0, &out, sizeof(out));
    // The driver's cancel routine completes the pending request with STATUS_CANCELLED before this
    // control returns.
    EXPECT_EQ(Control(m_file, kCancelPending, nullptr, 0, nullptr, 0)->returned, kSuccess);
    ASSERT_TRUE(pending->completed);
    EXPECT_EQ(pending->status, kCancelled);
}

TEST_F(IoManager, CloseWaitsForTheLastRequestOfTheFile)
{
    user::FileRef file = Open();
    uint32_t out = 0;
    auto pending = Control(file, kPend, nullptr, 0, &out, sizeof(out));
    // Cleanup cancels it; a driver that kept it would delay the close until it completes.
    user::Close(file);
    // The close returns only after the cleanup completed the request.
    EXPECT_TRUE(pending->completed);
    const Counters c = Count();
    EXPECT_EQ(c.closes, c.cleanups);
}

TEST_F(IoManager, MapsStatusesToWin32Errors)
{
    // NTSTATUS to Win32 error, e.g. 0xC000009A gives 1450 and 0x102 (STATUS_TIMEOUT) gives 1460.
    const std::pair<uint32_t, uint32_t> rows[] = {
        {0x00000000, 0},   {0x00000103, 997}, {0xC000000D, 87},  {0xC0000120, 995},
        {0xC0000005, 998}, {0xC0000010, 1},   {0xC000009A, 1450}, {0x00000102, 1460},
    };
    for (const auto& [status, error] : rows)
        EXPECT_EQ(user::NtStatusToWin32Error(static_cast<int32_t>(status)), error) << std::hex << status;
}

}  // namespace
}  // namespace ntos::test
