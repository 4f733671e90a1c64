// The writes a host leaves on a client's channel page: made in order, only within the window the
// client set, never beyond what the page holds, whatever the page says; and the turns of the page.
#include <gtest/gtest.h>

#include "session/Channel.h"

#include <array>
#include <atomic>
#include <cstring>
#include <memory>

namespace {

struct Page {
    std::unique_ptr<session::Channel> channel = std::make_unique<session::Channel>();
    std::array<unsigned char, 64> target{};
    uintptr_t At(size_t offset) const { return reinterpret_cast<uintptr_t>(target.data()) + offset; }
    uintptr_t End() const { return At(target.size()); }
};

TEST(ChannelDeferredWrites, AreMadeInOrderAndOnlyWithinTheClientsWindow)
{
    Page page;
    const unsigned char first[4] = {1, 2, 3, 4}, second[2] = {9, 9}, outside[4] = {7, 7, 7, 7}, top[2] = {5, 6};
    ASSERT_TRUE(session::DeferWrite(*page.channel, page.At(8), first, sizeof first));
    ASSERT_TRUE(session::DeferWrite(*page.channel, page.At(10), second, sizeof second));
    ASSERT_TRUE(session::DeferWrite(*page.channel, page.End() - sizeof top, top, sizeof top));  // ends at its top
    ASSERT_TRUE(session::DeferWrite(*page.channel, page.At(62), outside, sizeof outside));  // runs past the window
    ASSERT_TRUE(session::DeferWrite(*page.channel, page.At(0) - 4, outside, sizeof outside));  // before it
    session::MakeDeferredWrites(*page.channel, page.At(0), page.End());
    const unsigned char expected[6] = {1, 2, 9, 9, 0, 0};
    EXPECT_EQ(std::memcmp(page.target.data() + 8, expected, sizeof expected), 0);
    EXPECT_EQ(page.target[0], 0);
    EXPECT_EQ(page.target[62], 5) << "a write that ends at the window's top is made";
    EXPECT_EQ(page.target[63], 6);
    EXPECT_EQ(page.channel->deferredBytes, 0u) << "the list is emptied";
}

TEST(ChannelDeferredWrites, StopAtThePagesEndWhateverItsCountSays)
{
    Page page;
    std::array<unsigned char, session::kChannelDataBytes> big{};
    EXPECT_FALSE(session::DeferWrite(*page.channel, page.At(0), big.data(), big.size())) << "no room for its record";
    const unsigned char byte = 5;
    // A count beyond the page, and a record that claims more bytes than follow it.
    page.channel->deferredBytes = session::kChannelDataBytes + 100;
    EXPECT_FALSE(session::DeferWrite(*page.channel, page.At(0), &byte, 1));
    session::MakeDeferredWrites(*page.channel, page.At(0), page.End());
    page.channel->deferredBytes = 0;
    ASSERT_TRUE(session::DeferWrite(*page.channel, page.At(0), &byte, 1));
    session::DeferredWrite record;
    std::memcpy(&record, page.channel->deferred, sizeof record);
    record.bytes = session::kChannelDataBytes;
    std::memcpy(page.channel->deferred, &record, sizeof record);
    session::MakeDeferredWrites(*page.channel, page.At(0), page.End());
    EXPECT_EQ(page.target[0], 0) << "a record longer than the page is not made";
}

// A client posts only on a channel that waits for it: one its connection closed meanwhile (the
// host has gone) stays closed, so that the client does not wait for an answer that never comes.
TEST(ChannelTurns, APostLeavesAClosedChannelClosed)
{
    std::atomic<uint32_t> turn{session::kChannelClosed}, hostSleeps{0};
    EXPECT_FALSE(session::PassTurnFrom(turn, hostSleeps, session::kChannelIdle, session::kChannelPosted));
    EXPECT_EQ(turn.load(), session::kChannelClosed);
    turn = session::kChannelIdle;
    EXPECT_TRUE(session::PassTurnFrom(turn, hostSleeps, session::kChannelIdle, session::kChannelPosted));
    EXPECT_EQ(turn.load(), session::kChannelPosted);
}

}  // namespace
