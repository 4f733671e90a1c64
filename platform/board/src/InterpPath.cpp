/*
 * Builds paths as polylines and records the distance along the path up to each point: Add appends
 * a point together with that running distance. Line uses the two end points. Curve steps angle and
 * radius evenly over chords of at most kChordAngle, and Spline samples each Catmull-Rom segment
 * between knots. At searches the running distances and interpolates linearly inside one segment.
 * The free functions turn arc command values into Arc descriptions and return none when the values
 * make no arc.
 */
#include "InterpPath.h"

#include <algorithm>
#include <cmath>

namespace board {
namespace {

// Chord angle on curves: a sagitta of r * (1 - cos(a/2)), 0.008 pulses at r = 10^6.
constexpr double kChordAngle = 0.00025;
constexpr unsigned kSplineSamples = 64;  // chords per spline segment

double Distance(const InterpPath::Point& a, const InterpPath::Point& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum);
}

}  // namespace

void InterpPath::Add(Point p)
{
    m_length.push_back(m_points.empty() ? 0.0 : m_length.back() + Distance(m_points.back(), p));
    m_points.push_back(std::move(p));
}

InterpPath InterpPath::Line(const Point& start, const Point& end)
{
    InterpPath path;
    path.Add(start);
    path.Add(end);
    return path;
}

InterpPath InterpPath::Curve(const Point& start, const Arc& arc)
{
    InterpPath path;
    const double dx = start[arc.x] - arc.cx, dy = start[arc.y] - arc.cy;
    const double r0 = std::hypot(dx, dy);
    const double r1 = arc.endRadius.value_or(r0);
    const double a0 = std::atan2(dy, dx);
    // Chords per sweep, rounded up. For example, a sweep of pi/2 is 1.5708 / 0.00025 = 6283.2,
    // which gives 6284 chords. A zero sweep still gets one chord: two equal points and a length of
    // 0.
    const unsigned chords = std::max(1u, static_cast<unsigned>(std::ceil(std::abs(arc.sweep) / kChordAngle)));
    for (unsigned i = 0; i <= chords; ++i) {
        const double f = double(i) / chords;
        const double a = a0 + arc.sweep * f;
        // The radius changes linearly with the fraction of the sweep, so an endRadius different
        // from the start's radius gives a spiral.
        const double r = r0 + (r1 - r0) * f;
        Point p = start;
        p[arc.x] = arc.cx + r * std::cos(a);
        p[arc.y] = arc.cy + r * std::sin(a);
        if (arc.z) p[*arc.z] = start[*arc.z] + arc.rise * f;
        path.Add(std::move(p));
    }
    return path;
}

InterpPath InterpPath::Spline(const Point& start, unsigned x, unsigned y, const std::vector<double>& xy)
{
    // The start is the first knot. A trailing odd value in xy is ignored.
    std::vector<std::pair<double, double>> knots{{start[x], start[y]}};
    for (size_t i = 0; i + 1 < xy.size(); i += 2) knots.emplace_back(xy[i], xy[i + 1]);
    InterpPath path;
    path.Add(start);
    // The index is clamped, so the first and last segments use their end knot as their own outer
    // neighbour.
    const auto knot = [&](long i) { return knots[std::clamp<long>(i, 0, long(knots.size()) - 1)]; };
    for (long k = 0; k + 1 < long(knots.size()); ++k) {
        const auto [x0, y0] = knot(k - 1);
        const auto [x1, y1] = knot(k);
        const auto [x2, y2] = knot(k + 1);
        const auto [x3, y3] = knot(k + 2);
        for (unsigned i = 1; i <= kSplineSamples; ++i) {
            const double t = double(i) / kSplineSamples, t2 = t * t, t3 = t2 * t;
            const auto blend = [&](double p0, double p1, double p2, double p3) {
                return 0.5 * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 + (3 * p1 - p0 - 3 * p2 + p3) * t3);
            };
            Point p = start;
            // The last sample of a segment is set exactly to its knot, so segments join without
            // rounding drift.
            p[x] = i == kSplineSamples ? x2 : blend(x0, x1, x2, x3);
            p[y] = i == kSplineSamples ? y2 : blend(y0, y1, y2, y3);
            path.Add(std::move(p));
        }
    }
    return path;
}

InterpPath::Point InterpPath::At(double s) const
{
    if (s <= 0) return m_points.front();
    if (s >= Length()) return m_points.back();
    // For s strictly between 0 and Length, upper_bound finds the first point whose distance
    // exceeds s. Since the first distance is 0, i is at least 1 and below the point count.
    const size_t i = std::upper_bound(m_length.begin(), m_length.end(), s) - m_length.begin();
    const double span = m_length[i] - m_length[i - 1];
    const double f = span > 0 ? (s - m_length[i - 1]) / span : 1.0;
    Point p = m_points[i - 1];
    for (size_t k = 0; k < p.size(); ++k) p[k] += (m_points[i][k] - p[k]) * f;
    return p;
}

