#include "DriverTest.h"

#include "Requests.h"

namespace {

board::MachineDescription TwoBoards()
{
    board::MachineDescription d;
    d.boards.push_back(board::BoardDescription{5, 2, {}});
    d.boards.push_back(board::BoardDescription{12, 1, {}});
    return d;
}

TEST_F(DriverTest, StartsEachBoardReadsItsIdAndAnswersTheBoardIdRequest)
{
    Boot(TwoBoards());
    const auto prints = Prints();
    EXPECT_TRUE(Has(prints, "[KavrinDevice::OnStartDevice] Board ID[0x5]\n"));
    EXPECT_TRUE(Has(prints, "[KavrinDevice::OnStartDevice] Board ID[0xc]\n"));
    EXPECT_EQ(Count(prints, "Kavrin: KavrinDriver::AddDevice--. STATUS 0\n"), 2u);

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

TEST_F(DriverTest, OpeningTurnsTheBoardInterruptOn)
{
    Boot();
    constexpr unsigned kBridge = 0;
    constexpr uint32_t kIntcsr = 0x4C;
    EXPECT_EQ(Card().Read32(kBridge, kIntcsr) & 0x49u, 0u);
    Open();
    EXPECT_EQ(Card().Read32(kBridge, kIntcsr) & 0x49u, 0x49u);
    EXPECT_TRUE(Has(Prints(), "Kavrin: KavrinDevice::Createm_Unit[0] m_BoardId[0x0]"));
}

TEST_F(DriverTest, ReadsTheServoCountFromTheStatusHeader)
{
    board::MachineDescription d;
    d.boards.push_back(board::BoardDescription{0, 3, {}});
    Boot(d);
    auto file = Open();
    Machine().Step();
    int32_t count = -1;
    const Sent sent = Request(file, {DF_GN_GET_SERVO_COUNT, 0, Ptr(&count)});
    EXPECT_EQ(sent.dispatch, STATUS_SUCCESS);
    EXPECT_EQ(count, 3);
}

}  // namespace
