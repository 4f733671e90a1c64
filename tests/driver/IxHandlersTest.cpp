/*
 * Exercises the interpolation-map requests: mapping axes, line, arc, helical and spline starts,
 * stops, speed patterns and the done query. Starts are sent through Call, raw IOCTL_KAVRIN records
 * or the helical test code, and the command journal line each one produces is compared. A start is
 * cancelled whenever any servo axis in the map's driver-side mask is busy; a moving axis or a
 * start mark counts as busy. Requests that are not cancelled reach the DSP, which may still refuse
 * them. Maps 0 to 15 are kept; map 16 and oversize counts are refused.
 */
#include "HandlerTest.h"

#include "SharedRecords.h"

#include <wdm.h>

#include <cstring>
#include <functional>

namespace {

class IxHandlers : public HandlerTest {
protected:
    // Fails the test unless the DSP replies DSP_REPLY_OK; later starts rely on this mask being
    // stored.
    void Map(uint32_t map, uint32_t mask)
    {
        ASSERT_EQ(static_cast<uint32_t>(Call({DF_IX_MAP_AXES, map, mask, 0}).Word(0)), DSP_REPLY_OK);
    }

    // A line start record: map, then the given values and zeros up to 32.
    static std::vector<uint8_t> LineRecord(uint32_t id, uint32_t map, std::vector<int32_t> values)
    {
        // Every value is cast to uint32_t before widening into its 8-byte slot, so -2000 becomes
        // 0x00000000FFFFF830 rather than a sign-extended word. resize pads with zeros, or cuts at
        // 32, so the record is always 34 slots, that is 272 bytes.
        std::vector<uint64_t> slots = {id, map};
        values.resize(32, 0);
        for (int32_t v : values) slots.push_back(static_cast<uint32_t>(v));
        std::vector<uint8_t> record(slots.size() * 8);
        std::memcpy(record.data(), slots.data(), record.size());
        return record;
    }

    Sent Line(uint32_t id, uint32_t map, std::vector<int32_t> values)
    {
        // Goes through the raw request code rather than Call, so that the line's 32 values travel
        // in one record; 4 bytes of reply are asked for.
        return Send(file, IOCTL_KAVRIN, LineRecord(id, map, std::move(values)), 4);
    }

    Sent Helical(uint32_t map, int32_t a, int32_t b, int32_t c, int32_t d)
    {
        // Helical starts go through their own test request code, with map and four values packed
        // by Record.
        return Send(file, IOCTL_TEST_HELICALONCE,
                    Record({map, static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(c),
                            static_cast<uint32_t>(d)}),
                    4);
    }

