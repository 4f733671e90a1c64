/*
 * Exercises the general request handlers against the simulated machine. It covers requests passed
 * to the DSP, with their journal lines and reply words, and a device reset that restores
 * driver-held tables. It also covers communication states that wipe the driver's node table, the
 * axis map, and the module summaries and channel totals for each node. The fixture runs one cycle
 * after boot, so only planted records arrive later. PlantNode writes a node record into window 1
 * and raises that node's presence bit; NodeInfo and Totals then read back what the driver derived
 * from it.
 */
#include "HandlerTest.h"

#include "SharedRecords.h"

#include <wdm.h>

#include <array>
#include <cstring>

namespace {

// Node records start at this window-1 offset, one TIoSlaveInfo per node. The word at kNodePresent
// holds one presence bit per node, shifted by node number.
constexpr uint32_t kNodeRecords = 3016;
constexpr uint32_t kNodePresent = 3000;

class GnHandlers : public HandlerTest {
protected:
    void SetUp() override
    {
        HandlerTest::SetUp();
        // The DPC takes the records published at boot, so that only what a test plants comes later.
        Machine().Step();
    }

    // Prefilling with 0xAB bytes makes any field the driver leaves unwritten read as 0xABAB rather
    // than a plausible zero.
    TSlaveInfo NodeInfo(uint32_t node, Sent* sent = nullptr)
    {
        TSlaveInfo info;
        std::memset(&info, 0xAB, sizeof(info));
        const Sent s = Call({DF_NETIO_GN_GET_NODE_INFO_TO_USER, node, Ptr(&info)});
        if (sent) *sent = s;
        return info;
    }

    // The three totals in DIO, AI, AO order; each stays kUntouched if the handler writes nothing.
    std::array<int32_t, 3> Totals(uint32_t node)
    {
        return {Get(DF_NETIO_GN_TOTAL_DIO_CHANNEL, node), Get(DF_NETIO_GN_TOTAL_AI_CHANNEL, node),
                Get(DF_NETIO_GN_TOTAL_AO_CHANNEL, node)};
    }

