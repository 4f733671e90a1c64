#include "board/MachineDescription.h"

#include "board/Map.h"
#include "Network.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

namespace board {
namespace {

// Board ids become bit positions in Machine's 32-bit masks, and an id of at most 15 keeps every
// shift inside the word.
constexpr unsigned kMaxBoardId = 15;
constexpr unsigned kMaxHomeSensor = 100000000;  // pulses

// Thrown only by the walk's helpers and caught only in Run; offset is a byte position in the text
// that LineOf later turns into a line number.
struct ParseError {
    ptrdiff_t offset;
    std::string what;
};

// The parser keeps references to text and origin, so both must outlive it; notices gather in
// m_notices while Machine walks the document.
class Parser {
public:
    Parser(const std::string& text, const std::string& origin) : m_text(text), m_origin(origin) {}

    DescriptionResult Run()
    {
        pugi::xml_document doc;
        const pugi::xml_parse_result parsed = doc.load_buffer(m_text.data(), m_text.size());
        // A syntax error is reported in the same form as a broken rule, using pugixml's own offset
        // and description.
        if (!parsed) return Fail({parsed.offset, parsed.description()});
        try {
            MachineDescription machine = Machine(doc);
            // Only a success carries the notices; Fail returns an empty list.
            return DescriptionResult{std::move(machine), {}, std::move(m_notices)};
        } catch (const ParseError& e) {
            return Fail(e);
        }
    }

private:
    DescriptionResult Fail(const ParseError& e) const { return DescriptionResult{std::nullopt, At(e), {}}; }

    std::string At(const ParseError& e) const
    {
        // Example: with origin "m.xml", an error whose offset lies after two newlines gives
        // "m.xml:3: ...".
        return m_origin + ":" + std::to_string(LineOf(e.offset)) + ": " + e.what;
    }

    unsigned LineOf(ptrdiff_t offset) const
    {
        const auto end = m_text.begin() + std::clamp<ptrdiff_t>(offset, 0, static_cast<ptrdiff_t>(m_text.size()));
        return 1 + static_cast<unsigned>(std::count(m_text.begin(), end, '\n'));
    }

    // offset_debug is pugixml's byte offset of the node in the parsed buffer, so the message
    // points at that element.
    [[noreturn]] static void Throw(const pugi::xml_node& at, std::string what) { throw ParseError{at.offset_debug(), std::move(what)}; }

    // An empty list, as passed for <machine>, rejects every attribute.
    static void OnlyAttributes(const pugi::xml_node& n, std::initializer_list<const char*> allowed)
    {
        for (const pugi::xml_attribute& a : n.attributes()) {
            if (std::none_of(allowed.begin(), allowed.end(), [&](const char* name) { return std::string(name) == a.name(); }))
                Throw(n, std::string("unknown attribute '") + a.name() + "' of <" + n.name() + ">");
        }
    }

    // Text, comments and other non-element children are skipped; every element child must carry
    // the single allowed name.
    static void OnlyChildren(const pugi::xml_node& n, const char* allowed)
    {
        for (const pugi::xml_node& c : n.children()) {
            if (c.type() != pugi::node_element) continue;
            if (std::string(c.name()) != allowed)
                Throw(c, std::string("unexpected element <") + c.name() + "> in <" + n.name() + ">");
        }
    }

    // The attribute must exist, be wholly decimal and lie within low..high inclusive. For example,
    // "12x" stops stoul at used=2, which differs from the size 3, so it fails; "-1" also fails,
    // because stoul wraps it to a value above high.
    static unsigned Number(const pugi::xml_node& n, const char* name, unsigned low, unsigned high)
    {
        const pugi::xml_attribute a = n.attribute(name);
        if (!a) Throw(n, std::string("<") + n.name() + "> needs attribute '" + name + "'");
        const std::string text = a.value();
        unsigned value = 0;
        size_t used = 0;
        try {
            const unsigned long v = std::stoul(text, &used, 10);
            // Throwing std::out_of_range lets the one catch below handle stoul's own exceptions
            // and the range check alike.
            if (used != text.size() || v > high || v < low) throw std::out_of_range(text);
            value = static_cast<unsigned>(v);
        } catch (const std::exception&) {
            Throw(n, std::string("attribute '") + name + "' of <" + n.name() + "> must be a number from " +
                         std::to_string(low) + " to " + std::to_string(high) + ", not '" + text + "'");
        }
        // Reached only on success, because Throw never returns.
        return value;
    }