std::optional<std::pair<double, double>> CircleCentre(double x1, double y1, double x2, double y2, double x3, double y3)
{
    // d is twice the signed area of the triangle of the three points. Near zero, the points are
    // taken as lying on one line.
    const double d = 2 * (x1 * (y2 - y3) + x2 * (y3 - y1) + x3 * (y1 - y2));
    if (std::abs(d) < 1e-9) return std::nullopt;
    const double s1 = x1 * x1 + y1 * y1, s2 = x2 * x2 + y2 * y2, s3 = x3 * x3 + y3 * y3;
    return std::make_pair((s1 * (y2 - y3) + s2 * (y3 - y1) + s3 * (y1 - y2)) / d,
                          (s1 * (x3 - x2) + s2 * (x1 - x3) + s3 * (x2 - x1)) / d);
}

namespace {

constexpr double kMaxSweep = 10 * InterpPath::kTurn;  // keeps the path's chords countable

// Counter-clockwise angle from a to b, in [0, 2 pi).
double Ccw(double a, double b)
{
    // fmod keeps the sign of b - a, so negative results get one turn added. For example, a = 3 and
    // b = -3 gives -6 + 6.2832 = 0.2832.
    const double d = std::fmod(b - a, InterpPath::kTurn);
    return d < 0 ? d + InterpPath::kTurn : d;
}

InterpPath::Arc Plane(unsigned x, unsigned y, double cx, double cy)
{
    InterpPath::Arc arc;
    arc.x = x;
    arc.y = y;
    arc.cx = cx;
    arc.cy = cy;
    return arc;
}

}  // namespace

double MoveOrigin(const InterpPath::Point& start, unsigned axis, bool relative)
{
    // Rounding makes relative values count from a whole pulse.
    return relative ? std::round(start[axis]) : 0.0;
}

std::optional<InterpPath::Arc> ArcBySweep(unsigned x, unsigned y, double cx, double cy, double sweep)
{
    // The negated comparison also rejects a NaN sweep.
    if (!(std::abs(sweep) <= kMaxSweep)) return std::nullopt;
    InterpPath::Arc arc = Plane(x, y, cx, cy);
    arc.sweep = sweep;
    return arc;
}

std::optional<InterpPath::Arc> ArcToPoint(const InterpPath::Point& start, unsigned x, unsigned y, double cx, double cy,
                                          double ex, double ey, bool clockwise)
{
    const double sx = start[x] - cx, sy = start[y] - cy;
    // A start within half a pulse of the centre has no usable starting angle.
    if (std::hypot(sx, sy) < 0.5) return std::nullopt;
    InterpPath::Arc arc = Plane(x, y, cx, cy);
    double ccw = Ccw(std::atan2(sy, sx), std::atan2(ey - cy, ex - cx));
    // An end at the start's angle makes a full counter-clockwise turn.
    if (ccw == 0) ccw = InterpPath::kTurn;
    // Clockwise takes the complement. For example, ccw = pi/2 gives a sweep of -3pi/2.
    arc.sweep = clockwise ? ccw - InterpPath::kTurn : ccw;
    // The full-turn case becomes a clockwise full turn when clockwise is set.
    if (arc.sweep == 0) arc.sweep = -InterpPath::kTurn;
    arc.endRadius = std::hypot(ex - cx, ey - cy);
    return arc;
}

std::optional<InterpPath::Arc> ArcThroughPoints(const InterpPath::Point& start, unsigned x, unsigned y, double x2,
                                                double y2, double x3, double y3)
{
    const double x1 = start[x], y1 = start[y];
    const auto centre = CircleCentre(x1, y1, x2, y2, x3, y3);
    if (!centre) return std::nullopt;
    InterpPath::Arc arc = Plane(x, y, centre->first, centre->second);
    const double a1 = std::atan2(y1 - arc.cy, x1 - arc.cx);
    double to3 = Ccw(a1, std::atan2(y3 - arc.cy, x3 - arc.cx));
    if (to3 == 0) to3 = InterpPath::kTurn;
    const double to2 = Ccw(a1, std::atan2(y2 - arc.cy, x2 - arc.cx));
    // The direction is chosen so that the arc passes point 2. With a1 = 0 and point 3 at pi/2, a
    // point 2 at pi/4 gives a sweep of pi/2, and a point 2 at pi gives -3pi/2.
    arc.sweep = to2 < to3 ? to3 : to3 - InterpPath::kTurn;
    return arc;
}

}  // namespace board
