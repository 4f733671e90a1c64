/*
 * Implements CMarkup over pugixml. Load reads the file through CreateFileA, parses it keeping
 * whitespace-only text, and accepts only a document with exactly one root element. The position is
 * a pair of pugi nodes, parent and current, and the navigation methods only rewrite that pair;
 * named saves are copies of it in a map, dropped when Load replaces the whole Document. A null
 * node stands for "none", and pugi's null-node queries return null or empty, which the getters
 * rely on.
 */
#include "Markup.h"

#include <windows.h>

#include <pugixml.hpp>

#include <cstring>
#include <string>

namespace {

// The whole file through the Win32 layer, so that paths map as for every other file.
bool ReadWhole(const char* fileName, std::string& bytes)
{
    // FILE_SHARE_WRITE lets other handles keep writing the file while it is read.
    const HANDLE file = CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char buffer[65536];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr)) && got > 0) bytes.append(buffer, got);
    CloseHandle(file);
    return ok;
}

// Several root elements are not one document. (Text outside the root never reaches the tree.)
bool OneRoot(const pugi::xml_document& doc)
{
    int roots = 0;
    for (const pugi::xml_node node : doc.children())
        if (node.type() == pugi::node_element) ++roots;
    return roots == 1;
}

}  // namespace

struct CMarkup::Document {
    struct Position {
        pugi::xml_node parent;
        pugi::xml_node current;
    };
    pugi::xml_document doc;
    Position position;
    std::map<std::string, Position> saved;
};

CMarkup::CMarkup() : m_doc(std::make_unique<Document>()) {}

CMarkup::~CMarkup() = default;

bool CMarkup::Load(const char* fileName)
{
    // Replaced first, so a failed Load leaves an empty document with a null parent, on which
    // FindElem fails.
    m_doc = std::make_unique<Document>();
    std::string bytes;
    if (!fileName || !ReadWhole(fileName, bytes)) return false;
    // Whitespace-only text is text too: <a>   </a> reads "   ".
    const pugi::xml_parse_result parsed =
        m_doc->doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_auto);
    if (!parsed || !OneRoot(m_doc->doc)) {
        m_doc = std::make_unique<Document>();
        return false;
    }
    ResetPos();
    return true;
}

// The parent is the document node itself, with no current element.
void CMarkup::ResetPos() { m_doc->position = {m_doc->doc, pugi::xml_node()}; }

bool CMarkup::FindElem(const char* name)
{
    if (!name || !*name) return false;
    auto& pos = m_doc->position;
    if (!pos.parent) return false;
    // Starts after the current element, or at the first child when there is none.
    pugi::xml_node node = pos.current ? pos.current.next_sibling() : pos.parent.first_child();
    for (; node; node = node.next_sibling()) {
        if (node.type() == pugi::node_element && strcmp(node.name(), name) == 0) {
            pos.current = node;
            return true;
        }
    }
    return false;
}

bool CMarkup::IntoElem()
{
    auto& pos = m_doc->position;
    if (!pos.current) return false;
    pos = {pos.current, pugi::xml_node()};
    return true;
}

bool CMarkup::OutOfElem()
{
    auto& pos = m_doc->position;
    if (!pos.parent || pos.parent.type() == pugi::node_document) return false;
    // Example: inside <a> of <root><a/></root>, the parent becomes root and the current a, so the
    // next FindElem continues after a.
    pos = {pos.parent.parent(), pos.parent};
    return true;
}

bool CMarkup::SavePos(const char* name)
{
    if (!name) return false;
    // Saving under a name already used overwrites it.
    m_doc->saved[name] = m_doc->position;
    return true;
}

bool CMarkup::RestorePos(const char* name)
{
    if (!name) return false;
    const auto it = m_doc->saved.find(name);
    if (it == m_doc->saved.end()) return false;
    m_doc->position = it->second;
    return true;
}

std::string CMarkup::GetData() const
{
    std::string text;
    // A null current element has no children, giving "".
    for (const pugi::xml_node child : m_doc->position.current.children()) {
        // Any element child gives "", even after text was collected.
        if (child.type() == pugi::node_element) return "";
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
    }
    return text;
}

std::string CMarkup::GetAttrib(const char* name) const
{
    if (!name) return "";
    // pugi gives "" for a missing attribute or a null node.
    return m_doc->position.current.attribute(name).value();
}
