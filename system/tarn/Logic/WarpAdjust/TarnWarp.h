// Tarn warp library: the warp records, result codes and public warp operations.
//
// A warp (TarnWarp_t) has two optional parts: a tiling of up to nine 3x3 perspective
// matrices and a dense grid of mapped node positions. Every transform works in centred
// virtual coordinates of the 8192 x 6144 virtual domain: x in [-4096, 4096], y in
// [-3072, 3072]. The library never allocates: every pointer in a record borrows a buffer
// of the caller, and operations write into the buffers a record already designates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZanPointF.h"

// ---- Result codes -------------------------------------------------------------------------

typedef uint32_t TarnWarpResult_t;

constexpr TarnWarpResult_t TARN_WARP_OK = 0u;
// A transform cannot be applied to its data: not virtual, unsupported tiling, failed step.
constexpr TarnWarpResult_t TARN_WARP_ERR_TRANSFORM = 0x4000001u;
// A missing argument or inconsistent settings.
constexpr TarnWarpResult_t TARN_WARP_ERR_INVALID_INPUT = 0x4000002u;

#define TARN_WARP_SUCCEEDED(code) ((code) == TARN_WARP_OK)

// ---- Constants ----------------------------------------------------------------------------

constexpr uint32_t TARN_VIRTUAL_WIDTH = 8192u;
constexpr uint32_t TARN_VIRTUAL_HEIGHT = 6144u;
// Tiles of a perspective part at most, floats of one matrix (3x3, row-major) and points of
// a four-corner grid's extrapolation.
constexpr uint32_t TARN_MAX_MATRICES = 9u;
constexpr uint32_t TARN_MATRIX_ELEMENTS = 9u;
constexpr uint32_t TARN_EXTRAPOLATION_POINTS = 4u;

// ---- Value types --------------------------------------------------------------------------

// Grid nodes, extrapolation points and points to warp; the same struct as ZANPointF.
typedef ZANPointF TarnWarpGridCoord_t;

// An image size: x = width, y = height.
struct TarnFloat2_t {
    float x;
    float y;
};

// A point handed to the perspective transform.
struct Coord {
    double x;
    double y;
};

// Size of the domain a part is defined on.
struct TarnWarpDomain_t {
    uint32_t width;
    uint32_t height;
};

// ---- Enumerations (fixed 32-bit storage: any value a caller writes is representable) -------

enum TarnWarpDirection_t : uint32_t {
    OUT_2_IN = 0,  // output-image coordinates to input-image coordinates
    IN_2_OUT = 1,  // any nonzero value is treated as IN_2_OUT
};

enum TarnWarpCenterType_t : uint32_t {
    CENTERED = 0,
    NOT_CENTERED = 1,
};

enum TarnWarpExtrapolationType_t : uint32_t {
    EXTRAPOLATION_TYPE_NONE = 0,          // lattice spans exactly the domain
    EXTRAPOLATION_TYPE_FOUR_CORNERS = 1,  // as NONE, plus four points in gridExtrapolate
    EXTRAPOLATION_TYPE_OUTER_RING = 2,    // one extra ring of nodes outside the domain
};

// ---- Records ------------------------------------------------------------------------------

// Perspective part. Matrix (r, c) of the tiling is element r * numColumns + c; each
// matrix is nine floats m0..m8 in row-major order mapping (x, y) to
// ((m0 x + m1 y + m2) / w, (m3 x + m4 y + m5) / w) with w = m6 x + m7 y + m8.
struct TarnWarpMatrices_t {
    bool enable;
    TarnWarpDomain_t transformDefinedOn;
    TarnWarpCenterType_t centerType;
    uint32_t weight;  // 0..256, copied unchanged, never computed with
    uint32_t numRows;
    uint32_t numColumns;
    float* perspMatrices;
};

// Grid part. Node (r, c) is element r * numColumns + c.
struct TarnWarpGrid_t {
    bool enable;
    TarnWarpDomain_t transformDefinedOn;
    uint32_t numRows;
    uint32_t numColumns;
    TarnWarpGridCoord_t* grid;
    TarnWarpExtrapolationType_t extrapolateType;
    TarnWarpGridCoord_t* gridExtrapolate;  // 4 points, for EXTRAPOLATION_TYPE_FOUR_CORNERS
};

