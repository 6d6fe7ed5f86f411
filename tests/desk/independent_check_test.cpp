// Records built from a calibration, checked against camera models computed apart from the
// desk library: OpenCV's own projection and undistortion when the build has OpenCV, and
// always the models' formulas in double. For each calibration of the table:
// - the record's nodes are the model's sensor positions rounded once to float;
// - to-sensor (SensorMapper) agrees with the model's projection at the nodes up to float
//   rounding, and between them within the grid's interpolation error, which is the error
//   of the grid's cubic convolution run in double on the model's exact node values;
// - to-output (ConvertToApplyWarpsForPoints) of sensor positions agrees with the model's
//   undistortion within what its stop rule allows: 0.5 virtual units on the sensor side,
//   carried to the output by the local magnification, plus the grid's error there.
// A rotation folded into the grid is part of the model (the ray turned before the
// distortion, by OpenCV's own rotation where it is the reference); a record with a
// stabilisation tile is checked against the model followed by the record's own matrix,
// which the block applies after the grid. A table of the figures is printed at
// the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Calibration.h"
#include "SensorMap.h"
#include "ToolSupport.h"
#include "ZanIQUtils.h"
#include "independent_check_models.h"

namespace {

using check::CameraMatrix;
using check::FrameLens;
using check::LensReference;
using check::Point2;
using zaniq::LensModel;
using zaniq::OutputCamera;

constexpr double kVirtualWidth = 8192.0;
constexpr double kVirtualHeight = 6144.0;

// Float rounding of a to-sensor answer at a node: the node value, the scalings to the
// virtual domain and back, each about 2.4e-4 px on a 4000-pixel frame.
constexpr double kNodeRoundingPx = 0.002;

// ---- The calibrations ------------------------------------------------------------------------

struct CheckCase {
    const char* name;
    zaniq::WarpRequest request;
};

zaniq::WarpRequest request(LensModel model, double fx, double fy, double cx, double cy,
                           std::vector<double> coefficients, uint32_t geometry = 2,
                           OutputCamera output = OutputCamera::kKeepFocal) {
    zaniq::WarpRequest r;
    r.calibration.model = model;
    r.calibration.fx = fx;
    r.calibration.fy = fy;
    r.calibration.cx = cx;
    r.calibration.cy = cy;
    r.calibration.coefficients = std::move(coefficients);
    r.geometry = geometry;
    r.outputCamera = output;
    return r;
}

zaniq::WarpRequest profile(LensModel model, std::vector<double> coefficients) {
    return request(model, 0.0, 0.0, 0.0, 0.0, std::move(coefficients));
}

zaniq::WarpRequest madeAt(zaniq::WarpRequest r, uint32_t imageWidth, uint32_t imageHeight,
                          uint32_t frameWidth, uint32_t frameHeight) {
    r.calibration.imageWidth = imageWidth;
    r.calibration.imageHeight = imageHeight;
    r.frameWidth = frameWidth;
    r.frameHeight = frameHeight;
    return r;
}

// A stabilisation rotation on one tile, which the block applies after the grid.
zaniq::WarpRequest turned(zaniq::WarpRequest r, zaniq::Rotation rotation) {
    r.rotations = {rotation};
    return r;
}

zaniq::WarpRequest withSkew(zaniq::WarpRequest r, double skew) {
    r.calibration.skew = skew;
    return r;
}

// The frame shows a region of the calibration image.
zaniq::WarpRequest region(zaniq::WarpRequest r, uint32_t imageWidth, uint32_t imageHeight,
                          uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
    r.calibration.imageWidth = imageWidth;
    r.calibration.imageHeight = imageHeight;
    r.calibration.regionLeft = left;
    r.calibration.regionTop = top;
    r.calibration.regionWidth = width;
    r.calibration.regionHeight = height;
    return r;
}

// A rotation folded into the grid nodes: the ray turned before the distortion.
zaniq::WarpRequest folded(zaniq::WarpRequest r, zaniq::Rotation rotation) {
    r.rotations = {rotation};
    r.foldRotationIntoGrid = true;
    return r;
}

// 4000 x 3000 frames unless said otherwise; centres a few pixels off the frame's.
const std::vector<CheckCase>& cases() {
    static const std::vector<CheckCase> table = {
        {"mild barrel",
         request(LensModel::kPinhole, 3200, 3200, 1994.3, 1507.8, {-0.06, 0.02, 0.0, 0.0})},
        {"strong barrel",
         request(LensModel::kPinhole, 2300, 2300, 2003.0, 1496.0, {-0.32, 0.12, 0.0, 0.0, -0.02})},
        {"strong barrel 35x27", request(LensModel::kPinhole, 2300, 2300, 2003.0, 1496.0,
                                        {-0.32, 0.12, 0.0, 0.0, -0.02}, 1)},
        {"pincushion",
         request(LensModel::kPinhole, 3600, 3600, 2000.0, 1500.0, {0.09, 0.03, 0.0, 0.0})},
        {"tangential",
         request(LensModel::kPinhole, 3100, 3105, 2011.5, 1490.25, {-0.12, 0.03, 0.0025, -0.0018})},
        {"rational 8 terms", request(LensModel::kPinhole, 2600, 2600, 1997.0, 1503.0,
                                     {-0.25, 0.06, 0.001, -0.0008, 0.0, 0.08, 0.01, 0.0})},
        {"fisheye",
         request(LensModel::kFisheye, 1300, 1300, 2001.0, 1499.0, {0.03, -0.008, 0.002, -0.0003})},
        {"fisheye 35x27", request(LensModel::kFisheye, 1300, 1300, 2001.0, 1499.0,
                                  {0.03, -0.008, 0.002, -0.0003}, 1)},
        {"binned 2000x1500",
         madeAt(request(LensModel::kPinhole, 1600, 1600, 998.0, 752.0, {-0.1, 0.02, 0.0, 0.0}),
                2000, 1500, 4000, 3000)},
        {"4032x3024 on 1920x1080", madeAt(request(LensModel::kPinhole, 3300, 3300, 2017.0, 1511.0,
                                                  {-0.08, 0.015, 0.0005, 0.0002}),
                                          4032, 3024, 1920, 1080)},
        {"android", request(LensModel::kAndroid, 3150, 3150, 2004.0, 1502.0,
                            {-0.11, 0.025, -0.002, 0.0012, -0.0007})},
        {"android skew", withSkew(request(LensModel::kAndroid, 3150, 3150, 2004.0, 1502.0,
                                          {-0.11, 0.025, -0.002, 0.0012, -0.0007}),
                                  3.5)},
        // Intrinsics over the pre-correction array, the frame its active array.
        {"android active array", region(request(LensModel::kAndroid, 3180, 3180, 2020.0, 1516.0,
                                                {-0.11, 0.025, -0.002, 0.0012, -0.0007}),
                                        4032, 3024, 16, 12, 4000, 3000)},
        {"strong barrel fit inside",
         request(LensModel::kPinhole, 2300, 2300, 2003.0, 1496.0, {-0.32, 0.12, 0.0, 0.0, -0.02}, 2,
                 OutputCamera::kFitInside)},
        // The strong barrel's sensor corners have no undistorted position: no output camera
        // sees its whole sensor.
        {"mild barrel whole sensor",
         request(LensModel::kPinhole, 3200, 3200, 1994.3, 1507.8, {-0.06, 0.02, 0.0, 0.0}, 2,
                 OutputCamera::kWholeSensor)},
        {"mild barrel rotation tile",
         turned(request(LensModel::kPinhole, 3200, 3200, 1994.3, 1507.8, {-0.06, 0.02, 0.0, 0.0}),
                zaniq::Rotation{0.8, -0.5, 0.6})},
        {"mild barrel folded roll 4",
         folded(request(LensModel::kPinhole, 3200, 3200, 1994.3, 1507.8, {-0.06, 0.02, 0.0, 0.0}),
                zaniq::Rotation{4.0, 0.0, 0.0})},
        {"mild barrel folded pitch -3",
         folded(request(LensModel::kPinhole, 3200, 3200, 1994.3, 1507.8, {-0.06, 0.02, 0.0, 0.0}),
                zaniq::Rotation{0.0, -3.0, 0.0})},
        {"mild barrel folded 3 axes",
         folded(request(LensModel::kPinhole, 3200, 3200, 1994.3, 1507.8, {-0.06, 0.02, 0.0, 0.0}),
                zaniq::Rotation{2.0, -1.5, 3.0})},
        {"fisheye folded yaw 5", folded(request(LensModel::kFisheye, 1300, 1300, 2001.0, 1499.0,
                                                {0.03, -0.008, 0.002, -0.0003}),
                                        zaniq::Rotation{0.0, 0.0, 5.0})},
        {"ptlens", profile(LensModel::kPtLens, {0.012, -0.035, 0.0})},
        {"ptlens 6000x4000 on 4000x3000",
         madeAt(profile(LensModel::kPtLens, {0.012, -0.035, 0.0}), 6000, 4000, 4000, 3000)},
        {"poly3", profile(LensModel::kPoly3, {-0.04})},
        {"poly5", profile(LensModel::kPoly5, {-0.09, 0.02})},
    };
    return table;
}

// ---- Lattice and reference helpers --------------------------------------------------------

// The rotation vector (axis times angle) of the documented rotation R = Rz(roll) Rx(pitch)
// Ry(yaw), each a right-handed turn about its axis: roll turns x towards y, pitch turns the
// ray towards -y, yaw towards +x.
void rotationVector(const zaniq::Rotation& turn, double out[3]) {
    const double radians = 3.14159265358979323846 / 180.0;
    const double r = turn.rollDegrees * radians;
    const double p = turn.pitchDegrees * radians;
    const double y = turn.yawDegrees * radians;
    const double rz[9] = {std::cos(r), -std::sin(r), 0, std::sin(r), std::cos(r), 0, 0, 0, 1};
    const double rx[9] = {1, 0, 0, 0, std::cos(p), -std::sin(p), 0, std::sin(p), std::cos(p)};
    const double ry[9] = {std::cos(y), 0, std::sin(y), 0, 1, 0, -std::sin(y), 0, std::cos(y)};
    auto multiply = [](const double* a, const double* b, double* c) {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                c[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
            }
        }
    };
    double zx[9];
    double m[9];
    multiply(rz, rx, zx);
    multiply(zx, ry, m);
    const double angle = std::acos(std::clamp(0.5 * (m[0] + m[4] + m[8] - 1.0), -1.0, 1.0));
    const double scale = angle == 0.0 ? 0.5 : 0.5 * angle / std::sin(angle);
    out[0] = scale * (m[7] - m[5]);
    out[1] = scale * (m[2] - m[6]);
    out[2] = scale * (m[3] - m[1]);
}

