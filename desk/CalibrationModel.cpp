#include "CalibrationModel.h"

namespace zaniq {

namespace {

lens::Camera SensorCamera(const WarpRequest& request) {
    const Calibration& calibration = request.calibration;
    const double width = request.frameWidth;
    const double height = request.frameHeight;
    const double imageWidth = calibration.imageWidth == 0 ? width : calibration.imageWidth;
    const double imageHeight = calibration.imageHeight == 0 ? height : calibration.imageHeight;
    lens::Camera camera{calibration.fx, calibration.fy, calibration.cx, calibration.cy,
                        calibration.skew};
    if (calibration.model == LensModel::kPtLens || calibration.model == LensModel::kPoly3 ||
        calibration.model == LensModel::kPoly5) {
        camera = lens::ProfileCamera(imageWidth, imageHeight);
    }
    if (imageWidth != width) {
        const double ratio = width / imageWidth;
        camera.fx *= ratio;
        camera.cx *= ratio;
        camera.skew *= ratio;
    }
    if (imageHeight != height) {
        const double ratio = height / imageHeight;
        camera.fy *= ratio;
        camera.cy *= ratio;
    }
    return camera;
}

}  // namespace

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
