/*
 * Times the request StGetPosition sends as one bare DeviceIoControl per benchmark iteration, and
 * skips the run with an error when no board opens or a call fails.
 */
#include "Device.h"

#include <memory>

#include "Envelope.h"
#include "FirstBoard.h"
#include "Requests.h"

void MeasureBareStatusRead(benchmark::State& state, bool boardsLoaded)
{
    HANDLE device = boardsLoaded ? OpenFirstBoard(0) : INVALID_HANDLE_VALUE;
    if (device == INVALID_HANDLE_VALUE) return state.SkipWithError("no board to open");
    int count = 0;
    TGenericRequest record = {};
    record.Slot[0] = DF_ST_GET_COUNT;
    // The request carries count's address for its result, and DoNotOptimize below keeps the
    // written value from being discarded.
    record.Slot[3] = reinterpret_cast<uintptr_t>(&count);
    for (auto _ : state) {
        LONG status = 0;
        DWORD returned = 0;
        if (!DeviceIoControl(device, IOCTL_KAVRIN, &record, sizeof(record), &status, sizeof(status), &returned,
                             nullptr))
            return state.SkipWithError("DeviceIoControl failed");
        benchmark::DoNotOptimize(count);
    }
    CloseHandle(device);
}
