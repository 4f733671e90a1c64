/*
 * Tests the interpolated moves of the DSP model: maps that bind servo axes together, a speed
 * pattern per map, lines, arcs, helical moves and splines, and how stops, alarms and refused
 * starts end or prevent them. SetUp switches on all four servo axes and gives maps 0 and 9 a
 * pattern of 100000 pulses/s with 10^6 pulses/s² ramps; each test binds a map with command 90,
 * starts a move and steps the machine. Run records the positions of the map's axes each cycle
 * until the map's state reads rest, and the tests check the path against its geometry, each
 * cycle's step against the working speed, and the end position exactly.
 */
#include "BoardHost.h"

#include <algorithm>
#include <cmath>
#include <functional>

using namespace boardtest;

namespace {

constexpr uint32_t kBadParameter = 0x50000011, kAxisNotReady = 0x50000012;
constexpr uint32_t k90Degrees = 0x42b40000, kMinus180Degrees = 0xc3340000;  // single precision
// With kCycle this bounds one cycle's step to 100000 × 0.001 = 100 pulses; the checks allow 2
// more.
constexpr double kWorking = 100000;  // pulses/s of the pattern below
constexpr double kCycle = 0.001;

struct Position {
    double x, y, z;
};

class InterpPlant : public BoardTest {
protected:
    void SetUp() override
    {
        // All four axes switched on, so any map can move them.
        for (uint32_t axis = 0; axis < 4; ++axis) ASSERT_EQ(host.Status(6, {axis, 1}), kReplyOk);
        // selector, mode, initial, end, working, acc, dec
        for (uint32_t map : {0u, 9u}) ASSERT_EQ(host.Status(94, {map, 0, 2, 0, 0, 100000, 1000000, 1000000}), kReplyOk);
    }

    // Map states are four bits each, eight maps per word from data offset 8; map 9 is the word at
    // 12, bits 4 to 7.
    uint32_t MapState(uint32_t map) { return (host.Data(8 + 4 * (map / 8)) >> (4 * (map % 8))) & 0xF; }
    // One signed byte per map, four per word from offset 16; map 9 is byte 1 of the word at 24,
    // and 0xFF reads as -1.
    int8_t MapLastError(uint32_t map) { return int8_t(host.Data(16 + map / 4 * 4) >> (8 * (map % 4))); }

    // Takes the counters of the axes set in mask, lowest first, as x, y and z; mask 0b1001 gives x
    // from axis 0, y from axis 3 and z = 0.
    Position At(uint32_t mask)
    {
        double p[3] = {};
        unsigned k = 0;
        for (unsigned a = 0; a < 4 && k < 3; ++a)
            if (mask & (1u << a)) p[k++] = host.Counter0(a);
        return {p[0], p[1], p[2]};
    }

    // Steps until the map reports rest; every cycle's position of its axes (first, second, third).
    std::vector<Position> Run(uint32_t map, uint32_t mask, unsigned limit = 20000)
    {
        std::vector<Position> path;
        // Steps at least once, so a map already at rest still yields one position.
        do {
            machine.Step();
            path.push_back(At(mask));
        } while (MapState(map) != 0 && path.size() < limit);
        return path;
    }

    static double Dist(Position a, double x, double y) { return std::hypot(a.x - x, a.y - y); }

    // Distance of p from the segment a-b.
    static double SegmentDist(Position p, Position a, Position b)
    {
        const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
        const double len2 = dx * dx + dy * dy + dz * dz;
        // t is the projection of p onto the segment, clamped to its ends; a zero-length segment
        // measures from a.
        const double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy + (p.z - a.z) * dz) / len2, 0.0, 1.0) : 0.0;
        return std::hypot(std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy), p.z - a.z - t * dz);
    }
};

