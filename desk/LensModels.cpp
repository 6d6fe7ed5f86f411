/*
 * Converts points between ideal normalised coordinates and lens-distorted ones, forwards by
 * formula and backwards by numerical search. Normalise and Project lead from pixels to normalised
 * coordinates and back; Distortion works on normalised ones throughout. Its constructor stores the
 * coefficients, and Check has to pass before the other methods are called, because they read
 * coefficients by position. Distort refuses a radius at which the distorted radius does not grow,
 * and the radial searches of Undistort stay within the range before growth first stops, so that a
 * distorted radius has one source there.
 */
#include "LensModels.h"

#include <cmath>

#include "DeskMath.h"

namespace zaniq {
namespace lens {

namespace {

// Radial searches scan the growing range of the model in this many steps, then bisect.
constexpr int kRangeSteps = 1024;
// Eighty halvings take the widest start, 0 to 10, down to about 8e-24, which settles ordinary
// radii to the last bits of a double.
constexpr int kBisections = 80;
// Largest normalised radius the radial searches consider (about 84 degrees off the axis);
// the fisheye search works on the angle, up to a right angle.
constexpr double kLargestRadius = 10.0;
constexpr double kRightAngle = 0x1.921fb54442d18p+0;
// Newton on the models with tangential terms: fixed step count, each step halved at most
// kHalvings times while it does not reduce the residual.
constexpr int kNewtonSteps = 40;
constexpr int kHalvings = 10;
constexpr double kJacobianStep = 0x1p-20;
// In normalised units: with a focal length of 3000 pixels it amounts to 3e-9 pixel.
constexpr double kNewtonResidual = 1e-12;

bool Finite(double value) {
    return std::isfinite(value);
}

bool IsRadialOnly(LensModel model) {
    return model == LensModel::kFisheye || model == LensModel::kPtLens ||
           model == LensModel::kPoly3 || model == LensModel::kPoly5;
}

// For the pinhole model an accepted count is handed back and another gives 0: six coefficients
// yield 0, which differs from 6 and fails Check. CountText words the same counts and must be kept
// in step.
size_t ExpectedCount(LensModel model, size_t given) {
    switch (model) {
        case LensModel::kPinhole:
            return given == 4 || given == 5 || given == 8 ? given : 0;
        case LensModel::kFisheye:
            return 4;
        case LensModel::kAndroid:
            return 5;
        case LensModel::kPtLens:
            return 3;
        case LensModel::kPoly3:
            return 1;
        case LensModel::kPoly5:
            return 2;
    }
    return 0;
}

const char* CountText(LensModel model) {
    switch (model) {
        case LensModel::kPinhole:
            return "4, 5 or 8 (k1, k2, p1, p2[, k3[, k4, k5, k6]])";
        case LensModel::kFisheye:
            return "4 (k1, k2, k3, k4)";
        case LensModel::kAndroid:
            return "5 (kappa1 .. kappa5)";
        case LensModel::kPtLens:
            return "3 (a, b, c)";
        case LensModel::kPoly3:
            return "1 (k1)";
        case LensModel::kPoly5:
            return "2 (k1, k2)";
    }
    return "";
}

}  // namespace

// y comes first because the skew term of x uses it, so x and y must point to different variables.
// Neither focal length may be zero.
void Normalise(const Camera& camera, double u, double v, double* x, double* y) {
    *y = (v - camera.cy) / camera.fy;
    *x = (u - camera.cx - camera.skew * *y) / camera.fx;
}

void Project(const Camera& camera, double x, double y, double* u, double* v) {
    *u = camera.fx * x + camera.skew * y + camera.cx;
    *v = camera.fy * y + camera.cy;
}

// The focal length is half the shorter side, so radius 1 touches the middle of the longer edges.
// For 6000 x 4000 it is 2000 with the centre at (3000, 2000), and a corner lies at (1.5, 1),
// radius 1.80.
Camera ProfileCamera(double width, double height) {
    const double half = (width < height ? width : height) / 2.0;
    return Camera{half, half, width / 2.0, height / 2.0, 0.0};
}

// The size tests keep the copying inside the list, since the constructor runs before Check can be
// called. The remaining models read c_ directly and need no slots.
Distortion::Distortion(LensModel model, const std::vector<double>& coefficients)
    : model_(model), c_(coefficients) {
    if (model == LensModel::kPinhole && (c_.size() == 4 || c_.size() == 5 || c_.size() == 8)) {
        k_[0] = c_[0];
        k_[1] = c_[1];
        p1_ = c_[2];
        p2_ = c_[3];
        // The tangential pair sits between k2 and k3 in the list, so the third radial term is at
        // index 4.
        if (c_.size() >= 5) {
            k_[2] = c_[4];
        }
        if (c_.size() == 8) {
            k_[3] = c_[5];
            k_[4] = c_[6];
            k_[5] = c_[7];
        }
    } else if (model == LensModel::kAndroid && c_.size() == 5) {
        // Android's order: three radial terms, then kappa4 (OpenCV's p1) and kappa5 (p2).
        k_[0] = c_[0];
        k_[1] = c_[1];
        k_[2] = c_[2];
        p1_ = c_[3];
        p2_ = c_[4];
    }
}

// An empty string means no complaint; otherwise the text names the first problem found, the count
// before the values.
std::string Distortion::Check() const {
    if (ExpectedCount(model_, c_.size()) != c_.size()) {
        return std::string("coefficients: the ") + LensModelName(model_) + " model takes " +
               CountText(model_) + ", not " + std::to_string(c_.size());
    }
    for (size_t i = 0; i < c_.size(); ++i) {
        if (!Finite(c_[i])) {
            return "coefficients[" + std::to_string(i) + "]: must be finite";
        }
    }
    return "";
}

// Gives the factor by which the radius is scaled and returns whether the distorted radius still
// grows at this radius. The factor is written even when the answer is false.
bool Distortion::radialAt(double r2, double* factor) const {
    switch (model_) {
        case LensModel::kPinhole:
        case LensModel::kAndroid: {
            // d/dr (r N / D) has the sign of N D + r N' D - r N D' once D > 0.
            const double num = 1.0 + r2 * (k_[0] + r2 * (k_[1] + r2 * k_[2]));
            const double den = 1.0 + r2 * (k_[3] + r2 * (k_[4] + r2 * k_[5]));
            const double rNum = r2 * (2.0 * k_[0] + r2 * (4.0 * k_[1] + r2 * 6.0 * k_[2]));
            const double rDen = r2 * (2.0 * k_[3] + r2 * (4.0 * k_[4] + r2 * 6.0 * k_[5]));
            *factor = num / den;
            // With k1 = -0.3 alone the test becomes 1 - 0.9 r2 > 0, so growth ends at a radius of
            // about 1.054. The denominator starts at 1 in the centre, so a value at or below zero
            // means a pole has been reached or passed.
            return den > 0.0 && num * den + rNum * den - num * rDen > 0.0;
        }
        case LensModel::kFisheye: {
            // At the centre the formula below would be 0 / 0; its limit is 1.
            if (r2 == 0.0) {
                *factor = 1.0;
                return true;
            }
            // The angle grows with the radius; the distorted angle must grow with the angle.
            const double r = std::sqrt(r2);
            const double theta = math::Atan(r);
            const double t2 = theta * theta;
            const double& k1 = c_[0];
            const double& k2 = c_[1];
            const double& k3 = c_[2];
            const double& k4 = c_[3];
            *factor = theta * (1.0 + t2 * (k1 + t2 * (k2 + t2 * (k3 + t2 * k4)))) / r;
            return 1.0 + t2 * (3.0 * k1 + t2 * (5.0 * k2 + t2 * (7.0 * k3 + t2 * 9.0 * k4))) > 0.0;
        }
        case LensModel::kPtLens: {
            const double r = std::sqrt(r2);
            const double& a = c_[0];
            const double& b = c_[1];
            const double& c = c_[2];
            // This choice of d makes the factor a + b + c + d = 1 at r = 1, so that radius stays
            // where it is.
            const double d = 1.0 - a - b - c;
            *factor = ((a * r + b) * r + c) * r + d;
            return ((4.0 * a * r + 3.0 * b) * r + 2.0 * c) * r + d > 0.0;
        }
        case LensModel::kPoly3:
            *factor = 1.0 - c_[0] + c_[0] * r2;
            return 1.0 - c_[0] + 3.0 * c_[0] * r2 > 0.0;
        case LensModel::kPoly5:
            *factor = 1.0 + r2 * (c_[0] + r2 * c_[1]);
            return 1.0 + r2 * (3.0 * c_[0] + r2 * 5.0 * c_[1]) > 0.0;
    }
    *factor = 1.0;
    return false;
}

bool Distortion::distortRadial(double x, double y, double* xd, double* yd) const {
    double factor = 0.0;
    if (!radialAt(x * x + y * y, &factor)) {
        return false;
    }
    *xd = x * factor;
    *yd = y * factor;
    return true;
}

// The growth test covers the radial part alone; the tangential terms are added without a test of
// their own. The outputs are untouched on failure.
bool Distortion::distortTangential(double x, double y, double* xd, double* yd) const {
    const double r2 = x * x + y * y;
    double radial = 0.0;
    if (!radialAt(r2, &radial)) {
        return false;
    }
    const double xy2 = 2.0 * x * y;
    *xd = x * radial + p1_ * xy2 + p2_ * (r2 + 2.0 * x * x);
    *yd = y * radial + p1_ * (r2 + 2.0 * y * y) + p2_ * xy2;
    return true;
}

bool Distortion::Distort(double x, double y, double* xd, double* yd) const {
    if (IsRadialOnly(model_)) {
        return distortRadial(x, y, xd, yd);
    }
    return distortTangential(x, y, xd, yd);
}

// The fisheye model on the angle: the distorted angle is bisected on the growing range of
// the angle below a right angle, then the radius is its tangent (double-double sine over
// cosine), so no arc tangent is needed.
bool Distortion::undistortFisheye(double xd, double yd, double* x, double* y) const {
    const double rd = std::sqrt(xd * xd + yd * yd);
    // This polynomial and the growth test below repeat the fisheye case of radialAt in terms of
    // the angle; a change to one has to be made in both.
    auto distorted = [&](double theta) {
        const double t2 = theta * theta;
        return theta * (1.0 + t2 * (c_[0] + t2 * (c_[1] + t2 * (c_[2] + t2 * c_[3]))));
    };
    auto grows = [&](double theta) {
        const double t2 = theta * theta;
        return 1.0 +
                   t2 * (3.0 * c_[0] + t2 * (5.0 * c_[1] + t2 * (7.0 * c_[2] + t2 * 9.0 * c_[3]))) >
               0.0;
    };
    double hi = 0.0;
    bool reached = false;
    // Stops one step short of a right angle, where the cosine is zero and the radius has no bound.
    // The last angle, about 89.9 degrees, still gives a radius near 652.
    for (int i = 1; i < kRangeSteps; ++i) {
        const double theta = kRightAngle * static_cast<double>(i) / kRangeSteps;
        if (!grows(theta)) {
            break;
        }
        hi = theta;
        if (distorted(theta) >= rd) {
            reached = true;
            break;
        }
    }
    if (!reached) {
        return false;
    }
    double lo = 0.0;
    for (int i = 0; i < kBisections; ++i) {
        const double mid = (lo + hi) / 2.0;
        if (distorted(mid) < rd) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    math::DoubleDouble sine, cosine;
    math::SinCosRadians(math::DoubleDouble{(lo + hi) / 2.0, 0.0}, &sine, &cosine);
    const double ru = sine.hi / cosine.hi;
    *x = xd * (ru / rd);
    *y = yd * (ru / rd);
    return true;
}

bool Distortion::Undistort(double xd, double yd, double* x, double* y) const {
    const double rd2 = xd * xd + yd * yd;
    if (rd2 == 0.0) {
        *x = xd;
        *y = yd;
        return true;
    }
    if (model_ == LensModel::kFisheye) {
        return undistortFisheye(xd, yd, x, y);
    }
    if (IsRadialOnly(model_) || (p1_ == 0.0 && p2_ == 0.0)) {
        // The growing range: scanned outwards in fixed steps, then the radius bisected.
        const double rd = std::sqrt(rd2);
        double hi = 0.0;
        bool reached = false;
        // The first radius that reaches rd bounds the answer from above. With kPoly5, k1 = 0.1, k2
        // = 0 and rd = 0.5, step 50 (0.4883) gives 0.49992 and step 51 (0.4980) gives 0.5104, so
        // the bisection runs below 0.4980 and ends near 0.48835.
        for (int i = 1; i <= kRangeSteps; ++i) {
            const double r = kLargestRadius * static_cast<double>(i) / kRangeSteps;
            double factor = 0.0;
            if (!radialAt(r * r, &factor)) {
                break;
            }
            hi = r;
            if (r * factor >= rd) {
                reached = true;
                break;
            }
        }
        if (!reached) {
            return false;
        }
        double lo = 0.0;
        for (int i = 0; i < kBisections; ++i) {
            const double mid = (lo + hi) / 2.0;
            double factor = 0.0;
            // The result needs no test: mid lies below hi, inside the range the scan found
            // growing.
            radialAt(mid * mid, &factor);
            if (mid * factor < rd) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
        const double ru = (lo + hi) / 2.0;
        *x = xd * (ru / rd);
        *y = yd * (ru / rd);
        return true;
    }
    // Tangential terms: Newton in two dimensions with a difference Jacobian, fixed steps.
    double ux = xd;
    double uy = yd;
    auto residual = [&](double px, double py, double* ex, double* ey) {
        double dx = 0.0;
        double dy = 0.0;
        if (!distortTangential(px, py, &dx, &dy)) {
            return false;
        }
        *ex = dx - xd;
        *ey = dy - yd;
        return true;
    };
    double ex = 0.0;
    double ey = 0.0;
    if (!residual(ux, uy, &ex, &ey)) {
        return false;
    }
    for (int step = 0; step < kNewtonSteps; ++step) {
        double ax = 0.0, ay = 0.0, bx = 0.0, by = 0.0;
        if (!residual(ux + kJacobianStep, uy, &ax, &ay) ||
            !residual(ux, uy + kJacobianStep, &bx, &by)) {
            return false;
        }
        const double j00 = (ax - ex) / kJacobianStep;
        const double j10 = (ay - ey) / kJacobianStep;
        const double j01 = (bx - ex) / kJacobianStep;
        const double j11 = (by - ey) / kJacobianStep;
        const double det = j00 * j11 - j01 * j10;
        // A determinant at or below zero means the mapping folds or flips here, and the step would
        // be meaningless. The negated test also stops on NaN.
        if (!(det > 0.0)) {
            return false;
        }
        double sx = (j11 * ex - j01 * ey) / det;
        double sy = (j00 * ey - j10 * ex) / det;
        const double before = ex * ex + ey * ey;
        // Tries the full step, then half of it, down to 1/1024. If none is accepted the point
        // stays put, the remaining rounds repeat the same work, and the residual test at the end
        // decides.
        for (int h = 0; h <= kHalvings; ++h) {
            double nx = 0.0, ny = 0.0;
            if (residual(ux - sx, uy - sy, &nx, &ny) && nx * nx + ny * ny <= before) {
                ux -= sx;
                uy -= sy;
                ex = nx;
                ey = ny;
                break;
            }
            sx /= 2.0;
            sy /= 2.0;
        }
    }
    // Squares are compared to avoid a root, and the negated form refuses NaN.
    if (!(ex * ex + ey * ey <= kNewtonResidual * kNewtonResidual)) {
        return false;
    }
    *x = ux;
    *y = uy;
    return true;
}

}  // namespace lens
}  // namespace zaniq
