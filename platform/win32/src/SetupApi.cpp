/*
 * Serves SetupAPI device enumeration from the interface paths that ntos::user::EnumerateInterfaces
 * reports for a class GUID. SetupDiGetClassDevsA keeps a snapshot of them in a DeviceInfoSet
 * handle, SetupDiEnumDeviceInterfaces hands out members by index, and
 * SetupDiGetDeviceInterfaceDetailA copies a member's path. The faults hooks can make either of the
 * first and last steps fail.
 */
#include <setupapi.h>

#include "DeviceFaults.h"
#include "HandleTable.h"

#include "ntos/UserIo.h"

#include <cstddef>
#include <cstring>

namespace win32 {
namespace {


struct DeviceInfoSet : KernelObject {
    GUID interfaceClass{};
    std::vector<std::string> paths;
};

std::shared_ptr<DeviceInfoSet> SetOf(HDEVINFO handle)
{
    auto set = Lookup<DeviceInfoSet>(handle);
    if (!set) SetLastError(ERROR_INVALID_HANDLE);
    return set;
}

BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

}  // namespace
}  // namespace win32

using namespace win32;

HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* classGuid, LPCSTR, HWND, DWORD flags)
{
    if (!classGuid || !(flags & DIGCF_DEVICEINTERFACE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (const auto error = faults::ClassDevsFailure()) {
        SetLastError(*error);
        return INVALID_HANDLE_VALUE;
    }
    auto set = std::make_shared<DeviceInfoSet>();
    set->interfaceClass = *classGuid;
    // Data4 is left zero by the brace list and copied byte for byte below.
    ntos::user::Guid guid{classGuid->Data1, classGuid->Data2, classGuid->Data3, {}};
    memcpy(guid.data4, classGuid->Data4, sizeof guid.data4);
    // The paths are fixed here, so devices that come or go later are not seen by this set.
    set->paths = ntos::user::EnumerateInterfaces(guid);
    faults::RememberInterfaces(set->paths);
    return InsertHandle(set);
}

BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO handle, PSP_DEVINFO_DATA, const GUID* interfaceClass,
                                        DWORD memberIndex, PSP_DEVICE_INTERFACE_DATA data)
{
    const auto set = SetOf(handle);
    if (!set) return FALSE;
    if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
    // A class other than the set's has no members and ends enumeration at once.
    if (interfaceClass && memcmp(interfaceClass, &set->interfaceClass, sizeof(GUID)) != 0)
        return Fail(ERROR_NO_MORE_ITEMS);
    if (memberIndex >= set->paths.size()) return Fail(ERROR_NO_MORE_ITEMS);
    data->InterfaceClassGuid = set->interfaceClass;
    data->Flags = SPINT_ACTIVE;
    // Reserved carries the index that SetupDiGetDeviceInterfaceDetailA uses to find the path
    // again.
    data->Reserved = memberIndex;
    return TRUE;
}

BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA data,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD detailSize,
                                             PDWORD requiredSize, PSP_DEVINFO_DATA)
{
    const auto set = SetOf(handle);
    if (!set) return FALSE;
    if (!data || data->Reserved >= set->paths.size()) return Fail(ERROR_INVALID_PARAMETER);
    const auto member = static_cast<DWORD>(data->Reserved);
    const bool sizeQuery = !detail;
    if (const auto error = faults::InterfaceDetailFailure(member, sizeQuery)) return Fail(*error);
    const std::string& path = set->paths[member];
    // The fixed header up to DevicePath, plus the path and its terminator: a 20-character path
    // needs the offset plus 21 bytes.
    const DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
    if (requiredSize) *requiredSize = needed;
    // A null detail is a size query: it sets requiredSize and fails with
    // ERROR_INSUFFICIENT_BUFFER, or with ERROR_INVALID_USER_BUFFER if a nonzero size came without
    // a buffer.
    if (sizeQuery) return Fail(detailSize == 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_USER_BUFFER);
    if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return Fail(ERROR_INVALID_USER_BUFFER);
    if (detailSize < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
    memcpy(detail->DevicePath, path.c_str(), path.size() + 1);
    return TRUE;
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO handle)
{
    if (!SetOf(handle)) return FALSE;
    return CloseHandle(handle);
}
