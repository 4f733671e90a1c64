// Device interfaces: registered per PDO and class, enumerated (enabled ones, in registration order)
// by user mode under their \\?\ paths.
#include "Kernel.h"

#include "ntos/UserIo.h"
#include "platform/Format.h"

#include <algorithm>

namespace ntos::kernel {
namespace {

// One registered interface; no two share a path when compared case-insensitively.
struct Interface {
    std::string path;  // without prefix: ntos#pci#0000#{guid}[\ref]
    GUID guid;
    PDEVICE_OBJECT pdo;
    // New interfaces start disabled; only enabled ones are enumerated or resolved by
    // InterfaceDevice.
    bool enabled = false;
};

std::mutex& g_lock = *new std::mutex;
std::vector<Interface>& g_interfaces = *new std::vector<Interface>;

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Kernel links start with \??\, user paths with \\?\ (or \\.\); the rest is the same.
std::string StripPrefix(const std::string& name)
{
    // Each prefix is four characters, so substr(4) fits all three. Example: "\\?\NTOS#X" becomes
    // "ntos#x". Any other name yields an empty key, which matches no stored path.
    for (const char* prefix : {"\\??\\", "\\\\?\\", "\\\\.\\"})
        if (name.rfind(prefix, 0) == 0) return Lower(name.substr(4));
    return {};
}

Interface* Find(const std::string& name)
{
    const std::string key = StripPrefix(name);
    // Linear search that lowercases every stored path on each call.
    for (Interface& i : g_interfaces)
        if (Lower(i.path) == key) return &i;
    return nullptr;
}

std::string GuidText(const GUID& g)
{
    return plat::Format("{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.Data1, g.Data2, g.Data3, g.Data4[0],
                        g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

}  // namespace

PDEVICE_OBJECT InterfaceDevice(const std::string& userPath)
{
    std::lock_guard lk(g_lock);
    Interface* i = Find(userPath);
    // A disabled interface gives nullptr just like an unknown one.
    return i && i->enabled ? i->pdo : nullptr;
}

void RemoveInterfacesOf(PDEVICE_OBJECT pdo)
{
    std::lock_guard lk(g_lock);
    // Removes every interface of the PDO, enabled or not.
    std::erase_if(g_interfaces, [&](const Interface& i) { return i.pdo == pdo; });
}

}  // namespace ntos::kernel

std::vector<std::string> ntos::user::EnumerateInterfaces(const Guid& interfaceClass)
{
    using namespace ntos::kernel;
    EnsureBooted();
    // A remote answers on its own; the local list and its lock are not used.
    if (user::Remote* remote = RemoteIo()) return remote->EnumerateInterfaces(interfaceClass);
    GUID wanted;
    static_assert(sizeof(wanted) == sizeof(interfaceClass));
    // Guid and GUID are distinct types of equal size, so the bytes are copied.
    std::memcpy(&wanted, &interfaceClass, sizeof(wanted));
    std::vector<std::string> paths;
    std::lock_guard lk(g_lock);
    for (const Interface& i : g_interfaces)
        if (i.enabled && IsEqualGUID(i.guid, wanted)) paths.push_back("\\\\?\\" + i.path);
    return paths;
}

using namespace ntos::kernel;

NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT PhysicalDeviceObject, const GUID* InterfaceClassGuid,
                                   PUNICODE_STRING ReferenceString, PUNICODE_STRING SymbolicLinkName)
{
    Card* card = Info(PhysicalDeviceObject).card;
    if (!card) return STATUS_INVALID_DEVICE_REQUEST;  // only a PnP manager's PDO has interfaces
    // Example: card index 3 gives "ntos#pci_card#0003#{...}", then "\ref" when a reference string
    // is given.
    std::string path = plat::Format("ntos#pci_card#%04u#", card->index) + GuidText(*InterfaceClassGuid);
    const std::string reference = Narrow(ReferenceString);
    if (!reference.empty()) path += "\\" + reference;
    {
        std::lock_guard lk(g_lock);
        // Registering the same path again keeps the existing entry and its enabled state, yet
        // still returns the link name.
        if (!Find("\\??\\" + path))
            g_interfaces.push_back(Interface{path, *InterfaceClassGuid, PhysicalDeviceObject});
    }
    return MakeUnicodeString("\\??\\" + path, SymbolicLinkName, 'tnIo');
}

NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING SymbolicLinkName, BOOLEAN Enable)
{
    std::lock_guard lk(g_lock);
    Interface* i = Find(Narrow(SymbolicLinkName));
    if (!i) return STATUS_OBJECT_NAME_NOT_FOUND;
    i->enabled = Enable != FALSE;
    return STATUS_SUCCESS;
}
