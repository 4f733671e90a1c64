/*
 * Tests the XML machine description. ParseMachineDescription turns text plus an origin name into a
 * DescriptionResult that holds either a machine or an error prefixed "origin:line: ", with notices
 * for accepted oddities. LoadMachineDescription reads a file and parses it under its path.
 * DescriptionFromEnvironment picks the file named by BRIMLO_MACHINE and falls back to one board
 * when the variable is unset. The error tests match substrings, so only the distinctive part of
 * each message is pinned.
 */
#include "board/Machine.h"
#include "board/MachineDescription.h"

#include "ScratchFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using board::ModuleKind;

TEST(MachineDescription, ParsesBoardsNodesAndModules)
{
    const board::DescriptionResult r = board::ParseMachineDescription(R"(<?xml version="1.0"?>
<machine>
  <board id="3" axes="2" home="2500">
    <node index="5"><module kind="di"/><module kind="ai" channels="3"/></node>
  </board>
  <board id="15" axes="0"/>
  <board id="14" axes="18"/>
</machine>)",
                                                                      "m.xml");
    ASSERT_TRUE(r.machine) << r.error;
    ASSERT_EQ(r.machine->boards.size(), 3u);
    const board::BoardDescription& b = r.machine->boards[0];
    EXPECT_EQ(b.id, 3u);
    EXPECT_EQ(b.axes, 2u);
    ASSERT_EQ(b.nodes.size(), 1u);
    EXPECT_EQ(b.nodes[0].index, 5u);
    ASSERT_EQ(b.nodes[0].modules.size(), 2u);
    EXPECT_EQ(b.nodes[0].modules[0].kind, ModuleKind::Di);
    // The di module names no channel count and gets 32.
    EXPECT_EQ(b.nodes[0].modules[0].channels, 32u);
    EXPECT_EQ(b.nodes[0].modules[1].channels, 3u);
    EXPECT_EQ(b.homeSensor, 2500u);
    EXPECT_EQ(r.machine->boards[1].id, 15u);
    // Board 15 has no home attribute, so it takes the default constant.
    EXPECT_EQ(r.machine->boards[1].homeSensor, board::BoardDescription::kDefaultHomeSensor);
    // Eighteen axes is the limit: nineteen are refused below for exceeding 1024 bytes, since 18 ×
    // 56 = 1008 fits and 19 × 56 = 1064 does not, if each servo takes the 56 bytes the node table
    // reports.
    EXPECT_EQ(r.machine->boards[2].axes, 18u) << "the most servo axes whose real-time data fit";
    EXPECT_TRUE(r.notices.empty());
}

