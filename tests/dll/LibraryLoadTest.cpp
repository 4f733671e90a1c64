// Loading and unloading libBrimlo.so: the application object's start-up and the hot keys' life.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>
#include "ntos/Machine.h"
#include "win32/TestHooks.h"

namespace {

using GetModeFn = int (*)(int*);
using SetModeFn = int (*)(int);

// GetProcAddress returns a generic procedure pointer, so it goes through void* to reach the typed
// signature. A missing export comes back as null, and the tests assert on that before calling
// anything.
template <class Fn>
Fn Export(HMODULE module, const char* name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Delivers F11 with all three key flags to this thread's queue. It then drains and dispatches
// every pending message, so the library's hot-key handler has run before the caller reads the
// recorded beeps.
void PressAltF11()
{
    win32::test::DeliverKey(GetCurrentThreadId(), VK_F11, win32::test::KeyFlags(true, true, true));
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

// Resetting the hooks on both sides keeps one test's message boxes, beeps and socket-start fault
// out of the next test.
class LibraryLoad : public ::testing::Test {
protected:
    void SetUp() override { win32::test::ResetTestHooks(); }
    void TearDown() override { win32::test::ResetTestHooks(); }
};

// With socket start-up forced to fail, the load returns null and shows exactly one OK-only box. No
// module handle stays behind afterwards.
TEST_F(LibraryLoad, FailedSocketStartFailsTheLoadWithItsMessageBox)
{
    win32::test::FailSocketStartup(true);
    EXPECT_EQ(LoadLibraryA(BRIMLO_LIBRARY), nullptr);
    const auto boxes = win32::test::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Windows 소켓 초기화에 실패하였습니다.");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(GetModuleHandleA(BRIMLO_LIBRARY), nullptr);
}

// The mode reads 1 after load. The first press beeps 10000/50 and leaves the mode at 4, and the
// second beeps 3000/50. After FreeLibrary a press gives no beep, so the hot key is gone with the
// module. A reload reads 1 again, even though 16 was set before the unload.
TEST_F(LibraryLoad, HotKeysLiveFromLoadToUnloadOnTheLoadingThread)
{
    HMODULE module = LoadLibraryA(BRIMLO_LIBRARY);
    ASSERT_NE(module, nullptr);
    auto getMode = Export<GetModeFn>(module, "GnGetLogMode");
    auto setMode = Export<SetModeFn>(module, "GnSetLogMode");
    ASSERT_NE(getMode, nullptr);
    ASSERT_NE(setMode, nullptr);
    // Only the C functions of the API are visible.
    EXPECT_EQ(GetProcAddress(module, "MapDriverStatus"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "QLLogWrite"), nullptr);

    int mode = 0;
    EXPECT_EQ(getMode(&mode), 0);
    EXPECT_EQ(mode, 1);
    PressAltF11();
    EXPECT_EQ(win32::test::TakeBeeps(), (std::vector<win32::test::BeepCall>{{10000, 50}}));
    getMode(&mode);
    EXPECT_EQ(mode, 4);
    PressAltF11();
    EXPECT_EQ(win32::test::TakeBeeps(), (std::vector<win32::test::BeepCall>{{3000, 50}}));
    EXPECT_EQ(setMode(16), 0);
    ASSERT_TRUE(FreeLibrary(module));

    PressAltF11();
    EXPECT_TRUE(win32::test::TakeBeeps().empty());

    // A new load starts from the initial state again.
    module = LoadLibraryA(BRIMLO_LIBRARY);
    ASSERT_NE(module, nullptr);
    getMode = Export<GetModeFn>(module, "GnGetLogMode");
    getMode(&mode);
    EXPECT_EQ(mode, 1);
    ASSERT_TRUE(FreeLibrary(module));
    // Nothing at load or unload looks for a board: the machine never booted.
    EXPECT_FALSE(ntos::MachineRunning());
}

}  // namespace
