// Tarn warp library internals: validity rules, transforms, inversion, interpolation and
// the topology engine. Not installed; tests include it.
#pragma once

#include <cmath>
#include <cstddef>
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

struct TarnLazyLattice_t;

TarnWarpResult_t TarnInternalResamplePerspectiveToGrid(const TarnWarpMatrices_t* in,
                                                       unsigned numColumns, unsigned numRows,
                                                       unsigned extrapolateType, bool narrowRing,
                                                       TarnWarpGrid_t* out,
                                                       TarnLazyLattice_t* lazy = nullptr);

// An assist grid sampled on demand: a node is produced the first time the inverse mapping
// reads it, with the very operations of perspectiveTransformLattice's node-by-node form, so every
// node read has the bits the full sampling gives it. A call with few points reads a few dozen of
// the 256 nodes. Kept on the stack of one call; inactive (every node already there) when
// matrices is null.
// produced holds a word per row, a bit per column.
constexpr uint32_t TARN_LAZY_LATTICE_SIDE = 16u;
struct TarnLazyLattice_t {
    const TarnWarpMatrices_t* matrices;
    float originX;
    float stepX;
    float originY;
    float stepY;
    uint16_t produced[TARN_LAZY_LATTICE_SIDE];
};

// What producing nodes on demand needs again and again within one inverse step, on that
// step's stack: the tiles in double precision (exact conversions) and each lattice column's and
// row's position, tile slot and blend parameter, found on first use ([0] columns, [1] rows).
struct TarnLazyLatticeCache_t {
    double tiles[TARN_MAX_MATRICES * TARN_MATRIX_ELEMENTS];
    double position[2][TARN_LAZY_LATTICE_SIDE];
    double blend[2][TARN_LAZY_LATTICE_SIDE];
    uint8_t slot[2][TARN_LAZY_LATTICE_SIDE];
    uint16_t known[2];
};
void TarnInternalLazyLatticeCacheInit(const TarnLazyLattice_t* lazy, TarnLazyLatticeCache_t* cache);
// Produces nodes firstColumn .. endColumn - 1 of a row into out[0 ..]: perspectiveTransform at
// each one's lattice position, operation for operation.
void TarnInternalLazyLatticeRun(const TarnLazyLattice_t* lazy, TarnLazyLatticeCache_t* cache,
                                uint32_t row, uint32_t firstColumn, uint32_t endColumn,
                                TarnWarpGridCoord_t* out);
// Produces every node of the grid not yet produced (the full sampling) and marks them all.
void TarnInternalLazyLatticeFill(const TarnWarpGrid_t* grid, TarnLazyLattice_t* lazy,
                                 TarnLazyLatticeCache_t* cache);

// TarnWarpBuildAssistGrid with the choice of sampling on demand (an overload, since its messages
// name the function): with lazy non-null and a
// tiling and lattice it can take (every node has its bit in lazy->produced, a sampling that logs
// nothing), the checks, messages and grid fields are those of the full build, no node is
// sampled and *lazy describes the lattice; otherwise the grid is sampled in full and lazy, if
// given, left inactive.
TarnWarpResult_t TarnWarpBuildAssistGrid(const TarnWarpBuildAssistGridIn_t* in,
                                         TarnWarpBuildAssistGridOut_t* out,
                                         TarnLazyLattice_t* lazy);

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

// ---- Fast paths beside their plain references ----------------------------------------------
// Each fast path of the library keeps the plain computation it must equal bit for bit, callable
// beside it: the comparison harness (tests/check) runs both. None of these is on a hot path.

// The builds a cloned kernel has on this host: baseline is the build for any processor, fma the
// one for processors with fused multiply-add (x86-64 hosts that build both; elsewhere only the
// baseline, which is then the build itself).
enum TarnInternalKernelBuild_t : uint32_t {
    TARN_KERNEL_BASELINE = 0,
    TARN_KERNEL_FMA = 1,
};
// Whether the build exists here and the processor can run it.
bool TarnInternalKernelBuildRuns(TarnInternalKernelBuild_t build);

// The inverse step's walk to a node near the point, from start: the fast walk (all eight
// distances of an inner node at once, a branch per direction) in the given build, and the plain
// descent that tests every neighbour's bounds on its own. An unavailable build runs the baseline.
GridPoint TarnInternalWalkToNearNode(TarnInternalKernelBuild_t build, const TarnWarpGrid_t* grid,
                                     GridPoint start, TarnWarpGridCoord_t point);
GridPoint TarnInternalWalkToNearNodePlain(const TarnWarpGrid_t* grid, GridPoint start,
                                          TarnWarpGridCoord_t point);
