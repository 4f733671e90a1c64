// The session's named file mappings: memfds that live while any client holds a reference.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace host {

class ClientSession;

class NamedMappings {
    struct Section;

public:
    static constexpr uint32_t kErrorNoSystemResources = 1450;

    // maxSections: how many memfds the mappings may hold open at once.
    explicit NamedMappings(size_t maxSections) : m_maxSections(maxSections) {}

    struct Result {
        uint32_t error;  // ERROR_SUCCESS, ERROR_ALREADY_EXISTS (the existing one), or why there is none:
                         // ERROR_NOT_ENOUGH_MEMORY beyond what the system can commit,
                         // ERROR_NO_SYSTEM_RESOURCES beyond the host's descriptors
        uint64_t object = 0;
        uint64_t size = 0;
        int fd = -1;  // the mapping's memory, open while the result lives, whoever releases the reference
        std::shared_ptr<const Section> section = nullptr;
    };

    Result Create(const ClientSession* owner, const std::string& name, uint64_t size);
    Result Open(const ClientSession* owner, const std::string& name);
    // A reference the owner does not hold is ignored.
    void Release(const ClientSession* owner, uint64_t object);
    void ReleaseAll(const ClientSession* owner);
    // The references the owner holds.
    size_t HeldBy(const ClientSession* owner);
    // The references of every owner, and the mappings they keep.
    size_t References();
    size_t Sections();

private:
    struct Reference {
        const ClientSession* owner;
        std::shared_ptr<Section> section;
    };
    Result Refer(const ClientSession* owner, const std::shared_ptr<Section>& section, uint32_t error);
    void Drop(std::map<uint64_t, Reference>::iterator reference);

    const size_t m_maxSections;
    std::mutex m_lock;
    std::map<std::string, std::shared_ptr<Section>> m_sections;
    std::map<uint64_t, Reference> m_references;
    std::map<const ClientSession*, size_t> m_held;
    uint64_t m_nextObject = 1;
};

}  // namespace host