// The lens the record should hold: the calibration on the frame and, folded into the grid,
// the rotation.
FrameLens lensOf(const zaniq::WarpRequest& r) {
    FrameLens lens = check::LensOnFrame(r.calibration, r.frameWidth, r.frameHeight);
    if (r.foldRotationIntoGrid && !r.rotations.empty()) {
        rotationVector(r.rotations[0], lens.rotation);
    }
    return lens;
}

struct Lattice {
    uint32_t columns;
    uint32_t rows;
    double stepX;  // frame pixels
    double stepY;
};

Lattice latticeOf(const zaniq::WarpRequest& r) {
    const uint32_t columns = r.geometry == 1 ? 35u : 67u;
    const uint32_t rows = r.geometry == 1 ? 27u : 51u;
    return Lattice{columns, rows, static_cast<double>(r.frameWidth) / (columns - 3),
                   static_cast<double>(r.frameHeight) / (rows - 3)};
}

// The output position (frame pixels) of lattice node (row, column).
Point2 nodePosition(const Lattice& lattice, double row, double column) {
    return Point2{(column - 1.0) * lattice.stepX, (row - 1.0) * lattice.stepY};
}

Point2 normalisedOf(const CameraMatrix& k, Point2 p) {
    const double y = (p.y - k.cy) / k.fy;
    return Point2{(p.x - k.cx - k.skew * y) / k.fx, y};
}