struct TarnWarp_t {
    TarnWarpMatrices_t matrices;
    TarnWarpGrid_t grid;
    TarnWarpDirection_t direction;
};

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(offsetof(TarnWarpMatrices_t, enable) == 0, "layout");
static_assert(offsetof(TarnWarpMatrices_t, transformDefinedOn) == 4, "layout");
static_assert(offsetof(TarnWarpMatrices_t, centerType) == 12, "layout");
static_assert(offsetof(TarnWarpMatrices_t, weight) == 16, "layout");
static_assert(offsetof(TarnWarpMatrices_t, numRows) == 20, "layout");
static_assert(offsetof(TarnWarpMatrices_t, numColumns) == 24, "layout");
static_assert(offsetof(TarnWarpMatrices_t, perspMatrices) == 32, "layout");
static_assert(sizeof(TarnWarpMatrices_t) == 40, "layout");
static_assert(offsetof(TarnWarpGrid_t, enable) == 0, "layout");
static_assert(offsetof(TarnWarpGrid_t, transformDefinedOn) == 4, "layout");
static_assert(offsetof(TarnWarpGrid_t, numRows) == 12, "layout");
static_assert(offsetof(TarnWarpGrid_t, numColumns) == 16, "layout");
static_assert(offsetof(TarnWarpGrid_t, grid) == 24, "layout");
static_assert(offsetof(TarnWarpGrid_t, extrapolateType) == 32, "layout");
static_assert(offsetof(TarnWarpGrid_t, gridExtrapolate) == 40, "layout");
static_assert(sizeof(TarnWarpGrid_t) == 48, "layout");
static_assert(offsetof(TarnWarp_t, matrices) == 0, "layout");
static_assert(offsetof(TarnWarp_t, grid) == 40, "layout");
static_assert(offsetof(TarnWarp_t, direction) == 88, "layout");
static_assert(sizeof(TarnWarp_t) == 96, "layout");
#endif
static_assert(sizeof(TarnWarpGridCoord_t) == 8 && alignof(TarnWarpGridCoord_t) == 4, "layout");
static_assert(sizeof(TarnFloat2_t) == 8, "layout");
static_assert(sizeof(Coord) == 16, "layout");
static_assert(sizeof(TarnWarpDirection_t) == 4 && sizeof(TarnWarpCenterType_t) == 4 &&
                  sizeof(TarnWarpExtrapolationType_t) == 4,
              "enumerations are 32-bit");

// Input and output of assist-grid construction.
struct TarnWarpBuildAssistGridIn_t {
    const TarnWarp_t* in;  // warp whose perspective part is sampled
    uint32_t numColumns;   // node columns of the assist grid, at least 2
    uint32_t numRows;      // node rows, at least 2
};

struct TarnWarpBuildAssistGridOut_t {
    TarnWarpGrid_t* assistGrid;  // its grid buffer holds numColumns x numRows nodes
    TarnWarp_t* warpCopy;        // optional: receives a copy of the warp into its buffers
};

// ---- Operations ---------------------------------------------------------------------------

// "Tarn version: 6.7.5"
const char* TarnVersionString();

// Hardware information of the chip the warp runs for. It records nothing, and no result
// depends on it: every build gives the same bits on every chip. The entry stays because the
// interface passes on the versions it reads from the platform, as the camera software's own
// interface does.
struct TarnChipInfo {
    static void Set(uint32_t ostraVersion, uint32_t hwVersion);
};

// Rescales both parts to the virtual domain and copies the direction; in == out allowed.
TarnWarpResult_t TarnWarpConvertToVirtualDomain(const TarnWarp_t* in, TarnWarp_t* out);
TarnWarpResult_t TarnConvertMatricesToVirtualDomain(const TarnWarpMatrices_t* in,
                                                    TarnWarpMatrices_t* out);
TarnWarpResult_t TarnConvertGridToVirtualDomain(const TarnWarpGrid_t* in, TarnWarpGrid_t* out);

// Samples the perspective part of in->in into a regular grid (and optionally copies the warp).
TarnWarpResult_t TarnWarpBuildAssistGrid(const TarnWarpBuildAssistGridIn_t* in,
                                         TarnWarpBuildAssistGridOut_t* out);

// Moves numPoints points of an inSize image through a virtual warp into an outSize image.
// inPoints == outPoints allowed. Unmapped points come out as (NaN, NaN).
TarnWarpResult_t TarnWarpPoints(const TarnWarpGridCoord_t* inPoints, unsigned int numPoints,
                                const TarnWarp_t* warp, const TarnFloat2_t* inSize,
                                const TarnFloat2_t* outSize, TarnWarpGridCoord_t* outPoints);
