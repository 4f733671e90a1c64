// A machine whose boards the library has loaded: GnLoadDevice after the boot, GnUnloadDevice before
// the machine goes down, so no handle of one test's machine reaches the next.
#pragma once

#include "Brimlo.h"
#include "MachineTest.h"

#include <gtest/gtest.h>

namespace brimlo::testing {

class LoadedBoardTest : public MachineTest {
protected:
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

    int BoardCount() const { return m_nBoardCount; }
    int AxisCount() const { return m_nAxisCount; }

private:
    int m_nBoardCount = 0;
    int m_BoardIds[16] = {};
    int m_nAxisCount = 0;
};

}  // namespace brimlo::testing
