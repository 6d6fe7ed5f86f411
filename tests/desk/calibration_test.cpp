// Records built from calibrations: the nodes against the published formulas (evaluated
// here in long double, with the C library's arc tangent), the records through the
// library's own to-output mapping, scaling for another image size, refusals, the output
// camera rules and the stabilisation tiling.
#include "Calibration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "SensorMap.h"
#include "ToolSupport.h"

namespace zaniq {
namespace {

using Real = long double;

// ---- A reference of each model, straight from its published formula ---------------------

struct Reference {
    Calibration calibration;
    Real fx, fy, cx, cy, skew;  // the sensor camera in frame pixels
};

Reference ReferenceFor(const Calibration& calibration, uint32_t width, uint32_t height) {
    Reference ref{calibration,    calibration.fx, calibration.fy,
                  calibration.cx, calibration.cy, calibration.skew};
    const Real iw = calibration.imageWidth ? calibration.imageWidth : width;
    const Real ih = calibration.imageHeight ? calibration.imageHeight : height;
    const LensModel m = calibration.model;
    if (m == LensModel::kPtLens || m == LensModel::kPoly3 || m == LensModel::kPoly5) {
        const Real half = std::min(iw, ih) / 2;
        ref.fx = ref.fy = half;
        ref.cx = iw / 2;
        ref.cy = ih / 2;
        ref.skew = 0;
    }
    const Real sx = width / iw;
    const Real sy = height / ih;
    ref.fx *= sx;
    ref.cx *= sx;
    ref.skew *= sx;
    ref.fy *= sy;
    ref.cy *= sy;
    return ref;
}

// Normalised undistorted (x, y) to normalised distorted.
void ReferenceDistort(const Calibration& cal, Real x, Real y, Real* xd, Real* yd) {
    const std::vector<double>& k = cal.coefficients;
    const Real r2 = x * x + y * y;
    const Real r = std::sqrt(r2);
    switch (cal.model) {
        case LensModel::kPinhole: {
            const Real k3 = k.size() > 4 ? k[4] : 0;
            const Real k4 = k.size() > 5 ? k[5] : 0;
            const Real k5 = k.size() > 5 ? k[6] : 0;
            const Real k6 = k.size() > 5 ? k[7] : 0;
            const Real radial = (1 + k[0] * r2 + k[1] * r2 * r2 + k3 * r2 * r2 * r2) /
                                (1 + k4 * r2 + k5 * r2 * r2 + k6 * r2 * r2 * r2);
            *xd = x * radial + 2 * k[2] * x * y + k[3] * (r2 + 2 * x * x);
            *yd = y * radial + k[2] * (r2 + 2 * y * y) + 2 * k[3] * x * y;
            return;
        }
        case LensModel::kAndroid: {
            const Real radial = 1 + k[0] * r2 + k[1] * r2 * r2 + k[2] * r2 * r2 * r2;
            *xd = x * radial + k[3] * (2 * x * y) + k[4] * (r2 + 2 * x * x);
            *yd = y * radial + k[4] * (2 * x * y) + k[3] * (r2 + 2 * y * y);
            return;
        }
        case LensModel::kFisheye: {
            if (r == 0) {
                *xd = x;
                *yd = y;
                return;
            }
            const Real t = std::atan(r);
            const Real t2 = t * t;
            const Real td = t * (1 + k[0] * t2 + k[1] * t2 * t2 + k[2] * t2 * t2 * t2 +
                                 k[3] * t2 * t2 * t2 * t2);
            *xd = td / r * x;
            *yd = td / r * y;
            return;
        }
        case LensModel::kPtLens: {
            const Real f = k[0] * r * r * r + k[1] * r2 + k[2] * r + 1 - k[0] - k[1] - k[2];
            *xd = x * f;
            *yd = y * f;
            return;
        }
        case LensModel::kPoly3: {
            const Real f = 1 - k[0] + k[0] * r2;
            *xd = x * f;
            *yd = y * f;
            return;
        }
        case LensModel::kPoly5: {
            const Real f = 1 + k[0] * r2 + k[1] * r2 * r2;
            *xd = x * f;
            *yd = y * f;
            return;
        }
    }
}

// Frame pixel (u, v) of an output camera with the sensor camera's matrix to the sensor
// pixel, in frame pixels.
void ReferenceSensor(const Reference& ref, Real ofx, Real ofy, Real ocx, Real ocy, Real oskew,
                     Real u, Real v, Real* su, Real* sv) {
    const Real y = (v - ocy) / ofy;
    const Real x = (u - ocx - oskew * y) / ofx;
    Real xd = 0, yd = 0;
    ReferenceDistort(ref.calibration, x, y, &xd, &yd);
    *su = ref.fx * xd + ref.skew * yd + ref.cx;
    *sv = ref.fy * yd + ref.cy;
}

// ---- The calibrations the tests build from ----------------------------------------------

struct Case {
    const char* name;
    Calibration calibration;
};

Calibration Camera(LensModel model, std::vector<double> k, double fx = 3100.0, double fy = 3080.0,
                   double cx = 2010.0, double cy = 1490.0, double skew = 0.0) {
    Calibration c;
    c.model = model;
    c.fx = fx;
    c.fy = fy;
    c.cx = cx;
    c.cy = cy;
    c.skew = skew;
    c.coefficients = std::move(k);
    return c;
}

Calibration Profile(LensModel model, std::vector<double> k) {
    Calibration c;
    c.model = model;
    c.coefficients = std::move(k);
    return c;
}

Calibration AtImageSize(Calibration c, uint32_t width, uint32_t height) {
    c.fx *= static_cast<double>(width) / 4000.0;
    c.cx *= static_cast<double>(width) / 4000.0;
    c.skew *= static_cast<double>(width) / 4000.0;
    c.fy *= static_cast<double>(height) / 3000.0;
    c.cy *= static_cast<double>(height) / 3000.0;
    c.imageWidth = width;
    c.imageHeight = height;
    return c;
}

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"pinhole mild barrel", Camera(LensModel::kPinhole, {-0.08, 0.02, 0.0, 0.0})},
        {"pinhole strong barrel k3",
         Camera(LensModel::kPinhole, {-0.28, 0.09, 0.0005, -0.0003, -0.012}, 2800.0, 2800.0)},
        {"pinhole pincushion", Camera(LensModel::kPinhole, {0.12, -0.01, 0.0, 0.0})},
        {"pinhole tangential", Camera(LensModel::kPinhole, {-0.05, 0.01, 0.003, -0.002}, 3100.0,
                                      3080.0, 2010.0, 1490.0, 1.5)},
        {"pinhole rational",
         Camera(LensModel::kPinhole, {0.4, -0.1, 0.0004, 0.0002, 0.01, 0.5, -0.05, 0.01})},
        {"fisheye", Camera(LensModel::kFisheye, {0.05, -0.01, 0.002, -0.0003}, 1800.0, 1800.0)},
        {"android", Camera(LensModel::kAndroid, {-0.06, 0.015, -0.001, 0.0008, -0.0005}, 3150.0,
                           3150.0, 1995.0, 1507.0, 0.3)},
        {"ptlens", Profile(LensModel::kPtLens, {0.01, -0.03, 0.005})},
        {"poly3", Profile(LensModel::kPoly3, {-0.02})},
        {"poly5", Profile(LensModel::kPoly5, {-0.04, 0.006})},
        {"pinhole made at 1920 x 1080",
         AtImageSize(Camera(LensModel::kPinhole, {-0.08, 0.02, 0.0, 0.0}), 1920, 1080)},
    };
    return cases;
}

