/*
 * Checks how the device control routine routes a request by control code and request id, and what
 * dispatch status, completion status, information length and word 0 each outcome yields. A table
 * covers the refusals. Further tests show that an even listed id without the listed flag runs as
 * its start id, and that a dispatched request's result address is probed before the dispatcher is
 * entered. The last test shows a direct id answered while the dispatcher is tied up.
 */
#include "DriverTest.h"

#include "Requests.h"

#include <atomic>
#include <sys/mman.h>
#include <thread>

namespace {

// Node 0 is a servo node, so handlers that need an I/O node refuse it with ERR_NOT_IO_NODE.
constexpr uint32_t kServoNode = 0;

// inLen of UINT32_MAX sends the whole record. dispatch is the routine's return value, completion
// the status the request completes with.
struct RoutingCase {
    const char* what;
    uint32_t code;
    std::vector<uint8_t> record;
    uint32_t inLen;
    uint32_t outLen;
    int32_t dispatch;
    int32_t completion;
    uint64_t information;
    int32_t word0;  // checked when information >= 4
};

class DispatchTest : public DriverTest {};

TEST_F(DispatchTest, RoutesAndCompletesEachOutcome)
{
    auto file = Open();
    // No case may write through this pointer, which is checked to still be 0 after the table.
    int32_t result = 0;
    // Unroutable requests complete with no bytes. Parameter refusals return
    // STATUS_INVALID_PARAMETER but complete with success and an error word. A 2-byte output bounds
    // the reply to 2 bytes, and a bad pointer faults.
    const std::vector<RoutingCase> cases = {
        {"unknown control code", 0x80002004, Record({DF_GN_GET_BOARD_ID, Ptr(&result)}), UINT32_MAX, 4,
         STATUS_INVALID_DEVICE_REQUEST, STATUS_INVALID_DEVICE_REQUEST, 0, 0},
        {"record shorter than slot 0", IOCTL_KAVRIN, Record({DF_GN_GET_BOARD_ID}), 4, 4,
         STATUS_INVALID_DEVICE_REQUEST, STATUS_INVALID_DEVICE_REQUEST, 0, 0},
        {"value that is no request id", IOCTL_KAVRIN, Record({0x0203}), UINT32_MAX, 4, STATUS_INVALID_DEVICE_REQUEST,
         STATUS_INVALID_DEVICE_REQUEST, 0, 0},
        {"stray bits make no id", IOCTL_KAVRIN, Record({DF_GN_GET_BOARD_ID | 0x00010000, Ptr(&result)}), UINT32_MAX,
         4, STATUS_INVALID_DEVICE_REQUEST, STATUS_INVALID_DEVICE_REQUEST, 0, 0},
        {"null result pointer", IOCTL_KAVRIN, Record({DF_GN_GET_BOARD_ID, 0}), UINT32_MAX, 4,
         STATUS_INVALID_PARAMETER, STATUS_SUCCESS, 4, ERR_NULL_POINTER},
        {"missing slot", IOCTL_KAVRIN, Record({DF_GN_GET_BOARD_ID}), 8, 4, STATUS_INVALID_PARAMETER, STATUS_SUCCESS,
         4, ERR_OUT_OF_RANGE},
        {"error word bounded by a short reply", IOCTL_KAVRIN, Record({DF_GN_GET_BOARD_ID, 0}), UINT32_MAX, 2,
         STATUS_INVALID_PARAMETER, STATUS_SUCCESS, 2, 0},
        {"bad result pointer", IOCTL_KAVRIN, Record({DF_GN_GET_BOARD_ID, 8}), UINT32_MAX, 4,
         STATUS_ACCESS_VIOLATION, STATUS_ACCESS_VIOLATION, 0, 0},
        {"direct id refused by its handler", IOCTL_KAVRIN,
         Record({DF_NETIO_PM_HOME_GET_SUCCESS, kServoNode, 0, Ptr(&result)}), UINT32_MAX, 4, STATUS_INVALID_PARAMETER,
         STATUS_SUCCESS, 4, ERR_NOT_IO_NODE},
        {"dispatched id refused by its handler", IOCTL_KAVRIN, Record({DF_NETIO_PM_LTC_READ_LATCH, kServoNode, 0, 0}),
         UINT32_MAX, 8, STATUS_INVALID_PARAMETER, STATUS_SUCCESS, 4, ERR_NOT_IO_NODE},
        {"listed flag on a direct id", IOCTL_KAVRIN, Record({ListedRequestId(DF_GN_GET_BOARD_ID, 2), Ptr(&result)}),
         UINT32_MAX, 4, STATUS_SUCCESS, STATUS_SUCCESS, 0, 0},
        {"LM_START on IOCTL_KAVRIN names no queue", IOCTL_KAVRIN, Record({DF_LM_START, 0, 0}), UINT32_MAX, 4,
         STATUS_INVALID_PARAMETER, STATUS_SUCCESS, 4, ERR_OUT_OF_RANGE},
    };
    for (const RoutingCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Sent sent = Send(file, c.code, c.record, c.outLen, c.inLen);
        EXPECT_EQ(sent.dispatch, c.dispatch);
        ASSERT_TRUE(sent.Done());
        EXPECT_EQ(sent.Status(), c.completion);
        EXPECT_EQ(sent.Information(), c.information);
        // Below 4 bytes of information there is no whole word 0 to check.
        if (c.information >= 4) {
            EXPECT_EQ(sent.Word(0), c.word0);
        }
    }
    EXPECT_EQ(result, 0);
    const auto prints = Prints();
    // A refused run prints its status in hex.
    EXPECT_TRUE(Has(prints, "runapi return status : c0000010\n"));
    EXPECT_TRUE(Has(prints, "\n[KavrinDevice::DeviceControl] Invalid Listed Command --"));
    EXPECT_TRUE(Has(prints, " DF_NETIO_PM_LTC_READ_LATCH ++. \n"));
}

TEST_F(DispatchTest, AnEvenListedIdWithoutTheFlagRunsAsItsStartId)
{
    auto file = Open();
    Request(file, {DF_SX_MOVE, 0, 1000});
    EXPECT_EQ(JournalLines().back(), "62 0 3e8 0 -> 50000012");  // no sequence id: a request
    EXPECT_TRUE(Has(Prints(), " DF_SX_MOVE_START ++. \n"));
}

TEST_F(DispatchTest, ResultAddressOfADispatchedRequestIsProbedBeforeTheLock)
{
    auto file = Open();
    int32_t master = 0;
    const Sent good = Request(file, {DF_MS_GET_MASTER_AXIS, 3, Ptr(&master)});
    EXPECT_EQ(good.dispatch, STATUS_SUCCESS);
    EXPECT_EQ(good.Information(), 0u);
    EXPECT_EQ(master, -1);
    EXPECT_TRUE(Has(Prints(), " DF_MS_GET_MASTER_AXIS ++. \n"));

    // A read-only page is refused like the unmapped address 8, since the result must be writable.
    void* readOnly = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(readOnly, MAP_FAILED);
    for (uint64_t bad : {uint64_t{8}, Ptr(readOnly)}) {
        const Sent refused = Request(file, {DF_MS_GET_MASTER_AXIS, 3, bad});
        EXPECT_EQ(refused.dispatch, STATUS_ACCESS_VIOLATION);
        EXPECT_EQ(refused.Status(), STATUS_ACCESS_VIOLATION);
        // The probe fails before the dispatcher logs entry, so its entry print never appears.
        EXPECT_FALSE(Has(Prints(), " DF_MS_GET_MASTER_AXIS ++. \n")) << "refused before the dispatcher";
    }
    munmap(readOnly, 4096);
    // A zero address is not a fault: it reaches the handler, which returns ERR_NULL_POINTER.
    EXPECT_EQ(Request(file, {DF_MS_GET_MASTER_AXIS, 3, 0}).Word(0), ERR_NULL_POINTER);
}

// The dispatched request polls for about 200 ms of real time; the direct one does not wait for it. A
// round whose caller was held off the processor until the poll had ended shows nothing and is run again;
// a direct request that waited for the dispatcher never shows the other one still busy.
TEST_F(DispatchTest, DirectIdIsAnsweredWhileTheDispatcherIsBusy)
{
    auto file = Open();
    // With no acknowledge the node-info request keeps the dispatcher busy for its whole retry
    // loop.
    Faults().noAcknowledge = true;
    bool answeredWhileBusy = false;
    for (int round = 0; round < 10 && !answeredWhileBusy; ++round) {
        Sent busy;
        std::atomic<bool> finished{false};
        std::thread sender([&] {
            busy = Request(file, {DF_NETIO_GN_GET_NODE_INFO_TO_DRIVER}, 8);
            finished = true;
        });
        // Only once the dispatcher has logged entry is it known to be busy.
        ASSERT_TRUE(StepUntil([&] { return Has(Prints(), " DF_NETIO_GN_GET_NODE_INFO_TO_DRIVER ++. \n"); }, 100000));
        int32_t id = -1;
        const Sent direct = Request(file, {DF_GN_GET_BOARD_ID, Ptr(&id)});
        // If the sender has not finished yet, the direct reply came while the dispatcher was still
        // busy.
        answeredWhileBusy = !finished;
        EXPECT_TRUE(direct.Done());
        EXPECT_EQ(id, 0);
        sender.join();
        EXPECT_EQ(busy.Word(0), static_cast<int32_t>(DSP_REPLY_TIMEOUT));
        EXPECT_EQ(busy.Word(1), 0);
    }
    EXPECT_TRUE(answeredWhileBusy);
}

}  // namespace
