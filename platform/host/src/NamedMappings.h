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
public:
    struct Result {
        uint32_t error;  // ERROR_SUCCESS, ERROR_ALREADY_EXISTS (the existing one), or why there is none
        uint64_t object = 0;
        uint64_t size = 0;
        int fd = -1;  // owned by the mappings; the caller sends it before any release
    };

    Result Create(const ClientSession* owner, const std::string& name, uint64_t size);
    Result Open(const ClientSession* owner, const std::string& name);
    // A reference the owner does not hold is ignored.
    void Release(const ClientSession* owner, uint64_t object);
    void ReleaseAll(const ClientSession* owner);

private:
    struct Section;
    struct Reference {
        const ClientSession* owner;
        std::shared_ptr<Section> section;
    };
    Result Refer(const ClientSession* owner, const std::shared_ptr<Section>& section, uint32_t error);
    void Drop(std::map<uint64_t, Reference>::iterator reference);

    std::mutex m_lock;
    std::map<std::string, std::shared_ptr<Section>> m_sections;
    std::map<uint64_t, Reference> m_references;
    uint64_t m_nextObject = 1;
};

}  // namespace host
