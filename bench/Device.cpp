#include "Device.h"

#include <setupapi.h>

#include <memory>

#include "Envelope.h"
#include "InterfaceGuid.h"
#include "Requests.h"

HANDLE OpenFirstBoard()
{
    HDEVINFO info = SetupDiGetClassDevsA(&GUID_KAVRIN_INTERFACE, nullptr, nullptr,
                                         DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (info == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    SP_DEVICE_INTERFACE_DATA interfaceData;
    interfaceData.cbSize = sizeof(interfaceData);
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD size = 0;
    if (SetupDiEnumDeviceInterfaces(info, nullptr, &GUID_KAVRIN_INTERFACE, 0, &interfaceData)) {
        SetupDiGetDeviceInterfaceDetailA(info, &interfaceData, nullptr, 0, &size, nullptr);
        auto buffer = std::make_unique<BYTE[]>(size);
        auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.get());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (SetupDiGetDeviceInterfaceDetailA(info, &interfaceData, detail, size, nullptr, nullptr))
            handle = CreateFileA(detail->DevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    }
    SetupDiDestroyDeviceInfoList(info);
    return handle;
}

void MeasureBareStatusRead(benchmark::State& state, bool boardsLoaded)
{
    HANDLE device = boardsLoaded ? OpenFirstBoard() : INVALID_HANDLE_VALUE;
    if (device == INVALID_HANDLE_VALUE) return state.SkipWithError("no board to open");
    int count = 0;
    TGenericRequest record = {};
    record.Slot[0] = DF_ST_GET_COUNT;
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
