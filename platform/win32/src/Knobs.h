// Each area's part of win32::test::ResetTestHooks().
#pragma once

namespace win32::knobs {

void ResetTime();
void ResetOutput();
void ResetProcess();
void ResetDevices();
void ResetMessages();

}  // namespace win32::knobs
