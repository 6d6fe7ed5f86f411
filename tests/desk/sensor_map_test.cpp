// To-sensor mapping: it undoes to-output within the inverse's stop rule on records of every
// kind, agrees with a plain evaluation of the grid's cubic spline, and refuses what
// to-output refuses, with the same codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "SensorMap.h"
#include "ToolSupport.h"
#include "WarpFixtures.h"
#include "ZanIQUtils.h"

namespace {

using zaniq_test::DefaultRecord;
using zaniq_test::GridOnly;
using zaniq_test::OneTile;
using zaniq_test::RadialRecord;
using zaniq_test::TilesOnly;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<ZANPointF> toSensor(const OXAWarpsCropTransform& record,
                                const std::vector<ZANPointF>& in) {
    std::vector<ZANPointF> out;
    EXPECT_EQ(zaniq::MapPointsToSensor(record, in, &out), IQ_RESULT_SUCCESS);
    return out;
}

std::vector<ZANPointF> toOutput(const OXAWarpsCropTransform& record,
                                const std::vector<ZANPointF>& in) {
    std::vector<ZANPointF> out;
    EXPECT_EQ(zaniq::MapPoints(record, in, &out), IQ_RESULT_SUCCESS);
    return out;
}

// Frame positions from edge to edge, `n` x `m`.
std::vector<ZANPointF> frameLattice(const OXAWarpsCropTransform& record, unsigned n, unsigned m) {
    std::vector<ZANPointF> points;
    const double w = record.pointDomain.width;
    const double h = record.pointDomain.height;
    for (unsigned j = 0; j < m; ++j) {
        for (unsigned i = 0; i < n; ++i) {
            points.push_back(ZANPointF{static_cast<float>(w * i / (n - 1)),
                                       static_cast<float>(h * j / (m - 1))});
        }
    }
    return points;
}

double distance(ZANPointF a, ZANPointF b) {
    return std::hypot(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y);
}

// Singular values of the to-sensor map at p, by central differences of one pixel.
void localScales(const OXAWarpsCropTransform& record, ZANPointF p, double* smallest,
                 double* largest) {
    const std::vector<ZANPointF> d = toSensor(
        record, {{p.x - 1.0f, p.y}, {p.x + 1.0f, p.y}, {p.x, p.y - 1.0f}, {p.x, p.y + 1.0f}});
    const double a = (static_cast<double>(d[1].x) - d[0].x) / 2.0;
    const double c = (static_cast<double>(d[1].y) - d[0].y) / 2.0;
    const double b = (static_cast<double>(d[3].x) - d[2].x) / 2.0;
    const double e = (static_cast<double>(d[3].y) - d[2].y) / 2.0;
    const double s = a * a + b * b + c * c + e * e;
    const double det = a * e - b * c;
    const double root = std::sqrt(std::max(0.0, s * s - 4.0 * det * det));
    *largest = std::sqrt((s + root) / 2.0);
    *smallest = std::fabs(det) / *largest;
}

// The default warp on a tiling of three columns and two rows (its first six tiles), so that
// rows and columns cannot be taken for each other.
OXAWarpsCropTransform ThreeByTwoTiles() {
    OXAWarpsCropTransform record = DefaultRecord();
    record.perspectiveColumns = 3u;
    record.perspectiveRows = 2u;
    return record;
}

struct RecordCase {
    const char* name;
    OXAWarpsCropTransform record;
    // How far beyond the stop rule a round trip may end. The inverse refines at most four
    // times and keeps its last estimate: on the coarse 35 x 27 grid a few positions end a
    // little beyond the half unit.
    double allowance;
};

std::vector<RecordCase> recordCases() {
    return {
        {"default warp", DefaultRecord(), 1.0},
        {"grid only", GridOnly(DefaultRecord()), 1.0},
        {"tiles only", TilesOnly(DefaultRecord()), 1.0},
        {"one tile", OneTile(), 1.0},
        {"3 x 2 tiles", ThreeByTwoTiles(), 1.0},
        {"geometry 1, 4:3, barrel and turn", RadialRecord(1u, 2048u, 1536u, -0.05, 0.01), 1.1},
        {"geometry 1, 16:9, pincushion", RadialRecord(1u, 1920u, 1080u, 0.04), 1.1},
        {"geometry 2, strong barrel", RadialRecord(2u, 4000u, 3000u, -0.1), 1.0},
    };
}

bool insideFrame(const OXAWarpsCropTransform& record, ZANPointF p) {
    return p.x >= 0.0f && p.y >= 0.0f && p.x <= static_cast<float>(record.pointDomain.width) &&
           p.y <= static_cast<float>(record.pointDomain.height);
}

// The bound is the inverse's stop rule: its estimate's forward image through the grid ends
// within half a virtual unit of where the tiles' inverse put the sensor position. Mapped to
// the output, that residual grows by the inverse of the to-sensor map's smallest local
// scale; a round trip on the sensor sees it through the tiles' largest local scale where
// the grid hands them the point.
TEST(SensorMap, RoundTripsEndWithinTheStopRule) {
    for (const RecordCase& c : recordCases()) {
        SCOPED_TRACE(c.name);
        const OXAWarpsCropTransform& record = c.record;
        const double pxPerVirtual =
            std::max(record.pointDomain.width / 8192.0, record.pointDomain.height / 6144.0);
        const double slack = 1e-3;  // float rounding of the scalings on the way

        // to-sensor, then to-output.
        const std::vector<ZANPointF> start = frameLattice(record, 41, 31);
        const std::vector<ZANPointF> sensor = toSensor(record, start);
        const std::vector<ZANPointF> back = toOutput(record, sensor);
        for (size_t k = 0; k < start.size(); ++k) {
            double smallest = 0.0;
            double largest = 0.0;
            localScales(record, start[k], &smallest, &largest);
            const double bound = (0.5 * pxPerVirtual / smallest + slack) * c.allowance;
            EXPECT_LE(distance(back[k], start[k]), bound) << start[k].x << ", " << start[k].y;
        }

        // to-output, then to-sensor, for the positions answered within the lattice (beyond
        // it both directions extrapolate, each in its own way).
        const std::vector<ZANPointF> output = toOutput(record, start);
        const std::vector<ZANPointF> again = toSensor(record, output);
        size_t compared = 0;
        for (size_t k = 0; k < start.size(); ++k) {
            if (!insideFrame(record, output[k])) {
                continue;
            }
            ++compared;
            double tileScale = 1.0;
            if (record.perspectiveEnable == 1u) {
                const ZANPointF mid = toSensor(GridOnly(record), {output[k]})[0];
                double smallest = 0.0;
                localScales(TilesOnly(record), mid, &smallest, &tileScale);
            }
            const double bound = (0.5 * pxPerVirtual * tileScale + slack) * c.allowance;
            EXPECT_LE(distance(again[k], start[k]), bound) << start[k].x << ", " << start[k].y;
        }
        EXPECT_GT(compared, start.size() / 2);
    }
}

// Catmull-Rom weights of the four taps around a position t in [0, 1) of a cell.
void catmullRom(double t, double w[4]) {
    w[0] = ((-t + 2.0) * t - 1.0) * t / 2.0;
    w[1] = ((3.0 * t - 5.0) * t * t + 2.0) / 2.0;
    w[2] = ((-3.0 * t + 4.0) * t + 1.0) * t / 2.0;
    w[3] = (t - 1.0) * t * t / 2.0;
}

// The grid's cubic spline in double precision, at an output position of the frame inside
// the lattice, in sensor pixels (the record's grid is defined on its point domain).
ZANPointF splineAt(const OXAWarpsCropTransform& record, double x, double y) {
    const unsigned columns = record.geometry == 1u ? 35u : 67u;
    const double step = record.geometry == 1u ? 256.0 : 128.0;
    const double w = record.pointDomain.width;
    const double h = record.pointDomain.height;
    // Node column and row coordinates: node 1 sits on the frame's edge.
    const double gx = x * 8192.0 / w / step + 1.0;
    const double gy = y * 6144.0 / h / step + 1.0;
    const int c = static_cast<int>(std::floor(gx));
    const int r = static_cast<int>(std::floor(gy));
    double wx[4];
    double wy[4];
    catmullRom(gx - c, wx);
    catmullRom(gy - r, wy);
    double sx = 0.0;
    double sy = 0.0;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            const ZANPointF n = record.gridNodes[(r - 1 + i) * columns + (c - 1 + j)];
            sx += wy[i] * wx[j] * n.x;
            sy += wy[i] * wx[j] * n.y;
        }
    }
    return ZANPointF{static_cast<float>(sx + w / 2.0), static_cast<float>(sy + h / 2.0)};
}

