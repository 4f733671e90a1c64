// Circular interpolation in the plane of a map's lowest and highest axis: by centre and end angle
// (A), by centre, end point and direction (P), or through two further points (3P); each relative or
// absolute (To), waiting (with a listed form) or start only.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "BoardTables.h"
#include "Brimlo.h"
#include "IxFrame.h"

namespace {

enum class ArcKind { A, P, ThreeP };

struct ArcForm {
    const char* pszName;
    int nFunc;
    const char* pszHead;  // name and arguments of its lines
    ArcKind kind;
    ULONG dwListedId;  // waiting forms: the listed form's id; 0 for the start forms
    ULONG dwDirectId;
    bool bStatusLine;

    bool Waits() const { return dwListedId != 0; }
};

constexpr ArcForm kArcA = {"IxArcA", LF_IxArcA, "IxArcA (%d,%.1f,%.1f,%.1f,%d)", ArcKind::A, DF_IX_ARCA,
                           DF_IX_ARCA_START, true};
constexpr ArcForm kArcAStart = {"IxArcAStart", LF_IxArcAStart, "IxArcAStart (%d,%.1f,%.1f,%.1f)", ArcKind::A, 0,
                                DF_IX_ARCA_START, true};
constexpr ArcForm kArcATo = {"IxArcATo", LF_IxArcATo, "IxArcATo (%d,%.1f,%.1f,%.1f,%d)", ArcKind::A, DF_IX_ARCA_TO,
                             DF_IX_ARCA_TO_START, true};
constexpr ArcForm kArcAToStart = {"IxArcAToStart", LF_IxArcAToStart, "IxArcAToStart (%d,%.1f,%.1f,%.1f)",
                                  ArcKind::A, 0, DF_IX_ARCA_TO_START, true};
constexpr ArcForm kArcP = {"IxArcP", LF_IxArcP, "IxArcP (%d,%.1f,%.1f,%.1f,%.1f,%d,%d)", ArcKind::P, DF_IX_ARCP,
                           DF_IX_ARCP_START, true};
constexpr ArcForm kArcPStart = {"IxArcPStart", LF_IxArcPStart, "IxArcPStart (%d,%.1f,%.1f,%.1f,%.1f,%d)",
                                ArcKind::P, 0, DF_IX_ARCP_START, true};
constexpr ArcForm kArcPTo = {"IxArcPTo", LF_IxArcPTo, "IxArcPTo (%d,%.1f,%.1f,%.1f,%.1f,%d,%d)", ArcKind::P,
                             DF_IX_ARCP_TO, DF_IX_ARCP_TO_START, true};
constexpr ArcForm kArcPToStart = {"IxArcPToStart", LF_IxArcPToStart, "IxArcPToStart (%d,%.1f,%.1f,%.1f,%.1f,%d)",
                                  ArcKind::P, 0, DF_IX_ARCP_TO_START, true};
constexpr ArcForm kArc3P = {"IxArc3P", LF_IxArc3P, "IxArc3P (%d,%.1f,%.1f,%.1f,%.1f,%d,%d)", ArcKind::ThreeP,
                            DF_IX_ARC3P, DF_IX_ARC3P_START, true};
constexpr ArcForm kArc3PStart = {"IxArc3PStart", LF_IxArc3PStart, "IxArc3PStart (%d,%.1f,%.1f,%.1f,%.1f,%d)",
                                 ArcKind::ThreeP, 0, DF_IX_ARC3P_START, true};
// The absolute three-point forms log at the numbers of the relative ones, and without a status line.
constexpr ArcForm kArc3PTo = {"IxArc3PTo", LF_IxArc3P, "IxArc3PTo (%d,%.1f,%.1f,%.1f,%.1f,%d,%d)", ArcKind::ThreeP,
                              DF_IX_ARC3P_TO, DF_IX_ARC3P_TO_START, false};
constexpr ArcForm kArc3PToStart = {"IxArc3PToStart", LF_IxArc3PStart, "IxArc3PToStart (%d,%.1f,%.1f,%.1f,%.1f,%d)",
                                   ArcKind::ThreeP, 0, DF_IX_ARC3P_TO_START, false};

// The values of an arc as given: X values (centre, then end or P2, P3) take the X axis's factor, Y
// values the Y axis's; the A kind's angle and the P kind's direction are not scaled.
struct ArcGeometry {
    double x[2];
    double y[2];
    double angle;
    int direction;
};

// The nearest single-precision value's bits; an angle beyond that range is refused.
int SingleBits(double angle)
{
    CheckArg(std::isfinite(angle) && std::fabs(angle) <= FLT_MAX);
    const float single = static_cast<float>(angle);
    int bits = 0;
    memcpy(&bits, &single, sizeof(bits));
    return bits;
}

// The 3P kind's end angle as its lines print it; one that does not fit 32 bits is refused when the
// values are converted.
int WholeAngleForLine(double angle)
{
    int whole = 0;
    return TruncateToInt32(angle, whole) ? whole : 0;
}

// The words of the request after the map index: A: X, Y, angle bits; P: X, Y, X end, Y end,
// direction; 3P: P2 X, P2 Y, P3 X, P3 Y, whole angle.
int ArcWords(ArcKind kind, const ArcGeometry& g, double xFactor, double yFactor, int (&words)[5])
{
    words[0] = ToPulses(g.x[0], xFactor);
    words[1] = ToPulses(g.y[0], yFactor);
    if (kind == ArcKind::A) {
        words[2] = SingleBits(g.angle);
        return 3;
    }
    words[2] = ToPulses(g.x[1], xFactor);
    words[3] = ToPulses(g.y[1], yFactor);
    words[4] = kind == ArcKind::P ? g.direction : ToPulses(g.angle, 1.0);
    return 5;
}

int SendArcStart(const ArcForm& form, int device, int map, const int (&w)[5])
{
    switch (form.kind) {
    case ArcKind::A:
        return MapDriverStatus(g_WdmMgr.SendRequest(device, form.dwDirectId, map, w[0], w[1], w[2]));
    case ArcKind::P:
        return MapDriverStatus(g_WdmMgr.SendRequest(device, form.dwDirectId, map, w[0], w[1], w[2], w[3], w[4]));
    case ArcKind::ThreeP:
        break;
    }
    // The driver reads both point records while it handles the request.
    const int p2[2] = {w[0], w[1]};
    const int p3[2] = {w[2], w[3]};
    return MapDriverStatus(g_WdmMgr.SendRequest(device, form.dwDirectId, map, p2, p3, w[4]));
}

template <class Call>
int ArcMove(const ArcForm& form, const Call& call, int board, int map, int waitMode, const ArcGeometry& g)
{
    call.Entry();
    return RunExport(call, [&] {
        const int device = CheckBoard(board);
        CheckMapIndex(map);
        if (form.kind == ArcKind::P) CheckArg(g.direction == 0 || g.direction == 1);
        if (form.Waits()) CheckSwitch(waitMode);
        const DWORD axes = MapAxes(device, map);

        // The plane: the lowest axis of the map is X, the highest Y.
        int xAxis = -1;
        int yAxis = -1;
        for (int axis = 0; axis < kAxisCount; ++axis) {
            if (!(axes & (1u << axis))) continue;
            if (xAxis < 0)
                xAxis = axis;
            else
                yAxis = axis;
        }
        CheckArg(yAxis >= 0);

        int status = MapStatusTestLogged(device, (1u << xAxis) | (1u << yAxis), form.bStatusLine ? form.pszName : nullptr,
                                         form.nFunc);
        if (status != 0) return status;
        int emergency = 0;
        if (FindEmergencyAxis(axes, emergency)) return EmergencyResult(device, emergency);

        int words[5] = {};
        const int count = ArcWords(form.kind, g, UnitDist(board, xAxis), UnitDist(board, yAxis), words);

        int list = 0;
        if (form.Waits() && FindListOfAxes(axes, list)) {
            int item[6] = {map};
            memcpy(item + 1, words, sizeof(int) * count);
            status = SendListed(device, list, form.dwListedId, item, 1 + count);
            if (status != 0) return status;
        } else {
            status = SendArcStart(form, device, map, words);
            if (status != 0) return status;
            if (form.Waits()) {
                status = WaitDone(waitMode, [&](int& done) { return PollIxDone(device, map, done); });
                if (status != 0) return status;
            }
        }
        call.Exit(0);
        g_HomingIssued = 0;
        return 0;
    });
}

int ArcA(const ArcForm& form, int board, int map, double xCentre, double yCentre, double angle, int waitMode)
{
    const ArcGeometry g = {{xCentre, 0.0}, {yCentre, 0.0}, angle, 0};
    if (form.Waits())
        return ArcMove(form, ApiCall(form.pszName, form.nFunc, form.pszHead, map, xCentre, yCentre, angle, waitMode),
                       board, map, waitMode, g);
    return ArcMove(form, ApiCall(form.pszName, form.nFunc, form.pszHead, map, xCentre, yCentre, angle), board, map, 0,
                   g);
}

int ArcP(const ArcForm& form, int board, int map, double xCentre, double yCentre, double xEnd, double yEnd,
         int direction, int waitMode)
{
    const ArcGeometry g = {{xCentre, xEnd}, {yCentre, yEnd}, 0.0, direction};
    if (form.Waits())
        return ArcMove(form,
                       ApiCall(form.pszName, form.nFunc, form.pszHead, map, xCentre, yCentre, xEnd, yEnd, direction,
                               waitMode),
                       board, map, waitMode, g);
    return ArcMove(form, ApiCall(form.pszName, form.nFunc, form.pszHead, map, xCentre, yCentre, xEnd, yEnd, direction),
                   board, map, 0, g);
}

// p2, p3: two doubles each, x then y.
int Arc3P(const ArcForm& form, int board, int map, const double* p2, const double* p3, double angle, int waitMode)
{
    // Refused before anything else, without a line: the lines print the points.
    if (p2 == nullptr || p3 == nullptr) return -static_cast<int>(ERROR_INVALID_PARAMETER);
    const ArcGeometry g = {{p2[0], p3[0]}, {p2[1], p3[1]}, angle, 0};
    const int whole = WholeAngleForLine(angle);
    if (form.Waits())
        return ArcMove(form,
                       ApiCall(form.pszName, form.nFunc, form.pszHead, map, p2[0], p2[1], p3[0], p3[1], whole,
                               waitMode),
                       board, map, waitMode, g);
    return ArcMove(form, ApiCall(form.pszName, form.nFunc, form.pszHead, map, p2[0], p2[1], p3[0], p3[1], whole),
                   board, map, 0, g);
}

}  // namespace