    MachineDescription Machine(const pugi::xml_document& doc)
    {
        const pugi::xml_node root = doc.document_element();
        // A document with no element at all reports at the document node itself.
        if (!root || std::string(root.name()) != "machine") Throw(root ? root : doc, "root element must be <machine>");
        OnlyAttributes(root, {});
        OnlyChildren(root, "board");
        MachineDescription m;
        // ids holds every id seen so far and repeated holds those already reported, so an id gives
        // one notice however many boards share it; three boards with id 2 give a single notice, at
        // the second of them.
        uint32_t ids = 0;
        uint32_t repeated = 0;
        for (const pugi::xml_node& b : root.children("board")) {
            BoardDescription board = Board(b);
            const uint32_t bit = 1u << board.id;
            // Real boards may share an id; the machine boots them and the library refuses the load.
            if ((ids & bit) && !(repeated & bit)) {
                repeated |= bit;
                m_notices.push_back(At({b.offset_debug(), "board id " + std::to_string(board.id) +
                                                              " is given to more than one board; GnLoadDevice "
                                                              "refuses boards that share an id (-183)"}));
            }
            ids |= bit;
            // Boards with a repeated id stay in the result; only a notice marks them.
            m.boards.push_back(std::move(board));
        }
        return m;
    }

    BoardDescription Board(const pugi::xml_node& b)
    {
        OnlyAttributes(b, {"id", "axes", "home"});
        OnlyChildren(b, "node");
        BoardDescription board;
        board.id = Number(b, "id", 0, kMaxBoardId);
        // Indices 0 to axes-1 are then servo axes, so I/O nodes must sit at index axes or above.
        board.axes = Number(b, "axes", 0, map::dpram::kNodeCount);
        if (b.attribute("home")) board.homeSensor = Number(b, "home", 0, kMaxHomeSensor);
        // Bit i is set once node index i has been described, which is how duplicates are caught.
        uint32_t used = 0;
        // This is the board's running real-time data total. Each servo axis adds kDataBytes and
        // each I/O node adds its own size. The total is checked after every addition, so the error
        // points at the first node that overflows.
        uint32_t dataBytes = board.axes * map::servo::kDataBytes;
        CheckDataFits(b, dataBytes);
        for (const pugi::xml_node& n : b.children("node")) {
            NodeDescription node = Node(n);
            // Example: with axes="4", a node with index 2 is rejected, and index 4 is the first
            // free index.
            if (node.index < board.axes) Throw(n, "node " + std::to_string(node.index) + " is a servo axis of this board");
            if (used & (1u << node.index)) Throw(n, "node " + std::to_string(node.index) + " is described twice");
            used |= 1u << node.index;
            dataBytes += IoNodeDataBytes(node.modules);
            CheckDataFits(n, dataBytes);
            board.nodes.push_back(std::move(node));
        }
        return board;
    }

    // The servo axes alone may overflow the area; otherwise the node that does is named.
    static void CheckDataFits(const pugi::xml_node& at, uint32_t dataBytes)
    {
        if (dataBytes > map::data::kRealTimeBytes)
            Throw(at, "the real-time data of this board exceeds " + std::to_string(map::data::kRealTimeBytes) + " bytes");
    }

    // Slots add up over the modules in order, and the module that pushes the total past
    // kModuleSlots is the one named.
    NodeDescription Node(const pugi::xml_node& n)
    {
        OnlyAttributes(n, {"index"});
        OnlyChildren(n, "module");
        NodeDescription node;
        node.index = Number(n, "index", 0, map::dpram::kNodeCount - 1);
        unsigned slots = 0;
        for (const pugi::xml_node& m : n.children("module")) {
            node.modules.push_back(Module(m));
            slots += SlotsOf(node.modules.back());
            if (slots > map::node::kModuleSlots)
                Throw(m, "node " + std::to_string(node.index) + " has more than 9 module slots");
        }
        return node;
    }

