// The library's table of bound interpolation maps: one ordered list per device index.
#include <gtest/gtest.h>

#include "KavrinIxMgr.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(IxMgr, KeepsOneEntryPerIndexInTheOrderAdded)
{
    CKavrinIxMgr ix;
    EXPECT_EQ(ix.AddMap(0, 1, 0x3), 1);
    EXPECT_EQ(ix.AddMap(0, 2, 0x6), 1);
    EXPECT_EQ(ix.AddMap(0, 1, 0xC), 0);  // the index is bound: the list is unchanged
    unsigned mask = 0;
    EXPECT_EQ(ix.GetMapMask(0, 1, &mask), 1);
    EXPECT_EQ(mask, 0x3u);

    // Axis 1 is in both; the first in list order wins until map 1 is bound again at the end.
    int map = -1;
    EXPECT_EQ(ix.FindMapOfAxis(0, 1, &map), 1);
    EXPECT_EQ(map, 1);
    EXPECT_EQ(ix.RemoveMap(0, 1), 1);
    EXPECT_EQ(ix.AddMap(0, 1, 0x3), 1);
    EXPECT_EQ(ix.FindMapOfAxis(0, 1, &map), 1);
    EXPECT_EQ(map, 2);
    EXPECT_EQ(ix.FindMapOfAxis(0, 33, &map), 1);  // axes are taken modulo 32
    EXPECT_EQ(map, 2);
    EXPECT_EQ(ix.FindMapOfAxis(0, 0, &map), 1);
    EXPECT_EQ(map, 1);
}

TEST(IxMgr, MissesLeaveOrZeroTheOutputsAsEachSays)
{
    CKavrinIxMgr ix;
    ix.AddMap(3, 4, 0xF0);
    EXPECT_EQ(ix.IsMapped(3, 4), 1);
    EXPECT_EQ(ix.IsMapped(2, 4), 0);  // lists of other devices are separate

    unsigned mask = 0xDEAD;
    EXPECT_EQ(ix.GetMapMask(3, 5, &mask), 0);
    EXPECT_EQ(mask, 0xDEADu);
    int count = 7;
    EXPECT_EQ(ix.GetMapAxisCount(3, 5, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ix.GetMapAxisCount(3, 4, &count), 1);
    EXPECT_EQ(count, 4);
    int map = 9;
    EXPECT_EQ(ix.FindMapOfAxis(3, 0, &map), 0);
    EXPECT_EQ(map, 0);
    EXPECT_EQ(ix.RemoveMap(3, 5), 0);
    EXPECT_EQ(ix.RemoveMap(3, 4), 1);
    EXPECT_EQ(ix.IsMapped(3, 4), 0);
}

// Threads bind and free maps while others search the same list: the list grows, shrinks and moves
// meanwhile, and every search still sees whole entries. Map m always holds axis m alone.
TEST(IxMgr, SearchesStayWholeWhileOtherThreadsChangeTheList)
{
    CKavrinIxMgr ix;
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20000; ++i) {
                const int map = 8 * t + i % 8;
                ix.AddMap(0, map, 1u << map);
                ix.RemoveMap(0, map);
            }
        });
    }
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            while (!stop) {
                for (int axis = 0; axis < 16; ++axis) {
                    int map = -1;
                    if (ix.FindMapOfAxis(0, axis, &map) == 1 && map != axis) ++torn;
                    unsigned mask = 0;
                    if (ix.GetMapMask(0, axis, &mask) == 1 && mask != 1u << axis) ++torn;
                }
            }
        });
    }
    threads[0].join();
    threads[1].join();
    stop = true;
    threads[2].join();
    threads[3].join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