extern "C" BRIMLO_API int IxArcA(int board, int map, double xCentre, double yCentre, double angle, int waitMode)
{
    return ArcA(kArcA, board, map, xCentre, yCentre, angle, waitMode);
}

extern "C" BRIMLO_API int IxArcAStart(int board, int map, double xCentre, double yCentre, double angle)
{
    return ArcA(kArcAStart, board, map, xCentre, yCentre, angle, 0);
}

extern "C" BRIMLO_API int IxArcATo(int board, int map, double xCentre, double yCentre, double angle, int waitMode)
{
    return ArcA(kArcATo, board, map, xCentre, yCentre, angle, waitMode);
}

extern "C" BRIMLO_API int IxArcAToStart(int board, int map, double xCentre, double yCentre, double angle)
{
    return ArcA(kArcAToStart, board, map, xCentre, yCentre, angle, 0);
}

extern "C" BRIMLO_API int IxArcP(int board, int map, double xCentre, double yCentre, double xEnd, double yEnd,
                                 int direction, int waitMode)
{
    return ArcP(kArcP, board, map, xCentre, yCentre, xEnd, yEnd, direction, waitMode);
}

extern "C" BRIMLO_API int IxArcPStart(int board, int map, double xCentre, double yCentre, double xEnd, double yEnd,
                                      int direction)
{
    return ArcP(kArcPStart, board, map, xCentre, yCentre, xEnd, yEnd, direction, 0);
}

