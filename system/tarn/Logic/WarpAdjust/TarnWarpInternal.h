// Tarn warp library internals: validity rules, transforms, inversion, interpolation and
// the topology engine. Not installed; tests include it.
#pragma once

#include <cmath>
#include <cstdint>

#include "TarnWarp.h"

// ---- Validity rules -----------------------------------------------------------------------

// Counts, buffer, nonzero domain, centerType <= 1, weight <= 256; ignores enable.
TarnWarpResult_t checkInputTarnWarpMatrices(const TarnWarpMatrices_t* matrices);
// A disabled grid passes; an enabled one needs counts, nodes and, for four corners, points.
TarnWarpResult_t checkInputTarnWarpGrid(const TarnWarpGrid_t* grid);
// Enabled perspective part: counts, buffer, defined on (8192, 6144), weight <= 256.
bool isVirtualTarnWarpMatrices(const TarnWarpMatrices_t* matrices);
// Enabled grid part: counts, nodes, defined on (8192, 6144), four-corner points present.
bool isVirtualTarnWarpGrid(const TarnWarpGrid_t* grid);
bool isVirtualDomain(TarnWarpDomain_t domain);

// Count products in 64 bits: numRows x numColumns never wraps.
inline uint64_t TarnCountProduct(uint32_t numRows, uint32_t numColumns) {
    return static_cast<uint64_t>(numRows) * static_cast<uint64_t>(numColumns);
}
// Node products at or above 2^32 cannot be addressed.
constexpr uint64_t TARN_MAX_NODE_PRODUCT = 0xFFFFFFFFull;
// Counts no operation can address: more tiles than a perspective part holds, or 2^32 nodes
// or more. Both ignore enable.
inline bool TarnTooManyMatrices(const TarnWarpMatrices_t* matrices) {
    return TarnCountProduct(matrices->numRows, matrices->numColumns) > TARN_MAX_MATRICES;
}
inline bool TarnTooManyNodes(const TarnWarpGrid_t* grid) {
    return TarnCountProduct(grid->numRows, grid->numColumns) > TARN_MAX_NODE_PRODUCT;
}

// ---- Virtual-domain conversion ------------------------------------------------------------

// Copies a grid part into out's own buffers (destination first).
void memcpyGrid(TarnWarpGrid_t* out, const TarnWarpGrid_t* in);

// ---- Perspective transform and matrix inversion -------------------------------------------

// Maps one point through the perspective part (tile blending for tilings).
void perspectiveTransform(Coord point, const TarnWarpMatrices_t* matrices,
                          TarnWarpGridCoord_t* out);
// perspectiveTransform of every node (c, r) of a lattice, at TarnInternalLatticePosition(c,
// stepX, originX) by TarnInternalLatticePosition(r, stepY, originY), into out row by row:
// node for node the same bits, at a fraction of the cost.
void perspectiveTransformLattice(const TarnWarpMatrices_t* matrices, uint32_t numColumns,
                                 uint32_t numRows, float originX, float stepX, float originY,
                                 float stepY, TarnWarpGridCoord_t* out);
TarnWarpResult_t transformRegularMatrices(const TarnWarpMatrices_t* matrices,
                                          const TarnWarpGridCoord_t* inPoints, unsigned count,
                                          TarnWarpGridCoord_t* outPoints);
// 3x3 inverse (not normalised); identity for |det| < 1e-5. in == out allowed.
void TarnInternalMatrixInverse(const float* in, float* out);

// ---- Bicubic kernel and grid transform ----------------------------------------------------

// Interpolates a 4x4 neighbourhood at the fixed-point fractions (fracBits fractional bits).
void TarnBicubicInterpolation(const TarnWarpGridCoord_t (*neighbourhood)[4], uint32_t fracX,
                              uint32_t fracY, int32_t fracBits, TarnWarpGridCoord_t* out);
// Weights (w0, w1, w2) of phase j = 0..128 (phases above 128 give phase 128).
void TarnBicubicPhaseWeights(uint32_t phase, float weights[3]);

// Maps one point forward through a grid; always writes *out.
void gridTransform(TarnWarpGridCoord_t point, const TarnWarpGrid_t* grid, TarnWarpGridCoord_t* out);
// gridTransform without its messages and without the shorter way for the lattices of the warp
// block: the reference that way must agree with bit for bit.
void TarnInternalGridTransformGeneral(TarnWarpGridCoord_t point, const TarnWarpGrid_t* grid,
                                      TarnWarpGridCoord_t* out);
