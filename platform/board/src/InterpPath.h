// The path of an interpolated move through the positions of a map's axes: a polyline, exact for
// lines, fine enough on curves that every cycle's point lies on the curve within a hundredth of a
// pulse for radii up to 10^6 pulses. Curves lie in the plane of two of the map's axes.
#pragma once

#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

namespace board {

class InterpPath {
public:
    static constexpr double kTurn = 2 * std::numbers::pi;

    using Point = std::vector<double>;  // one coordinate per axis of the map, in mask order

    // A straight line from start to end.
    static InterpPath Line(const Point& start, const Point& end);
    // An arc about centre in the plane of axes x and y through sweep radians (positive: counter-
    // clockwise), its radius going evenly from the start's to endRadius; rise moves axis z (if any)
    // evenly along. The other axes stay.
    struct Arc {
        unsigned x = 0, y = 1;
        std::optional<unsigned> z;
        double cx = 0, cy = 0;
        double sweep = 0;
        std::optional<double> endRadius;  // the start's radius when absent
        double rise = 0;
    };
    static InterpPath Curve(const Point& start, const Arc& arc);
    // A Catmull-Rom spline from start through the points (x, y pairs in the plane of axes x and y).
    static InterpPath Spline(const Point& start, unsigned x, unsigned y, const std::vector<double>& xy);

    double Length() const { return m_length.back(); }
    // The point at distance s along the path (clamped to its ends).
    Point At(double s) const;

private:
    void Add(Point p);

    std::vector<Point> m_points;
    std::vector<double> m_length;  // along the path up to each point
};

// The centre of the circle through three points; none when they lie on one line.
std::optional<std::pair<double, double>> CircleCentre(double x1, double y1, double x2, double y2, double x3, double y3);

// Where a value of a move counts from: the axis's start rounded to the pulse for a relative move, 0 for
// an absolute one.
double MoveOrigin(const InterpPath::Point& start, unsigned axis, bool relative);

// The arcs the arc commands describe, in the plane of axes x and y, from absolute coordinates; none
// when the values make no arc.
// About a centre through a swept angle (radians, positive counter-clockwise) of at most ten turns.
std::optional<InterpPath::Arc> ArcBySweep(unsigned x, unsigned y, double cx, double cy, double sweep);
// About a centre to an end point, the radius going evenly from the start's to the end's; an end on
// the start makes a full turn.
std::optional<InterpPath::Arc> ArcToPoint(const InterpPath::Point& start, unsigned x, unsigned y, double cx, double cy,
                                          double ex, double ey, bool clockwise);
// From the start through a passing point to an end point.
std::optional<InterpPath::Arc> ArcThroughPoints(const InterpPath::Point& start, unsigned x, unsigned y, double x2,
                                                double y2, double x3, double y3);

}  // namespace board
