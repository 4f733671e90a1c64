// A machine whose boards the library has loaded: GnLoadDevice after the boot, GnUnloadDevice before
// the machine goes down, so no handle of one test's machine reaches the next.
#pragma once

#include "Brimlo.h"
#include "MachineTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace brimlo::testing {

class LoadedBoardTest : public MachineTest {
protected:
    static constexpr unsigned kMaxCycles = 200000;  // 200 s of board time: a call that needs more hangs

    void SetUp() override
    {
        MachineTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(GnLoadDevice(&m_nBoardCount, m_BoardIds, &m_nAxisCount), 0);
    }

    void TearDown() override
    {
        GnUnloadDevice();
        MachineTest::TearDown();
    }

    // Runs a call that waits on board time (a waiting move, a settle sleep) on a thread of its own and
    // steps the machine until it returns. The call's result; a call still waiting after kMaxCycles
    // fails the test.
    template <class Call>
    int Stepping(Call&& call)
    {
        auto result = std::async(std::launch::async, std::forward<Call>(call));
        for (unsigned cycle = 0; cycle < kMaxCycles; ++cycle) {
            if (result.wait_for(std::chrono::microseconds(50)) == std::future_status::ready) return result.get();
            Step();
        }
        ADD_FAILURE() << "the call did not return within " << kMaxCycles << " cycles";
        std::abort();
    }

    int BoardCount() const { return m_nBoardCount; }
    int AxisCount() const { return m_nAxisCount; }

private:
    int m_nBoardCount = 0;
    int m_BoardIds[16] = {};
    int m_nAxisCount = 0;
};

}  // namespace brimlo::testing
