// The desk library's records built from calibrations: every field of each record and the
// builder's report, for a table of calibrations (each lens model, both geometries, each
// output-camera rule, a rotation tiling, a rolling-shutter tiling, a folded rotation, a
// calibration made at another image size, an active array inside a larger one, another
// frame size). Printed as a line of its own after the total, which digests the library's
// sections alone.
#include <string>
#include <vector>

#include "Calibration.h"
#include "GoldenCorpus.h"

namespace golden {

namespace {

using zaniq::Calibration;
using zaniq::LensModel;
using zaniq::OutputCamera;
using zaniq::Rotation;
using zaniq::WarpRequest;

// The coefficients are passed on in the order the lens model expects, and their number varies: the
// pinhole entries below use four, five or eight. The image size and region keep their defaults
// unless the caller sets them afterwards.
Calibration Camera(LensModel model, std::vector<double> k, double fx, double fy, double cx,
                   double cy, double skew) {
    Calibration c;
    c.model = model;
    c.fx = fx;
    c.fy = fy;
    c.cx = cx;
    c.cy = cy;
    c.skew = skew;
    c.coefficients = std::move(k);
    return c;
}

// For lens models given by coefficients alone: focal lengths and centre stay at the defaults of
// Calibration.
Calibration Profile(LensModel model, std::vector<double> k) {
    Calibration c;
    c.model = model;
    c.coefficients = std::move(k);
    return c;
}

WarpRequest Request(const Calibration& calibration, uint32_t geometry, OutputCamera rule) {
    WarpRequest request;
    request.calibration = calibration;
    request.geometry = geometry;
    request.outputCamera = rule;
    return request;
}

// Returns 48 requests: 7 calibrations under 3 rules and 2 geometries make 42, and six single cases
// follow. The digest runs over them in sequence, so reordering, adding or changing an entry
// changes its value even if the builder stays the same.
std::vector<WarpRequest> Requests() {
    const Calibration pinhole = Camera(LensModel::kPinhole, {-0.12, 0.04, 0.0008, -0.0006, -0.005},
                                       3120.5, 3118.25, 2011.75, 1493.5, 0.0);
    const Calibration rational =
        Camera(LensModel::kPinhole, {0.4, -0.1, 0.0004, 0.0002, 0.01, 0.5, -0.05, 0.01}, 3000.0,
               3000.0, 2000.0, 1500.0, 0.0);
    const Calibration fisheye = Camera(LensModel::kFisheye, {0.05, -0.01, 0.002, -0.0003}, 1800.0,
                                       1795.5, 2004.0, 1497.0, 0.0);
    const Calibration android = Camera(LensModel::kAndroid, {-0.06, 0.015, -0.001, 0.0008, -0.0005},
                                       3150.0, 3150.0, 1995.0, 1507.0, 0.3);
    const Calibration ptlens = Profile(LensModel::kPtLens, {0.01, -0.03, 0.005});
    const Calibration poly3 = Profile(LensModel::kPoly3, {-0.02});
    const Calibration poly5 = Profile(LensModel::kPoly5, {-0.04, 0.006});
    // Calibrated on a 16:9 image, so the two axes need different factors to reach a 4000 x 3000
    // frame: 1497.6 * 4000 / 1920 = 3120 across, but 1108.8 * 3000 / 1080 = 3080 down. A builder
    // that used one factor for both would give another record.
    Calibration small =
        Camera(LensModel::kPinhole, {-0.08, 0.02, 0.0, 0.0}, 1497.6, 1108.8, 964.8, 536.4, 0.0);
    small.imageWidth = 1920;
    small.imageHeight = 1080;

    std::vector<WarpRequest> requests;
    for (uint32_t geometry : {1u, 2u}) {
        for (OutputCamera rule :
             {OutputCamera::kKeepFocal, OutputCamera::kFitInside, OutputCamera::kWholeSensor}) {
            for (const Calibration& c :
                 {pinhole, rational, fisheye, android, ptlens, poly3, poly5}) {
                requests.push_back(Request(c, geometry, rule));
            }
        }
    }
    requests.push_back(Request(small, 2, OutputCamera::kKeepFocal));
    // An Android active array inside its pre-correction array.
    Calibration active = android;
    // The centre is counted from the corner of the larger array, so it moves by the region's
    // offset: 1995 + 16 = 2011. Seen from the region it is still 1995. The region is centred, with
    // 16 columns and 12 rows left over on each side.
    active.cx += 16.0;
    active.cy += 12.0;
    active.imageWidth = 4032;
    active.imageHeight = 3024;
    active.regionLeft = 16;
    active.regionTop = 12;
    active.regionWidth = 4000;
    active.regionHeight = 3000;
    requests.push_back(Request(active, 1, OutputCamera::kFitInside));

    WarpRequest tiled = Request(pinhole, 2, OutputCamera::kFitInside);
    tiled.tileColumns = 3;
    tiled.tileRows = 3;
    // A single rotation for all nine tiles, unlike the rolling case below.
    tiled.rotations = {Rotation{0.35, -0.6, 0.8}};
    requests.push_back(tiled);

    WarpRequest rolling = Request(android, 1, OutputCamera::kKeepFocal);
    rolling.tileColumns = 2;
    rolling.tileRows = 3;
    // Three rotations for three tile rows, so the camera turns a little further from one to the
    // next. A change to tileRows has to keep the two counts in step.
    rolling.rotations = {Rotation{0.1, 0.2, -0.3}, Rotation{0.15, 0.25, -0.2},
                         Rotation{0.2, 0.3, -0.1}};
    requests.push_back(rolling);

    WarpRequest folded = Request(fisheye, 2, OutputCamera::kKeepFocal);
    // No tile counts are set here, since this case is about the rotation going into the grid
    // nodes.
    folded.rotations = {Rotation{-1.5, 0.75, 2.25}};
    folded.foldRotationIntoGrid = true;
    requests.push_back(folded);

    WarpRequest other = Request(ptlens, 2, OutputCamera::kWholeSensor);
    // Still 4:3, at 0.48 of 4000 x 3000, with a lens profile that carries no pixel sizes of its
    // own.
    other.frameWidth = 1920;
    other.frameHeight = 1440;
    requests.push_back(other);
    return requests;
}

// Adds the record field by field, not as raw memory, because padding bytes have no defined value
// and floats must pass through the digest's own handling of NaN. The type of a field picks the
// overload and so the number of bytes added. A new field of the record is covered only once it is
// added here.
void AddRecord(Digest& digest, const OXAWarpsCropTransform& record) {
    digest.add(record.gridEnable);
    for (const ZANPointF& node : record.gridNodes) {
        digest.add(node.x);
        digest.add(node.y);
    }
    digest.add(record.gridDefinedOn.width);
    digest.add(record.gridDefinedOn.height);
    digest.add(record.geometry);
    digest.add(record.perspectiveEnable);
    digest.add(record.perspectiveColumns);
    // The cast settles on the 32-bit overload, so the rows count as four bytes whatever their
    // declared type.
    digest.add(static_cast<uint32_t>(record.perspectiveRows));
    for (const auto& matrix : record.perspectiveMatrices) {
        for (float element : matrix) {
            digest.add(element);
        }
    }
    digest.add(record.perspectiveWeight);
    digest.add(record.perspectiveDefinedOn.width);
    digest.add(record.perspectiveDefinedOn.height);
    digest.add(record.pointDomain.width);
    digest.add(record.pointDomain.height);
}

}  // namespace

// Builds each request and adds the outcome, the record, the report and the error text, in that
// order. A refusal is a result too: it enters as 0 with the characters of its message, so
// rewording a message that a request triggers changes the digest.
void SectionDeskRecords(Digest& digest) {
    for (const WarpRequest& request : Requests()) {
        // Declared inside the loop so that nothing from one request carries over into the next.
        OXAWarpsCropTransform record;
        zaniq::WarpBuildReport report;
        std::string error;
        const bool built = zaniq::BuildRecordFromCalibration(request, &record, &report, &error);
        digest.add(built);
        AddRecord(digest, record);
        digest.add(report.outputFx);
        digest.add(report.outputFy);
        digest.add(report.outputCx);
        digest.add(report.outputCy);
        digest.add(report.outputSkew);
        digest.add(report.tilingErrorPx);
        for (char c : error) {
            digest.addByte(static_cast<uint8_t>(c));
        }
    }
}

}  // namespace golden
