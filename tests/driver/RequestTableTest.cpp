/*
 * Checks the request table in two views: the kRequests array from Requests.h, and a local
 * expansion of RequestTable.def through the BRIMLO_REQUEST macro, which is the only place these
 * tests get each request's handler and trace names as text. Tests cover unique ids and names,
 * exact counts per route and reply kind, the rule tying driver-answered replies to a zero DSP
 * command, the pairing of each listed move with its start form, and the lookup helpers
 * RequestName, FindRequest and ListedRequestId.
 */
#include "Envelope.h"
#include "Requests.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

// One table entry as the macro stringizes it: the id plus the name, handler and trace tokens as
// text.
struct Row {
    uint32_t id;
    std::string name;
    std::string handler;
    std::string trace;
};

// Built once, on first call, as a function-local static, so Row pointers kept by callers stay
// valid for the whole run.
const std::vector<Row>& Rows()
{
    // Each BRIMLO_REQUEST line of the .def file expands to one brace initializer here; the other
    // macro parameters are dropped, and the #undef keeps the macro from reaching later includes.
    static const std::vector<Row> rows = {
#define BRIMLO_REQUEST(name, id, family, route, dsp, reply, handler, trace, user) \
    {id, #name, #handler, #trace},
#include "RequestTable.def"
#undef BRIMLO_REQUEST
    };
    return rows;
}

TEST(RequestTable, IdsAndNamesAreUnique)
{
    std::set<uint32_t> ids;
    std::set<std::string> names;
    for (const RequestInfo& r : kRequests) {
        EXPECT_TRUE(ids.insert(r.id).second) << r.name;
        EXPECT_TRUE(names.insert(r.name).second) << r.name;
        // Ids may use no bit outside kRequestIdMask; the last test shows ListedRequestId putting
        // its index above the id, e.g. index 15 on 0x400 gives 0x1F000400.
        EXPECT_EQ(r.id & ~kRequestIdMask, 0u) << r.name;
    }
}

TEST(RequestTable, CountsRoutesAndReplies)
{
    std::map<RequestRoute, int> routes;
    std::map<ReplyKind, int> replies;
    for (const RequestInfo& r : kRequests) {
        ++routes[r.route];
        ++replies[r.reply];
    }
    // The counts add up both ways: 90 direct plus 214 dispatched or listed is 304, and 179 + 33 +
    // 92 replies is 304; the 16 listed ids are the ones the next-but-one test names.
    EXPECT_EQ(kRequestCount, 304u);
    EXPECT_EQ(routes[RequestRoute::Direct], 90);
    EXPECT_EQ(routes[RequestRoute::Dispatch] + routes[RequestRoute::Listed], 214);
    EXPECT_EQ(routes[RequestRoute::Listed], 16);
    EXPECT_EQ(replies[ReplyKind::Immediate], 179);
    EXPECT_EQ(replies[ReplyKind::Deferred], 33);
    EXPECT_EQ(replies[ReplyKind::Driver], 92);
}

TEST(RequestTable, OnlyTwoDriverAnsweredIdsTakeTheDispatcher)
{
    std::set<std::string> dispatched;
    for (const RequestInfo& r : kRequests) {
        // A reply comes from the driver exactly when there is no DSP command, and every DSP
        // command number is even. Since all 90 direct requests are driver-answered and there are
        // 92 such replies, exactly two go through the dispatcher.
        EXPECT_EQ(r.reply == ReplyKind::Driver, r.dspCommand == 0) << r.name;
        EXPECT_EQ(r.dspCommand % 2, 0) << r.name;
        if (r.reply == ReplyKind::Driver && r.route != RequestRoute::Direct) dispatched.insert(r.name);
        if (r.route == RequestRoute::Direct) {
            EXPECT_EQ(r.reply, ReplyKind::Driver) << r.name;
        }
    }
    EXPECT_EQ(dispatched, (std::set<std::string>{"DF_MS_GET_MASTER_AXIS", "DF_AV_FW_GET_STATISTICS"}));
}

TEST(RequestTable, EachListedMoveHasItsStartPartnerWithTheSameHandler)
{
    // The pointers stay valid because Rows() returns a static vector.
    std::map<uint32_t, const Row*> byId;
    for (const Row& r : Rows()) byId[r.id] = &r;
    const std::set<uint32_t> listedWire = {770,  1024, 1026, 1280, 1282, 1536, 1537, 1538,
                                           1540, 1542, 1544, 1546, 1548, 1550, 1557, 1559};
    std::set<uint32_t> listed;
    int moves = 0;
    for (const RequestInfo& r : kRequests) {
        if (r.route != RequestRoute::Listed) continue;
        listed.insert(r.id);
        const Row& row = *byId.at(r.id);
        // 16 listed ids minus the 12 moves counted below leaves 4 that take this path.
        if (row.trace != "TrAsStart") continue;  // a configuration id serves both forms itself
        ++moves;
        // A move at id N needs its start form at N + 1, e.g. DF_SX_MOVE at 0x400 and
        // DF_SX_MOVE_START at 0x401, with the _START name, the same handler, the dispatch route
        // and the same DSP command.
        ASSERT_TRUE(byId.count(r.id + 1)) << r.name;
        const Row& start = *byId.at(r.id + 1);
        EXPECT_EQ(start.name, row.name + "_START");
        EXPECT_EQ(start.handler, row.handler);
        EXPECT_EQ(FindRequest(start.id)->route, RequestRoute::Dispatch);
        EXPECT_EQ(FindRequest(start.id)->dspCommand, r.dspCommand);
    }
    EXPECT_EQ(listed, listedWire);
    EXPECT_EQ(moves, 12);
}

TEST(RequestTable, NameLookupAndListedMarking)
{
    EXPECT_STREQ(RequestName(0x0401), "DF_SX_MOVE_START");
    EXPECT_STREQ(RequestName(DF_NETIO_PM_LTC_READ_LATCH), "DF_NETIO_PM_LTC_READ_LATCH");
    // An id with no table entry yields nullptr, not a placeholder string.
    EXPECT_EQ(RequestName(0x0203), nullptr);
    // A listed id carries its index outside the plain id, so it has no name of its own.
    EXPECT_EQ(RequestName(ListedRequestId(DF_SX_MOVE, 3)), nullptr);
    EXPECT_EQ(ListedRequestId(DF_SX_MOVE, 15), 0x1F000400u);
    EXPECT_EQ(FindRequest(DF_AV_FW_DN_FRAME)->reply, ReplyKind::Deferred);
    EXPECT_STREQ(FindRequest(DF_GN_GET_BOARD_ID)->family, "Gn");
}

}  // namespace