// At the lattice's nodes the spline is the node itself: only rounding separates the two.
// Between nodes the library takes the position to 1/16 of a virtual unit and its weights
// from a table of 129 phases rounded to 1/65536; at the centre of a cell both are exact.
TEST(SensorMap, FollowsTheGridsCubicSpline) {
    const RecordCase cases[] = {
        {"geometry 2, barrel", RadialRecord(2u, 4000u, 3000u, -0.1, 0.02), 0.0},
        {"geometry 1, 16:9", RadialRecord(1u, 1920u, 1080u, 0.04, -0.01), 0.0},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        const OXAWarpsCropTransform& record = c.record;
        const unsigned cells = record.geometry == 1u ? 32u : 64u;
        const unsigned rowCells = record.geometry == 1u ? 24u : 48u;
        const double cw = static_cast<double>(record.pointDomain.width) / cells;
        const double ch = static_cast<double>(record.pointDomain.height) / rowCells;
        std::vector<ZANPointF> at;
        std::vector<ZANPointF> expected;
        std::vector<double> tolerance;
        for (unsigned r = 0; r < rowCells; ++r) {
            for (unsigned col = 0; col < cells; ++col) {
                for (double f : {0.0, 0.5}) {
                    const double x = (col + f) * cw;
                    const double y = (r + f) * ch;
                    at.push_back(ZANPointF{static_cast<float>(x), static_cast<float>(y)});
                    expected.push_back(splineAt(record, x, y));
                    tolerance.push_back(f == 0.0 ? 1e-3 : 2e-3);
                }
            }
        }
        const std::vector<ZANPointF> got = toSensor(record, at);
        double worst = 0.0;
        for (size_t k = 0; k < at.size(); ++k) {
            worst = std::max(worst, distance(got[k], expected[k]));
            ASSERT_LE(distance(got[k], expected[k]), tolerance[k]) << at[k].x << ", " << at[k].y;
        }
        RecordProperty(std::string(c.name) + " worst px", std::to_string(worst));
    }
}

