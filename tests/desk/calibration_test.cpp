// Records built from calibrations: the nodes against the published formulas (evaluated
// here in long double, with the C library's arc tangent), the records through the
// library's own to-output mapping, scaling for another image size, refusals, the output
// camera rules and the stabilisation tiling.
#include "Calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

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

// Sensor positions of output positions between the nodes, mapped to-output by the library,
// land back on the output positions: within the inverse's stop rule (0.5 virtual units,
// about a quarter pixel of a 4000-wide frame, times the local scale) plus the grid's
// interpolation error, which a mild lens keeps far below a pixel inside the frame.
TEST(CalibrationRecord, LibraryMapsSensorPositionsBackToTheOutput) {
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
            std::vector<ZANPointF> sensor;
            std::vector<ZANPointF> ideal;
            for (int j = 0; j <= 20; ++j) {
                for (int i = 0; i <= 20; ++i) {
                    // Off the lattice: 1/3 of a geometry-1 step from its nodes.
                    const Real u = 41.7L + i * 195.8L;
                    const Real v = 41.7L + j * 145.8L;
                    Real su, sv;
                    ReferenceSensor(ref, ref.fx, ref.fy, ref.cx, ref.cy, ref.skew, u, v, &su, &sv);
                    sensor.push_back(ZANPointF{static_cast<float>(su), static_cast<float>(sv)});
                    ideal.push_back(ZANPointF{static_cast<float>(u), static_cast<float>(v)});
                }
            }
            std::vector<ZANPointF> mapped;
            ASSERT_EQ(MapPoints(record, sensor, &mapped), 0);
            double largest = 0.0;
            for (size_t k = 0; k < mapped.size(); ++k) {
                largest = std::max(largest, std::hypot(double(mapped[k].x) - ideal[k].x,
                                                       double(mapped[k].y) - ideal[k].y));
            }
            EXPECT_LT(largest, geometry == 2 ? 0.5 : 0.75);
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
        std::string error;
        EXPECT_FALSE(BuildRecordFromCalibration(request, &record, &report, &error));
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
        // Nothing half-built is left behind.
        const OXAWarpsCropTransform zero{};
        EXPECT_EQ(std::memcmp(&record, &zero, sizeof record), 0);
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
