// Rules a real kernel enforces, broken by a driver: each is reported, and the machine carries on.
#include "MachineFixture.h"

namespace ntos::test {
namespace {

using namespace testdriver;

class KernelRules : public MachineTest {};

TEST_F(KernelRules, EachBrokenRuleIsReported)
{
    ASSERT_EQ(Boot(), 0);
    user::FileRef file = Open();
    const std::pair<Rule, const char*> rows[] = {
        {kWaitAtDispatch, "KeWaitForSingleObject with a non-zero time-out at IRQL 2"},
        {kReleaseUnheldLock, "KeReleaseSpinLock of spin lock"},
        {kDpcAtWrongIrql, "returned at IRQL 0"},
    };
    for (const auto& [rule, text] : rows) {
        SCOPED_TRACE(text);
        const uint32_t which = rule;
        EXPECT_EQ(Control(file, kBreakRule, &which, sizeof(which), nullptr, 0)->returned, 0);
        const std::vector<std::string> seen = Violations();
        EXPECT_TRUE(HasViolation(seen, text));
        EXPECT_EQ(seen.size(), 1u);
    }
    user::Close(file);
}

}  // namespace
}  // namespace ntos::test
