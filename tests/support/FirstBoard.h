// The device of the first board, opened as the library opens it: the first interface of the board's
// class, for reading and writing, shared.
#pragma once

#include <windows.h>

#include <setupapi.h>

#include <vector>

#include "InterfaceGuid.h"

// flags: 0 for plain calls, FILE_FLAG_OVERLAPPED for overlapped ones; INVALID_HANDLE_VALUE when there is
// no board.
inline HANDLE OpenFirstBoard(DWORD flags)
{
    HDEVINFO info =
        SetupDiGetClassDevsA(&GUID_KAVRIN_INTERFACE, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (info == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    SP_DEVICE_INTERFACE_DATA interfaceData;
    interfaceData.cbSize = sizeof(interfaceData);
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (SetupDiEnumDeviceInterfaces(info, nullptr, &GUID_KAVRIN_INTERFACE, 0, &interfaceData)) {
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailA(info, &interfaceData, nullptr, 0, &size, nullptr);
        std::vector<BYTE> buffer(size);
        auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (SetupDiGetDeviceInterfaceDetailA(info, &interfaceData, detail, size, nullptr, nullptr))
            handle = CreateFileA(detail->DevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, flags, nullptr);
    }
    SetupDiDestroyDeviceInfoList(info);
    return handle;
}
