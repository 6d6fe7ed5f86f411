// Stabilisation rotations: the rotation matrix of roll, pitch and yaw, and the tiling of
// homographies H = K R K^-1 the block applies after the grid.
//
// The tiles act on distorted sensor positions, so a tiling is exact only for a lens without
// distortion; the builder reports its largest distance from the exact model (the rotation
// applied to the ray before the distortion) over a lattice of the frame. Folding a single
// rotation into the grid nodes instead (WarpRequest::foldRotationIntoGrid) is exact.
#pragma once

#include <string>

#include "Calibration.h"
#include "LensModels.h"

namespace zaniq {

class CalibrationModel;

struct Matrix3 {
    double m[9];  // row-major
};

Matrix3 IdentityMatrix();

// R = Rz(roll) Rx(pitch) Ry(yaw): the output camera's ray d is seen along R d by the
// sensor. Roll turns about the optical axis (positive: x towards y, clockwise on the
// picture), pitch about the horizontal axis (positive: the ray turns upwards, -y), yaw
// about the vertical axis (positive: the ray turns towards +x). Sines and cosines of the
// degrees are correctly rounded (DeskMath.h).
Matrix3 RotationMatrix(const Rotation& rotation);

// (x, y, 1) -> R (x, y, 1), back to z = 1. False when the turned ray does not point forwards.
bool RotateRay(const Matrix3& rotation, double* x, double* y);

// Fills the perspective part of *record (tileColumns x tileRows tiles, each from its tile
// row's rotation, in centred pixels of the frame, weight 256) and the tiling's largest
// distance in pixels from the exact model over a 65 x 49 lattice of the frame.
bool BuildTiles(const CalibrationModel& model, const lens::Camera& output,
                const WarpRequest& request, OXAWarpsCropTransform* record, double* errorPx,
                std::string* error);

}  // namespace zaniq