double distance(Point2 a, Point2 b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

double distance(ZANPointF a, Point2 b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Cubic convolution weights (a = -1/2) of the taps at -1, 0, 1, 2 for a phase t in [0, 1).
void cubicWeights(double t, double w[4]) {
    const double t2 = t * t;
    const double t3 = t2 * t;
    w[0] = 0.5 * (-t3 + 2.0 * t2 - t);
    w[1] = 0.5 * (3.0 * t3 - 5.0 * t2 + 2.0);
    w[2] = 0.5 * (-3.0 * t3 + 4.0 * t2 + t);
    w[3] = 0.5 * (t3 - t2);
}

// What a perfect grid makes of the model: the cubic convolution of the exact node values
// (frame pixels) at an output position inside the frame.
Point2 interpolateExact(const Lattice& lattice, const std::vector<Point2>& nodes, Point2 q) {
    const double column = q.x / lattice.stepX + 1.0;
    const double row = q.y / lattice.stepY + 1.0;
    const int c0 =
        std::min(static_cast<int>(std::floor(column)), static_cast<int>(lattice.columns) - 3);
    const int r0 = std::min(static_cast<int>(std::floor(row)), static_cast<int>(lattice.rows) - 3);
    double wx[4];
    double wy[4];
    cubicWeights(column - c0, wx);
    cubicWeights(row - r0, wy);
    Point2 sum{0.0, 0.0};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            const Point2& n = nodes[(r0 - 1 + i) * lattice.columns + (c0 - 1 + j)];
            sum.x += wy[i] * wx[j] * n.x;
            sum.y += wy[i] * wx[j] * n.y;
        }
    }
    return sum;
}

// The Jacobian of an output-to-sensor map at q (sensor pixels per output pixel), by central
// differences, and its smallest and largest singular values.
struct Magnification {
    double smallest;
    double largest;
};

