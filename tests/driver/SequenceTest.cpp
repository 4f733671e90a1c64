/*
 * Table of previous and current sequence ids checked against KavrinDevice::_IsSeqIdPassed, which
 * takes current first. Growth passes, a stall or backward step does not, and of the wraps only
 * 254→0, 255→0, 255→1 and 0→255 pass.
 */
#include "KavrinDevice.h"

#include <gtest/gtest.h>

namespace {

TEST(ListedMotionSequence, PassesOnGrowthAndOnTheWrapsItKnows)
{
    struct Case {
        int previous, current, passed;
    };
    const Case cases[] = {{10, 11, 1}, {11, 11, 0}, {11, 10, 0}, {254, 0, 1}, {255, 0, 1},
                          {255, 1, 1}, {254, 1, 0}, {255, 2, 0}, {0, 255, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.previous << " -> " << c.current);
        EXPECT_EQ(KavrinDevice::_IsSeqIdPassed(c.current, c.previous), c.passed);
    }
}

}  // namespace
