/*
 * Names each hostile kind, gives integer baselines by parameter name, and implements CallContext,
 * which owns what one call's arguments point to. Scratch buffers and adopted documents are kept
 * until the context is destroyed, so every pointer handed to an export stays valid through the
 * call and documents are unloaded afterwards.
 */
#include "ExportCases.h"

#include "Brimlo.h"

#include <windows.h>

#include <cstring>

namespace brimlo::fuzz {

namespace {
constexpr size_t kLongNameBytes = 1 << 16;
}

const char* HostileName(Hostile kind)
{
    switch (kind) {
    case Hostile::None: return "baseline";
    case Hostile::MinusOne: return "-1";
    case Hostile::Sixteen: return "16";
    case Hostile::ThirtyTwo: return "32";
    case Hostile::Thousand: return "1000";
    case Hostile::Lowest: return "lowest";
    case Hostile::Highest: return "highest";
    case Hostile::NaN: return "NaN";
    case Hostile::PlusInfinity: return "+Inf";
    case Hostile::MinusInfinity: return "-Inf";
    case Hostile::HugeNegative: return "-max";
    case Hostile::Null: return "null";
    case Hostile::LongName: return "over-long name";
    case Hostile::StaleHandle: return "stale handle";
    case Hostile::ForeignHandle: return "foreign handle";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

long long BaselineInteger(const std::string& parameter)
{
    if (parameter == "node" || parameter == "module") return 4;
    if (parameter == "count") return 1;
    if (parameter == "len") return 64;
    return 0;
}

uint32_t LastError()
{
    // Kept out of the header, which does not include windows.h.
    return GetLastError();
}

CallContext::~CallContext()
{
    // Each document from Document() or Adopt() is unloaded here.
    for (void* document : m_documents) Xml_Unload(document);
}

void* CallContext::Scratch()
{
    // Each call gets a fresh zero-filled buffer of 8192 uint64_t (64 KiB), freed only with the
    // context.
    m_scratch.push_back(std::make_unique<uint64_t[]>(kScratchBytes / sizeof(uint64_t)));
    return m_scratch.back().get();
}

const char* CallContext::Name(const std::string& parameter)
{
    if (parameter == "fileName") return m_documentFile.c_str();
    if (parameter == "attribute") return "name";
    if (parameter == "path") return "item";
    return "a";
}

const char* CallContext::LongName()
{
    // Built once as 65536 'A' characters, then reused.
    if (m_longName.empty()) m_longName.assign(kLongNameBytes, 'A');
    return m_longName.c_str();
}

void* CallContext::Document()
{
    void* document = LoadByFileName(m_documentFile.c_str());
    Adopt(document);
    return document;
}

void* CallContext::StaleDocument()
{
    void* document = LoadByFileName(m_documentFile.c_str());
    // The returned pointer names a document that is already unloaded.
    Xml_Unload(document);
    return document;
}

void* CallContext::ForeignHandle()
{
    return Scratch();
}

void CallContext::Adopt(void* document)
{
    // Null handles are skipped, so a failed load is never unloaded.
    if (document) m_documents.push_back(document);
}

}  // namespace brimlo::fuzz