WarpRequest RequestFor(const Calibration& calibration, uint32_t geometry = 2) {
    WarpRequest request;
    request.calibration = calibration;
    request.geometry = geometry;
    return request;
}

float HalfUlp(float value) {
    const float magnitude = std::fabs(value);
    return (std::nextafter(magnitude, INFINITY) - magnitude) / 2.0f;
}

// ---- Nodes ------------------------------------------------------------------------------

TEST(CalibrationRecord, NodesAreTheClosedFormRoundedOnce) {
    for (const Case& c : Cases()) {
        for (uint32_t geometry : {1u, 2u}) {
            SCOPED_TRACE(std::string(c.name) + ", geometry " + std::to_string(geometry));
            OXAWarpsCropTransform record;
            WarpBuildReport report;
            std::string error;
            ASSERT_TRUE(BuildRecordFromCalibration(RequestFor(c.calibration, geometry), &record,
                                                   &report, &error))
                << error;
            EXPECT_EQ(record.gridEnable, 1u);
            EXPECT_EQ(record.geometry, geometry);
            EXPECT_EQ(record.gridDefinedOn.width, 4000u);
            EXPECT_EQ(record.gridDefinedOn.height, 3000u);
            EXPECT_EQ(record.pointDomain.width, 4000u);
            EXPECT_EQ(record.pointDomain.height, 3000u);
            EXPECT_EQ(record.perspectiveEnable, 0u);
            const Reference ref = ReferenceFor(c.calibration, 4000, 3000);
            // Keep focal: the output camera is the sensor camera.
            EXPECT_DOUBLE_EQ(report.outputFx, static_cast<double>(ref.fx));
            EXPECT_DOUBLE_EQ(report.outputCy, static_cast<double>(ref.cy));
            EXPECT_DOUBLE_EQ(report.outputSkew, static_cast<double>(ref.skew));
            const int rows = geometry == 1 ? 27 : 51;
            const int columns = geometry == 1 ? 35 : 67;
            for (int r = 0; r < rows; ++r) {
                for (int col = 0; col < columns; ++col) {
                    const Real u = Real(col - 1) * 4000 / (columns - 3);
                    const Real v = Real(r - 1) * 3000 / (rows - 3);
                    Real su, sv;
                    ReferenceSensor(ref, ref.fx, ref.fy, ref.cx, ref.cy, ref.skew, u, v, &su, &sv);
                    const ZANPointF node = record.gridNodes[r * columns + col];
                    // Rounded once to float: within half an ulp, up to the double evaluation.
                    EXPECT_LE(std::fabs(node.x - (su - 2000)), HalfUlp(node.x) * 1.0001 + 1e-9)
                        << "node " << r << ", " << col;
                    EXPECT_LE(std::fabs(node.y - (sv - 1500)), HalfUlp(node.y) * 1.0001 + 1e-9)
                        << "node " << r << ", " << col;
                }
            }
            // Slots beyond the geometry stay zero.
            for (int i = rows * columns; i < 3417; ++i) {
                ASSERT_EQ(record.gridNodes[i].x, 0.0f);
                ASSERT_EQ(record.gridNodes[i].y, 0.0f);
            }
        }
    }
}

