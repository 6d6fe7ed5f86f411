// Record building from a calibration. The grid node at each lattice position of the output
// frame holds the distorted sensor position of that undistorted position:
//
//   output pixel q --(output camera)^-1--> ray --(rotation, when folded)--> ray'
//     --distortion--> distorted normalised position --(sensor camera)--> sensor pixel
//
// The sensor camera is the calibration's matrix scaled to the frame; the output camera is
// chosen by the OutputCamera rule (OutputCamera.cpp); rotations become tiles
// (Stabilisation.cpp) unless folded into the nodes.
#include "Calibration.h"

#include <cmath>
#include <cstring>

#include "CalibrationModel.h"
#include "LensModels.h"
#include "OutputCamera.h"
#include "Stabilisation.h"

namespace zaniq {

namespace {

// Caps the frame's sides and the calibration image's sides. The region's four fields have no cap
// of their own, which is why CheckRegion adds them in 64 bits.
constexpr uint32_t kLargestFrame = 65536;
constexpr uint32_t kLargestTiles = 3;
// Largest distance of a node from the frame centre on either axis, in pixels. Near this bound a
// float still resolves 1/16 pixel, and the spacing grows beyond it.
constexpr double kLargestNode = 1e6;
constexpr double kLargestRotation = 45.0;

bool Finite(double value) {
    return std::isfinite(value);
}

// Picks between two opposite rules in CheckCalibration: these models need a usable matrix, the
// others must leave all five matrix fields at 0.
bool HasCameraMatrix(LensModel model) {
    return model == LensModel::kPinhole || model == LensModel::kFisheye ||
           model == LensModel::kAndroid;
}

// Returns the first problem found, or an empty string when the calibration passes. An enum value
// outside the known models has an empty name, and that is how it is caught here.
std::string CheckCalibration(const Calibration& calibration) {
    const char* name = LensModelName(calibration.model);
    if (name[0] == '\0') {
        return "model: unknown lens model";
    }
    const struct {
        const char* field;
        double value;
    } matrix[] = {{"fx", calibration.fx},
                  {"fy", calibration.fy},
                  {"cx", calibration.cx},
                  {"cy", calibration.cy},
                  {"skew", calibration.skew}};
    if (HasCameraMatrix(calibration.model)) {
        for (const auto& entry : matrix) {
            if (!Finite(entry.value)) {
                return std::string(entry.field) + ": must be finite";
            }
        }
        // The loop above has already refused NaN and infinities, so this turns away zero and
        // negative focal lengths.
        if (!(calibration.fx > 0.0)) {
            return "fx: must be positive";
        }
        if (!(calibration.fy > 0.0)) {
            return "fy: must be positive";
        }
    } else {
        for (const auto& entry : matrix) {
            // NaN compares unequal to 0 and is refused here as well, so this branch needs no
            // separate finiteness test.
            if (entry.value != 0.0) {
                return std::string(entry.field) + ": the " + name +
                       " model has no camera matrix (its centre is the image centre, its "
                       "radius half the shorter side): leave it 0";
            }
        }
    }
    // CheckRegion fills in a missing width and a missing height separately. Without this rule 1920
    // x 0 would mix a calibration width with a frame height.
    if ((calibration.imageWidth == 0) != (calibration.imageHeight == 0)) {
        return "imageWidth, imageHeight: give both, or neither for the frame's size";
    }
    if (calibration.imageWidth > kLargestFrame || calibration.imageHeight > kLargestFrame) {
        return "imageWidth, imageHeight: must be at most " + std::to_string(kLargestFrame);
    }
    if ((calibration.regionWidth == 0) != (calibration.regionHeight == 0)) {
        return "regionWidth, regionHeight: give both, or neither for the whole image";
    }
    return "";
}

// The region must lie inside the calibration image (the frame's size when not given).
std::string CheckRegion(const Calibration& calibration, uint32_t frameWidth, uint32_t frameHeight) {
    const uint64_t imageWidth = calibration.imageWidth == 0 ? frameWidth : calibration.imageWidth;
    const uint64_t imageHeight =
        calibration.imageHeight == 0 ? frameHeight : calibration.imageHeight;
    // Testing the width alone is enough, because CheckCalibration refuses a region with just one
    // side given. A corner without a size is refused rather than silently ignored.
    if (calibration.regionWidth == 0) {
        if (calibration.regionLeft != 0 || calibration.regionTop != 0) {
            return "regionLeft, regionTop: a region needs regionWidth and regionHeight";
        }
        return "";
    }
    // The sum is taken in 64 bits because 32 would wrap: a left edge of 4294967295 plus a width of
    // 2 would come out as 1 and look as if it fitted. A region that ends exactly on the image's
    // edge is accepted.
    if (uint64_t{calibration.regionLeft} + calibration.regionWidth > imageWidth ||
        uint64_t{calibration.regionTop} + calibration.regionHeight > imageHeight) {
        return "regionLeft .. regionHeight: the region must lie inside the calibration image (" +
               std::to_string(imageWidth) + " x " + std::to_string(imageHeight) + ")";
    }
    return "";
}

std::string CheckCoefficients(const Calibration& calibration) {
    return lens::Distortion(calibration.model, calibration.coefficients).Check();
}

// Gathers every precondition the building code relies on, such as a geometry of 1 or 2 and exactly
// one rotation when folding. Returns the first problem's text, or an empty string.
std::string CheckRequest(const WarpRequest& request) {
    if (request.frameWidth == 0 || request.frameWidth > kLargestFrame) {
        return "frameWidth: must be 1 .. " + std::to_string(kLargestFrame);
    }
    if (request.frameHeight == 0 || request.frameHeight > kLargestFrame) {
        return "frameHeight: must be 1 .. " + std::to_string(kLargestFrame);
    }
    if (request.geometry != 1 && request.geometry != 2) {
        return "geometry: must be 1 (35 x 27 nodes) or 2 (67 x 51 nodes)";
    }
    if (request.outputCamera != OutputCamera::kKeepFocal &&
        request.outputCamera != OutputCamera::kFitInside &&
        request.outputCamera != OutputCamera::kWholeSensor) {
        return "outputCamera: unknown rule";
    }
    // The braced list runs all three checks before the loop looks at a result, so the later ones
    // must cope with a calibration the first refuses, an unknown model included. The order of the
    // list decides which message is reported.
    for (const std::string& error :
         {CheckCalibration(request.calibration),
          CheckRegion(request.calibration, request.frameWidth, request.frameHeight),
          CheckCoefficients(request.calibration)}) {
        if (!error.empty()) {
            return error;
        }
    }
    if (request.tileColumns < 1 || request.tileColumns > kLargestTiles) {
        return "tileColumns: must be 1 .. 3";
    }
    if (request.tileRows < 1 || request.tileRows > kLargestTiles) {
        return "tileRows: must be 1 .. 3";
    }
    const size_t count = request.rotations.size();
    // No rotation or a single one fits every tiling. Otherwise the count must match the rows: with
    // tileRows 3, three rotations pass and two are refused.
    if (count > 1 && count != request.tileRows) {
        return "rotations: give one rotation, or one per tile row (" +
               std::to_string(request.tileRows) + "), not " + std::to_string(count);
    }
    if (request.foldRotationIntoGrid && count != 1) {
        return "foldRotationIntoGrid: folds exactly one rotation, not " + std::to_string(count);
    }
    for (size_t i = 0; i < count; ++i) {
        const Rotation& rotation = request.rotations[i];
        const struct {
            const char* field;
            double value;
        } angles[] = {{"rollDegrees", rotation.rollDegrees},
                      {"pitchDegrees", rotation.pitchDegrees},
                      {"yawDegrees", rotation.yawDegrees}};
        for (const auto& angle : angles) {
            // The negated comparison keeps both limits in range, so exactly 45 and -45 pass.
            if (!Finite(angle.value) || !(std::fabs(angle.value) <= kLargestRotation)) {
                return "rotations[" + std::to_string(i) + "]." + angle.field +
                       ": must be within -45 .. 45 degrees";
            }
        }
    }
    return "";
}

}  // namespace

bool BuildRecordFromCalibration(const WarpRequest& request, OXAWarpsCropTransform* record,
                                WarpBuildReport* report, std::string* error) {
    // Cleared before the request is checked, so fields not set below, such as the tiles of a
    // request without rotations, stay 0.
    std::memset(record, 0, sizeof *record);
    *report = WarpBuildReport{};
    // A refusal leaves nothing half-built behind.
    auto refuse = [&](const std::string& why) {
        // Needed although the record was cleared on entry: a failure at a late node or in
        // BuildTiles comes after many nodes have been written.
        std::memset(record, 0, sizeof *record);
        *report = WarpBuildReport{};
        // An empty text leaves *error as it is. It is used after ChooseOutputCamera and
        // BuildTiles, which are handed the error pointer themselves.
        if (!why.empty()) {
            *error = why;
        }
        return false;
    };
    // Must come before the model is constructed and before rotations[0] is read.
    const std::string problem = CheckRequest(request);
    if (!problem.empty()) {
        return refuse(problem);
    }
    const CalibrationModel model(request);

    lens::Camera output;
    if (!ChooseOutputCamera(model, request.outputCamera, &output, error)) {
        return refuse("");
    }
    report->outputFx = output.fx;
    report->outputFy = output.fy;
    report->outputCx = output.cx;
    report->outputCy = output.cy;
    report->outputSkew = output.skew;

    const bool fold = request.foldRotationIntoGrid;
    Matrix3 rotation = IdentityMatrix();
    // The identity stays in place when the rotations go to the tiles, so the nodes then carry the
    // lens alone.
    if (fold) {
        rotation = RotationMatrix(request.rotations[0]);
    }

    const unsigned rows = request.geometry == 1 ? 27u : 51u;
    const unsigned columns = request.geometry == 1 ? 35u : 67u;
    const double width = model.width();
    const double height = model.height();
    // Two of the nodes on each axis form a ring outside the frame, so 35 columns span it in 32
    // steps. For a width of 4000 a step is 125: column 1 lies at 0, column 33 at 4000, and the
    // ring columns 0 and 34 at -125 and 4125.
    const double stepsX = static_cast<double>(columns - 3);
    const double stepsY = static_cast<double>(rows - 3);
    for (unsigned r = 0; r < rows; ++r) {
        const double v = (static_cast<double>(r) - 1.0) * height / stepsY;
        for (unsigned c = 0; c < columns; ++c) {
            const double u = (static_cast<double>(c) - 1.0) * width / stepsX;
            double su = 0.0;
            double sv = 0.0;
            // A lambda, so the text is put together only when a node is refused.
            auto node = [&]() {
                return "node (" + std::to_string(r) + ", " + std::to_string(c) +
                       ") at output position (" + NumberText(u) + ", " + NumberText(v) + ")";
            };
            if (!model.OutputToSensor(output, rotation, u, v, &su, &sv)) {
                return refuse(node() + ": " + model.FailureText());
            }
            // Nodes are stored relative to the frame centre: at a width of 4000, a sensor x of
            // 2125 becomes 125.
            const double x = su - width / 2.0;
            const double y = sv - height / 2.0;
            // The finiteness test is needed beside the limit, because a NaN compares false with
            // kLargestNode and would otherwise be stored.
            if (!Finite(x) || !Finite(y) || std::fabs(x) > kLargestNode ||
                std::fabs(y) > kLargestNode) {
                return refuse(node() + ": the sensor position (" + NumberText(x) + ", " +
                              NumberText(y) + ") lies beyond 1e6 pixels of the centre");
            }
            // Nodes are stored row after row: with 67 columns, node (2, 5) has index 2 * 67 + 5 =
            // 139. The position is narrowed to float here, after all the arithmetic on it was done
            // in double.
            record->gridNodes[r * columns + c] =
                ZANPointF{static_cast<float>(x), static_cast<float>(y)};
        }
    }
    record->gridEnable = 1u;
    record->geometry = request.geometry;
    record->gridDefinedOn = ZANDimension{request.frameWidth, request.frameHeight};
    record->pointDomain = ZANDimension{request.frameWidth, request.frameHeight};

    // A folded rotation is already in the nodes, so building tiles from it too would apply it
    // twice.
    if (!request.rotations.empty() && !fold) {
        if (!BuildTiles(model, output, request, record, &report->tilingErrorPx, error)) {
            return refuse("");
        }
    }
    return true;
}

// The empty string for a value outside the enumerators is relied on by CheckCalibration, so a new
// model needs its case here before any request can use it.
const char* LensModelName(LensModel model) {
    switch (model) {
        case LensModel::kPinhole:
            return "pinhole";
        case LensModel::kFisheye:
            return "fisheye";
        case LensModel::kAndroid:
            return "android";
        case LensModel::kPtLens:
            return "ptlens";
        case LensModel::kPoly3:
            return "poly3";
        case LensModel::kPoly5:
            return "poly5";
    }
    return "";
}

// Compares against LensModelName, so each spelling is kept in one place. The match is exact, case
// included, and *model is left untouched when nothing matches. A new model must also be added to
// the list below.
bool LensModelFromName(const std::string& name, LensModel* model) {
    const LensModel all[] = {LensModel::kPinhole, LensModel::kFisheye, LensModel::kAndroid,
                             LensModel::kPtLens,  LensModel::kPoly3,   LensModel::kPoly5};
    for (LensModel candidate : all) {
        if (name == LensModelName(candidate)) {
            *model = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace zaniq