// Real boards may share an id: the machine has them all, and the file's reader is told, once per
// repeated id at its first repeat, that the library refuses to load them.
TEST(MachineDescription, BoardsThatShareAnIdAreAllDescribedWithANotice)
{
    // Builds the expected text for a repeated id, naming the line of its first repeat.
    const auto notice = [](int line, int id) {
        return "t.xml:" + std::to_string(line) + ": board id " + std::to_string(id) +
               " is given to more than one board; GnLoadDevice refuses boards that share an id (-183)";
    };
    const struct {
        const char* text;
        std::vector<unsigned> ids;
        std::vector<std::string> notices;
    } cases[] = {
        {"<machine>\n<board id='2' axes='1'/><board id='0' axes='1'/>\n<board id='2' axes='2'/></machine>",
         {2, 0, 2},
         {notice(3, 2)}},
        {"<machine><board id='0' axes='0'/>\n<board id='0' axes='0'/>\n<board id='0' axes='0'/>\n"
         "<board id='5' axes='0'/><board id='5' axes='0'/></machine>",
         {0, 0, 0, 5, 5},
         {notice(2, 0), notice(4, 5)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const board::DescriptionResult r = board::ParseMachineDescription(c.text, "t.xml");
        ASSERT_TRUE(r.machine) << r.error;
        std::vector<unsigned> ids;
        // Boards keep the file's order, repeats included.
        for (const board::BoardDescription& b : r.machine->boards) ids.push_back(b.id);
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(r.notices, c.notices);
    }
}

TEST(MachineDescription, DefaultIsOneBoardWithFourAxesAndOneIoNode)
{
    const board::MachineDescription m = board::DefaultMachineDescription();
    ASSERT_EQ(m.boards.size(), 1u);
    EXPECT_EQ(m.boards[0].id, 0u);
    EXPECT_EQ(m.boards[0].axes, 4u);
    ASSERT_EQ(m.boards[0].nodes.size(), 1u);
    EXPECT_EQ(m.boards[0].nodes[0].index, 4u);
    unsigned kinds = 0;
    // Each module kind sets one bit, and 0x3F means bits 0 to 5, so the six kinds must be exactly
    // the enum values 0 to 5.
    for (const auto& mod : m.boards[0].nodes[0].modules) kinds |= 1u << unsigned(mod.kind);
    EXPECT_EQ(kinds, 0x3Fu) << "one module of each kind";
}

TEST(MachineDescription, ErrorsNameTheOriginAndTheLine)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // An unclosed board is checked only for its line prefix. Node 2 conflicts with four axes
    // because nodes 0 to 3 are the servo axes. Two modules of five channels need ten slots where a
    // node has nine. The 18-axis board accepted above overflows once a nine-channel pulse module
    // is added.
    const Case cases[] = {
        {"<machine>\n<board id='1' axes='2'>\n</machine>", "t.xml:3: "},
        {"<pc/>", "t.xml:1: root element must be <machine>"},
        {"<machine>\n\n<board id='16' axes='1'/></machine>",
         "t.xml:3: attribute 'id' of <board> must be a number from 0 to 15, not '16'"},
        {"<machine><board id='1'/></machine>", "t.xml:1: <board> needs attribute 'axes'"},
        {"<machine><board id='x1' axes='1'/></machine>", "must be a number from 0 to 15, not 'x1'"},
        {"<machine><board id='0' axes='33'/></machine>", "'axes' of <board> must be a number from 0 to 32"},
        {"<machine>\n<board id='0' axes='4'>\n<node index='2'/></board></machine>",
         "t.xml:3: node 2 is a servo axis of this board"},
        {"<machine><board id='0' axes='0'><node index='5'/><node index='5'/></board></machine>", "described twice"},
        {"<machine><board id='0' axes='0'><node index='5'>\n<module kind='relay'/></node></board></machine>",
         "t.xml:2: module kind must be di, do, dio, ai, ao or pulse, not 'relay'"},
        {"<machine><board id='0' axes='0'><node index='5'><module kind='di' channels='16'/></node></board></machine>",
         "a di module has 32 channels"},
        {"<machine><board id='0' axes='0'><node index='5'><module kind='ai' channels='10'/></node></board></machine>",
         "must be a number from 1 to 9"},
        {"<machine><board id='0' axes='0'><node index='5'><module kind='ai' channels='5'/>"
         "<module kind='ao' channels='5'/></node></board></machine>",
         "node 5 has more than 9 module slots"},
        {"<machine><board id='0' axes='1' speed='3'/></machine>", "unknown attribute 'speed' of <board>"},
        {"<machine><board id='0' axes='1' home='-5'/></machine>", "'home' of <board> must be a number from 0"},
        {"<machine><board id='0' axes='1'><axis/></board></machine>", "unexpected element <axis> in <board>"},
        {"<machine><board id='0' axes='18'>\n<node index='20'><module kind='pulse' channels='9'/></node></board></machine>",
         "t.xml:2: the real-time data of this board exceeds 1024 bytes"},
        {"<machine>\n<board id='0' axes='19'/></machine>", "t.xml:2: the real-time data of this board exceeds 1024 bytes"},
        {"<machine><board id='0' axes='32'/></machine>", "the real-time data of this board exceeds 1024 bytes"},
    };
    // Each text must fail with no machine, and its error must contain the expected fragment.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const board::DescriptionResult r = board::ParseMachineDescription(c.text, "t.xml");
        EXPECT_FALSE(r.machine);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
}

TEST(MachineDescription, FileThatCannotBeReadIsReportedWithTheReason)
{
    const std::string folder = brimlo::testing::ScratchPath("machine-folder.xml");
    // A folder with an .xml name cannot be read as a file, which gives the second reason.
    std::filesystem::create_directories(folder);
    const struct {
        std::string path;
        const char* reason;
    } unreadable[] = {
        {"/nonexistent/machine.xml", "No such file or directory"},
        {folder, "Is a directory"},
    };
    for (const auto& c : unreadable) {
        const board::DescriptionResult r = board::LoadMachineDescription(c.path);
        EXPECT_FALSE(r.machine);
        EXPECT_EQ(r.error, c.path + ":0: cannot be read: " + c.reason);
    }

    const std::string path = brimlo::testing::ScratchPath("bad-machine.xml");
    std::ofstream(path) << "<machine>\n  <board id='2' axes='1'>\n    <node index='0'/>\n  </board>\n</machine>\n";
    const board::DescriptionResult bad = board::LoadMachineDescription(path);
    EXPECT_EQ(bad.error, path + ":3: node 0 is a servo axis of this board");
}

}  // namespace

namespace {

TEST(MachineDescription, EnvironmentSelectsTheFileAndABadOneGivesNoBoards)
{
    const std::string good = brimlo::testing::ScratchPath("env-machine.xml");
    std::ofstream(good) << "<machine><board id='7' axes='2'/><board id='8' axes='1'/></machine>";
    ::setenv("BRIMLO_MACHINE", good.c_str(), 1);
    EXPECT_EQ(board::DescriptionFromEnvironment().boards.size(), 2u);

    const std::string bad = brimlo::testing::ScratchPath("env-bad-machine.xml");
    std::ofstream(bad) << "<machine>\n<board id='7'/>\n</machine>";
    ::setenv("BRIMLO_MACHINE", bad.c_str(), 1);
    ::testing::internal::CaptureStderr();
    // A bad file gives no boards rather than the default one, and its error goes to stderr once,
    // ending with a newline.
    EXPECT_TRUE(board::DescriptionFromEnvironment().boards.empty());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), bad + ":2: <board> needs attribute 'axes'\n");

    ::unsetenv("BRIMLO_MACHINE");
    // With the variable unset, the single default board comes back.
    EXPECT_EQ(board::DescriptionFromEnvironment().boards.size(), 1u);
}

}  // namespace
