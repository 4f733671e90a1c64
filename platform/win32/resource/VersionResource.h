// A module's version resource: a marked fixed-file-info block in a section of the module's own,
// where GetFileVersionInfoA finds it. Standalone, so that kernel-mode modules can carry one.
#pragma once

#include <cstdint>

// The name of the section that holds the resource in the module's file.
#define BRIMLO_VERSION_SECTION ".brimlo_version"

typedef struct tagVS_FIXEDFILEINFO {
    uint32_t dwSignature;  // 0xFEEF04BD
    uint32_t dwStrucVersion;
    uint32_t dwFileVersionMS;  // major << 16 | minor
    uint32_t dwFileVersionLS;  // build << 16 | revision
    uint32_t dwProductVersionMS;
    uint32_t dwProductVersionLS;
    uint32_t dwFileFlagsMask;
    uint32_t dwFileFlags;
    uint32_t dwFileOS;
    uint32_t dwFileType;
    uint32_t dwFileSubtype;
    uint32_t dwFileDateMS;
    uint32_t dwFileDateLS;
} VS_FIXEDFILEINFO;

namespace brimlo {

constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;
constexpr char kVersionMarker[16] = "BRIMLO:VERSION1";
constexpr char kVersionSection[] = BRIMLO_VERSION_SECTION;

struct VersionResource {
    char marker[16];
    VS_FIXEDFILEINFO info;
};

constexpr VersionResource MakeVersionResource(uint16_t major, uint16_t minor, uint16_t build, uint16_t revision)
{
    VersionResource r{};
    for (int i = 0; i < 16; ++i) r.marker[i] = kVersionMarker[i];
    r.info.dwSignature = kFixedFileInfoSignature;
    r.info.dwStrucVersion = 0x00010000;
    r.info.dwFileVersionMS = uint32_t{major} << 16 | minor;
    r.info.dwFileVersionLS = uint32_t{build} << 16 | revision;
    r.info.dwProductVersionMS = r.info.dwFileVersionMS;
    r.info.dwProductVersionLS = r.info.dwFileVersionLS;
    r.info.dwFileOS = 0x00040004;  // VOS_NT_WINDOWS32
    return r;
}

}  // namespace brimlo

// Gives the module this line is linked into the version major.minor.build.revision.
#define BRIMLO_VERSION_RESOURCE(major, minor, build, revision)                                \
    [[gnu::used, gnu::section(BRIMLO_VERSION_SECTION)]] static constexpr ::brimlo::VersionResource \
        g_brimloVersionResource = ::brimlo::MakeVersionResource((major), (minor), (build), (revision))
