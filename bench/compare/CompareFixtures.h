// What the comparison benchmarks share: the frame, the warp records built from a lens
// profile, the point sets, a plain forward evaluation of a grid, and the library's own
// forward warp used to check inverse results.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "BenchLenses.h"
#include "TarnWarp.h"
#include "ZanIQUtils.h"

namespace zaniqcompare {

// The frame the points live in, and the domain the grid and the matrices are given on.
constexpr uint32_t kFrameWidth = 4000u;
constexpr uint32_t kFrameHeight = 3000u;
constexpr double kFrameCenterX = 2000.0;
constexpr double kFrameCenterY = 1500.0;
// Pixels per normalised lens unit: half the shorter side of the frame. The peer's camera
// matrix uses it as its focal length, so its normalised coordinates are the lens's.
constexpr double kLensUnitPixels = 1500.0;

enum class GridSize { k67x51, k35x27 };

struct GridShape {
    uint32_t columns;
    uint32_t rows;
    uint32_t step;      // lattice step in virtual units
    uint32_t geometry;  // the record's geometry code
};

GridShape ShapeOf(GridSize size);

enum class Perspective { kNone, kSingle, kTiled3x3 };

// Where the lens sends an undistorted position, and back; centred pixel coordinates.
void DistortCentred(const LensProfile& lens, double x, double y, double* dx, double* dy);
void UndistortCentred(const LensProfile& lens, double x, double y, double* ux, double* uy);

// Largest undistorted normalised radius the outer-ring lattice of a grid reaches.
double LatticeReachUnits(GridSize size);

// Output-to-input matrices, each for centred pixel coordinates of the frame: a stabilising
// rotation with a little zoom, shift and keystone; and a 3 x 3 tiling of variants of it
// that shift from tile row to tile row (as a rolling-shutter correction does).
void SingleMatrix(float m[9]);
void TiledMatrices(float m[9][9]);
// Projects a point of the frame (pixel coordinates) through a centred matrix, in double.
void ProjectPixel(const float m[9], double x, double y, double* px, double* py);
// The pixel-coordinate inverse of a centred matrix, as the peer's 3 x 3 double matrix.
void InversePixelMatrix(const float m[9], double out[9]);

// Fills a record as the pipeline would: the lens's grid (OUT_2_IN: the node of each
// undistorted lattice position holds the distorted position), the matrices as asked, the
// frame as point domain.
void BuildRecord(const LensProfile& lens, GridSize size, Perspective perspective,
                 OXAWarpsCropTransform* record);

enum class PointSet { kRaster, kRandom, kFaceBox };
const char* PointSetName(PointSet set);

// Raster: an nx x ny lattice of cell centres over the frame, row by row, with nx * ny =
// count (1, 4, 100, 1000, 10000: 1x1, 2x2, 10x10, 40x25, 100x100). Random: the first count
// of 10,000 points spread uniformly over the frame in random order (seeded). Face box: the
// four corners of a 400 x 400 box right of and above the centre (count is ignored).
std::vector<ZANPointF> MakePoints(PointSet set, uint32_t count);

// A plain forward evaluation of an outer-ring grid given on the frame: Catmull-Rom
// weights computed per point from the fraction, a 4 x 4 gather, no tables, no edge
// handling beyond clamping the cell (the outer ring covers the frame).
struct PlainGrid {
    const ZANPointF* nodes;
    uint32_t columns;
    uint32_t rows;
    float step;  // virtual units
};
void PlainForward(const PlainGrid& grid, const ZANPointF* in, unsigned int count, ZANPointF* out);

// The library's own forward warp (grid, then matrices) of a record, for checking that an
// inverse result maps back onto its point.
class ForwardWarp {
  public:
    explicit ForwardWarp(const OXAWarpsCropTransform& record);
    // false when the library refused the warp.
    bool Apply(const ZANPointF* in, unsigned int count, ZANPointF* out) const;

  private:
    std::vector<ZANPointF> nodes_;
    std::vector<float> matrices_;
    TarnWarp_t warp_{};
    TarnFloat2_t size_{};
};

bool InsideFrame(const ZANPointF& p);
double Distance(const ZANPointF& a, double x, double y);

}  // namespace zaniqcompare