template <class Map>
Magnification magnificationOf(const Map& map, Point2 q) {
    const double h = 0.25;
    const std::vector<Point2> around =
        map(std::vector<Point2>{{q.x + h, q.y}, {q.x - h, q.y}, {q.x, q.y + h}, {q.x, q.y - h}});
    const double a = (around[0].x - around[1].x) / (2 * h);
    const double c = (around[0].y - around[1].y) / (2 * h);
    const double b = (around[2].x - around[3].x) / (2 * h);
    const double d = (around[2].y - around[3].y) / (2 * h);
    // Singular values of [[a, b], [c, d]].
    const double s = a * a + b * b + c * c + d * d;
    const double det = std::fabs(a * d - b * c);
    const double root = std::sqrt(std::max(0.0, s * s - 4.0 * det * det));
    const double largest = std::sqrt(0.5 * (s + root));
    return Magnification{det / largest, largest};
}

// A homography of centred frame pixels applied to a position of the frame.
Point2 applyHomography(const double m[9], Point2 p, double width, double height) {
    const double x = p.x - 0.5 * width;
    const double y = p.y - 0.5 * height;
    const double w = m[6] * x + m[7] * y + m[8];
    return Point2{(m[0] * x + m[1] * y + m[2]) / w + 0.5 * width,
                  (m[3] * x + m[4] * y + m[5]) / w + 0.5 * height};
}

// ---- The figures --------------------------------------------------------------------------

struct Figures {
    double nodeUlps = 0.0;      // record nodes against the model, in float ulps
    double atNodesMaxPx = 0.0;  // to-sensor at the nodes
    double betweenMaxPx = 0.0;  // to-sensor between the nodes, against the model
    double betweenMeanPx = 0.0;
    double interpolationMaxPx = 0.0;  // the exact grid's own error there
    double kernelMaxPx = 0.0;         // to-sensor against the exact grid
    double toOutputMaxPx = 0.0;       // to-output against the model's undistortion
    double toOutputMeanPx = 0.0;
    double toOutputBoundMaxPx = 0.0;
    double toOutputWorstRatio = 0.0;  // error / bound, worst point
    size_t toOutputPoints = 0;
    size_t referenceMisses = 0;  // sensor positions the reference could not undistort
    // To-output of sensor positions seen in the ring's band (none: NaN).
    double ringMaxPx = std::numeric_limits<double>::quiet_NaN();
};

std::map<std::string, Figures>& figures() {
    static std::map<std::string, Figures> all;
    return all;
}

std::vector<std::string>& figureOrder() {
    static std::vector<std::string> order;
    return order;
}

Figures& figuresFor(const std::string& key) {
    if (figures().find(key) == figures().end()) {
        figureOrder().push_back(key);
    }
    return figures()[key];
}

class FigureTable : public testing::Environment {
  public:
    void TearDown() override {
        if (figureOrder().empty()) {
            return;
        }
        std::printf(
            "\nAgreement with the reference models, px. ulps: record nodes against the model,\n"
            "in float ulps; nodes: to-sensor at the nodes; btw: between them; interp: the\n"
            "exact grid's error there; kernel: to-sensor against the exact grid; out: to-output;\n"
            "bound: its largest bound; ratio: worst error / bound; ring: to-output in the ring's\n"
            "band around the frame\n"
            "%-30s %-8s %6s %9s %9s %9s %9s %9s %9s %9s %9s %5s %6s %9s\n",
            "calibration", "model", "ulps", "nodes", "btw max", "btw mean", "interp", "kernel",
            "out max", "out mean", "bound", "ratio", "points", "ring");
        for (const std::string& key : figureOrder()) {
            const Figures& f = figures()[key];
            const size_t bar = key.find('|');
            std::printf(
                "%-30s %-8s %6.2f %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %5.2f %6zu %9.2e",
                key.substr(0, bar).c_str(), key.substr(bar + 1).c_str(), f.nodeUlps, f.atNodesMaxPx,
                f.betweenMaxPx, f.betweenMeanPx, f.interpolationMaxPx, f.kernelMaxPx,
                f.toOutputMaxPx, f.toOutputMeanPx, f.toOutputBoundMaxPx, f.toOutputWorstRatio,
                f.toOutputPoints, f.ringMaxPx);
            if (f.referenceMisses != 0) {
                std::printf("  (%zu not undistorted by the model)", f.referenceMisses);
            }
            std::printf("\n");
        }
    }
};

const testing::Environment* const kFigureTable = testing::AddGlobalTestEnvironment(new FigureTable);

// ---- The models themselves ------------------------------------------------------------------