// The eight triangles around an inner node (centre, rows columns apart) tested side by side:
// the ring position of the first that contains p, with its weights, or -1 (weights untouched).
int TarnInternalFirstContainingTriangle(TarnInternalKernelBuild_t build,
                                        const TarnWarpGridCoord_t* centre, ptrdiff_t columns,
                                        TarnWarpGridCoord_t p, double lambdas[3]);
// The general triangle search for any anchor, without the shortcut for inner nodes.
int TarnInternalFindTriangleGeneral(const TarnWarpGrid_t* grid, GridPoint anchor,
                                    TarnWarpGridCoord_t point, Barycentric* out,
                                    bool allowApproximation);
// TarnInternalAtan2f with the double-double evaluation for every angle: without the first value
// from the C library's double atan2 that decides all but the angles next to a boundary.
float TarnInternalAtan2fCareful(float y, float x);
// The sliver test by the rounded angle alone, without the decision from the two products.
bool TarnInternalIsSliverAnglePlain(float cross, float dot);

// The forward transform's shorter way for the lattices of the warp block, in the given build
// (on x86-64 hosts that build both, the baseline is the lane-by-lane fused kernel). False, with
// *out untouched, for any other grid or a build that does not run here.
bool TarnInternalGridTransformDelivered(TarnInternalKernelBuild_t build, TarnWarpGridCoord_t point,
                                        const TarnWarpGrid_t* grid, TarnWarpGridCoord_t* out);

// The forward transform's layout shortcuts, whose plain forms are divisions (TarnDivOrZero):
// numerator / divisor by a shift where the divisor is a power of two; whether numerator /
// divisor is q, tested without a division; a supported step's cell offsets 4096 / step and
// 3072 / step by a shift (false for an unsupported step, whose offsets are the quotients).
uint32_t TarnInternalLatticeStep(uint32_t numerator, uint32_t divisor);
bool TarnInternalIsQuotient(uint32_t numerator, uint32_t divisor, uint32_t q);
bool TarnInternalStepOffsets(uint32_t stepX, int32_t* offsetX, int32_t* offsetY);

// perspectiveTransformLattice in the given build (an unavailable one runs the baseline), and its
// plain form: perspectiveTransform node by node.
void TarnInternalPerspectiveLatticeWith(TarnInternalKernelBuild_t build,
                                        const TarnWarpMatrices_t* matrices, uint32_t numColumns,
                                        uint32_t numRows, float originX, float stepX, float originY,
                                        float stepY, TarnWarpGridCoord_t* out);
void TarnInternalPerspectiveLatticeByNode(const TarnWarpMatrices_t* matrices, uint32_t numColumns,
                                          uint32_t numRows, float originX, float stepX,
                                          float originY, float stepY, TarnWarpGridCoord_t* out);

// The grid part's node scaling of the conversion to the virtual domain (vectors, unrolled) in
// the given build, and one node at a time. in and out may be the same array.
void TarnInternalScaleNodes(TarnInternalKernelBuild_t build, const TarnWarpGridCoord_t* in,
                            uint64_t count, float sx, float sy, TarnWarpGridCoord_t* out);
void TarnInternalScaleNodesPlain(const TarnWarpGridCoord_t* in, uint64_t count, float sx, float sy,
                                 TarnWarpGridCoord_t* out);

// TarnBicubicInterpolation without its message, in the given build (an unavailable one runs the
// baseline).
void TarnInternalBicubicInterpolationWith(TarnInternalKernelBuild_t build,
                                          const TarnWarpGridCoord_t (*neighbourhood)[4],
                                          uint32_t fracX, uint32_t fracY, int32_t fracBits,
                                          TarnWarpGridCoord_t* out);
// The bicubic kernel one lane at a time: each column of x and of y, then the row, with the
// fused steps of the vector kernel in the same order (fracBits as TarnBicubicInterpolation
// takes them, without its message).
void TarnInternalBicubicInterpolationPlain(const TarnWarpGridCoord_t (*neighbourhood)[4],
                                           uint32_t fracX, uint32_t fracY, int32_t fracBits,
                                           TarnWarpGridCoord_t* out);

// ---- Topology -----------------------------------------------------------------------------

enum TarnWarpStepDirection_t : uint32_t {
    INVERSE = 0,
    REGULAR = 1,
};

struct TarnWarpTopologyStep_t {
    const TarnWarpGrid_t* grid;
    const TarnWarpMatrices_t* matrices;
    TarnWarpStepDirection_t direction;
    // For an inverse grid step whose grid is an assist grid sampled on demand.
    TarnLazyLattice_t* lazy = nullptr;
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
// With lazy active, the grid's nodes are produced as they are first read.
TarnWarpResult_t transformInverseGrid(const TarnWarpGrid_t* grid, TarnWarpGridCoord_t* points,
                                      unsigned int numPoints, bool allowApproximation,
                                      TarnLazyLattice_t* lazy);