    // The di, do and dio kinds have a fixed channel count and accept a channels attribute only
    // when it equals that count. The other kinds take 1 to kModuleSlots channels, defaulting to 1.
    static ModuleDescription Module(const pugi::xml_node& m)
    {
        OnlyAttributes(m, {"kind", "channels"});
        static const std::map<std::string, std::pair<ModuleKind, unsigned>> kinds = {
            {"di", {ModuleKind::Di, 32}}, {"do", {ModuleKind::Do, 32}},   {"dio", {ModuleKind::Dio, 16}},
            {"ai", {ModuleKind::Ai, 0}},  {"ao", {ModuleKind::Ao, 0}},    {"pulse", {ModuleKind::Pulse, 0}}};
        const std::string kind = m.attribute("kind").value();
        const auto it = kinds.find(kind);
        if (it == kinds.end()) Throw(m, "module kind must be di, do, dio, ai, ao or pulse, not '" + kind + "'");
        const auto [k, fixed] = it->second;
        if (fixed != 0) {
            // The 0..1000 range only makes sure the text is a number; any value other than fixed
            // is then rejected.
            if (m.attribute("channels") && Number(m, "channels", 0, 1000) != fixed)
                Throw(m, "a " + kind + " module has " + std::to_string(fixed) + " channels");
            return {k, fixed};
        }
        return {k, m.attribute("channels") ? Number(m, "channels", 1, map::node::kModuleSlots) : 1};
    }

    const std::string& m_text;
    const std::string& m_origin;
    std::vector<std::string> m_notices;
};

// The whole file into text; the errno of the failure, or 0.
int ReadWhole(const std::string& path, std::string& text)
{
    // Binary mode keeps the bytes unchanged, so pugixml's offsets and the newline count in LineOf
    // see the same text.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return errno;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    // fread returns 0 both at end of file and on error, and ferror tells the two apart; EIO is
    // returned when errno is 0, so a failed read never reports 0.
    const int error = std::ferror(file) ? (errno != 0 ? errno : EIO) : 0;
    std::fclose(file);
    return error;
}

}  // namespace

// Digital modules fill one slot whatever their channel count, while analog and pulse modules take
// one slot per channel; a 2-channel ai module takes 2 slots.
unsigned SlotsOf(const ModuleDescription& module)
{
    switch (module.kind) {
    case ModuleKind::Di:
    case ModuleKind::Do:
    case ModuleKind::Dio:
        return 1;
    default:
        return module.channels;
    }
}

// One board, id 0, with servo axes at indices 0 to 3 and an I/O node at index 4 whose six modules
// take 1+1+1+2+2+2 = 9 slots.
MachineDescription DefaultMachineDescription()
{
    BoardDescription b;
    b.id = 0;
    b.axes = 4;
    b.nodes.push_back(NodeDescription{4,
                                      {{ModuleKind::Di, 32},
                                       {ModuleKind::Do, 32},
                                       {ModuleKind::Dio, 16},
                                       {ModuleKind::Ai, 2},
                                       {ModuleKind::Ao, 2},
                                       {ModuleKind::Pulse, 2}}});
    return MachineDescription{{b}};
}

DescriptionResult ParseMachineDescription(const std::string& text, const std::string& origin)
{
    // The temporary Parser's references to text and origin stay valid for this whole expression.
    return Parser(text, origin).Run();
}

DescriptionResult LoadMachineDescription(const std::string& path)
{
    std::string text;
    if (const int error = ReadWhole(path, text); error != 0)
        return DescriptionResult{std::nullopt, path + ":0: cannot be read: " + std::strerror(error), {}};
    return ParseMachineDescription(text, path);
}

}  // namespace board
