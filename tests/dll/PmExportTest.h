// The pulse-output exports' fixture: the default machine's I/O node and its two channels.
#pragma once

#include "ExportTest.h"
#include "platform/Format.h"

#include <string>

namespace brimlo::testing {

class PmExportTest : public ExportTest {
protected:
    static constexpr int kModule = 4;  // the default machine's I/O node, with two pulse-output channels
    static constexpr int kChannels = 2;

    // The shared block outlives a test: these put back its initial values on board kBoard.
    static void ResetPmUnitDist()
    {
        for (int channel = 0; channel < kChannels; ++channel) g_EnvMgr.SetPmUnitDist(kBoard, kModule, channel, 1.0);
    }

    static void ResetPmUnitSpeed()
    {
        for (int channel = 0; channel < kChannels; ++channel) g_EnvMgr.SetPmUnitSpeed(kBoard, kModule, channel, 1.0);
    }

    // Servo on for a channel through the export; its lines are read away.
    void PmServoOn(int channel)
    {
        ASSERT_EQ(Stepping([channel] { return PmGnSetServoOn(kBoard, kModule, channel, 1); }), 0);
        Lines();
    }

    // How a pointer argument shows in the call log.
    static std::string Address(const void* p) { return plat::Format("%p", p); }
};

}  // namespace brimlo::testing
