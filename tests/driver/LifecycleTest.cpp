/*
 * Covers device start and open. A two-board machine description is used to check that each device
 * reads its own board id and servo count. The single-board fixture is used to check that start
 * clears the ID-pin bits of a bridge register and that opening enables the board interrupt bits.
 */
#include "DriverTest.h"

#include "Requests.h"

namespace {

class TwoBoardsTest : public DriverTest {
protected:
    board::MachineDescription Description() const override
    {
        board::MachineDescription d;
        // The first field is the board id and the second the servo count, as the tests below read
        // back: ids 5 and 12, counts 2 and 3.
        d.boards.push_back(board::BoardDescription{5, 2, {}});
        d.boards.push_back(board::BoardDescription{12, 3, {}});
        return d;
    }
};

TEST_F(TwoBoardsTest, StartsEachBoardReadsItsIdAndAnswersTheBoardIdRequest)
{
    const auto prints = Prints();
    EXPECT_TRUE(Has(prints, "[KavrinDevice::OnStartDevice] Board ID[0x5]\n"));
    EXPECT_TRUE(Has(prints, "[KavrinDevice::OnStartDevice] Board ID[0xc]\n"));
    // AddDevice runs once per board, so its exit trace appears twice.
    EXPECT_EQ(Count(prints, "Kavrin: KavrinDriver::AddDevice--. STATUS 0\n"), 2u);

    // Each device index opens its own board, so each one must answer its own id directly, with no
    // reply bytes.
    for (size_t device = 0; device < 2; ++device) {
        int32_t id = -1;
        const Sent sent = Request(Open(device), {DF_GN_GET_BOARD_ID, Ptr(&id)});
        EXPECT_EQ(sent.dispatch, STATUS_SUCCESS);
        EXPECT_TRUE(sent.Done());
        EXPECT_EQ(sent.Information(), 0u);
        EXPECT_EQ(id, device == 0 ? 5 : 12);
    }
    const auto after = Prints();
    EXPECT_TRUE(Has(after, " DF_GN_GET_BOARD_ID ++. (Direct processing)\n"));
    EXPECT_TRUE(Has(after, " DF_GN_GET_BOARD_ID --. (Direct processing)\n"));
}

TEST_F(DriverTest, StartMakesTheIdPinsInputs)
{
    constexpr unsigned kBridge = 0;
    constexpr uint32_t kGpioc = 0x54;
    constexpr uint32_t kIdPinSelectAndDirection = ~0xFF924FFFu & ~((1u << 14) | (1u << 17) | (1u << 20) | (1u << 23));
    // Only the bits clear in 0xFF924FFF, apart from bits 14, 17, 20 and 23, are checked, and all
    // of them must read 0 after start.
    EXPECT_EQ(Card().Read32(kBridge, kGpioc) & kIdPinSelectAndDirection, 0u);
}

TEST_F(DriverTest, OpeningTurnsTheBoardInterruptOn)
{
    constexpr unsigned kBridge = 0;
    constexpr uint32_t kIntcsr = 0x4C;
    // All three bits of 0x49 stay clear until a file is opened, and all are set afterwards.
    EXPECT_EQ(Card().Read32(kBridge, kIntcsr) & 0x49u, 0u);
    Open();
    EXPECT_EQ(Card().Read32(kBridge, kIntcsr) & 0x49u, 0x49u);
    EXPECT_TRUE(Has(Prints(), "Kavrin: KavrinDevice::Createm_Unit[0] m_BoardId[0x0]"));
}

TEST_F(TwoBoardsTest, ReadsTheServoCountFromTheStatusHeader)
{
    auto first = Open(0);
    auto second = Open(1);
    // One step lets each board publish its status header before the count is read.
    Step();
    for (auto [file, axes] : {std::pair{first, 2}, std::pair{second, 3}}) {
        int32_t count = -1;
        const Sent sent = Request(file, {DF_GN_GET_SERVO_COUNT, 0, Ptr(&count)});
        EXPECT_EQ(sent.dispatch, STATUS_SUCCESS);
        EXPECT_EQ(count, axes);
    }
}

}  // namespace