TEST_F(InterpPlant, LineKeepsItsDirectionAndVectorSpeedAndEndsOnTarget)
{
    // Map 0 binds axes 0 and 2 (mask 0b0101).
    ASSERT_EQ(host.Status(90, {0, 0b0101, 0}), kReplyOk);
    // 34 words: the map index, then a target word per axis; the rest stay 0.
    std::vector<uint32_t> line(34, 0);
    line[1] = 30000;
    line[2] = uint32_t(-40000);
    ASSERT_EQ(host.Status(98, line), kReplyOk);
    machine.Step(3);
    EXPECT_EQ(MapState(0), 1u) << "accelerating";
    EXPECT_EQ(host.MotionState(0), 1u);
    EXPECT_EQ((host.ServoWord(2, 4) >> 17) & 0xF, 4u) << "interpolation mode";
    EXPECT_EQ(host.MotionState(1), 0u) << "an axis outside the map stays";

    const std::vector<Position> path = Run(0, 0b0101);
    Position last{0, 0, 0};
    bool cruised = false;
    for (const Position& p : path) {
        // The target (30000, -40000) satisfies 4x + 3y = 0, so this is five times the distance
        // from the line; 6 allows about 1.2 pulses.
        ASSERT_LE(std::abs(4 * p.x + 3 * p.y), 6.0) << "on the line";
        ASSERT_LE(std::hypot(p.x - last.x, p.y - last.y), kWorking * kCycle + 2) << "vector speed";
        // A step above 98 pulses shows the move reached its working speed.
        cruised |= std::hypot(p.x - last.x, p.y - last.y) > kWorking * kCycle - 2;
        last = p;
    }
    EXPECT_TRUE(cruised);
    EXPECT_EQ(host.Counter0(0), 30000);
    EXPECT_EQ(host.Counter0(2), -40000);
    // 0.1 s up (5000 pulses), 0.4 s at speed (40000), 0.1 s down (5000): about 600 cycles.
    EXPECT_NEAR(double(path.size()), 600.0, 15.0);
    EXPECT_EQ(host.MotionState(0), 0u);

    line[1] = uint32_t(-7);
    line[2] = 9;
    // Command 100 ends at -7 and 9 from where the first line stopped, so it takes these words as
    // the end position.
    ASSERT_EQ(host.Status(100, line), kReplyOk);
    Run(0, 0b0101);
    EXPECT_EQ(host.Counter0(0), -7);
    EXPECT_EQ(host.Counter0(2), 9);
}

struct CurveCase {
    const char* what;
    uint32_t mask;
    uint16_t command;
    std::vector<uint32_t> params;  // after the map
    Position end;
    // Distance of a point from where the curve should be.
    std::function<double(Position)> off;
    // A point the curve must pass within 2 pulses of (between two cycles' positions).
    Position via;
};

TEST_F(InterpPlant, CurvesStayOnTheirPathAndEndOnTarget)
{
    // Distance from the circle of centre (cx, cy) and radius r.
    const auto onCircle = [](double cx, double cy, double r) {
        return [=](Position p) { return std::abs(Dist(p, cx, cy) - r); };
    };
    // The spline's shape is not checked: only its end and its via point.
    const auto anywhere = [](Position) { return 0.0; };
    // First case traced: the centre lies 10000 left of the start (0, 0), and 90 degrees
    // counter-clockwise end at (-10000, 10000), passing (-2929, 7071) at 45 degrees.
    const std::vector<CurveCase> cases = {
        {"arc by angle", 0b11, 102, {uint32_t(-10000), 0, k90Degrees, 0}, {-10000, 10000, 0}, onCircle(-10000, 0, 10000),
         {-10000 + 10000 / std::sqrt(2), 10000 / std::sqrt(2), 0}},
        {"arc by angle to, clockwise", 0b11, 104, {0, 5000, kMinus180Degrees, 0}, {0, 10000, 0}, onCircle(0, 5000, 5000),
         {-5000, 5000, 0}},
        {"arc by point, clockwise", 0b1001, 106, {0, 5000, 0, 10000, 1, 0}, {0, 10000, 0}, onCircle(0, 5000, 5000),
         {-5000, 5000, 0}},
        {"arc by point to, counter-clockwise", 0b1001, 108, {0, 5000, 0, 10000, 0, 0}, {0, 10000, 0},
         onCircle(0, 5000, 5000), {5000, 5000, 0}},
        {"arc by point to a larger radius", 0b11, 106, {2000, 0, 6000, 0, 0, 0}, {6000, 0, 0},
         [](Position p) { return Dist(p, 2000, 0) > 4000.5 || Dist(p, 2000, 0) < 1999.5 ? 1e9 : 0.0; },
         {2000, -3000, 0}},
        {"three-point arc", 0b11, 110, {5000, 5000, 10000, 0, 0, 0}, {10000, 0, 0}, onCircle(5000, 0, 5000),
         {5000, 5000, 0}},
        {"three-point arc to, the long way", 0b11, 112, {5000, uint32_t(-5000), 0, 10000, 0, 0}, {0, 10000, 0},
         onCircle(10000, 5000, std::sqrt(1.25e8)), {5000, -5000, 0}},
        {"helical", 0b111, 114, {uint32_t(-2000), 0, 3000, 0}, {0, 0, 3000}, onCircle(-2000, 0, 2000),
         {-4000, 0, 1500}},
        {"spline", 0b11, 116, {}, {3000, -1000, 0}, anywhere, {2000, 0, 0}},
    };
    for (const CurveCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Command 152 with 0 goes to every axis before each case, whose checks measure from the
        // origin.
        for (uint32_t axis = 0; axis < 4; ++axis) host.Send(152, {axis, 2, 0});
        ASSERT_EQ(host.Status(90, {9, c.mask, 0}), kReplyOk);
        std::vector<uint32_t> params = {9};
        // Spline parameters: 43 words, three points in words 1 to 6 and their count in word 41.
        if (c.command == 116) {
            params.resize(43, 0);
            const int32_t points[] = {1000, 1000, 2000, 0, 3000, -1000};
            std::copy(std::begin(points), std::end(points), params.begin() + 1);
            params[41] = 3;
        } else {
            params.insert(params.end(), c.params.begin(), c.params.end());
        }
        ASSERT_EQ(host.Status(c.command, params), kReplyOk);
        const std::vector<Position> path = Run(9, c.mask);
        Position last{0, 0, 0};
        double worst = 0, nearest = 1e9;
        for (const Position& p : path) {
            worst = std::max(worst, c.off(p));
            // The via point must lie within 2 pulses of some segment between consecutive
            // positions, since a cycle's step can jump past it.
            nearest = std::min(nearest, SegmentDist(c.via, last, p));
            ASSERT_LE(std::hypot(std::hypot(p.x - last.x, p.y - last.y), p.z - last.z), kWorking * kCycle + 2);
            last = p;
        }
        EXPECT_LE(worst, 1.5);
        EXPECT_LE(nearest, 2.0);
        // The last recorded position must equal the target pulse for pulse.
        EXPECT_EQ(last.x, c.end.x);
        EXPECT_EQ(last.y, c.end.y);
        EXPECT_EQ(last.z, c.end.z);
        // A path of the full 20000 would mean Run stopped on its limit, not on rest.
        EXPECT_LT(path.size(), 20000u);
    }
}

