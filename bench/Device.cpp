#include "Device.h"

#include <setupapi.h>

#include <memory>

#include "InterfaceGuid.h"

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