// What to-output refuses, to-sensor refuses with the same code; what it maps, to-sensor maps.
TEST(SensorMap, RefusesWhatToOutputRefuses) {
    struct Refusal {
        const char* name;
        void (*spoil)(OXAWarpsCropTransform*);
        int32_t code;
    };
    const int32_t invalid = 0x4000002;
    const Refusal refusals[] = {
        {"geometry 3", [](OXAWarpsCropTransform* r) { r->geometry = 3u; }, invalid},
        {"geometry 0", [](OXAWarpsCropTransform* r) { r->geometry = 0u; }, invalid},
        {"ten tiles",
         [](OXAWarpsCropTransform* r) {
             r->perspectiveColumns = 5u;
             r->perspectiveRows = 2u;
         },
         invalid},
        {"tile columns beyond 32 bits of tiles",
         [](OXAWarpsCropTransform* r) { r->perspectiveColumns = 0x80000000u; }, invalid},
        {"no tile row", [](OXAWarpsCropTransform* r) { r->perspectiveRows = 0u; }, invalid},
        {"grid defined on nothing",
         [](OXAWarpsCropTransform* r) {
             r->gridDefinedOn = ZANDimension{0u, 3000u};
         },
         invalid},
        {"tiles defined on nothing",
         [](OXAWarpsCropTransform* r) {
             r->perspectiveDefinedOn = ZANDimension{4000u, 0u};
         },
         invalid},
        {"empty point domain",
         [](OXAWarpsCropTransform* r) {
             r->pointDomain = ZANDimension{0u, 0u};
         },
         invalid},
        {"tile weight above 256", [](OXAWarpsCropTransform* r) { r->perspectiveWeight = 257u; },
         invalid},
        // Switched off, a part is never read.
        {"grid off, geometry 3",
         [](OXAWarpsCropTransform* r) {
             r->gridEnable = 0u;
             r->geometry = 3u;
         },
         IQ_RESULT_SUCCESS},
        {"tiles off, ten tiles",
         [](OXAWarpsCropTransform* r) {
             r->perspectiveEnable = 2u;
             r->perspectiveColumns = 10u;
         },
         IQ_RESULT_SUCCESS},
    };
    const std::vector<ZANPointF> points = {{10.0f, 20.0f}, {2000.0f, 1500.0f}};
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        OXAWarpsCropTransform record = DefaultRecord();
        refusal.spoil(&record);
        std::vector<ZANPointF> out(points.size());
        zaniq::SensorMapper sensor;
        EXPECT_EQ(sensor.Map(record, points.data(), points.size(), out.data()), refusal.code);
        zaniq::PointMapper library;
        EXPECT_EQ(library.Map(record, points.data(), points.size(), out.data()), refusal.code);
    }
    zaniq::SensorMapper sensor;
    const OXAWarpsCropTransform record = DefaultRecord();
    ZANPointF p{1.0f, 2.0f};
    EXPECT_EQ(sensor.Map(record, nullptr, 1, &p), IQ_RESULT_INVALID_POINTER);
    EXPECT_EQ(sensor.Map(record, &p, 1, nullptr), IQ_RESULT_INVALID_POINTER);
}

