// The calibration models' formulas written out in double, and their inverse by Newton's
// method: the reference of the independent check on a machine without OpenCV.
#include <algorithm>
#include <cmath>
#include <limits>

#include "independent_check_models.h"

namespace check {

// Computes where a lens puts undistorted rays on the sensor, and inverts that numerically.
// LensOnFrame first turns a calibration into a camera matrix in frame pixels; everything after it
// works on that FrameLens. The forward path turns the ray, distorts its normalised position and
// applies the matrix. The inverse has no formulas of its own: it searches with repeated forward
// projections, so a change to a model's formula carries over to both directions. The reference
// class applies these point functions to whole lists and keeps no state between calls.
FrameLens LensOnFrame(const zaniq::Calibration& calibration, unsigned frameWidth,
                      unsigned frameHeight) {
    // The rotation is left at its default of zeros; a caller that folds a turn into the grid sets
    // it on the returned lens.
    FrameLens lens{calibration.model, calibration.coefficients, {}};
    const double width = frameWidth;
    const double height = frameHeight;
    // A zero image size means the calibration was made at the frame's size, so without a region
    // both scales below come out as 1.
    const double imageWidth = calibration.imageWidth == 0 ? width : calibration.imageWidth;
    const double imageHeight = calibration.imageHeight == 0 ? height : calibration.imageHeight;
    switch (calibration.model) {
        case zaniq::LensModel::kPtLens:
        case zaniq::LensModel::kPoly3:
        case zaniq::LensModel::kPoly5: {
            // These profiles carry no focal length, so half the shorter side stands in for it: a
            // 6000 x 4000 image gives 2000 and the centre (3000, 2000). On a 4000 x 3000 frame the
            // scaling below makes fx 1333.3 and fy 1500.
            const double half = 0.5 * std::fmin(imageWidth, imageHeight);
            lens.sensor = CameraMatrix{half, half, 0.5 * imageWidth, 0.5 * imageHeight, 0.0};
            break;
        }
        default:
            lens.sensor = CameraMatrix{calibration.fx, calibration.fy, calibration.cx,
                                       calibration.cy, calibration.skew};
            break;
    }
    // The frame shows a region of the calibration image (an Android active array, a crop),
    // by default all of it, at the frame's size: the matrix moves by the region's corner and
    // scales with the frame, each axis on its own (binned or resized captures).
    const bool whole = calibration.regionWidth == 0;
    // The corner is in calibration pixels, so it must come off before the scaling. With cx 2020, a
    // region starting at 16 and 4000 wide, and a 4000-pixel frame, cx becomes 2004.
    lens.sensor.cx -= calibration.regionLeft;
    lens.sensor.cy -= calibration.regionTop;
    const double sx = width / (whole ? imageWidth : calibration.regionWidth);
    const double sy = height / (whole ? imageHeight : calibration.regionHeight);
    lens.sensor.fx *= sx;
    lens.sensor.cx *= sx;
    // Skew adds to the horizontal pixel position, so it scales with the width although it
    // multiplies y.
    lens.sensor.skew *= sx;
    lens.sensor.fy *= sy;
    lens.sensor.cy *= sy;
    return lens;
}

namespace {

// Terms missing from a short list count as zero: a pinhole lens with four coefficients loses its
// third radial term, and its denominator becomes 1.
double coefficient(const std::vector<double>& k, size_t i) {
    return i < k.size() ? k[i] : 0.0;
}

// The distorted normalised position of an undistorted one.
Point2 distortNormalised(const FrameLens& lens, Point2 n) {
    const std::vector<double>& k = lens.coefficients;
    const double x = n.x;
    const double y = n.y;
    const double r2 = x * x + y * y;
    switch (lens.model) {
        case zaniq::LensModel::kPinhole: {
            // The list is not in radial order: indices 2 and 3 are the tangential terms, index 4
            // is the third numerator term, and 5 to 7 form the denominator.
            const double radial =
                (1.0 +
                 r2 * (coefficient(k, 0) + r2 * (coefficient(k, 1) + r2 * coefficient(k, 4)))) /
                (1.0 +
                 r2 * (coefficient(k, 5) + r2 * (coefficient(k, 6) + r2 * coefficient(k, 7))));
            const double p1 = coefficient(k, 2);
            const double p2 = coefficient(k, 3);
            return Point2{x * radial + 2.0 * p1 * x * y + p2 * (r2 + 2.0 * x * x),
                          y * radial + p1 * (r2 + 2.0 * y * y) + 2.0 * p2 * x * y};
        }
        case zaniq::LensModel::kAndroid: {
            // Here the three radial terms come first and the tangential ones follow at 3 and 4,
            // unlike the pinhole order.
            const double radial =
                1.0 + r2 * (coefficient(k, 0) + r2 * (coefficient(k, 1) + r2 * coefficient(k, 2)));
            const double k4 = coefficient(k, 3);
            const double k5 = coefficient(k, 4);
            return Point2{x * radial + k4 * (2.0 * x * y) + k5 * (r2 + 2.0 * x * x),
                          y * radial + k5 * (2.0 * x * y) + k4 * (r2 + 2.0 * y * y)};
        }
        case zaniq::LensModel::kFisheye: {
            const double r = std::sqrt(r2);
            // On the axis thetaD / r would be 0 / 0; the point stays where it is.
            if (r == 0.0) {
                return n;
            }
            const double theta = std::atan(r);
            const double t2 = theta * theta;
            const double thetaD =
                theta * (1.0 + t2 * (coefficient(k, 0) +
                                     t2 * (coefficient(k, 1) +
                                           t2 * (coefficient(k, 2) + t2 * coefficient(k, 3)))));
            return Point2{thetaD / r * x, thetaD / r * y};
        }
        case zaniq::LensModel::kPtLens:
        case zaniq::LensModel::kPoly3:
        case zaniq::LensModel::kPoly5: {
            const double ru = std::sqrt(r2);
            double scale = 1.0;  // rd / ru
            if (lens.model == zaniq::LensModel::kPtLens) {
                const double a = coefficient(k, 0);
                const double b = coefficient(k, 1);
                const double c = coefficient(k, 2);
                // The constant term makes the scale 1 at radius 1, whatever the coefficients. With
                // a = 0.012, b = -0.035 and c = 0 it is 1.023 at the centre.
                scale = ((a * ru + b) * ru + c) * ru + 1.0 - a - b - c;
            } else if (lens.model == zaniq::LensModel::kPoly3) {
                // Also pinned to 1 at radius 1: a coefficient of -0.04 gives 1.04 at the centre.
                scale = 1.0 - coefficient(k, 0) + coefficient(k, 0) * r2;
            } else {
                // This one is 1 at the centre instead: -0.09 and 0.02 give 0.93 at radius 1.
                scale = 1.0 + r2 * (coefficient(k, 0) + r2 * coefficient(k, 1));
            }
            return Point2{x * scale, y * scale};
        }
    }
    // A model without a case gives NaN, which also keeps undistortOne out of its loop and makes it
    // return NaN.
    return Point2{std::numeric_limits<double>::quiet_NaN(),
                  std::numeric_limits<double>::quiet_NaN()};
}

Point2 toPixels(const CameraMatrix& k, Point2 n) {
    return Point2{k.fx * n.x + k.skew * n.y + k.cx, k.fy * n.y + k.cy};
}

// Inverse of toPixels. y is solved first because the skew term in x needs it.
Point2 toNormalised(const CameraMatrix& k, Point2 p) {
    const double y = (p.y - k.cy) / k.fy;
    return Point2{(p.x - k.cx - k.skew * y) / k.fx, y};
}

// R v for the rotation vector r (Rodrigues' formula); `transpose` turns the other way.
void rotate(const double r[3], bool transpose, const double v[3], double out[3]) {
    const double angle = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    // A zero vector has no axis to divide out.
    if (angle == 0.0) {
        std::copy(v, v + 3, out);
        return;
    }
    const double sign = transpose ? -1.0 : 1.0;
    const double k[3] = {r[0] / angle, r[1] / angle, r[2] / angle};
    const double c = std::cos(angle);
    // Negating the sine alone reverses the turn, since the cosine terms are the same for both
    // directions.
    const double s = sign * std::sin(angle);
    const double kv = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
    const double cross[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2],
                             k[0] * v[1] - k[1] * v[0]};
    for (int i = 0; i < 3; ++i) {
        out[i] = v[i] * c + cross[i] * s + k[i] * kv * (1.0 - c);
    }
}

// Turns the ray through n and brings it back to the plane z = 1 by dividing by its depth; `back`
// undoes the lens's rotation.
Point2 turned(const FrameLens& lens, Point2 n, bool back) {
    const double ray[3] = {n.x, n.y, 1.0};
    double r[3];
    rotate(lens.rotation, back, ray, r);
    return Point2{r[0] / r[2], r[1] / r[2]};
}

Point2 project(const FrameLens& lens, Point2 n) {
    return toPixels(lens.sensor, distortNormalised(lens, turned(lens, n, false)));
}

// Newton's method on the projection, with central differences for its Jacobian and a step
// halved until the residual falls: from the distorted position to within 1e-9 px.
Point2 undistortOne(const FrameLens& lens, Point2 sensor) {
    // The first guess takes the sensor point as if the lens did not distort, then turns it back
    // because project will turn it forward again.
    Point2 n = turned(lens, toNormalised(lens.sensor, sensor), true);
    Point2 f = project(lens, n);
    double residual = std::hypot(f.x - sensor.x, f.y - sensor.y);
    for (int iteration = 0; iteration < 100 && residual > kNewtonStopPx; ++iteration) {
        // The step is in normalised units: at a focal length of 3200 px it moves the projection by
        // about 0.003 px.
        const double h = 1e-6;
        const Point2 px = project(lens, Point2{n.x + h, n.y});
        const Point2 mx = project(lens, Point2{n.x - h, n.y});
        const Point2 py = project(lens, Point2{n.x, n.y + h});
        const Point2 my = project(lens, Point2{n.x, n.y - h});
        const double a = (px.x - mx.x) / (2 * h);
        const double b = (py.x - my.x) / (2 * h);
        const double c = (px.y - mx.y) / (2 * h);
        const double d = (py.y - my.y) / (2 * h);
        const double det = a * d - b * c;
        const double ex = sensor.x - f.x;
        const double ey = sensor.y - f.y;
        // Solves the 2 x 2 system [[a, b], [c, d]] (dx, dy) = (ex, ey) by Cramer's rule. A zero
        // determinant gives a non-finite step, which no trial below accepts.
        const double dx = (d * ex - b * ey) / det;
        const double dy = (a * ey - c * ex) / det;
        double step = 1.0;
        for (int halving = 0; halving < 30; ++halving, step *= 0.5) {
            const Point2 trial{n.x + step * dx, n.y + step * dy};
            const Point2 g = project(lens, trial);
            const double r = std::hypot(g.x - sensor.x, g.y - sensor.y);
            // Only a strictly smaller residual is accepted, so n, f and residual always describe
            // the best point so far. A NaN projection fails the comparison and the step is halved
            // again.
            if (r < residual) {
                n = trial;
                f = g;
                residual = r;
                break;
            }
        }
        // After 30 failed trials step is 0x1p-30, and it is 0x1p-29 if only the last one
        // succeeded; both end the search. The residual test below still decides whether the point
        // counts.
        if (!(step > 0x1p-29)) {
            break;
        }
    }
    // Written as a negation so that a NaN residual is refused too.
    if (!(residual <= kNewtonStopPx)) {
        return Point2{std::numeric_limits<double>::quiet_NaN(),
                      std::numeric_limits<double>::quiet_NaN()};
    }
    return n;
}

class AnalyticReference final : public LensReference {
  public:
    const char* Name() const override { return "analytic"; }
    bool Covers(const FrameLens&) const override { return true; }
    double UndistortStopPx() const override { return kNewtonStopPx; }