// ---- Through the library ------------------------------------------------------------------

// The largest factor by which the reference's map from output to sensor pixels shrinks a
// small step at (u, v): the inverse's errors on the sensor grow by it on the output.
Real LocalScale(const Reference& ref, Real u, Real v) {
    const Real h = 0.01L;
    Real ax, ay, bx, by, cx, cy, dx, dy;
    ReferenceSensor(ref, ref.fx, ref.fy, ref.cx, ref.cy, ref.skew, u + h, v, &ax, &ay);
    ReferenceSensor(ref, ref.fx, ref.fy, ref.cx, ref.cy, ref.skew, u - h, v, &bx, &by);
    ReferenceSensor(ref, ref.fx, ref.fy, ref.cx, ref.cy, ref.skew, u, v + h, &cx, &cy);
    ReferenceSensor(ref, ref.fx, ref.fy, ref.cx, ref.cy, ref.skew, u, v - h, &dx, &dy);
    const Real j00 = (ax - bx) / (2 * h), j10 = (ay - by) / (2 * h);
    const Real j01 = (cx - dx) / (2 * h), j11 = (cy - dy) / (2 * h);
    // Smallest singular value of J from the eigenvalues of J^T J.
    const Real p = j00 * j00 + j10 * j10, q = j01 * j01 + j11 * j11, r = j00 * j01 + j10 * j11;
    const Real smallest = (p + q) / 2 - std::sqrt((p - q) * (p - q) / 4 + r * r);
    return 1 / std::sqrt(smallest);
}

// Output positions between the nodes and their closed-form sensor positions, through the
// library both ways. To-sensor lands on the sensor position within the grid's
// interpolation error (bicubic between nodes; these lenses keep it far below a pixel
// inside the frame). To-output lands back on the output position within the inverse's
// stop rule (0.5 virtual units on each axis of the sensor, 0.35 pixels of a 4000 x 3000
// frame across) plus the interpolation error, both grown by the local scale; to-sensor
// then to-output within the stop rule alone.
TEST(CalibrationRecord, LibraryMapsBothWaysBetweenTheNodes) {
    const double stopRule = std::sqrt(2.0) * 0.5 * 4000.0 / 8192.0;
    for (const Case& c : Cases()) {
        for (uint32_t geometry : {1u, 2u}) {
            SCOPED_TRACE(std::string(c.name) + ", geometry " + std::to_string(geometry));
            OXAWarpsCropTransform record;
            WarpBuildReport report;
            std::string error;
            ASSERT_TRUE(BuildRecordFromCalibration(RequestFor(c.calibration, geometry), &record,
                                                   &report, &error))
                << error;
            const Reference ref = ReferenceFor(c.calibration, 4000, 3000);
            std::vector<ZANPointF> sensor, ideal;
            std::vector<double> scale;
            for (int j = 0; j <= 20; ++j) {
                for (int i = 0; i <= 20; ++i) {
                    // Off the lattice: 1/3 of a geometry-1 step from its nodes.
                    const Real u = 41.7L + i * 195.8L;
                    const Real v = 41.7L + j * 145.8L;
                    Real su, sv;
                    ReferenceSensor(ref, ref.fx, ref.fy, ref.cx, ref.cy, ref.skew, u, v, &su, &sv);
                    sensor.push_back(ZANPointF{static_cast<float>(su), static_cast<float>(sv)});
                    ideal.push_back(ZANPointF{static_cast<float>(u), static_cast<float>(v)});
                    scale.push_back(static_cast<double>(LocalScale(ref, u, v)));
                }
            }
            std::vector<ZANPointF> toOutput, toSensor, roundTrip;
            ASSERT_EQ(MapPoints(record, sensor, &toOutput), 0);
            ASSERT_EQ(MapPointsToSensor(record, ideal, &toSensor), 0);
            ASSERT_EQ(MapPoints(record, toSensor, &roundTrip), 0);
            const double interpolation = geometry == 2 ? 0.03 : 0.05;
            for (size_t k = 0; k < ideal.size(); ++k) {
                auto distance = [](ZANPointF a, ZANPointF b) {
                    return std::hypot(double(a.x) - b.x, double(a.y) - b.y);
                };
                ASSERT_LT(distance(toSensor[k], sensor[k]), interpolation) << k;
                ASSERT_LT(distance(toOutput[k], ideal[k]), (stopRule + interpolation) * scale[k])
                    << k;
                ASSERT_LT(distance(roundTrip[k], ideal[k]), stopRule * scale[k]) << k;
            }
        }
    }
}

// ---- Another image size -------------------------------------------------------------------

