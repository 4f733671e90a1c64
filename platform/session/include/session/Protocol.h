// What a session client and its host say to each other: one message per SOCK_SEQPACKET record,
// a header, the kind's fixed record, then a tail of bytes; a memfd may travel with it (SCM_RIGHTS).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace session {

enum class Direction : uint8_t { ToHost, ToClient };

enum class MessageKind : uint32_t {
#define TO_HOST(name, record) name,
#define TO_CLIENT(name, record) name,
#include "session/Messages.def"
#undef TO_HOST
#undef TO_CLIENT
    Count
};

struct MessageHeader {
    uint32_t kind;
    uint32_t bytes;  // payload after the header: record and tail
    uint64_t call;   // the client's call number; replies, completions and view requests carry it back
};

// The statuses (NTSTATUS values) the host and its clients give device calls themselves.
constexpr int32_t kStatusInvalidHandle = static_cast<int32_t>(0xC0000008);     // no such file, or no host
constexpr int32_t kStatusInvalidParameter = static_cast<int32_t>(0xC000000D);  // beyond the channel's page
constexpr int32_t kStatusCancelled = static_cast<int32_t>(0xC0000120);         // the host went meanwhile
constexpr int32_t kStatusInsufficientResources = static_cast<int32_t>(0xC000009A);  // beyond a message

constexpr size_t kMaxPayloadBytes = 64 * 1024;
constexpr size_t kMaxNameBytes = 1024;  // a device path or an object name
constexpr size_t kMaxFilePathBytes = 4096;  // a file's path (PATH_MAX)

struct NoRecord {};

struct EnumerateRecord {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

struct FileRecord {
    uint64_t file;
};

struct DeviceControlRecord {
    uint64_t file;
    uint32_t code;
    uint32_t inLength;  // the tail's length
    uint32_t outLength;
    uint32_t reserved;
};

struct CreateMappingRecord {
    uint64_t size;
};

struct ObjectRecord {
    uint64_t object;
};

struct ViewRecord {
    uint64_t address;
    uint64_t bytes;
};

struct ReplyRecord {
    int32_t status;  // an NTSTATUS for device calls, a Win32 error for named objects
    uint32_t reserved;
    uint64_t value;  // the file or object opened
    uint64_t size;   // of a mapping
};

struct CompletedRecord {
    int32_t status;
    uint32_t reserved;
    uint64_t information;
};

struct MapViewRecord {
    uint64_t offset;
    uint64_t bytes;
};

// What a host keeps now for its clients, connected or gone (a Census's reply).
struct CensusRecord {
    uint64_t sessions;           // client sessions that exist, served or closing
    uint64_t connections;        // connections served
    uint64_t processes;          // the kernel's process records
    uint64_t queuedBytes;        // bytes waiting to be sent to clients
    uint64_t mappingReferences;  // clients' references to named mappings
    uint64_t mappingSections;    // named mappings' memory
    uint64_t viewRecords;        // view requests awaited, or abandoned and awaiting their late answer
};

template <class Record>
constexpr size_t kRecordBytes = std::is_empty_v<Record> ? 0 : sizeof(Record);

struct KindInfo {
    const char* name;
    size_t recordBytes;
    Direction direction;
};

constexpr KindInfo kKinds[] = {
#define TO_HOST(name, record) {#name, kRecordBytes<record>, Direction::ToHost},
#define TO_CLIENT(name, record) {#name, kRecordBytes<record>, Direction::ToClient},
#include "session/Messages.def"
#undef TO_HOST
#undef TO_CLIENT
};

}  // namespace session