    int32_t IsDone(uint32_t map) { return Get(DF_IX_IS_DONE, map); }
};

TEST_F(IxHandlers, LineMovesTheMappedAxesTogetherUntilTheMapIsDone)
{
    ServoOn(0);
    ServoOn(1);
    Prints();
    Map(2, 0b11);
    // Journal fields are hex: map 2, mask 0b11 printed as 3, then the reply code.
    EXPECT_EQ(LastJournal(), "90 2 3 0 -> 50000001");
    EXPECT_TRUE(Has(Prints(), "MapAxes : MapIndex=0x2, MapMask=0x3"));

    // Values land on the mapped axes in mask order: 1000 on axis 0 and -2000 on axis 1.
    const Sent line = Line(DF_IX_LINE_START, 2, {1000, -2000});
    EXPECT_EQ(line.dispatch, STATUS_SUCCESS);
    EXPECT_EQ(static_cast<uint32_t>(line.Word(0)), DSP_REPLY_OK);
    EXPECT_EQ(LastJournal(), MoveJournal(98, {2}, {1000, -2000}, 0, "50000001"));
    const auto prints = Prints();
    EXPECT_TRUE(Has(prints, "[KavrinDevice::WDMKVR_ApiIxLineStart] dwAxis[3]nBusyCheck[0]\n"));
    EXPECT_TRUE(Has(prints, "IxMapIndex[2]   IxMapMask[0x3]\n"));
    // Delivered, not yet reported by the DSP: both axes carry the start mark.
    EXPECT_EQ(Get(DF_ST_SX_READ_MOTION_STATE, 0), 14);
    EXPECT_EQ(Get(DF_ST_SX_READ_MOTION_STATE, 1), 14);
    EXPECT_EQ(IsDone(2), 0);

    // Mid-move, axis 1 must sit at about minus twice axis 0's count, since the target ratio is
    // 1000 : -2000.
    Machine().Step(5);
    EXPECT_NE(Get(DF_ST_IX_READ_MOTION_STATE, 2), 0);
    const int32_t x = GetWith(DF_ST_GET_COUNT, 0, 0);
    EXPECT_GT(x, 0);
    EXPECT_NEAR(GetWith(DF_ST_GET_COUNT, 1, 0), -2 * x, 1) << "on the line";
    ASSERT_TRUE(StepUntil([&] { return IsDone(2) == 1; }, 2000));
    EXPECT_EQ(GetWith(DF_ST_GET_COUNT, 0, 0), 1000);
    EXPECT_EQ(GetWith(DF_ST_GET_COUNT, 1, 0), -2000);

    // The "to" form targets absolute positions, so from (1000, -2000) both axes end at exactly
    // (-5, 7).
    Line(DF_IX_LINE_TO_START, 2, {-5, 7});
    EXPECT_EQ(LastJournal(), MoveJournal(100, {2}, {-5, 7}, 0, "50000001"));
    ASSERT_TRUE(StepUntil([&] { return IsDone(2) == 1; }, 2000));
    EXPECT_EQ(GetWith(DF_ST_GET_COUNT, 0, 0), -5);
    EXPECT_EQ(GetWith(DF_ST_GET_COUNT, 1, 0), 7);
}

TEST_F(IxHandlers, ABusyAxisAnywhereInTheMapCancelsEveryStart)
{
    for (uint32_t axis = 0; axis < 4; ++axis) ServoOn(axis);
    // Mask 0b1110 covers axes 1, 2 and 3. Axis 2 is set on a long move and stepped twice so that
    // it is still running when the starts arrive.
    Map(1, 0b1110);
    Call({DF_SX_MOVE_START, 2, 100000});
    Machine().Step(2);
    Prints();
    int32_t p2[2] = {10, 10}, p3[2] = {20, 0};
    const int32_t points[4] = {5, 5, 10, 0};
    // Each case is sent while building the array, so all ten starts hit the same busy map.
    const struct {
        const char* what;
        Sent sent;
    } cases[] = {
        {"line", Line(DF_IX_LINE_START, 1, {1, 2, 3})},
        {"line to", Line(DF_IX_LINE_TO_START, 1, {1, 2, 3})},
        {"arc by angle", Call({DF_IX_ARCA_START, 1, 10, 0, 0x42b40000})},
        {"arc by angle to", Call({DF_IX_ARCA_TO_START, 1, 10, 0, 0x42b40000})},
        {"arc by point", Call({DF_IX_ARCP_START, 1, 10, 0, 20, 0, 0})},
        {"arc by point to", Call({DF_IX_ARCP_TO_START, 1, 10, 0, 20, 0, 1})},
        {"three-point arc", Call({DF_IX_ARC3P_START, 1, Ptr(p2), Ptr(p3), 0})},
        {"three-point arc to", Call({DF_IX_ARC3P_TO_START, 1, Ptr(p2), Ptr(p3), 0})},
        {"helical", Helical(1, 10, 0, 100, 0)},
        {"spline", Call({DF_IX_SPLINE, 1, Ptr(points), 2, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.sent.dispatch, STATUS_CANCELLED);
        EXPECT_EQ(c.sent.Status(), STATUS_CANCELLED);
    }
    // The ten even command codes 98 to 116 are one per start form, and none of them may reach the
    // journal.
    for (uint16_t command = 98; command <= 116; command += 2) EXPECT_TRUE(Journal(command).empty()) << command;
    EXPECT_FALSE(HasPrefix(Prints(), "[KavrinDevice::WDMKVR_ApiIx"));
}

TEST_F(IxHandlers, StartOnAMapWithoutAxesChecksNoneAndMarksNone)
{
    ServoOn(0);
    ServoOn(1);
    Map(3, 0b11);
    // Unmapping leaves the driver-side mask at 0 for map 3, yet the map index is still valid.
    ASSERT_EQ(static_cast<uint32_t>(Call({DF_IX_UNMAP_AXES, 3}).Word(0)), DSP_REPLY_OK);
    EXPECT_EQ(LastJournal(), "92 3 -> 50000001");
    Call({DF_SX_MOVE_START, 0, 100000});
    Machine().Step(2);
    Prints();

    // The driver's mask is 0: the start reaches the DSP, which has no axes for the map.
    const Sent line = Line(DF_IX_LINE_START, 3, {5, 5});
    EXPECT_EQ(line.dispatch, STATUS_SUCCESS);
    // Axis 0 is busy but outside the empty mask, so nothing cancels the line. The DSP answers
    // 50000011 and no axis gets a start mark.
    EXPECT_EQ(LastJournal(), MoveJournal(98, {3}, {5, 5}, 0, "50000011"));
    const auto prints = Prints();
    EXPECT_TRUE(Has(prints, "[KavrinDevice::WDMKVR_ApiIxLineStart] dwAxis[0]nBusyCheck[0]\n"));
    EXPECT_TRUE(Has(prints, "IxMapIndex[3]   IxMapMask[0x0]\n"));
    EXPECT_EQ(Get(DF_ST_SX_READ_MOTION_STATE, 1), 0);
    EXPECT_EQ(IsDone(3), 1);

    // The DSP refuses a map of the I/O node, yet the driver keeps the mask; only servo nodes are
    // checked, so the start goes out.
    EXPECT_EQ(static_cast<uint32_t>(Call({DF_IX_MAP_AXES, 6, 1u << kIoNode, 0}).Word(0)), 0x50000011u);
    EXPECT_EQ(Line(DF_IX_LINE_START, 6, {5}).dispatch, STATUS_SUCCESS);
    EXPECT_TRUE(Has(Prints(), "[KavrinDevice::WDMKVR_ApiIxLineStart] dwAxis[10]nBusyCheck[0]\n"));
}

TEST_F(IxHandlers, DoneQueryWaitsOutTheStartMarksOfTheMapsAxes)
{
    // Servo off: the DSP refuses the line and reports the map at rest, yet the delivered start
    // marks the axes.
    Map(4, 0b1100);
    // Axes 2 and 3 were never switched on, so the DSP rejects the line, yet the driver has already
    // marked both axes as started.
    EXPECT_NE(static_cast<uint32_t>(Line(DF_IX_LINE_START, 4, {10, 10}).Word(0)), DSP_REPLY_OK);
    Machine().Step(2);
    EXPECT_EQ(Get(DF_ST_IX_READ_MOTION_STATE, 4), 0);
    EXPECT_EQ(IsDone(4), 0);
    // The start marks alone make the spline's busy check fail.
    EXPECT_EQ(Call({DF_IX_SPLINE, 4, 0, 0, 0}).dispatch, STATUS_CANCELLED);
    Machine().Step(6);
    EXPECT_EQ(IsDone(4), 0);
    // The marks outlast eight steps and age out within at most two more.
    ASSERT_TRUE(StepUntil([&] { return IsDone(4) == 1; }, 2));
}

TEST_F(IxHandlers, ReplayedItemsAreSentWhileTheMapIsBusyWithTheirItemId)
{
    ServoOn(0);
    ServoOn(1);
    Map(5, 0b11);
    // Axis 0 of map 5 is kept moving, so a direct start would be cancelled; the replayed items
    // must go out anyway.
    Call({DF_SX_MOVE_START, 0, 100000});
    Machine().Step(2);

    TListedMotionItem line{};
    line.SeqId = 7;
    const int32_t lineArgs[] = {5, 10, 20};
    std::copy(std::begin(lineArgs), std::end(lineArgs), line.Args);
    // The first argument is the map; the remaining arguments are the values, and SeqId 7 becomes
    // the journal's item-id field.
    Call({ListedRequestId(DF_IX_LINE, 1), Ptr(&line)});
    ASSERT_TRUE(StepUntilThreads([&] { return !Journal(98).empty(); }));
    EXPECT_EQ(Journal(98).front(), MoveJournal(98, {5}, {10, 20}, 7, "50000001"));

    TListedMotionItem arc{};
    arc.SeqId = 8;
    const int32_t arcArgs[] = {5, 100, 100, 200, 0, 45};
    std::copy(std::begin(arcArgs), std::end(arcArgs), arc.Args);
    Call({ListedRequestId(DF_IX_ARC3P, 1), Ptr(&arc)});
    ASSERT_TRUE(StepUntilThreads([&] { return !Journal(110).empty(); }));
    // The arguments 100, 100, 200, 0 and 45 appear in hex as 64 64 c8 0 2d, followed by item id 8.
    EXPECT_EQ(Journal(110).front(), "110 5 64 64 c8 0 2d 8 -> 50000001");
    EXPECT_TRUE(Has(Prints(), "P2X = [100], P2Y = [100], P3X = [200], P3Y = [0]"));
}

TEST_F(IxHandlers, EachStartAndStopSendsItsBlock)
{
    // Map 7 has no axes: nothing is checked and the DSP refuses every start.
    int32_t p2[2] = {-3, 4}, p3[2] = {6, -7};
    const int32_t points[6] = {1, 2, 3, 4, 5, 6};
    std::string spline = "116 7 1 2 3 4 5 6";
    // A spline block has 40 point words: the 6 given and 34 zero-filled, giving 20 x,y pairs. Then
    // come the count 3 and the last argument 9.
    for (int unused = 0; unused < 34; ++unused) spline += " 0";
    spline += " 3 9 -> 50000011";
    const struct {
        const char* what;
        std::function<Sent()> send;
        const char* journal;
    } cases[] = {
        {"arc by angle", [&] { return Call({DF_IX_ARCA_START, 7, 10, 20, 0x42b40000}); },
         "102 7 a 14 42b40000 0 -> 50000011"},
        {"arc by angle to", [&] { return Call({DF_IX_ARCA_TO_START, 7, 10, 20, 0x42b40000}); },
         "104 7 a 14 42b40000 0 -> 50000011"},
        {"arc by point", [&] { return Call({DF_IX_ARCP_START, 7, 1, 2, 3, 4, 1}); }, "106 7 1 2 3 4 1 0 -> 50000011"},
        {"arc by point to", [&] { return Call({DF_IX_ARCP_TO_START, 7, 1, 2, 3, 4, 0}); },
         "108 7 1 2 3 4 0 0 -> 50000011"},
        {"three-point arc", [&] { return Call({DF_IX_ARC3P_START, 7, Ptr(p2), Ptr(p3), 90}); },
         "110 7 fffffffd 4 6 fffffff9 5a 0 -> 50000011"},
        {"three-point arc to", [&] { return Call({DF_IX_ARC3P_TO_START, 7, Ptr(p2), Ptr(p3), 90}); },
         "112 7 fffffffd 4 6 fffffff9 5a 0 -> 50000011"},
        {"helical", [&] { return Helical(7, 1, -2, 3, 1); }, "114 7 1 fffffffe 3 1 -> 50000011"},
        {"spline", [&] { return Call({DF_IX_SPLINE, 7, Ptr(points), 3, 9}); }, spline.c_str()},
        {"stop", [&] { return Call({DF_IX_STOP, 7}); }, "118 7 -> 50000001"},
        {"emergency stop", [&] { return Call({DF_IX_STOP_EMG, 7}); }, "120 7 -> 50000001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Sent sent = c.send();
        EXPECT_EQ(sent.dispatch, STATUS_SUCCESS);
        EXPECT_EQ(sent.Information(), 4u);
        EXPECT_EQ(LastJournal(), c.journal);
    }
    // Only the relative three-point arc traces its points.
    EXPECT_EQ(Count(Prints(), "P2X = [-3], P2Y = [4], P3X = [6], P3Y = [-7]"), 1u);
}

TEST_F(IxHandlers, SpeedPatternIsKeptPerMapAndReadBackInSlotOrder)
{
    const auto read = [&](uint32_t map, Sent* sent = nullptr) {
        // Seven kUntouched slots, so that a slot the driver skips stays recognizable.
        std::vector<int32_t> v(7, kUntouched);
        const Sent s = Call({DF_IX_GET_SPEEDPATTERN, map, Ptr(&v[0]), Ptr(&v[1]), Ptr(&v[2]), Ptr(&v[3]), Ptr(&v[4]),
                             Ptr(&v[5]), Ptr(&v[6])});
        if (sent) *sent = s;
        return v;
    };
    // Defaults of an untouched map, read back in slot order.
    EXPECT_EQ(read(4), (std::vector<int32_t>{0, 2, 0, 0, 400000, 400000, 400000}));

    Call({DF_IX_SET_SPEEDPATTERN, 4, 1, 2, 10, 20, 3000, 4000, 5000});
    EXPECT_EQ(LastJournal(), "94 4 1 2 a 14 bb8 fa0 1388 -> 50000001");
    EXPECT_EQ(read(4), (std::vector<int32_t>{1, 2, 10, 20, 3000, 4000, 5000}));
    EXPECT_EQ(read(5), (std::vector<int32_t>{0, 2, 0, 0, 400000, 400000, 400000}));

    // Beyond the table: sent, not kept, and read as nothing.
    Call({DF_IX_SET_SPEEDPATTERN, 16, 1, 2, 10, 20, 3000, 4000, 5000});
    // Map 16 is journaled as hex 10 and refused by the DSP; the driver stores nothing for it.
    EXPECT_EQ(LastJournal(), "94 10 1 2 a 14 bb8 fa0 1388 -> 50000011");
    Sent beyond;
    EXPECT_EQ(read(16, &beyond), std::vector<int32_t>(7, kUntouched));
    EXPECT_EQ(beyond.dispatch, STATUS_SUCCESS);
    EXPECT_EQ(beyond.Information(), 0u);

    int32_t v[6] = {};
    // The fourth pointer is null, so the whole read is refused before any slot is filled.
    const Sent null = Call({DF_IX_GET_SPEEDPATTERN, 4, Ptr(&v[0]), Ptr(&v[1]), Ptr(&v[2]), 0, Ptr(&v[3]), Ptr(&v[4]),
                            Ptr(&v[5])});
    ExpectRefused(null, ERR_NULL_POINTER);
    EXPECT_EQ(v[0], 0) << "nothing written";
}

TEST_F(IxHandlers, MapsBeyondTheTableCountsBeyondTheBlockAndBadPointsAreRefused)
{
    int32_t result = kUntouched;
    const int32_t points[2] = {1, 1};
    const struct {
        const char* what;
        Sent sent;
    } refused[] = {
        {"map axes", Call({DF_IX_MAP_AXES, 16, 0b11, 0})},
        {"unmap", Call({DF_IX_UNMAP_AXES, 16})},
        {"line", Line(DF_IX_LINE_START, 16, {1})},
        {"arc", Call({DF_IX_ARCA_START, 16, 1, 1, 0})},
        {"three-point arc", Call({DF_IX_ARC3P_START, 16, Ptr(points), Ptr(points), 0})},
        {"helical", Helical(16, 1, 1, 1, 0)},
        {"helical through the request code", Call({DF_IX_HELONCE, 0, 1, 1, 1})},
        {"spline map", Call({DF_IX_SPLINE, 16, Ptr(points), 1, 0})},
        {"spline of 21 points", Call({DF_IX_SPLINE, 0, Ptr(points), 21, 0})},
        {"done query", Call({DF_IX_IS_DONE, 16, Ptr(&result)})},
        {"line short of its values", Send(file, IOCTL_KAVRIN, Record({DF_IX_LINE_START, 0, 1, 2}), 4, 32)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        ExpectRefused(c.sent, ERR_OUT_OF_RANGE);
    }
    ExpectRefused(Call({DF_IX_IS_DONE, 0, 0}), ERR_NULL_POINTER);
    EXPECT_EQ(result, kUntouched);

    // Address 0 and address 8 both fault while the driver reads the point arrays, and dispatch
    // returns STATUS_ACCESS_VIOLATION.
    for (uint64_t bad : {uint64_t{0}, uint64_t{8}}) {
        EXPECT_EQ(Call({DF_IX_ARC3P_START, 0, Ptr(points), bad, 0}).dispatch, STATUS_ACCESS_VIOLATION);
        EXPECT_EQ(Call({DF_IX_SPLINE, 0, bad, 1, 0}).dispatch, STATUS_ACCESS_VIOLATION);
    }
    EXPECT_EQ(JournalLines().size(), 1u) << "only the node table was asked for";
}

}  // namespace