// Inverse of an integer 3x3 matrix (exact 64-bit cofactors); unit matrix when singular.
void TarnInternalMatrixInverseInt(const int64_t* in, double* out);
// Computes the four extrapolation points of a grid from its corner cells.
void TarnCalcExtrapolationPointsInternal(TarnWarpGrid_t* grid);

// ---- Assist grid --------------------------------------------------------------------------

TarnWarpResult_t TarnInternalResamplePerspectiveToGrid(const TarnWarpMatrices_t* in,
                                                       unsigned numColumns, unsigned numRows,
                                                       unsigned extrapolateType, bool narrowRing,
                                                       TarnWarpGrid_t* out);

// First node position and the span to the last one, per axis; every value is exact in single
// precision.
struct TarnLatticeExtent {
    float originX;
    float originY;
    float spanX;
    float spanY;
};

// The lattice a grid's nodes are taken to sit on, for the inverse mapping and the assist-grid
// sampling alike: an outer ring adds one ring of nodes beyond every edge of the virtual domain,
// at the step of the block's 67-column grids (128, narrow) or of its 35-column grids (256,
// wide); every other type spans the domain itself. The forward transform places a lattice by
// its step instead: the two agree for the block's 67 x 51 and 35 x 27 grids.
constexpr TarnLatticeExtent TarnInternalLatticeExtent(uint32_t extrapolateType, bool narrowRing) {
    const float ring = extrapolateType != EXTRAPOLATION_TYPE_OUTER_RING ? 0.0f
                       : narrowRing                                     ? 128.0f
                                                                        : 256.0f;
    const float halfX = static_cast<float>(TARN_VIRTUAL_WIDTH / 2u) + ring;
    const float halfY = static_cast<float>(TARN_VIRTUAL_HEIGHT / 2u) + ring;
    return TarnLatticeExtent{-halfX, -halfY, 2.0f * halfX, 2.0f * halfY};
}

// Lattice position index * step + origin, fused: the assist-grid samples and the inverse
// lattice share it so that the two agree bit for bit.
inline float TarnInternalLatticePosition(uint32_t index, float step, float origin) {
    return std::fmaf(static_cast<float>(index), step, origin);
}

// ---- Inverse grid mapping -----------------------------------------------------------------

struct GridPoint {
    uint32_t column;
    uint32_t row;
};

struct Barycentric {
    GridPoint vertices[3];
    double lambdas[3];
};

// 0 when out holds a triangle around anchor for point, 1 when not.
int findBarycentricCoordinates(const TarnWarpGrid_t* grid, GridPoint anchor,
                               TarnWarpGridCoord_t point, Barycentric* out,
                               bool allowApproximation);

// Correctly rounded single-precision atan2 (independent of the C library).
float TarnInternalAtan2f(float y, float x);
// Whether the angle between two edges, atan2(cross, dot) rounded to single precision, lies
// within 0.035 of 0 or pi (the refinement's sliver test).
bool TarnInternalIsSliverAngle(float cross, float dot);

// ---- Topology -----------------------------------------------------------------------------

enum TarnWarpStepDirection_t : uint32_t {
    INVERSE = 0,
    REGULAR = 1,
};

struct TarnWarpTopologyStep_t {
    const TarnWarpGrid_t* grid;
    const TarnWarpMatrices_t* matrices;
    TarnWarpStepDirection_t direction;
};

TarnWarpResult_t TarnInternalApplyTopologyOnPoints(const TarnWarpTopologyStep_t* topology,
                                                   unsigned int topologySize,
                                                   const TarnWarpGridCoord_t* inPoints,
                                                   unsigned int numPoints, bool allowApproximation,
                                                   TarnWarpGridCoord_t* outPoints);

// Steps of a topology, each on the points in place.
TarnWarpResult_t transformRegularGrid(const TarnWarpGrid_t* grid, TarnWarpGridCoord_t* points,
                                      unsigned int numPoints);
TarnWarpResult_t transformInverseMatrix(const TarnWarpMatrices_t* matrices,
                                        TarnWarpGridCoord_t* points, unsigned int numPoints);
TarnWarpResult_t transformInverseGrid(const TarnWarpGrid_t* grid, TarnWarpGridCoord_t* points,
                                      unsigned int numPoints, bool allowApproximation);