    // Publishes a record for a node as the DSP would, and lets the DPC take it.
    void PlantNode(uint32_t node, std::array<uint8_t, kModuleSlots> descriptors, uint16_t numMod, int16_t slaveType)
    {
        // Record layout as written here: descriptor s sits in the low word of the 8-byte slot at
        // base + 8*s, the module count at +72, and the slave type in the upper half of the word at
        // +76. A type of -1 becomes 0xFFFF0000.
        const uint32_t base = kNodeRecords + node * sizeof(TIoSlaveInfo);
        for (unsigned s = 0; s < kModuleSlots; ++s) Card().Write32(1, base + 8 * s, descriptors[s]);
        Card().Write32(1, base + 72, numMod);
        Card().Write32(1, base + 76, static_cast<uint32_t>(static_cast<uint16_t>(slaveType)) << 16);
        // Only this node's bit is set in the presence word; the cycle after it lets the DPC copy
        // the record.
        Card().Write32(1, kNodePresent, 1u << node);
        Machine().Step();
    }
};

TEST_F(GnHandlers, DspRequestsCarryTheirSlotsAndReturnTheReply)
{
    // Journal lines print the command in decimal and its words in hex before the DSP's reply, so
    // 2000 shows as 7d0 and 1000 as 3e8. GET_UPDATE_INTERVAL is journaled with 0 instead of the
    // caller's 99 and returns the 7 set one case earlier.
    struct Case {
        std::initializer_list<uint64_t> slots;
        uint32_t outLen;
        const char* journal;
        int32_t word1;
    } const cases[] = {
        {{DF_GN_SET_SIMUL_MODE, 1, 1}, 4, "12 1 1 -> 50000001", 0},
        {{DF_GN_GET_SIMUL_MODE, 1}, 8, "14 1 -> 50000001 1", 1},
        {{DF_GN_SET_UPDATE_INTERVAL, 7}, 4, "18 7 -> 50000001", 0},
        {{DF_GN_GET_UPDATE_INTERVAL, 99}, 8, "20 0 -> 50000001 7", 7},
        {{DF_GN_SET_ALARM_RES, 2}, 4, "30 2 -> 50000001", 0},
        {{DF_GN_GET_COMM_PERIOD}, 8, "198 0 -> 50000001 3e8", 1000},
        {{DF_GN_SET_COMM_PERIOD, 2000}, 4, "200 7d0 -> 50000001", 0},
        {{DF_GN_SET_PARAM_330, 3, 6, 40, 7, 9}, 4, "34 3 6 28 7 9 -> 50000001", 0},
        // An axis without an amplifier goes to the DSP as it is.
        {{DF_GN_SET_SIMUL_MODE, kNoNode, 1}, 4, "12 5 1 -> 50000011", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.journal);
        const Sent sent = Call(c.slots, c.outLen);
        EXPECT_EQ(sent.Status(), STATUS_SUCCESS);
        EXPECT_EQ(LastJournal(), c.journal);
        // Only a reply longer than 4 bytes carries a word 1 to check.
        if (c.outLen > 4) {
            EXPECT_EQ(sent.Word(1), c.word1);
        }
    }

    // This getter completes later; its reply words are status 0, then 9 and 40 (0x28 in the
    // journal).
    const Sent param = Deferred({DF_GN_GET_PARAM_330, 3, 7, 6}, 12);
    EXPECT_EQ(LastJournal(), "36 3 7 6 -> 0 9 28");
    EXPECT_EQ(param.Word(0), 0);
    EXPECT_EQ(param.Word(1), 9);
    EXPECT_EQ(param.Word(2), 40);
    // A record that ends before the second value.
    ExpectRefused(Send(file, IOCTL_KAVRIN, Record({DF_GN_SET_PARAM_330, 3, 6, 40, 7}), 4, 5 * 8), ERR_OUT_OF_RANGE);
}

TEST_F(GnHandlers, ResetDeviceReturnsTheChosenTablesToTheirDefaultsBeforeTheDspAnswers)
{
    // The six words a speed pattern reads after a reset that covers it.
    constexpr std::array<int32_t, 6> kDefault{2, 400000, 400000, 400000, 0, 0};
    ServoOn(1);
    Call({DF_CFG_SET_SPEEDPATTERN, 1, 1, 1000, 2000, 3000, 4, 5});
    Call({DF_CFG_SET_MIOPROPERTY, 1, 0, 1});
    Call({DF_CFG_SET_MIOPROPERTY, 1, 7, 9});

    // Bit 2 belongs to the DSP alone.
    Deferred({DF_GN_RESET_DEVICE, 0x4});
    EXPECT_EQ(LastJournal(), "16 4 -> 0");
    EXPECT_EQ(SpeedPattern(1), (std::array<int32_t, 6>{1, 1000, 2000, 3000, 4, 5}));
    EXPECT_EQ(GetWith(DF_CFG_GET_MIOPROPERTY, 1, 7), 9);

    // Bit 3 restores the speed pattern while the request is still pending, but leaves MIO property
    // item 0 at the 1 set above.
    const Sent reset = Call({DF_GN_RESET_DEVICE, 0x8});
    EXPECT_EQ(reset.dispatch, STATUS_PENDING);
    EXPECT_EQ(SpeedPattern(1), kDefault);
    EXPECT_EQ(GetWith(DF_CFG_GET_MIOPROPERTY, 1, 0), 1);
    EXPECT_TRUE(StepUntilDone(reset));

    // The interpolation patterns come back with selector 1, the homing tables keep the Z-phase count.
    Call({DF_IX_SET_SPEEDPATTERN, 2, 0, 1, 10, 20, 30, 40, 50});
    Call({DF_HM_SET_CONFIG, 1, 0, 3});
    Call({DF_HM_SET_CONFIG, 1, 3, 7});
    Call({DF_HM_SET_SPEEDPATTERN, 1, 2, 1, 10, 20, 30});
    // Mask 0x12 restores axis 2's interpolation pattern, axis 1's homing config item 0 (3 back to
    // 1) and its homing pattern 2, while config item 3 keeps its 7.
    Deferred({DF_GN_RESET_DEVICE, 0x12});
    std::array<int32_t, 7> ix;
    Call({DF_IX_GET_SPEEDPATTERN, 2, Ptr(&ix[0]), Ptr(&ix[1]), Ptr(&ix[2]), Ptr(&ix[3]), Ptr(&ix[4]), Ptr(&ix[5]),
          Ptr(&ix[6])});
    EXPECT_EQ(ix, (std::array<int32_t, 7>{1, 2, 0, 0, 400000, 400000, 400000}));
    EXPECT_EQ(GetWith(DF_HM_GET_CONFIG, 1, 0), 1);
    EXPECT_EQ(GetWith(DF_HM_GET_CONFIG, 1, 3), 7);
    std::array<int32_t, 4> home;
    Call({DF_HM_GET_SPEEDPATTERN, 1, 2, Ptr(&home[0]), Ptr(&home[1]), Ptr(&home[2]), Ptr(&home[3])});
    EXPECT_EQ(home, (std::array<int32_t, 4>{2, 2000, 2000, 2000}));

    // With no reply the tables are reset all the same.
    Faults().noDeferredReply = true;
    // Bit 0 clears the MIO properties: items 0 and 7 both read 0 afterwards, though no reply ever
    // arrives.
    Call({DF_GN_RESET_DEVICE, 0x1});
    EXPECT_EQ(GetWith(DF_CFG_GET_MIOPROPERTY, 1, 0), 0);
    EXPECT_EQ(GetWith(DF_CFG_GET_MIOPROPERTY, 1, 7), 0);
}

TEST_F(GnHandlers, CommStatesClearTheNodeTableOnceTheDspTookTheCommand)
{
    Faults().queueFullCommands = 1;
    // A command the DSP queue refused leaves the node table as loaded, so the I/O node still
    // reports kSlaveIo.
    EXPECT_EQ(static_cast<uint32_t>(Call({DF_GN_SET_COMM_STATES, 0, 3, 0xFFFFFFFF}).Word(0)), DSP_QUEUE_FULL);
    EXPECT_EQ(NodeInfo(kIoNode).SlaveType, kSlaveIo);

    const Sent set = Deferred({DF_GN_SET_COMM_STATES, 0, 3, 0xFFFFFFFF});
    EXPECT_EQ(set.Word(0), 0);
    EXPECT_EQ(LastJournal(), "2 0 3 ffffffff -> 0");
    // Every node, present or not, reads back as empty after the accepted command, each with a DIO
    // total of 288 and no analog channels.
    for (uint32_t node : {0u, kIoNode, kNoNode}) {
        SCOPED_TRACE(node);
        const TSlaveInfo info = NodeInfo(node);
        EXPECT_EQ(info.SlaveType, 0);
        EXPECT_EQ(info.NumMod, 0);
        for (uint16_t type : info.ModType) EXPECT_EQ(type, 0);
        EXPECT_EQ(Totals(node), (std::array<int32_t, 3>{288, 0, 0}));
    }

    // Reloading from the DSP's published records restores the I/O node and marks node 5 as having
    // none.
    Call({DF_NETIO_GN_GET_NODE_INFO_TO_DRIVER, 0});
    EXPECT_EQ(NodeInfo(kIoNode).SlaveType, kSlaveIo);
    EXPECT_EQ(NodeInfo(kNoNode).SlaveType, kSlaveNone);
}

TEST_F(GnHandlers, CommStatesAreReadByItem)
{
    Deferred({DF_GN_SET_COMM_STATES, 0, 0, 0x1234});
    Machine().Step();
    struct Case {
        uint32_t item;
        int32_t value;
    } const cases[] = {{0, 0x34}, {1, 0x1234}, {2, 0x34}, {3, 0}, {0xFFFFFFFF, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        Sent sent;
        EXPECT_EQ(GetWith(DF_GN_GET_COMM_STATES, 7, c.item, &sent), c.value);
        // Each read completes with no reply bytes; the value goes only through the pointer slot.
        EXPECT_EQ(sent.Information(), 0u);
    }
    ExpectRefused(Call({DF_GN_GET_COMM_STATES, 0, 1, 0}), ERR_NULL_POINTER);
}

TEST_F(GnHandlers, AxisMapIsTheOneLastLoaded)
{
    int32_t mask = kUntouched;
    const Sent sent = Call({DF_GN_GET_AXIS_MAP, Ptr(&mask)});
    EXPECT_EQ(sent.Information(), 0u);
    // The default machine has servo nodes 0-3, so the first map is 0b1111.
    EXPECT_EQ(mask, 0b1111);
    Faults().removedNodes = 0b0100;
    // Once the machine drops node 2 and two cycles run, the driver's map loses bit 2, giving
    // 0b1011.
    Machine().Step(2);
    Call({DF_GN_GET_AXIS_MAP, Ptr(&mask)});
    EXPECT_EQ(mask, 0b1011);
    ExpectRefused(Call({DF_GN_GET_AXIS_MAP, 0}), ERR_NULL_POINTER);
}

TEST_F(GnHandlers, NodeSummaryAndTotalsFollowTheDescriptors)
{
    Sent sent;
    const TSlaveInfo io = NodeInfo(kIoNode, &sent);
    EXPECT_EQ(sent.Status(), STATUS_SUCCESS);
    EXPECT_EQ(sent.Information(), 0u);
    // Slot types of the I/O node's boot descriptors; they yield totals of 80 DIO, 2 AI and 2 AO.
    const uint16_t types[kModuleSlots] = {1, 0, 2, 3, 3, 4, 4, 5, 5};
    EXPECT_EQ(std::memcmp(io.ModType, types, sizeof(types)), 0);
    EXPECT_EQ(io.NumMod, 9);
    EXPECT_EQ(io.SlaveType, kSlaveIo);
    EXPECT_EQ(Totals(kIoNode), (std::array<int32_t, 3>{80, 2, 2}));

    const TSlaveInfo absent = NodeInfo(kNoNode, &sent);
    EXPECT_EQ(sent.Status(), STATUS_SUCCESS);
    // An absent node's slave type is -1, read here as 0xFFFF.
    EXPECT_EQ(static_cast<uint16_t>(absent.SlaveType), 0xFFFF);

    struct Case {
        std::array<uint8_t, kModuleSlots> descriptors;
        std::array<int32_t, 3> totals;
    } const cases[] = {
        // Types 6 and 7 carry nothing, whatever else the byte holds.
        {{0x60, 0x70, 0xE0, 0xF0, 0x6F, 0x7F, 0x61, 0x72, 0x63}, {0, 0, 0}},
        // The channels of a DIO module count once, whichever way they point.
        {{0x20, 0x10, 0x70, 0x70, 0x70, 0x70, 0x70, 0x60, 0x60}, {48, 0, 0}},
        // An analog module counts only with its channel flag.
        {{0x30, 0xB0, 0x40, 0xC0, 0xC0, 0x70, 0x70, 0x70, 0x70}, {0, 1, 2}},
    };
    // Each case plants three modules on node 5. In the analog case, 0xB0 (type 3 with bit 7) gives
    // the one AI channel and the two 0xC0 (type 4 with bit 7) give the two AO channels, while 0x30
    // and 0x40 add nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.totals));
        PlantNode(kNoNode, c.descriptors, 3, kSlaveIo);
        EXPECT_EQ(Totals(kNoNode), c.totals);
        const TSlaveInfo info = NodeInfo(kNoNode);
        // Each slot's type is bits 4-6 of its descriptor, so 0xE0 reads 6 and 0xB0 reads 3.
        for (unsigned s = 0; s < kModuleSlots; ++s) EXPECT_EQ(info.ModType[s], (c.descriptors[s] >> 4) & 7);
        EXPECT_EQ(info.NumMod, 3);
    }

    for (uint32_t id : {DF_NETIO_GN_TOTAL_DIO_CHANNEL, DF_NETIO_GN_TOTAL_AI_CHANNEL, DF_NETIO_GN_TOTAL_AO_CHANNEL,
                        DF_NETIO_GN_GET_NODE_INFO_TO_USER}) {
        SCOPED_TRACE(id);
        Sent out;
        // A node past the table gets nothing written, yet the request succeeds; a null pointer is
        // refused instead.
        EXPECT_EQ(Get(id, kOutOfTable, &out), kUntouched);
        EXPECT_EQ(out.dispatch, STATUS_SUCCESS);
        ExpectRefused(Call({id, 0, 0}), ERR_NULL_POINTER);
    }
}

}  // namespace
