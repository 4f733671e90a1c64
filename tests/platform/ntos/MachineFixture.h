// Boots the test driver over test cards (manual clock by default) and checks at teardown that the
// kernel saw no broken rule and no leak.
#pragma once

#include "TestCard.h"
#include "TestDriverIo.h"
#include "ntos/Machine.h"
#include "ntos/UserIo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace ntos::test {

struct Call {
    int32_t returned = 0;  // the dispatch routine's status
    std::atomic<bool> completed{false};
    int32_t status = 0;  // the IRP's final status
    uint64_t information = 0;
};

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Boots over `count` cards (card i has index i); returns BootMachine's status.
    int32_t Boot(unsigned count = 1, bool withInterrupt = true);
    std::vector<std::string> Interfaces();
    user::FileRef Open(unsigned card = 0);

    // Device I/O control; the Call is updated when the IRP completes (also later, for pending ones).
    std::shared_ptr<Call> Control(user::FileRef file, uint32_t code, const void* in, uint32_t inLen, void* out,
                                  uint32_t outLen);
    template <class In, class Out>
    std::shared_ptr<Call> Control(user::FileRef file, uint32_t code, const In& in, Out* out)
    {
        return Control(file, code, &in, sizeof(In), out, sizeof(Out));
    }

    // Violations since the last call; the teardown fails on those nobody took.
    std::vector<std::string> Violations() { return TakeViolations(); }

    std::vector<std::unique_ptr<TestCard>> m_cards;
};

::testing::AssertionResult HasViolation(const std::vector<std::string>& violations, const std::string& text);

}  // namespace ntos::test
