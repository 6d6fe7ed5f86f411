// Warp records built from a camera calibration: the grid whose node at each undistorted
// (output) lattice position holds the distorted sensor position the calibration gives in
// closed form, and optionally a tiling of stabilisation homographies.
//
// Every record is built in double with + - * / and sqrt only (sines, cosines and arc
// tangents through our own correctly rounded routines), rounded once to the record's
// floats, with searches of fixed iteration counts: the same request gives the same record
// bits with every compiler, optimisation level and processor.
//
// Stabilisation: the block applies the tiles after the grid, on distorted positions, where
// K R K^-1 is exact only for a lens without distortion. Each tile is therefore the
// homography fitted (least squares over a lattice of the frame, weighted by the tile's
// share of the blend) to the exact model, the rotation turning the ray before the
// distortion; the report gives the tiling's largest remaining distance from that model.
// A single rotation can instead be folded into the grid nodes, which is exact.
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
// the frame itself, origin at its top-left corner); the lens-database models have no
// camera matrix: their centre is the image centre and their radius is normalised to half
// the shorter side.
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
    // The part of the calibration image the frame shows, in its pixels: Android's active
    // array inside the pre-correction array, or a crop. 0 x 0: the whole image. The camera
    // matrix moves by the region's corner, then scales by frame size / region size on each
    // axis (fx, cx and the skew by the width ratio, fy and cy by the height ratio).
    uint32_t regionLeft = 0;
    uint32_t regionTop = 0;
    uint32_t regionWidth = 0;
    uint32_t regionHeight = 0;
};

// How the corrected output's ideal camera is chosen. Fit inside and whole sensor centre it
// on the frame, without skew, and keep the calibration's fx : fy; the searches have fixed
// iteration counts (OutputCamera.h).
enum class OutputCamera {
    kKeepFocal,    // the calibration's matrix scaled to the frame (centre and skew too)
    kFitInside,    // the widest view whose whole output border maps inside the sensor
    kWholeSensor,  // the narrowest view that shows every sensor border position
};

// A camera rotation in degrees (about the optical axis, the horizontal, the vertical):
// R = Rz(roll) Rx(pitch) Ry(yaw) turns the output camera's ray d into the sensor's ray R d.
// Positive roll turns x towards y (clockwise on the picture), positive pitch turns the ray
// upwards (-y), positive yaw towards +x. Each angle within -45 .. 45 degrees.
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
    double outputSkew = 0.0;  // kept from the calibration by kKeepFocal, else 0
    // Largest distance, in frame pixels, between the tiling's answer (the grid's closed form,
    // then the float tiles blended as the block blends them) and the exact model (the ray
    // turned before the distortion), over a 65 x 49 lattice of the output frame. With one
    // rotation per tile row, the exact model blends the rows' angles between the row
    // centres as the tiles blend. 0 without rotations or with the rotation folded.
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
