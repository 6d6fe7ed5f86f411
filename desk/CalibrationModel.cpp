/*
 * Maps pixels between an output camera and the sensor through the lens model. The constructor
 * brings the calibration's camera matrix to the frame once, and both directions then share that
 * camera and the distortion. One direction is normalise, rotate, distort, project; the other is
 * normalise and undistort, with no rotation undone, so its ray is the one after the turn.
 */
#include "CalibrationModel.h"

#include <cstdio>

namespace zaniq {

namespace {

lens::Camera SensorCamera(const WarpRequest& request) {
    const Calibration& calibration = request.calibration;
    const double width = request.frameWidth;
    const double height = request.frameHeight;
    const double imageWidth = calibration.imageWidth == 0 ? width : calibration.imageWidth;
    const double imageHeight = calibration.imageHeight == 0 ? height : calibration.imageHeight;
    // A region width of 0 means the region is the whole image, and an image width of 0 above means
    // the frame's own size.
    const bool whole = calibration.regionWidth == 0;
    const double regionWidth = whole ? imageWidth : calibration.regionWidth;
    const double regionHeight = whole ? imageHeight : calibration.regionHeight;
    lens::Camera camera{calibration.fx, calibration.fy, calibration.cx, calibration.cy,
                        calibration.skew};
    if (calibration.model == LensModel::kPtLens || calibration.model == LensModel::kPoly3 ||
        calibration.model == LensModel::kPoly5) {
        camera = lens::ProfileCamera(imageWidth, imageHeight);
    }
    // The offset is in pixels of the calibration's image, so it comes off before the scaling. With
    // cx 2000, regionLeft 400, regionWidth 3200 and a frame 1600 wide, cx becomes 1600 and then
    // 800; scaling first would give 600.
    camera.cx -= calibration.regionLeft;
    camera.cy -= calibration.regionTop;
    if (regionWidth != width) {
        const double ratio = width / regionWidth;
        camera.fx *= ratio;
        camera.cx *= ratio;
        camera.skew *= ratio;
    }
    if (regionHeight != height) {
        const double ratio = height / regionHeight;
        camera.fy *= ratio;
        camera.cy *= ratio;
    }
    return camera;
}

}  // namespace

std::string NumberText(double value) {
    char text[32];
    // Nine digits with sign, point and exponent take at most 16 characters, so the buffer holds
    // every value. One third gives 0.333333333.
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

CalibrationModel::CalibrationModel(const WarpRequest& request)
    : width_(request.frameWidth),
      height_(request.frameHeight),
      sensor_(SensorCamera(request)),
      distortion_(request.calibration.model, request.calibration.coefficients) {}

bool CalibrationModel::OutputToSensor(const lens::Camera& output, const Matrix3& rotation, double u,
                                      double v, double* su, double* sv) const {
    double x = 0.0;
    double y = 0.0;
    lens::Normalise(output, u, v, &x, &y);
    // `x` and `y` are turned in place. On either refusal the function returns before `su` and `sv`
    // are written.
    if (!RotateRay(rotation, &x, &y)) {
        return false;
    }
    double xd = 0.0;
    double yd = 0.0;
    if (!distortion_.Distort(x, y, &xd, &yd)) {
        return false;
    }
    lens::Project(sensor_, xd, yd, su, sv);
    return true;
}

bool CalibrationModel::SensorToRay(double su, double sv, double* x, double* y) const {
    double xd = 0.0;
    double yd = 0.0;
    lens::Normalise(sensor_, su, sv, &xd, &yd);
    return distortion_.Undistort(xd, yd, x, y);
}

const char* CalibrationModel::FailureText() const {
    // Chosen by the model alone: OutputToSensor returns just false, whether the rotation or the
    // distortion refused, so each text names both causes.
    switch (distortion_.model()) {
        case LensModel::kFisheye:
            return "beyond the field of view the fisheye model covers (its angle stops "
                   "growing, or the ray turns 90 degrees or more from the axis)";
        case LensModel::kPinhole:
        case LensModel::kAndroid:
            return "beyond the radius where the lens model stops growing (the lens would "
                   "fold), or the ray turns away from the camera";
        default:
            return "beyond the radius where the lens profile stops growing (the lens would "
                   "fold), or the ray turns away from the camera";
    }
}

}  // namespace zaniq
