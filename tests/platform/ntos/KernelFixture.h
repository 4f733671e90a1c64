// Kernel routines called straight from a test thread, no machine: manual clock, and no broken rule
// left untaken at the end.
#pragma once

#include <ntifs.h>

#include "ntos/Machine.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace ntos::test {

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::Clock::SetManual(true);
        TakeViolations();
    }

    void TearDown() override
    {
        for (const std::string& v : TakeViolations()) ADD_FAILURE() << "kernel rule broken: " << v;
        EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
        plat::Clock::SetManual(false);
        SetThreadProcess(0);
    }

    static bool Mentions(const std::vector<std::string>& violations, const std::string& text)
    {
        for (const std::string& v : violations)
            if (v.find(text) != std::string::npos) return true;
        return false;
    }

    static constexpr uint64_t kMs = 1000000;
};

}  // namespace ntos::test
