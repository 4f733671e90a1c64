/*
 * Keeps the session's named sections as sealed memfds, looked up by name, with each Create or Open
 * handing out a fresh object number for its owner. A section stays in the name table while its
 * reference count is above zero; the memfd itself closes only when the last shared pointer,
 * possibly one held in a Result, goes away. Every public method takes m_lock, and Refer and Drop
 * expect it held. m_held counts each owner's references so HeldBy is a single lookup.
 */
#include "NamedMappings.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace host {
namespace {

constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorAlreadyExists = 183;

// RAM and swap: a paging-file section beyond them can never be backed.
uint64_t CommitLimitBytes()
{
    struct sysinfo info{};
    // On failure the limit is 0, so every nonzero size is refused with kErrorNotEnoughMemory.
    if (sysinfo(&info) != 0) return 0;
    // 8 GiB of RAM plus 2 GiB of swap with mem_unit 1 gives a limit of 10 GiB.
    return (uint64_t{info.totalram} + info.totalswap) * info.mem_unit;
}

}  // namespace

struct NamedMappings::Section {
    Section(std::string sectionName, int descriptor, uint64_t bytes)
        : name(std::move(sectionName)), fd(descriptor), size(bytes)
    {
    }
    ~Section() { close(fd); }
    const std::string name;
    const int fd;
    const uint64_t size;
    // Counts the Reference entries that point here, under m_lock; this is separate from the shared
    // pointer's use count.
    size_t references = 0;
};

NamedMappings::Result NamedMappings::Create(const ClientSession* owner, const std::string& name, uint64_t size)
{
    std::lock_guard lk(m_lock);
    if (const auto it = m_sections.find(name); it != m_sections.end())
        return Refer(owner, it->second, kErrorAlreadyExists);
    if (size > CommitLimitBytes()) return {kErrorNotEnoughMemory};
    // The cap counts open memfds, not references.
    if (m_sections.size() >= m_maxSections) return {kErrorNoSystemResources};
    const int fd = memfd_create("mapping", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return {kErrorNotEnoughMemory};
    // Sealed at its size: no client shrinks it under another's views.
    if (static_cast<off_t>(size) < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0 ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) != 0) {
        close(fd);
        return {kErrorNotEnoughMemory};
    }
    auto section = std::make_shared<Section>(name, fd, size);
    m_sections[name] = section;
    return Refer(owner, section, kErrorSuccess);
}

NamedMappings::Result NamedMappings::Open(const ClientSession* owner, const std::string& name)
{
    std::lock_guard lk(m_lock);
    const auto it = m_sections.find(name);
    if (it == m_sections.end()) return {kErrorFileNotFound};
    return Refer(owner, it->second, kErrorSuccess);
}

NamedMappings::Result NamedMappings::Refer(const ClientSession* owner, const std::shared_ptr<Section>& section,
                                           uint32_t error)
{
    // Numbers start at 1 and only grow, so 0, the Result default, never names a reference.
    const uint64_t object = m_nextObject++;
    m_references[object] = Reference{owner, section};
    ++m_held[owner];
    ++section->references;
    return {error, object, section->size, section->fd, section};
}

void NamedMappings::Drop(std::map<uint64_t, Reference>::iterator reference)
{
    // Copied before the reference is erased so the section stays alive for the decrement and the
    // name lookup.
    const std::shared_ptr<Section> section = reference->second.section;
    if (const auto held = m_held.find(reference->second.owner); held != m_held.end() && --held->second == 0)
        m_held.erase(held);
    m_references.erase(reference);
    // After this a Create of the same name makes a new section, even while an earlier Result still
    // holds the old memfd.
    if (--section->references == 0) m_sections.erase(section->name);
}

void NamedMappings::Release(const ClientSession* owner, uint64_t object)
{
    std::lock_guard lk(m_lock);
    const auto it = m_references.find(object);
    // An object number held by a different owner is left as it is.
    if (it != m_references.end() && it->second.owner == owner) Drop(it);
}

size_t NamedMappings::HeldBy(const ClientSession* owner)
{
    std::lock_guard lk(m_lock);
    const auto it = m_held.find(owner);
    return it == m_held.end() ? 0 : it->second;
}

size_t NamedMappings::References()
{
    std::lock_guard lk(m_lock);
    return m_references.size();
}

size_t NamedMappings::Sections()
{
    std::lock_guard lk(m_lock);
    return m_sections.size();
}

void NamedMappings::ReleaseAll(const ClientSession* owner)
{
    std::lock_guard lk(m_lock);
    for (auto it = m_references.begin(); it != m_references.end();) {
        // Taken before Drop, because erasing the entry invalidates it.
        const auto next = std::next(it);
        if (it->second.owner == owner) Drop(it);
        it = next;
    }
}

}  // namespace host
