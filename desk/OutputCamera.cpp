#include "OutputCamera.h"

#include <cmath>

#include "CalibrationModel.h"
#include "Stabilisation.h"

namespace zaniq {

namespace {

constexpr int kBorderSamples = 512;  // per side
constexpr int kBracketSteps = 40;    // doublings or halvings of the focal scale
constexpr int kBisections = 48;
constexpr int kCoarseStride = 8;
// Fit inside keeps the sampled border this far inside the sensor, so that the border
// between the samples (a curve under distortion) stays inside too.
constexpr double kInsideMargin = 1e-3;

// Position k of the frame border, k in 0 .. 4 kBorderSamples - 1, clockwise from the
// top-left corner.
void BorderPosition(double width, double height, int k, double* u, double* v) {
    const int side = k / kBorderSamples;
    const double t = static_cast<double>(k % kBorderSamples) / kBorderSamples;
    switch (side) {
        case 0:
            *u = t * width;
            *v = 0.0;
            break;
        case 1:
            *u = width;
            *v = t * height;
            break;
        case 2:
            *u = width - t * width;
            *v = height;
            break;
        default:
            *u = 0.0;
            *v = height - t * height;
            break;
    }
}

lens::Camera Scaled(const CalibrationModel& model, double scale) {
    return lens::Camera{model.sensor().fx * scale, model.sensor().fy * scale, model.width() / 2.0,
                        model.height() / 2.0, 0.0};
}

// Whether every stride-th border position maps inside the sensor at the focal scale.
bool BorderInside(const CalibrationModel& model, double scale, int stride) {
    const lens::Camera output = Scaled(model, scale);
    const double width = model.width();
    const double height = model.height();
    for (int k = 0; k < 4 * kBorderSamples; k += stride) {
        double u = 0.0;
        double v = 0.0;
        BorderPosition(width, height, k, &u, &v);
        double su = 0.0;
        double sv = 0.0;
        if (!model.OutputToSensor(output, IdentityMatrix(), u, v, &su, &sv)) {
            return false;
        }
        if (!(su >= kInsideMargin && su <= width - kInsideMargin && sv >= kInsideMargin &&
              sv <= height - kInsideMargin)) {
            return false;
        }
    }
    return true;
}

// The smallest focal scale at which every stride-th border position maps inside.
bool SmallestInside(const CalibrationModel& model, int stride, double* scale, std::string* error) {
    // A focal scale at which the border maps inside (hi) and one at which it does not (lo).
    double hi = 1.0;
    int steps = 0;
    while (!BorderInside(model, hi, stride)) {
        if (++steps > kBracketSteps) {
            *error =
                "outputCamera: no focal length maps the whole output frame inside the "
                "sensor (is the principal point inside the frame?)";
            return false;
        }
        hi *= 2.0;
    }
    double lo = hi / 2.0;
    steps = 0;
    while (BorderInside(model, lo, stride)) {
        if (++steps > kBracketSteps) {
            *error =
                "outputCamera: the output frame maps inside the sensor at every focal "
                "length: nothing bounds the fit";
            return false;
        }
        hi = lo;
        lo /= 2.0;
    }
    for (int i = 0; i < kBisections; ++i) {
        const double mid = (lo + hi) / 2.0;
        if (BorderInside(model, mid, stride)) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    *scale = hi;
    return true;
}

// The search runs on every eighth border position (the corners and the middles of the
// sides among them); when all positions map inside at its answer, that answer is the
// search's on all positions too (more positions only raise the smallest scale). Else the
// search runs again on all of them.
bool FitInside(const CalibrationModel& model, lens::Camera* output, std::string* error) {
    double scale = 0.0;
    if (!SmallestInside(model, kCoarseStride, &scale, error)) {
        return false;
    }
    if (!BorderInside(model, scale, 1) && !SmallestInside(model, 1, &scale, error)) {
        return false;
    }
    *output = Scaled(model, scale);
    return true;
}

bool WholeSensor(const CalibrationModel& model, lens::Camera* output, std::string* error) {
    const double width = model.width();
    const double height = model.height();
    const double fx = model.sensor().fx;
    const double fy = model.sensor().fy;
    double scale = 0.0;
    bool bounded = false;
    for (int k = 0; k < 4 * kBorderSamples; ++k) {
        double u = 0.0;
        double v = 0.0;
        BorderPosition(width, height, k, &u, &v);
        double x = 0.0;
        double y = 0.0;
        if (!model.SensorToRay(u, v, &x, &y)) {
            *error = "outputCamera: sensor position (" + NumberText(u) + ", " + NumberText(v) +
                     ") lies beyond the lens model's range: no output camera sees the whole "
                     "sensor";
            return false;
        }
        // The output pixel is (scale fx x + width / 2, scale fy y + height / 2).
        const double limits[2] = {
            std::fabs(fx * x) > 0.0 ? (width / 2.0) / std::fabs(fx * x) : 0.0,
            std::fabs(fy * y) > 0.0 ? (height / 2.0) / std::fabs(fy * y) : 0.0};
        for (double limit : limits) {
            if (limit > 0.0 && (!bounded || limit < scale)) {
                scale = limit;
                bounded = true;
            }
        }
    }
    if (!bounded) {
        *error = "outputCamera: the sensor border gives no bound on the focal length";
        return false;
    }
    *output = Scaled(model, scale);
    return true;
}

}  // namespace

bool ChooseOutputCamera(const CalibrationModel& model, OutputCamera rule, lens::Camera* output,
                        std::string* error) {
    switch (rule) {
        case OutputCamera::kKeepFocal:
            *output = model.sensor();
            return true;
        case OutputCamera::kFitInside:
            return FitInside(model, output, error);
        case OutputCamera::kWholeSensor:
            return WholeSensor(model, output, error);
    }
    *error = "outputCamera: unknown rule";
    return false;
}

}  // namespace zaniq