// A position with a coordinate that is not finite has no sensor position: it comes out as
// NaN, as to-output gives it, and the other points of the call keep their own answers. The
// input array may be the output array.
TEST(SensorMap, NonFinitePositionsComeOutAsNaN) {
    const float inf = std::numeric_limits<float>::infinity();
    const OXAWarpsCropTransform record = DefaultRecord();
    const std::vector<ZANPointF> alone = toSensor(record, {{100.0f, 200.0f}, {3900.0f, 50.0f}});
    std::vector<ZANPointF> points = {
        {kNaN, 1500.0f}, {100.0f, 200.0f}, {2000.0f, inf}, {3900.0f, 50.0f}, {-inf, kNaN}};
    zaniq::SensorMapper sensor;
    ASSERT_EQ(sensor.Map(record, points.data(), points.size(), points.data()), IQ_RESULT_SUCCESS);
    for (size_t k : {0u, 2u, 4u}) {
        EXPECT_TRUE(std::isnan(points[k].x) && std::isnan(points[k].y)) << k;
    }
    EXPECT_EQ(points[1].x, alone[0].x);
    EXPECT_EQ(points[1].y, alone[0].y);
    EXPECT_EQ(points[3].x, alone[1].x);
    EXPECT_EQ(points[3].y, alone[1].y);
    // to-output agrees about the NaN position.
    const std::vector<ZANPointF> output = toOutput(record, {{kNaN, 1500.0f}});
    EXPECT_TRUE(std::isnan(output[0].x) && std::isnan(output[0].y));
}

}  // namespace
