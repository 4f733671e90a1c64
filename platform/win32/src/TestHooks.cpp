/*
 * Puts every test knob back to its default, socket start-up failure included, so each test starts
 * alike.
 */
#include "win32/TestHooks.h"

#include "Knobs.h"

namespace win32::test {

void ResetTestHooks()
{
    knobs::ResetTime();
    knobs::ResetOutput();
    knobs::ResetProcess();
    knobs::ResetDevices();
    knobs::ResetMessages();
    FailSocketStartup(false);
}

}  // namespace win32::test
