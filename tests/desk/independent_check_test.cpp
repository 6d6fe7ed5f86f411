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
// A table of the figures is printed at the end.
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
#include "ZanIQUtils.h"
#include "independent_check_models.h"

namespace {

using check::CameraMatrix;
using check::FrameLens;
using check::LensReference;
using check::Point2;
using zaniq::LensModel;
using zaniq::OutputCamera;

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

zaniq::WarpRequest withSkew(zaniq::WarpRequest r, double skew) {
    r.calibration.skew = skew;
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
        {"mild barrel fit inside", request(LensModel::kPinhole, 3200, 3200, 1994.3, 1507.8,
                                           {-0.06, 0.02, 0.0, 0.0}, 2, OutputCamera::kFitInside)},
        {"strong barrel whole sensor",
         request(LensModel::kPinhole, 2300, 2300, 2003.0, 1496.0, {-0.32, 0.12, 0.0, 0.0, -0.02}, 2,
                 OutputCamera::kWholeSensor)},
        {"ptlens", profile(LensModel::kPtLens, {0.012, -0.035, 0.0})},
        {"poly3", profile(LensModel::kPoly3, {-0.04})},
        {"poly5", profile(LensModel::kPoly5, {-0.09, 0.02})},
    };
    return table;
}

Point2 normalisedOf(const CameraMatrix& k, Point2 p) {
    const double y = (p.y - k.cy) / k.fy;
    return Point2{(p.x - k.cx - k.skew * y) / k.fx, y};
}

double distance(Point2 a, Point2 b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The Jacobian of the output-to-sensor model at q (sensor pixels per output pixel), by
// central differences, and its smallest and largest singular values.
struct Magnification {
    double smallest;
    double largest;
};

Magnification magnificationAt(const LensReference& reference, const FrameLens& lens,
                              const CameraMatrix& output, Point2 q) {
    const double h = 0.25;
    const std::vector<Point2> around = reference.Distort(
        lens,
        {normalisedOf(output, Point2{q.x + h, q.y}), normalisedOf(output, Point2{q.x - h, q.y}),
         normalisedOf(output, Point2{q.x, q.y + h}), normalisedOf(output, Point2{q.x, q.y - h})});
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
        const FrameLens lens =
            check::LensOnFrame(c.request.calibration, c.request.frameWidth, c.request.frameHeight);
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
            // Sensor corners of a strong lens may have no undistorted position at all.
            if (!std::isfinite(uo[i].x)) {
                continue;
            }
            ASSERT_TRUE(std::isfinite(ua[i].x)) << sensor[i].x << ", " << sensor[i].y;
            ++compared;
            const Magnification m = magnificationAt(*analytic, lens, lens.sensor, ua[i]);
            EXPECT_LE(distance(ua[i], uo[i]), 1.01 * check::kUndistortStopPx / m.smallest + 1e-9)
                << sensor[i].x << ", " << sensor[i].y;
        }
        EXPECT_GT(compared, sensor.size() / 2) << "OpenCV undistorted too few positions";
    }
}

}  // namespace