extern "C" BRIMLO_API int IxArcPTo(int board, int map, double xCentre, double yCentre, double xEnd, double yEnd,
                                   int direction, int waitMode)
{
    return ArcP(kArcPTo, board, map, xCentre, yCentre, xEnd, yEnd, direction, waitMode);
}

extern "C" BRIMLO_API int IxArcPToStart(int board, int map, double xCentre, double yCentre, double xEnd, double yEnd,
                                        int direction)
{
    return ArcP(kArcPToStart, board, map, xCentre, yCentre, xEnd, yEnd, direction, 0);
}

extern "C" BRIMLO_API int IxArc3P(int board, int map, const double* p2, const double* p3, double angle, int waitMode)
{
    return Arc3P(kArc3P, board, map, p2, p3, angle, waitMode);
}

extern "C" BRIMLO_API int IxArc3PStart(int board, int map, const double* p2, const double* p3, double angle)
{
    return Arc3P(kArc3PStart, board, map, p2, p3, angle, 0);
}

extern "C" BRIMLO_API int IxArc3PTo(int board, int map, const double* p2, const double* p3, double angle,
                                    int waitMode)
{
    return Arc3P(kArc3PTo, board, map, p2, p3, angle, waitMode);
}

extern "C" BRIMLO_API int IxArc3PToStart(int board, int map, const double* p2, const double* p3, double angle)
{
    return Arc3P(kArc3PToStart, board, map, p2, p3, angle, 0);
}
