// What user mode sees before anything booted: the boot hook runs once, on first use.
#include "MachineFixture.h"

namespace ntos::test {
namespace {

class UserIo : public MachineTest {};

TEST_F(UserIo, BootHookRunsOnceBeforeTheFirstEnumeration)
{
    int boots = 0;
    user::SetBootHook([&] {
        ++boots;
        EXPECT_EQ(Boot(), 0);
    });
    EXPECT_EQ(Interfaces().size(), 1u);
    user::FileRef file = nullptr;
    EXPECT_EQ(user::Open(Interfaces()[0], &file), 0);
    user::Close(file);
    EXPECT_EQ(boots, 1);
    user::SetBootHook(nullptr);
}

}  // namespace
}  // namespace ntos::test