// The analytic formulas are the only reference on a machine without OpenCV: with OpenCV
// they must give OpenCV's answers, projection and undistortion, on every calibration OpenCV
// has a model of.
TEST(ReferenceModels, AnalyticFormulasGiveOpenCvsAnswers) {
    const std::unique_ptr<LensReference> opencv = check::MakeOpenCvReference();
    if (!opencv) {
        GTEST_SKIP() << "built without OpenCV";
    }
    const std::unique_ptr<LensReference> analytic = check::MakeAnalyticReference();
    for (const CheckCase& c : cases()) {
        SCOPED_TRACE(c.name);
        const FrameLens lens = lensOf(c.request);
        if (!opencv->Covers(lens)) {
            continue;
        }
        // Ideal positions over the frame and one lattice step beyond, through the
        // calibration's own camera.
        const double w = c.request.frameWidth;
        const double h = c.request.frameHeight;
        std::vector<Point2> ideal;
        for (double y = -0.03 * h; y <= 1.03 * h; y += h / 29.7) {
            for (double x = -0.03 * w; x <= 1.03 * w; x += w / 39.3) {
                ideal.push_back(normalisedOf(lens.sensor, Point2{x, y}));
            }
        }
        const std::vector<Point2> a = analytic->Distort(lens, ideal);
        const std::vector<Point2> o = opencv->Distort(lens, ideal);
        double worst = 0.0;
        for (size_t i = 0; i < a.size(); ++i) {
            worst = std::max(worst, distance(a[i], o[i]));
        }
        EXPECT_LT(worst, 1e-6) << "projection";

        // Sensor positions over the frame, undistorted into the calibration's own camera:
        // OpenCV stops within 0.002 px of the point on the sensor side.
        std::vector<Point2> sensor;
        for (double y = 0.5; y < h; y += h / 23.1) {
            for (double x = 0.5; x < w; x += w / 31.1) {
                sensor.push_back(Point2{x, y});
            }
        }
        const std::vector<Point2> ua = analytic->Undistort(lens, sensor, lens.sensor);
        const std::vector<Point2> uo = opencv->Undistort(lens, sensor, lens.sensor);
        size_t compared = 0;
        for (size_t i = 0; i < ua.size(); ++i) {
            // Sensor corners of a strong lens may have no undistorted position at all, and a
            // fisheye's edge turned by a rotation holds rays at right angles to the axis,
            // millions of pixels out, where neither model means anything.
            if (!std::isfinite(uo[i].x) || distance(uo[i], Point2{0.5 * w, 0.5 * h}) > 3 * w) {
                continue;
            }
            ASSERT_TRUE(std::isfinite(ua[i].x)) << sensor[i].x << ", " << sensor[i].y;
            ++compared;
            const Magnification m = magnificationOf(
                [&](const std::vector<Point2>& q) {
                    std::vector<Point2> n;
                    for (const Point2& p : q) {
                        n.push_back(normalisedOf(lens.sensor, p));
                    }
                    return analytic->Distort(lens, n);
                },
                ua[i]);
            EXPECT_LE(distance(ua[i], uo[i]), 1.01 * check::kUndistortStopPx / m.smallest + 1e-9)
                << sensor[i].x << ", " << sensor[i].y;
        }
        EXPECT_GT(compared, sensor.size() / 2) << "OpenCV undistorted too few positions";
    }
}

// ---- The records against the models ------------------------------------------------------

struct Combination {
    const CheckCase* check;
    std::shared_ptr<LensReference> reference;
};

std::vector<Combination> combinations() {
    std::vector<Combination> all;
    for (const std::shared_ptr<LensReference>& reference : check::AllReferences()) {
        for (const CheckCase& c : cases()) {
            const FrameLens lens = check::LensOnFrame(c.request.calibration, c.request.frameWidth,
                                                      c.request.frameHeight);
            if (reference->Covers(lens)) {
                all.push_back(Combination{&c, reference});
            }
        }
    }
    return all;
}

void PrintTo(const Combination& c, std::ostream* out) {
    *out << c.check->name << " against " << c.reference->Name();
}

std::string combinationName(const testing::TestParamInfo<Combination>& info) {
    std::string name = std::string(info.param.check->name) + "_" + info.param.reference->Name();
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return name;
}