    std::vector<Point2> Distort(const FrameLens& lens,
                                const std::vector<Point2>& normalised) const override {
        std::vector<Point2> out;
        out.reserve(normalised.size());
        for (const Point2& n : normalised) {
            out.push_back(project(lens, n));
        }
        return out;
    }

    std::vector<Point2> Undistort(const FrameLens& lens, const std::vector<Point2>& sensor,
                                  const CameraMatrix& output) const override {
        std::vector<Point2> out;
        out.reserve(sensor.size());
        for (const Point2& p : sensor) {
            // The output camera may differ from the lens's own matrix; a NaN from the search
            // passes through it, so answers stay in step with the input points.
            out.push_back(toPixels(output, undistortOne(lens, p)));
        }
        return out;
    }
};

}  // namespace

std::unique_ptr<LensReference> MakeAnalyticReference() {
    return std::make_unique<AnalyticReference>();
}

std::vector<std::shared_ptr<LensReference>> AllReferences() {
    std::vector<std::shared_ptr<LensReference>> all;
    all.push_back(MakeAnalyticReference());
    // A null reference is left out, so callers can use every entry without checking.
    if (std::unique_ptr<LensReference> opencv = MakeOpenCvReference()) {
        all.push_back(std::move(opencv));
    }
    return all;
}

}  // namespace check