TEST(CalibrationRecord, CalibrationAtAnotherSizeIsScaledToTheFrame) {
    // Exact ratios: the calibration made at half size (K halved) gives the same record bits
    // as the one made at the frame's size.
    const Calibration full = Camera(LensModel::kPinhole, {-0.1, 0.03, 0.001, -0.0005, -0.002},
                                    3000.0, 3020.0, 2004.0, 1496.0, 2.0);
    OXAWarpsCropTransform a, b;
    WarpBuildReport ra, rb;
    std::string error;
    ASSERT_TRUE(BuildRecordFromCalibration(RequestFor(full), &a, &ra, &error)) << error;
    ASSERT_TRUE(
        BuildRecordFromCalibration(RequestFor(AtImageSize(full, 2000, 1500)), &b, &rb, &error))
        << error;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);

    // A crop to 16:9 scales the axes apart: fx, cx and the skew by the width ratio, fy and cy
    // by the height ratio.
    Calibration wide = full;
    wide.imageWidth = 1920;
    wide.imageHeight = 1080;
    WarpRequest request = RequestFor(wide);
    ASSERT_TRUE(BuildRecordFromCalibration(request, &a, &ra, &error)) << error;
    EXPECT_DOUBLE_EQ(ra.outputFx, 3000.0 * 4000.0 / 1920.0);
    EXPECT_DOUBLE_EQ(ra.outputCx, 2004.0 * 4000.0 / 1920.0);
    EXPECT_DOUBLE_EQ(ra.outputFy, 3020.0 * 3000.0 / 1080.0);
    EXPECT_DOUBLE_EQ(ra.outputCy, 1496.0 * 3000.0 / 1080.0);
    const Reference ref = ReferenceFor(wide, 4000, 3000);
    Real su, sv;
    ReferenceSensor(ref, ref.fx, ref.fy, ref.cx, ref.cy, ref.skew, 3000.0L, 250.0L, &su, &sv);
    // Node (r, c) = (5, 49) of geometry 2 stands for (3000, 250).
    const ZANPointF node = a.gridNodes[5 * 67 + 49];
    EXPECT_NEAR(node.x, static_cast<double>(su - 2000), 1e-3);
    EXPECT_NEAR(node.y, static_cast<double>(sv - 1500), 1e-3);

    // A region of the calibration image (an Android active array inside the pre-correction
    // array, a crop): the centre moves by the region's corner, then scales by the frame over
    // the region. The same region at full size and at half size gives the same record.
    Calibration region = full;
    region.imageWidth = 4400;
    region.imageHeight = 3300;
    region.regionLeft = 200;
    region.regionTop = 150;
    region.regionWidth = 4000;
    region.regionHeight = 3000;
    ASSERT_TRUE(BuildRecordFromCalibration(RequestFor(region), &a, &ra, &error)) << error;
    EXPECT_EQ(ra.outputFx, 3000.0);
    EXPECT_EQ(ra.outputCx, 2004.0 - 200.0);
    EXPECT_EQ(ra.outputFy, 3020.0);
    EXPECT_EQ(ra.outputCy, 1496.0 - 150.0);
    WarpRequest half = RequestFor(region);
    half.frameWidth = 2000;
    half.frameHeight = 1500;
    ASSERT_TRUE(BuildRecordFromCalibration(half, &b, &rb, &error)) << error;
    EXPECT_EQ(rb.outputFx, 1500.0);
    EXPECT_EQ(rb.outputCx, (2004.0 - 200.0) / 2.0);
    EXPECT_EQ(rb.outputCy, (1496.0 - 150.0) / 2.0);
    // Nodes scale with the frame: half the size, half the values, bit for bit (exact halving).
    for (int i = 0; i < 3417; ++i) {
        ASSERT_EQ(b.gridNodes[i].x, a.gridNodes[i].x / 2.0f) << i;
        ASSERT_EQ(b.gridNodes[i].y, a.gridNodes[i].y / 2.0f) << i;
    }

    // A profile describes the image shape; a calibration at another size of the same shape
    // gives the same record.
    Calibration profile = Profile(LensModel::kPtLens, {0.01, -0.03, 0.005});
    ASSERT_TRUE(BuildRecordFromCalibration(RequestFor(profile), &a, &ra, &error)) << error;
    profile.imageWidth = 1000;
    profile.imageHeight = 750;
    ASSERT_TRUE(BuildRecordFromCalibration(RequestFor(profile), &b, &rb, &error)) << error;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

// ---- Refusals -----------------------------------------------------------------------------

