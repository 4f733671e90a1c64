/*
 * Implements the file version API. FindResource maps the file through win32::HostPath; for an ELF
 * image it looks in the section whose name matches, and for any other file it scans for the
 * marker. Both paths end in ResourceAt, which checks the marker and signature and copies out a
 * VersionResource. The size and info calls each search the file anew. VerQueryValueA answers only
 * the root "\\" query, pointing into the caller's block.
 */
#include <windows.h>

#include "Paths.h"
#include "win32/TestHooks.h"

#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using brimlo::VersionResource;

// A file's bytes, mapped for reading while the object lives; a file that is not regular, or is
// empty, has none.
class MappedFile {
public:
    explicit MappedFile(const std::string& path) : m_descriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        struct stat status {};
        // On any failure m_bytes stays empty; a file that opened but is empty or not regular
        // reports Opened with no bytes.
        if (m_descriptor < 0 || fstat(m_descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0)
            return;
        const auto bytes = static_cast<size_t>(status.st_size);
        // A private, read-only view: the file's bytes are never written through it.
        void* view = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, m_descriptor, 0);
        if (view != MAP_FAILED) m_bytes = {static_cast<const char*>(view), bytes};
    }
    ~MappedFile()
    {
        // An empty view means nothing was mapped.
        if (!m_bytes.empty()) munmap(const_cast<char*>(m_bytes.data()), m_bytes.size());
        if (m_descriptor >= 0) close(m_descriptor);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // True even with no bytes, so an empty file reaches the search and fails with
    // ERROR_RESOURCE_TYPE_NOT_FOUND, not ERROR_FILE_NOT_FOUND.
    bool Opened() const { return m_descriptor >= 0; }
    std::string_view Bytes() const { return m_bytes; }

private:
    const int m_descriptor;
    std::string_view m_bytes;
};

// The block at the start of bytes, when a whole resource is there.
std::optional<VersionResource> ResourceAt(std::string_view bytes)
{
    if (bytes.size() < sizeof(VersionResource)) return std::nullopt;
    VersionResource resource;
    // Copied rather than cast, because the bytes may sit at any alignment.
    memcpy(&resource, bytes.data(), sizeof resource);
    if (memcmp(resource.marker, brimlo::kVersionMarker, sizeof resource.marker) != 0 ||
        resource.info.dwSignature != brimlo::kFixedFileInfoSignature)
        return std::nullopt;
    return resource;
}

// The bytes of count records of type T at offset, or nothing when they do not all lie in the file.
template <class T>
std::optional<std::string_view> RecordsAt(std::string_view file, uint64_t offset, uint64_t count)
{
    // Dividing the space left instead of multiplying count keeps a huge count from overflowing.
    // Example: 100 bytes, offset 36, count 2 of 64-byte records gives 64 / 64 = 1 < 2, so none.
    if (offset > file.size() || count > (file.size() - offset) / sizeof(T)) return std::nullopt;
    return file.substr(offset, count * sizeof(T));
}

template <class T>
T RecordAt(std::string_view records, size_t index)
{
    T record;
    // Callers pass an index below the count RecordsAt checked; memcpy avoids unaligned reads.
    memcpy(&record, records.data() + index * sizeof(T), sizeof record);
    return record;
}

// An ELF module's resource: the section of its own, found through the section headers. An ELF
// file cut short, or without that section, has none.
std::optional<VersionResource> FromSection(std::string_view module)
{
    const auto headerBytes = RecordsAt<Elf64_Ehdr>(module, 0, 1);
    if (!headerBytes) return std::nullopt;
    const auto header = RecordAt<Elf64_Ehdr>(*headerBytes, 0);
    // A file with no sections fails here too, since e_shstrndx >= 0.
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
        header.e_shstrndx >= header.e_shnum)
        return std::nullopt;
    const auto sections = RecordsAt<Elf64_Shdr>(module, header.e_shoff, header.e_shnum);
    if (!sections) return std::nullopt;
    const auto names = RecordAt<Elf64_Shdr>(*sections, header.e_shstrndx);
    const auto nameTable = RecordsAt<char>(module, names.sh_offset, names.sh_size);
    if (!nameTable) return std::nullopt;
    const std::string_view wanted(brimlo::kVersionSection, sizeof brimlo::kVersionSection);  // with its '\0'
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const auto section = RecordAt<Elf64_Shdr>(*sections, i);
        // NOBITS sections have no bytes in the file. The name is compared with its terminator, so
        // a longer name sharing the prefix does not match; substr clips at the table's end, making
        // a cut-off name compare short.
        if (section.sh_type == SHT_NOBITS || section.sh_name >= nameTable->size() ||
            nameTable->substr(section.sh_name, wanted.size()) != wanted)
            continue;
        const auto content = RecordsAt<char>(module, section.sh_offset, section.sh_size);
        // The first section with the name decides; later ones are not tried.
        return content ? ResourceAt(*content) : std::nullopt;
    }
    return std::nullopt;
}

// Any other file: the first marked block whose signature is right.
std::optional<VersionResource> FromMarker(std::string_view file)
{
    const std::string_view marker(brimlo::kVersionMarker, sizeof brimlo::kVersionMarker);
    // Searching again from at + 1 tries every occurrence, overlapping ones included, passing over
    // a marker whose block fails ResourceAt.
    for (size_t at = file.find(marker); at != std::string_view::npos; at = file.find(marker, at + 1))
        if (const auto resource = ResourceAt(file.substr(at))) return resource;
    return std::nullopt;
}

std::optional<VersionResource> FindResource(LPCSTR file)
{
    // A null name maps as an empty path.
    const MappedFile mapped(win32::HostPath(file ? file : ""));
    if (!mapped.Opened()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    const std::string_view bytes = mapped.Bytes();
    const bool elf = bytes.starts_with(std::string_view(ELFMAG, SELFMAG));
    const auto resource = elf ? FromSection(bytes) : FromMarker(bytes);
    if (!resource) SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return resource;
}

}  // namespace

DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle)
{
    if (handle) *handle = 0;
    // The handle is always 0, and the size is always that of one VersionResource.
    return FindResource(file) ? sizeof(VersionResource) : 0;
}

BOOL WINAPI GetFileVersionInfoA(LPCSTR file, DWORD, DWORD size, LPVOID data)
{
    const auto resource = FindResource(file);
    if (!resource) return FALSE;
    // The buffer is checked only after the search, so a missing file reports its own error first.
    if (!data || size < sizeof *resource) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(data, &*resource, sizeof *resource);
    return TRUE;
}

BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, PUINT length)
{
    const auto* resource = static_cast<const VersionResource*>(block);
    if (!resource || !subBlock || strcmp(subBlock, "\\") != 0 || !value ||
        memcmp(resource->marker, brimlo::kVersionMarker, sizeof resource->marker) != 0) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    *value = const_cast<VS_FIXEDFILEINFO*>(&resource->info);
    if (length) *length = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
}

std::string win32::test::VersionResourceBytes(WORD major, WORD minor, WORD build, WORD revision)
{
    const VersionResource resource = brimlo::MakeVersionResource(major, minor, build, revision);
    // The struct's raw bytes, as a file would hold them.
    return std::string(reinterpret_cast<const char*>(&resource), sizeof resource);
}