class RecordAgainstModel : public testing::TestWithParam<Combination> {
  protected:
    void SetUp() override {
        const zaniq::WarpRequest& r = GetParam().check->request;
        std::string error;
        ASSERT_TRUE(zaniq::BuildRecordFromCalibration(r, &record_, &report_, &error)) << error;
        lens_ = lensOf(r);
        output_ = CameraMatrix{report_.outputFx, report_.outputFy, report_.outputCx,
                               report_.outputCy, report_.outputSkew};
        lattice_ = latticeOf(r);
        width_ = r.frameWidth;
        height_ = r.frameHeight;
        // The model's sensor position of every lattice node, frame pixels.
        std::vector<Point2> normalised;
        for (uint32_t row = 0; row < lattice_.rows; ++row) {
            for (uint32_t column = 0; column < lattice_.columns; ++column) {
                normalised.push_back(normalisedOf(output_, nodePosition(lattice_, row, column)));
            }
        }
        nodes_ = reference().Distort(lens_, normalised);
        // A single stabilisation tile acts after the grid, on sensor positions: the model
        // is followed by the record's own matrix (its inverse in double for to-output).
        if (record_.perspectiveEnable == 1u) {
            ASSERT_EQ(record_.perspectiveRows, 1u);
            ASSERT_EQ(record_.perspectiveColumns, 1u);
            ASSERT_EQ(record_.perspectiveDefinedOn.width, width_);
            ASSERT_EQ(record_.perspectiveDefinedOn.height, height_);
            tiled_ = true;
            const float* m = record_.perspectiveMatrices[0];
            for (int i = 0; i < 9; ++i) {
                tile_[i] = m[i];
            }
            const double* t = tile_;
            const double inverse[9] = {
                t[4] * t[8] - t[5] * t[7], t[2] * t[7] - t[1] * t[8], t[1] * t[5] - t[2] * t[4],
                t[5] * t[6] - t[3] * t[8], t[0] * t[8] - t[2] * t[6], t[2] * t[3] - t[0] * t[5],
                t[3] * t[7] - t[4] * t[6], t[1] * t[6] - t[0] * t[7], t[0] * t[4] - t[1] * t[3]};
            std::copy(inverse, inverse + 9, tileInverse_);  // up to scale, which cancels
        }
    }

    // Sensor positions of the grid's answers: through the tile when there is one.
    Point2 afterGrid(Point2 p) const {
        return tiled_ ? applyHomography(tile_, p, width_, height_) : p;
    }
    Point2 beforeTile(Point2 p) const {
        return tiled_ ? applyHomography(tileInverse_, p, width_, height_) : p;
    }

    const LensReference& reference() const { return *GetParam().reference; }
    Figures& figures() const {
        return figuresFor(std::string(GetParam().check->name) + "|" + reference().Name());
    }

    // The lens model's sensor positions of output positions: what the grid holds.
    std::vector<Point2> lens(const std::vector<Point2>& output) const {
        std::vector<Point2> normalised;
        normalised.reserve(output.size());
        for (const Point2& q : output) {
            normalised.push_back(normalisedOf(output_, q));
        }
        return reference().Distort(lens_, normalised);
    }

    // The whole model: the lens, then the tile.
    std::vector<Point2> project(const std::vector<Point2>& output) const {
        std::vector<Point2> sensor = lens(output);
        for (Point2& p : sensor) {
            p = afterGrid(p);
        }
        return sensor;
    }

    Magnification magnificationAt(Point2 q) const {
        return magnificationOf([this](const std::vector<Point2>& p) { return project(p); }, q);
    }
    Magnification lensMagnificationAt(Point2 q) const {
        return magnificationOf([this](const std::vector<Point2>& p) { return lens(p); }, q);
    }

    // What a perfect grid (and the tile) makes of the model at an output position.
    Point2 exactGrid(Point2 q) const { return afterGrid(interpolateExact(lattice_, nodes_, q)); }

    // One virtual unit in frame pixels, the larger of the two axes.
    double virtualUnitPx() const {
        return std::max(width_ / kVirtualWidth, height_ / kVirtualHeight);
    }

    // What the library's kernel may add to the exact grid: positions are taken to 1/16
    // virtual unit (at most 1/32 off on each axis, carried by the local magnification:
    // 0.015 px on a 4000-pixel frame, most of what is measured), its weights come from a
    // table of 129 phases linearly interpolated (a few thousandths of a pixel), and the
    // float rounding seen at the nodes.
    double kernelSlackPx(const Magnification& m) const {
        return std::sqrt(2.0) / 32.0 * virtualUnitPx() * m.largest + kKernelTablePx +
               kNodeRoundingPx;
    }

    static constexpr double kKernelTablePx = 0.005;

    OXAWarpsCropTransform record_{};
    zaniq::WarpBuildReport report_{};
    FrameLens lens_{};
    CameraMatrix output_{};
    Lattice lattice_{};
    double width_ = 0.0;
    double height_ = 0.0;
    std::vector<Point2> nodes_;  // frame pixels, before any tile
    bool tiled_ = false;
    double tile_[9] = {};
    double tileInverse_[9] = {};
};

