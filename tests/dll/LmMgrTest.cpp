// The library's listed-motion bookkeeping: lists and their axes, item ids and user parameters.
#include <gtest/gtest.h>

#include "KavrinLmMgr.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(LmMgr, FindsTheLowestActiveListHoldingAnAxis)
{
    CKavrinLmMgr lm;
    int list = -1;
    EXPECT_EQ(lm.FindListOfAxis(0, &list), 0);
    EXPECT_EQ(list, 16);
    EXPECT_EQ(lm.FindListOfAxis(0, nullptr), 0);

    lm.StartList(5, 0x1);
    lm.StartList(2, 0x1);
    EXPECT_EQ(lm.FindListOfAxis(0, &list), 1);
    EXPECT_EQ(list, 2);
    EXPECT_EQ(lm.IsListActive(4), 0);
    EXPECT_EQ(lm.IsListActive(5), 32);  // the list's bit, not 1

    lm.EndList(2);
    EXPECT_EQ(lm.FindListOfAxis(0, &list), 1);
    EXPECT_EQ(list, 5);
    EXPECT_EQ(lm.IsListActive(2), 0);
}

TEST(LmMgr, StartingAListAgainAddsAxesUntilItEnds)
{
    CKavrinLmMgr lm;
    int list = -1;
    lm.StartList(3, 0x5);
    lm.StartList(3, 0x8);
    for (int axis : {0, 2, 3}) {
        EXPECT_EQ(lm.FindListOfAxis(axis, &list), 1) << axis;
        EXPECT_EQ(list, 3);
    }
    EXPECT_EQ(lm.FindListOfAxis(1, &list), 0);
    lm.EndList(3);
    EXPECT_EQ(lm.FindListOfAxis(3, &list), 0);
}

TEST(LmMgr, ItemIdsAndParametersSurviveTheEndOfAList)
{
    CKavrinLmMgr lm;
    int id = -1;
    int value = -1;
    lm.GetNextItemId(1, &id);
    EXPECT_EQ(id, 0);
    lm.SetNextItemId(1, 9);
    lm.GetNextItemParam(1, 2, &value);
    EXPECT_EQ(value, 0);  // never set

    lm.SetNextItemParam(1, 2, 77);
    lm.SetNextItemParam(1, 0, 5);  // the item keeps its other parameters
    lm.GetNextItemParam(1, 2, &value);
    EXPECT_EQ(value, 77);
    lm.GetNextItemParam(1, 0, &value);
    EXPECT_EQ(value, 5);

    lm.StartList(1, 0x1);
    lm.EndList(1);
    lm.GetNextItemId(1, &id);
    EXPECT_EQ(id, 9);
    lm.GetNextItemParam(1, 2, &value);
    EXPECT_EQ(value, 77);
    lm.GetNextItemParam(0, 2, &value);
    EXPECT_EQ(value, 0);  // another list's store
}

// Threads start and end lists and attach parameters while others look them up: the parameter store
// grows and moves meanwhile. Item id k always carries k as parameter 0; list 5 only ever holds axis 3.
TEST(LmMgr, LookupsStayWholeWhileOtherThreadsChangeTheLists)
{
    constexpr int kIds = 50;
    CKavrinLmMgr lm;
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 20000; ++i) {
                const int id = (i + 25 * t) % kIds;
                lm.SetNextItemId(1, id);
                lm.SetNextItemParam(1, 0, id);
                if (i % 2) lm.StartList(5, 1u << 3);
                else lm.EndList(5);
            }
        });
    }
    std::thread reader([&] {
        while (!stop) {
            int value = -1;
            lm.GetNextItemParam(1, 0, &value);
            if (value < 0 || value >= kIds) ++torn;
            int list = -1;
            lm.FindListOfAxis(3, &list);
            if (list != 5 && list != CKavrinLmMgr::kListCount) ++torn;
        }
    });
    for (std::thread& w : writers) w.join();
    stop = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