TEST(CalibrationRecord, RefusesRequestsNamingTheField) {
    const struct {
        const char* message;
        void (*change)(WarpRequest&);
    } cases[] = {
        {"fx: must be positive", [](WarpRequest& r) { r.calibration.fx = 0.0; }},
        {"fy: must be positive", [](WarpRequest& r) { r.calibration.fy = -3000.0; }},
        {"cx: must be finite", [](WarpRequest& r) { r.calibration.cx = NAN; }},
        {"skew: must be finite", [](WarpRequest& r) { r.calibration.skew = INFINITY; }},
        {"coefficients: the pinhole model takes 4, 5 or 8",
         [](WarpRequest& r) { r.calibration.coefficients.resize(6, 0.0); }},
        {"coefficients: the fisheye model takes 4",
         [](WarpRequest& r) {
             r.calibration.model = LensModel::kFisheye;
             r.calibration.coefficients.resize(5, 0.0);
         }},
        {"coefficients: the android model takes 5",
         [](WarpRequest& r) { r.calibration.model = LensModel::kAndroid; }},
        {"coefficients[1]: must be finite",
         [](WarpRequest& r) { r.calibration.coefficients[1] = NAN; }},
        {"fx: the ptlens model has no camera matrix",
         [](WarpRequest& r) {
             r.calibration.model = LensModel::kPtLens;
             r.calibration.coefficients = {0.0, 0.0, 0.0};
         }},
        {"imageWidth, imageHeight: give both",
         [](WarpRequest& r) { r.calibration.imageWidth = 1920; }},
        {"regionWidth, regionHeight: give both",
         [](WarpRequest& r) { r.calibration.regionHeight = 1080; }},
        {"regionLeft, regionTop: a region needs regionWidth and regionHeight",
         [](WarpRequest& r) { r.calibration.regionTop = 8; }},
        {"regionLeft .. regionHeight: the region must lie inside the calibration image (4000 x "
         "3000)",
         [](WarpRequest& r) {
             r.calibration.regionLeft = 1;
             r.calibration.regionWidth = 4000;
             r.calibration.regionHeight = 3000;
         }},
        {"frameWidth: must be 1 .. 65536", [](WarpRequest& r) { r.frameWidth = 0; }},
        {"frameHeight: must be 1 .. 65536", [](WarpRequest& r) { r.frameHeight = 70000; }},
        {"geometry: must be 1", [](WarpRequest& r) { r.geometry = 3; }},
        {"tileColumns: must be 1 .. 3", [](WarpRequest& r) { r.tileColumns = 4; }},
        {"tileRows: must be 1 .. 3", [](WarpRequest& r) { r.tileRows = 0; }},
        {"rotations: give one rotation, or one per tile row (3), not 2",
         [](WarpRequest& r) {
             r.tileRows = 3;
             r.rotations.resize(2);
         }},
        {"rotations[0].pitchDegrees: must be within -45 .. 45",
         [](WarpRequest& r) {
             r.rotations = {Rotation{0.0, 46.0, 0.0}};
         }},
        {"rotations[0].yawDegrees: must be within -45 .. 45",
         [](WarpRequest& r) {
             r.rotations = {Rotation{0.0, 0.0, NAN}};
         }},
        {"foldRotationIntoGrid: folds exactly one rotation, not 0",
         [](WarpRequest& r) { r.foldRotationIntoGrid = true; }},
        // A strong barrel whose radius stops growing inside the frame: the first node
        // beyond that radius is named.
        {"node (0, 0) at output position (-62.5, -62.5): beyond the radius where the lens "
         "model stops growing",
         [](WarpRequest& r) {
             r.calibration.coefficients = {-0.6, 0.0, 0.0, 0.0};
         }},
        // A pincushion so strong that the corner nodes leave any plausible sensor.
        {"node (0, 0) at output position (-62.5, -62.5): the sensor position (",
         [](WarpRequest& r) {
             r.calibration.fx = r.calibration.fy = 1600.0;
             r.calibration.coefficients = {400.0, 0.0, 0.0, 0.0};
         }},
        // A fisheye whose angle stops growing within the lattice.
        {"node (0, 0) at output position (-62.5, -62.5): beyond the field of view",
         [](WarpRequest& r) {
             r.calibration.model = LensModel::kFisheye;
             r.calibration.fx = r.calibration.fy = 1000.0;
             r.calibration.coefficients = {-0.4, 0.0, 0.0, 0.0};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        WarpRequest request = RequestFor(Camera(LensModel::kPinhole, {-0.08, 0.02, 0.0, 0.0}));
        c.change(request);
        OXAWarpsCropTransform record;
        std::memset(&record, 0xa5, sizeof record);
        WarpBuildReport report;
        report.outputFx = report.tilingErrorPx = 1.0;
        std::string error;
        EXPECT_FALSE(BuildRecordFromCalibration(request, &record, &report, &error));
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
        // Nothing half-built is left behind.
        const OXAWarpsCropTransform zero{};
        EXPECT_EQ(std::memcmp(&record, &zero, sizeof record), 0);
        EXPECT_EQ(report.outputFx, 0.0);
        EXPECT_EQ(report.tilingErrorPx, 0.0);
    }
}

// ---- Output camera rules ------------------------------------------------------------------

const std::vector<Case>& RuleCases() {
    static const std::vector<Case> cases = {
        {"pinhole barrel", Camera(LensModel::kPinhole, {-0.12, 0.04, 0.0008, -0.0006, -0.005})},
        {"pinhole pincushion, off centre",
         Camera(LensModel::kPinhole, {0.12, -0.01, 0.0, 0.0}, 3100.0, 3080.0, 2060.0, 1450.0)},
        {"fisheye", Camera(LensModel::kFisheye, {0.05, -0.01, 0.002, -0.0003}, 1800.0, 1800.0)},
        {"android", Camera(LensModel::kAndroid, {-0.06, 0.015, -0.001, 0.0008, -0.0005}, 3150.0,
                           3150.0, 1995.0, 1507.0, 0.3)},
        {"poly5", Profile(LensModel::kPoly5, {-0.04, 0.006})},
    };
    return cases;
}

// Positions along the frame border, n per side.
std::vector<std::pair<Real, Real>> Border(Real width, Real height, int n) {
    std::vector<std::pair<Real, Real>> points;
    for (int i = 0; i < n; ++i) {
        const Real t = Real(i) / n;
        points.push_back({t * width, 0});
        points.push_back({width, t * height});
        points.push_back({width - t * width, height});
        points.push_back({0, height - t * height});
    }
    return points;
}

// Largest distance by which the output border, at the output focal length times `scale`,
// maps beyond the sensor frame (negative: inside by that much everywhere).
Real BorderOvershoot(const Reference& ref, const WarpBuildReport& report, Real scale) {
    Real worst = -1e9L;
    for (const auto& [u, v] : Border(4000, 3000, 500)) {
        Real su, sv;
        ReferenceSensor(ref, report.outputFx * scale, report.outputFy * scale, report.outputCx,
                        report.outputCy, report.outputSkew, u, v, &su, &sv);
        worst = std::max({worst, -su, su - 4000, -sv, sv - 3000});
    }
    return worst;
}

TEST(CalibrationRecord, FitInsideLeavesNoBlackCornersAndNoMore) {
    for (const Case& c : RuleCases()) {
        SCOPED_TRACE(c.name);
        WarpRequest request = RequestFor(c.calibration);
        request.outputCamera = OutputCamera::kFitInside;
        OXAWarpsCropTransform record;
        WarpBuildReport report;
        std::string error;
        ASSERT_TRUE(BuildRecordFromCalibration(request, &record, &report, &error)) << error;
        EXPECT_EQ(report.outputCx, 2000.0);
        EXPECT_EQ(report.outputCy, 1500.0);
        const Reference ref = ReferenceFor(c.calibration, 4000, 3000);
        EXPECT_NEAR(report.outputFx / report.outputFy, static_cast<double>(ref.fx / ref.fy), 1e-12);
        // Every border position samples the sensor; a wider view (focal 0.2 % shorter) would
        // sample beyond it somewhere.
        EXPECT_LE(BorderOvershoot(ref, report, 1.0L), 0.0L);
        EXPECT_GT(BorderOvershoot(ref, report, 0.998L), 0.1L);
        // The record's border nodes (column 1 and the one before last, rows likewise) hold
        // sensor positions inside the sensor frame.
        for (int r = 1; r <= 49; ++r) {
            for (int col = 1; col <= 65; ++col) {
                if (r != 1 && r != 49 && col != 1 && col != 65) {
                    continue;
                }
                const ZANPointF node = record.gridNodes[r * 67 + col];
                EXPECT_LE(std::fabs(node.x), 2000.0f + 1e-3f) << r << ", " << col;
                EXPECT_LE(std::fabs(node.y), 1500.0f + 1e-3f) << r << ", " << col;
            }
        }
    }
}

TEST(CalibrationRecord, WholeSensorShowsEverySensorBorderPosition) {
    for (const Case& c : RuleCases()) {
        SCOPED_TRACE(c.name);
        WarpRequest request = RequestFor(c.calibration);
        request.outputCamera = OutputCamera::kWholeSensor;
        OXAWarpsCropTransform record;
        WarpBuildReport report;
        std::string error;
        ASSERT_TRUE(BuildRecordFromCalibration(request, &record, &report, &error)) << error;
        EXPECT_EQ(report.outputCx, 2000.0);
        EXPECT_EQ(report.outputCy, 1500.0);
        // The sensor border through the library lands inside the output frame (within the
        // inverse's stop rule), and touches the output border somewhere: no narrower view
        // would show it all.
        std::vector<ZANPointF> sensor;
        for (const auto& [u, v] : Border(4000, 3000, 100)) {
            sensor.push_back(ZANPointF{static_cast<float>(u), static_cast<float>(v)});
        }
        std::vector<ZANPointF> mapped;
        ASSERT_EQ(MapPoints(record, sensor, &mapped), 0);
        double overshoot = -1e9;
        for (const ZANPointF& p : mapped) {
            overshoot =
                std::max({overshoot, -double(p.x), p.x - 4000.0, -double(p.y), p.y - 3000.0});
        }
        EXPECT_LT(overshoot, 0.5);
        EXPECT_GT(overshoot, -2.0);
    }
}

// The output camera a rule cannot give is refused, naming the rule.
TEST(CalibrationRecord, RefusesOutputCamerasTheLensCannotGive) {
    // A fisheye seeing beyond 90 degrees at the sensor's corners: no perspective output
    // shows the whole sensor.
    WarpRequest request =
        RequestFor(Camera(LensModel::kFisheye, {0.0, 0.0, 0.0, 0.0}, 900.0, 900.0));
    request.outputCamera = OutputCamera::kWholeSensor;
    OXAWarpsCropTransform record;
    WarpBuildReport report;
    std::string error;
    EXPECT_FALSE(BuildRecordFromCalibration(request, &record, &report, &error));
    EXPECT_EQ(error.rfind("outputCamera: sensor position (0, 0) lies beyond the lens model's "
                          "range",
                          0),
              0u)
        << error;
}

// ---- Stabilisation ------------------------------------------------------------------------

// R = Rz(roll) Rx(pitch) Ry(yaw), as documented, in long double.
void ReferenceRotate(const Rotation& rotation, Real* x, Real* y) {
    const Real k = 3.14159265358979323846264338327950288L / 180;
    const Real cr = std::cos(rotation.rollDegrees * k), sr = std::sin(rotation.rollDegrees * k);
    const Real cp = std::cos(rotation.pitchDegrees * k), sp = std::sin(rotation.pitchDegrees * k);
    const Real cy = std::cos(rotation.yawDegrees * k), sy = std::sin(rotation.yawDegrees * k);
    // Ry, then Rx, then Rz on the ray (x, y, 1).
    Real a = *x * cy + sy, b = *y, c = -*x * sy + cy;
    Real b2 = b * cp - c * sp, c2 = b * sp + c * cp;
    b = b2;
    c = c2;
    const Real a2 = a * cr - b * sr;
    b2 = a * sr + b * cr;
    *x = a2 / c;
    *y = b2 / c;
}

// The exact model: the output position's ray turned, then distorted, on the sensor.
void ReferenceTurned(const Reference& ref, const WarpBuildReport& report, const Rotation& rotation,
                     Real u, Real v, Real* su, Real* sv) {
    Real y = (v - report.outputCy) / report.outputFy;
    Real x = (u - report.outputCx - report.outputSkew * y) / report.outputFx;
    ReferenceRotate(rotation, &x, &y);
    Real xd = 0, yd = 0;
    ReferenceDistort(ref.calibration, x, y, &xd, &yd);
    *su = ref.fx * xd + ref.skew * yd + ref.cx;
    *sv = ref.fy * yd + ref.cy;
}

// Tile row centres along y (virtual units, centred) for n rows, as the block lays them out.
Real RowBlend(Real sensorY, uint32_t n, uint32_t* first, uint32_t* second) {
    const Real vy = (sensorY - 1500) * 6144 / 3000;
    const Real t = (6144 + n - 1) / n;
    auto centre = [&](uint32_t k) { return t * (k + 0.5L) - 3072.5L; };
    *first = *second = 0;
    if (n == 1 || vy <= centre(0)) {
        return 0;
    }
    if (vy >= centre(n - 1)) {
        *first = *second = n - 1;
        return 0;
    }
    uint32_t j = 1;
    while (vy >= centre(j)) {
        ++j;
    }
    *first = j - 1;
    *second = j;
    return (vy - centre(j - 1)) / (centre(j) - centre(j - 1));
}

// The exact model's sensor positions of output positions inside the frame, mapped
// to-output through the record's grid and tiles by the library, land back on the output
// positions: within the reported tiling error plus an allowance for the inverse (its stop
// rule, about a quarter pixel, and the block's inverse of a tiling, sampled 16 x 16 and
// interpolated linearly, which a blend of different rotations bends between the samples).
TEST(CalibrationRecord, TilesTurnTheFrameAsTheRotationDoes) {
    const struct {
        const char* name;
        Calibration calibration;
        uint32_t columns, rows;
        std::vector<Rotation> rotations;
        double largestTilingError;
        double inverseAllowance;
    } cases[] = {
        {"no distortion, one tile",
         Camera(LensModel::kPinhole, {0.0, 0.0, 0.0, 0.0}),
         1,
         1,
         {Rotation{0.4, -0.5, 0.6}},
         0.01,
         0.5},
        {"barrel, 3 x 3",
         Camera(LensModel::kPinhole, {-0.12, 0.04, 0.0008, -0.0006, -0.005}),
         3,
         3,
         {Rotation{0.35, -0.6, 0.8}},
         0.5,
         0.5},
        {"barrel, one tile",
         Camera(LensModel::kPinhole, {-0.12, 0.04, 0.0008, -0.0006, -0.005}),
         1,
         1,
         {Rotation{0.35, -0.6, 0.8}},
         3.0,
         0.5},
        {"rolling shutter, 2 x 3",
         Camera(LensModel::kAndroid, {-0.06, 0.015, -0.001, 0.0008, -0.0005}, 3150.0, 3150.0,
                1995.0, 1507.0, 0.3),
         2,
         3,
         {Rotation{0.1, 0.2, -0.3}, Rotation{0.15, 0.45, -0.2}, Rotation{0.2, 0.7, -0.1}},
         0.5,
         1.0},
        {"fisheye, 3 x 3",
         Camera(LensModel::kFisheye, {0.05, -0.01, 0.002, -0.0003}, 1800.0, 1800.0),
         3,
         3,
         {Rotation{-0.2, 0.3, 0.25}},
         0.5,
         0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WarpRequest request = RequestFor(c.calibration);
        request.tileColumns = c.columns;
        request.tileRows = c.rows;
        request.rotations = c.rotations;
        OXAWarpsCropTransform record;
        WarpBuildReport report;
        std::string error;
        ASSERT_TRUE(BuildRecordFromCalibration(request, &record, &report, &error)) << error;
        EXPECT_EQ(record.perspectiveEnable, 1u);
        EXPECT_EQ(record.perspectiveColumns, c.columns);
        EXPECT_EQ(record.perspectiveRows, c.rows);
        EXPECT_EQ(record.perspectiveWeight, 256u);
        EXPECT_EQ(record.perspectiveDefinedOn.width, 4000u);
        EXPECT_GT(report.tilingErrorPx, 0.0);
        EXPECT_LT(report.tilingErrorPx, c.largestTilingError);
        const Reference ref = ReferenceFor(c.calibration, 4000, 3000);
        std::vector<ZANPointF> sensor, ideal;
        for (int j = 1; j < 12; ++j) {
            for (int i = 1; i < 16; ++i) {
                const Real u = i * 250.0L, v = j * 250.0L;
                // The rotation at this position: the tile rows' angles blended by where the
                // (unturned) sensor position lies between the row centres.
                Real gu, gv;
                ReferenceSensor(ref, ref.fx, ref.fy, ref.cx, ref.cy, ref.skew, u, v, &gu, &gv);
                uint32_t first, second;
                const Real w = RowBlend(gv, c.rows, &first, &second);
                Rotation turn = c.rotations[0];
                if (c.rotations.size() > 1) {
                    const Rotation& a = c.rotations[first];
                    const Rotation& b = c.rotations[second];
                    turn = Rotation{double(a.rollDegrees + (b.rollDegrees - a.rollDegrees) * w),
                                    double(a.pitchDegrees + (b.pitchDegrees - a.pitchDegrees) * w),
                                    double(a.yawDegrees + (b.yawDegrees - a.yawDegrees) * w)};
                }
                Real su, sv;
                ReferenceTurned(ref, report, turn, u, v, &su, &sv);
                sensor.push_back(ZANPointF{float(su), float(sv)});
                ideal.push_back(ZANPointF{float(u), float(v)});
            }
        }
        std::vector<ZANPointF> mapped;
        ASSERT_EQ(MapPoints(record, sensor, &mapped), 0);
        double largest = 0.0;
        for (size_t k = 0; k < mapped.size(); ++k) {
            largest = std::max(largest, std::hypot(double(mapped[k].x) - ideal[k].x,
                                                   double(mapped[k].y) - ideal[k].y));
        }
        EXPECT_LT(largest, report.tilingErrorPx + c.inverseAllowance);
    }
}

TEST(CalibrationRecord, FoldedRotationIsExactInTheNodes) {
    const Calibration barrel = Camera(LensModel::kPinhole, {-0.12, 0.04, 0.0008, -0.0006, -0.005});
    WarpRequest request = RequestFor(barrel, 1);
    request.rotations = {Rotation{1.5, -2.0, 2.5}};
    request.foldRotationIntoGrid = true;
    OXAWarpsCropTransform record;
    WarpBuildReport report;
    std::string error;
    ASSERT_TRUE(BuildRecordFromCalibration(request, &record, &report, &error)) << error;
    EXPECT_EQ(record.perspectiveEnable, 0u);
    EXPECT_EQ(report.tilingErrorPx, 0.0);
    const Reference ref = ReferenceFor(barrel, 4000, 3000);
    for (int r = 0; r < 27; ++r) {
        for (int col = 0; col < 35; ++col) {
            Real su, sv;
            ReferenceTurned(ref, report, request.rotations[0], Real(col - 1) * 125,
                            Real(r - 1) * 125, &su, &sv);
            const ZANPointF node = record.gridNodes[r * 35 + col];
            EXPECT_LE(std::fabs(node.x - (su - 2000)), HalfUlp(node.x) * 1.0001 + 1e-9);
            EXPECT_LE(std::fabs(node.y - (sv - 1500)), HalfUlp(node.y) * 1.0001 + 1e-9);
        }
    }
}

// The rotation's signs as documented: yaw turns the ray towards +x, pitch towards -y, roll
// turns x towards y. Without distortion the centre node moves by f tan(angle).
TEST(CalibrationRecord, RotationSignsFollowTheConvention) {
    const struct {
        Rotation rotation;
        int column;  // node of geometry 1, row 13 (the centre row)
        double dx, dy;
    } cases[] = {
        {Rotation{0.0, 0.0, 1.0}, 17, 3000.0 * 0.017455064928217585, 0.0},
        {Rotation{0.0, 1.0, 0.0}, 17, 0.0, -3000.0 * 0.017455064928217585},
        // Node (13, 33) on the right edge, x = +2000: roll turns it down by 2000 sin(1 degree).
        {Rotation{1.0, 0.0, 0.0}, 33, 2000.0 * (0.9998476951563913 - 1.0),
         2000.0 * 0.01745240643728351},
    };
    for (const auto& c : cases) {
        WarpRequest request = RequestFor(
            Camera(LensModel::kPinhole, {0.0, 0.0, 0.0, 0.0}, 3000.0, 3000.0, 2000.0, 1500.0), 1);
        request.rotations = {c.rotation};
        request.foldRotationIntoGrid = true;
        OXAWarpsCropTransform record;
        WarpBuildReport report;
        std::string error;
        ASSERT_TRUE(BuildRecordFromCalibration(request, &record, &report, &error)) << error;
        const ZANPointF node = record.gridNodes[13 * 35 + c.column];
        const double x = (c.column - 1) * 125.0 - 2000.0;
        EXPECT_NEAR(node.x - x, c.dx, 1e-3) << c.column;
        EXPECT_NEAR(node.y, c.dy, 1e-3) << c.column;
    }
}

TEST(CalibrationRecord, LensModelNamesReadBack) {
    for (LensModel model : {LensModel::kPinhole, LensModel::kFisheye, LensModel::kAndroid,
                            LensModel::kPtLens, LensModel::kPoly3, LensModel::kPoly5}) {
        LensModel back = LensModel::kPinhole;
        ASSERT_TRUE(LensModelFromName(LensModelName(model), &back));
        EXPECT_EQ(back, model);
    }
    LensModel unchanged = LensModel::kPoly5;
    EXPECT_FALSE(LensModelFromName("Pinhole", &unchanged));
    EXPECT_EQ(unchanged, LensModel::kPoly5);
}

}  // namespace
}  // namespace zaniq
