// Warp records built from a camera calibration: the grid whose node at each undistorted
// (output) lattice position holds the distorted sensor position the calibration gives in
// closed form, and optionally a tiling of stabilisation homographies.
//
// Every record is built in double with + - * / and sqrt only (sines, cosines and arc
// tangents through our own correctly rounded routines), rounded once to the record's
// floats, with searches of fixed iteration counts: the same request gives the same record
// bits with every compiler, optimisation level and processor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZanIQUtils.h"

namespace zaniq {

enum class LensModel {
    kPinhole,  // k1, k2, p1, p2[, k3[, k4, k5, k6]]: 4, 5 or 8 coefficients
    kFisheye,  // k1, k2, k3, k4
    kAndroid,  // kappa1..kappa5: three radial, two tangential (kappa4 is p1, kappa5 p2)
    kPtLens,   // a, b, c: rd = ru (a ru^3 + b ru^2 + c ru + 1 - a - b - c)
    kPoly3,    // k1: rd = ru (1 - k1 + k1 ru^2)
    kPoly5,    // k1, k2: rd = ru (1 + k1 ru^2 + k2 ru^4)
};

// A calibration as its maker gives it. The camera matrix (fx, fy, cx, cy, skew) is in
// pixels of the image the calibration was made at (imageWidth x imageHeight; 0 x 0 means
// the frame itself); the lens-database models have no camera matrix: their centre is the
// image centre and their radius is normalised to half the shorter side.
struct Calibration {
    LensModel model = LensModel::kPinhole;
    double fx = 0.0;
    double fy = 0.0;
    double cx = 0.0;
    double cy = 0.0;
    double skew = 0.0;
    std::vector<double> coefficients;  // in the model's own order (above)
    uint32_t imageWidth = 0;           // size the calibration was made at; 0: the frame's
    uint32_t imageHeight = 0;
};

// How the corrected output's ideal camera is chosen.
enum class OutputCamera {
    kKeepFocal,    // the calibration's own focal length and centre
    kFitInside,    // the largest focal length whose whole output frame maps inside the sensor
    kWholeSensor,  // the focal length at which the whole sensor is seen in the output
};

// A camera rotation in degrees (about the optical axis, the horizontal, the vertical).
struct Rotation {
    double rollDegrees = 0.0;
    double pitchDegrees = 0.0;
    double yawDegrees = 0.0;
};

struct WarpRequest {
    Calibration calibration;
    uint32_t frameWidth = 4000;  // the frame the record describes (its pointDomain)
    uint32_t frameHeight = 3000;
    uint32_t geometry = 2;  // 1: 35 x 27 nodes, 2: 67 x 51 nodes (with the outer ring)
    OutputCamera outputCamera = OutputCamera::kKeepFocal;
    // Stabilisation: none when empty; one rotation for the whole frame, or one per tile row
    // (rolling shutter), on a tileColumns x tileRows tiling (1..3 each).
    std::vector<Rotation> rotations;
    uint32_t tileColumns = 1;
    uint32_t tileRows = 1;
    // One rotation folded into the grid nodes instead of the tiles: exact for every lens
    // (the tiles act on distorted positions, exact only without distortion), no tiling.
    bool foldRotationIntoGrid = false;
};

// What was built, beside the record.
struct WarpBuildReport {
    double outputFx = 0.0;  // the output camera chosen, in frame pixels
    double outputFy = 0.0;
    double outputCx = 0.0;
    double outputCy = 0.0;
    // Largest distance, in frame pixels, between the tiling's answer and the exact model of
    // the rotation over the frame (0 without rotations).
    double tilingErrorPx = 0.0;
};

// Checks the request (message naming the field on refusal) and fills *record (zeroed first).
bool BuildRecordFromCalibration(const WarpRequest& request, OXAWarpsCropTransform* record,
                                WarpBuildReport* report, std::string* error);

// The model's name as the tool and the module spell it ("pinhole", "fisheye", "android",
// "ptlens", "poly3", "poly5"), and back.
const char* LensModelName(LensModel model);
bool LensModelFromName(const std::string& name, LensModel* model);

}  // namespace zaniq
