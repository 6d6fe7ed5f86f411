// A checked calibration request as the maps the record builder needs: output pixels to
// sensor pixels (the grid nodes' closed form) and sensor pixels back to rays (the search
// the whole-sensor rule needs), in pixels of the frame with the origin at its top-left.
#pragma once

#include <string>

#include "Calibration.h"
#include "LensModels.h"
#include "Stabilisation.h"

namespace zaniq {

// A position or value in the builder's messages (up to nine significant digits).
std::string NumberText(double value);

class CalibrationModel {
  public:
    // The request must have passed the builder's checks.
    explicit CalibrationModel(const WarpRequest& request);

    double width() const { return width_; }
    double height() const { return height_; }
    // The calibration's camera matrix scaled to the frame (width ratio for fx, cx and the
    // skew, height ratio for fy and cy); for the lens-database models the image centre
    // and half the shorter side.
    const lens::Camera& sensor() const { return sensor_; }
    const lens::Distortion& distortion() const { return distortion_; }

    // The sensor pixel the output pixel (u, v) of the output camera samples, the ray
    // turned by `rotation` first. False where the model is not defined (FailureText).
    bool OutputToSensor(const lens::Camera& output, const Matrix3& rotation, double u, double v,
                        double* su, double* sv) const;
    // The ray (x, y, 1) of the sensor pixel (su, sv): the model's inverse, a search with
    // fixed iteration counts. False where the model's growing range does not reach it.
    bool SensorToRay(double su, double sv, double* x, double* y) const;

    const char* FailureText() const;

  private:
    double width_;
    double height_;
    lens::Camera sensor_;
    lens::Distortion distortion_;
};

}  // namespace zaniq