TEST_F(InterpPlant, StopBrakesAlongThePathAndEmergencyStopEndsAtOnce)
{
    ASSERT_EQ(host.Status(90, {0, 0b11, 0}), kReplyOk);
    std::vector<uint32_t> line(34, 0);
    // A far target, about 424000 pulses along the diagonal, so the stop comes at full speed after
    // 200 cycles.
    line[1] = 300000;
    line[2] = 300000;
    ASSERT_EQ(host.Status(98, line), kReplyOk);
    machine.Step(200);
    // Command 118 stops map 0 by braking along its path.
    ASSERT_EQ(host.Status(118, {0}), kReplyOk);
    machine.Step();
    EXPECT_EQ(MapState(0), 3u) << "decelerating";
    const std::vector<Position> path = Run(0, 0b11);
    // From full speed at 10^6 pulses/s^2: 0.1 s and about 5000 pulses along the path.
    EXPECT_NEAR(double(path.size()), 100.0, 3.0);
    // x = y on every cycle: braking stays on the diagonal.
    for (const Position& p : path) ASSERT_LE(std::abs(p.x - p.y), 1.0);
    EXPECT_LT(host.Counter0(0), 300000);
    EXPECT_EQ(host.MotionState(0), 0u);

    // Starts again from where the stop left the axes.
    ASSERT_EQ(host.Status(98, line), kReplyOk);
    machine.Step(50);
    ASSERT_EQ(host.Status(120, {0}), kReplyOk);
    // Read right after the emergency stop is taken, before any further cycle.
    const int32_t x = host.Counter0(0);
    machine.Step(5);
    EXPECT_EQ(MapState(0), 0u);
    // No counts after command 120: the axes stop without a ramp.
    EXPECT_EQ(host.Counter0(0), x);
    EXPECT_EQ(host.MotionState(1), 0u);
}

TEST_F(InterpPlant, AStartTakesSharedAxesOverFromAnotherMap)
{
    // Maps 1 and 2 share axis 1.
    ASSERT_EQ(host.Status(90, {1, 0b011, 0}), kReplyOk);
    ASSERT_EQ(host.Status(90, {2, 0b110, 0}), kReplyOk);
    std::vector<uint32_t> line(34, 0);
    line[0] = 1;
    line[1] = 100000;
    line[2] = 100000;
    ASSERT_EQ(host.Status(98, line), kReplyOk);
    machine.Step(10);
    line[0] = 2;
    line[1] = 500;
    line[2] = 700;
    const int32_t x = host.Counter0(0), y = host.Counter0(1);
    // Starting map 2 takes axis 1 from map 1, which ends and leaves axis 0 where it was.
    ASSERT_EQ(host.Status(98, line), kReplyOk);
    Run(2, 0b110);
    EXPECT_EQ(MapState(1), 0u);
    EXPECT_EQ(host.Counter0(0), x) << "the first map ended where it was";
    // Map 2 moves its axes by 500 and 700 from where they stood, so the line's words are relative
    // to the start.
    EXPECT_EQ(host.Counter0(1), y + 500);
    EXPECT_EQ(host.Counter0(2), 700);
}