// Each node is the model's sensor position of its lattice position, in centred pixels of
// the frame, rounded once to float (half an ulp; OpenCV's own rounding adds 1e-9 px).
TEST_P(RecordAgainstModel, NodesAreTheModelRoundedOnce) {
    EXPECT_EQ(record_.gridEnable, 1u);
    EXPECT_EQ(record_.gridDefinedOn.width, width_);
    EXPECT_EQ(record_.gridDefinedOn.height, height_);
    EXPECT_EQ(record_.pointDomain.width, width_);
    EXPECT_EQ(record_.pointDomain.height, height_);
    double worstUlps = 0.0;
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const double want[2] = {nodes_[i].x - 0.5 * width_, nodes_[i].y - 0.5 * height_};
        const float got[2] = {record_.gridNodes[i].x, record_.gridNodes[i].y};
        for (int axis = 0; axis < 2; ++axis) {
            const float nearest = static_cast<float>(want[axis]);
            const double ulp =
                std::nextafter(std::fabs(nearest), std::numeric_limits<float>::infinity()) -
                std::fabs(nearest);
            const double off = std::fabs(got[axis] - want[axis]);
            worstUlps = std::max(worstUlps, off / ulp);
            ASSERT_LE(off, 0.5 * ulp + 1e-9)
                << "node " << i / lattice_.columns << ", " << i % lattice_.columns << " axis "
                << axis << ": " << got[axis] << " for " << want[axis];
        }
    }
    figures().nodeUlps = worstUlps;
}

// To-sensor of output positions: at the nodes inside the frame only float rounding; in the
// cells' interiors the exact grid's own error and what the kernel adds to it.
TEST_P(RecordAgainstModel, ToSensorFollowsTheModel) {
    std::vector<Point2> atNodes;
    std::vector<Point2> between;
    const double fractions[][2] = {{0.5, 0.5}, {0.25, 0.75}, {0.8, 0.15}, {0.1, 0.4}};
    for (uint32_t row = 1; row + 2 < lattice_.rows; ++row) {
        for (uint32_t column = 1; column + 2 < lattice_.columns; ++column) {
            atNodes.push_back(nodePosition(lattice_, row, column));
            for (const auto& f : fractions) {
                const Point2 q = nodePosition(lattice_, row + f[1], column + f[0]);
                // As the mapper sees it.
                between.push_back(Point2{static_cast<float>(q.x), static_cast<float>(q.y)});
            }
        }
    }
    for (uint32_t k = 1; k + 1 < lattice_.columns; ++k) {  // the bottom and right edges
        atNodes.push_back(nodePosition(lattice_, lattice_.rows - 2, k));
    }
    for (uint32_t k = 1; k + 2 < lattice_.rows; ++k) {
        atNodes.push_back(nodePosition(lattice_, k, lattice_.columns - 2));
    }

    zaniq::SensorMapper mapper;
    auto map = [&](const std::vector<Point2>& points) {
        std::vector<ZANPointF> in;
        for (const Point2& p : points) {
            in.push_back(ZANPointF{static_cast<float>(p.x), static_cast<float>(p.y)});
        }
        std::vector<ZANPointF> out(in.size());
        EXPECT_EQ(mapper.Map(record_, in.data(), in.size(), out.data()), IQ_RESULT_SUCCESS);
        return out;
    };

    // Nodes: the positions are exact floats; the rest is float rounding of the node
    // values, the scalings to the virtual domain and back, and the kernel's arithmetic.
    const std::vector<ZANPointF> sensorAtNodes = map(atNodes);
    const std::vector<Point2> modelAtNodes = project(atNodes);
    double atNodesMax = 0.0;
    for (size_t i = 0; i < atNodes.size(); ++i) {
        const double off = distance(sensorAtNodes[i], modelAtNodes[i]);
        atNodesMax = std::max(atNodesMax, off);
        ASSERT_LE(off, kNodeRoundingPx) << "node at " << atNodes[i].x << ", " << atNodes[i].y;
    }

    const std::vector<ZANPointF> sensor = map(between);
    const std::vector<Point2> model = project(between);
    Figures& f = figures();
    f.atNodesMaxPx = atNodesMax;
    double sum = 0.0;
    for (size_t i = 0; i < between.size(); ++i) {
        const Point2 q = between[i];
        const Point2 exact = exactGrid(q);
        const double interpolation = distance(exact, model[i]);
        const double kernel = distance(sensor[i], exact);
        const double off = distance(sensor[i], model[i]);
        const Magnification m = magnificationAt(q);
        f.interpolationMaxPx = std::max(f.interpolationMaxPx, interpolation);
        f.kernelMaxPx = std::max(f.kernelMaxPx, kernel);
        f.betweenMaxPx = std::max(f.betweenMaxPx, off);
        sum += off;
        // Within the kernel's slack of the exact grid, so within the interpolation error
        // (plus that slack) of the model.
        ASSERT_LE(kernel, kernelSlackPx(m))
            << "at " << q.x << ", " << q.y << ": " << sensor[i].x << ", " << sensor[i].y
            << " where the exact grid gives " << exact.x << ", " << exact.y << " and the model "
            << model[i].x << ", " << model[i].y;
    }
    f.betweenMeanPx = sum / static_cast<double>(between.size());
}

// To-output of sensor positions whose undistorted position lies inside the output frame:
// within the stop rule's 0.5 virtual units on the sensor side plus the grid's error there,
// both carried to the output by the inverse of the local magnification, plus how far the
// reference itself stops from the point.
TEST_P(RecordAgainstModel, ToOutputFollowsTheUndistortion) {
    std::vector<Point2> sensor;
    for (double y = 0.37; y < height_; y += height_ / 61.3) {
        for (double x = 0.61; x < width_; x += width_ / 81.7) {
            // As the library sees them.
            sensor.push_back(Point2{static_cast<float>(x), static_cast<float>(y)});
        }
    }
    std::vector<Point2> beforeTiles;
    for (const Point2& p : sensor) {
        beforeTiles.push_back(beforeTile(p));
    }
    const std::vector<Point2> ideal = reference().Undistort(lens_, beforeTiles, output_);
    std::vector<ZANPointF> in;
    std::vector<Point2> want;
    std::vector<ZANPointF> ring;  // answers in the ring's band around the frame
    std::vector<Point2> ringWant;
    Figures& f = figures();
    for (size_t i = 0; i < sensor.size(); ++i) {
        if (!std::isfinite(ideal[i].x) || !std::isfinite(ideal[i].y)) {
            ++f.referenceMisses;
            continue;
        }
        const ZANPointF p{static_cast<float>(sensor[i].x), static_cast<float>(sensor[i].y)};
        if (ideal[i].x <= 0.0 || ideal[i].x >= width_ || ideal[i].y <= 0.0 ||
            ideal[i].y >= height_) {
            // The outer ring's band, one lattice step around the frame.
            if (ideal[i].x > -lattice_.stepX && ideal[i].x < width_ + lattice_.stepX &&
                ideal[i].y > -lattice_.stepY && ideal[i].y < height_ + lattice_.stepY) {
                ring.push_back(p);
                ringWant.push_back(ideal[i]);
            }
        } else {
            in.push_back(p);
            want.push_back(ideal[i]);
        }
    }
    ASSERT_GT(in.size(), sensor.size() / 4) << "too few sensor positions inside the output";
    zaniq::PointMapper mapper;
    // Beyond the frame no bound holds: only the figure, how far the answers stray there.
    if (!ring.empty()) {
        std::vector<ZANPointF> out(ring.size());
        ASSERT_EQ(mapper.Map(record_, ring.data(), ring.size(), out.data()), IQ_RESULT_SUCCESS);
        for (size_t i = 0; i < ring.size(); ++i) {
            const double off = distance(out[i], ringWant[i]);
            f.ringMaxPx = i == 0 ? off : std::max(f.ringMaxPx, off);
        }
    }
    std::vector<ZANPointF> out(in.size());
    ASSERT_EQ(mapper.Map(record_, in.data(), in.size(), out.data()), IQ_RESULT_SUCCESS);

    const double stopPx = 0.5 * virtualUnitPx();
    const double referenceStopPx = reference().UndistortStopPx();
    double sum = 0.0;
    for (size_t i = 0; i < in.size(); ++i) {
        const Point2 q = want[i];
        // The tile is inverted first, exactly up to float rounding; the rest happens
        // before it, on the lens's side.
        const Magnification m = lensMagnificationAt(q);
        const double grid = distance(interpolateExact(lattice_, nodes_, q), lens({q})[0]);
        const double bound = (stopPx + grid + kernelSlackPx(m) + referenceStopPx) / m.smallest;
        const double off = distance(out[i], q);
        f.toOutputMaxPx = std::max(f.toOutputMaxPx, off);
        f.toOutputBoundMaxPx = std::max(f.toOutputBoundMaxPx, bound);
        f.toOutputWorstRatio = std::max(f.toOutputWorstRatio, off / bound);
        sum += off;
        ASSERT_LE(off, bound) << "sensor " << in[i].x << ", " << in[i].y << " -> " << out[i].x
                              << ", " << out[i].y << " where the model gives " << q.x << ", "
                              << q.y;
    }
    f.toOutputPoints = in.size();
    f.toOutputMeanPx = sum / static_cast<double>(in.size());
}

INSTANTIATE_TEST_SUITE_P(Calibrations, RecordAgainstModel, testing::ValuesIn(combinations()),
                         combinationName);

}  // namespace