TEST_F(InterpPlant, AlarmOfAMappedAxisEndsTheMoveAndSetsTheMapsLastError)
{
    ASSERT_EQ(host.Status(90, {9, 0b11, 0}), kReplyOk);
    std::vector<uint32_t> line(34, 0);
    line[0] = 9;
    line[1] = 100000;
    line[2] = 100000;
    ASSERT_EQ(host.Status(98, line), kReplyOk);
    machine.Step(20);
    // Raises an alarm code on axis 1 while the map moves.
    card.FaultKnobs().alarmCode[1] = 0x16;
    machine.Step(2);
    EXPECT_EQ(MapState(9), 0u);
    EXPECT_EQ(MapLastError(9), -1);
    const int32_t x = host.Counter0(0);
    machine.Step(5);
    EXPECT_EQ(host.Counter0(0), x) << "the other axis stops with it";
    // The alarmed axis keeps the map from starting.
    EXPECT_EQ(host.Status(98, line), kAxisNotReady);

    card.FaultKnobs().alarmCode[1] = 0;
    // Command 30 for axis 1, then servo on again, before a new start is accepted.
    host.Send(30, {1});
    ASSERT_EQ(host.Status(6, {1, 1}), kReplyOk);
    ASSERT_EQ(host.Status(98, line), kReplyOk);
    machine.Step();
    EXPECT_EQ(MapLastError(9), 0) << "cleared by the next start";
}

TEST_F(InterpPlant, StartsTheMapCannotCarryAreRefused)
{
    // Axis 3 switched off, for the case that starts map 3.
    ASSERT_EQ(host.Status(6, {3, 0}), kReplyOk);
    ASSERT_EQ(host.Status(90, {1, 0b1, 0}), kReplyOk);
    ASSERT_EQ(host.Status(90, {2, 0b11, 0}), kReplyOk);
    ASSERT_EQ(host.Status(90, {3, 0b1001, 0}), kReplyOk);
    std::vector<uint32_t> spline(43, 0);
    spline[0] = 2;
    // Count word 21, refused below.
    spline[41] = 21;
    const struct {
        const char* what;
        uint16_t command;
        std::vector<uint32_t> params;
        uint32_t status;
    } cases[] = {
        {"map beyond the table", 90, {16, 0b1, 0}, kBadParameter},
        {"map of a node that is no servo axis", 90, {4, 0b10000, 0}, kBadParameter},
        {"map of no axes", 90, {4, 0, 0}, kBadParameter},
        {"start on a map never bound", 98, {5, 1}, kBadParameter},
        {"start beyond the table", 98, {16, 1}, kBadParameter},
        {"arc on one axis", 102, {1, 10, 0, k90Degrees, 0}, kBadParameter},
        {"arc of more than ten turns", 102, {2, 10, 0, 0x45610000 /* 3600.0f */ + 1, 0}, kBadParameter},
        {"arc of no angle at all", 102, {2, 10, 0, 0x7fc00000 /* NaN */, 0}, kBadParameter},
        {"helical on two axes", 114, {2, 10, 0, 10, 0}, kBadParameter},
        {"three points on a line", 110, {2, 10, 10, 20, 20, 0, 0}, kBadParameter},
        {"arc about its own start", 106, {2, 0, 0, 10, 0, 0, 0}, kBadParameter},
        {"spline of 21 points", 116, spline, kBadParameter},
        {"an axis that is off", 98, {3, 1, 1}, kAxisNotReady},
        {"speed pattern beyond the table", 94, {16, 0, 2, 0, 0, 1, 1, 1}, kBadParameter},
        {"stop beyond the table", 118, {16}, kBadParameter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(host.Status(c.command, c.params), c.status);
    }
    // No refused command started anything: all counters stay 0.
    machine.Step(5);
    for (unsigned axis = 0; axis < 4; ++axis) EXPECT_EQ(host.Counter0(axis), 0);

    std::vector<uint32_t> line(34, 0);
    line[0] = 2;
    line[1] = 100000;
    ASSERT_EQ(host.Status(98, line), kReplyOk);
    machine.Step();
    EXPECT_EQ(host.Status(90, {2, 0b111, 0}), kAxisNotReady) << "rebinding a moving map";
    EXPECT_EQ(host.Status(92, {2}), kReplyOk);
    machine.Step();
    EXPECT_EQ(MapState(2), 0u) << "unbinding ends the move";
    // An unbound map is refused like one never bound.
    EXPECT_EQ(host.Status(98, line), kBadParameter);
}

}  // namespace
