// ZanIQUtils: maps positions between the geometric domains of the camera image pipeline.
//
// - ConvertToApplyWarpsForPoints: where a point of the warp block's input frame lands in
//   its output, through the grid and perspective matrices the block applies.
// - ConvertToApplyCropForPoints / ConvertToApplyCropForRegions: points and rectangles of
//   a frame mapped through a crop scaled to an output size.
// - AllocateTarnWarpsMemory / DeAllocateTarnWarpsMemory: the scratch warps point
//   conversion works in (allocate once, lend one per call, release at the end).
//
// Every call is synchronous, keeps no state and returns a result code. A call that returns
// anything but 0 has failed: its outputs must not be used (the crop conversions and a refused
// point conversion write none; a point conversion that fails part way may have written some).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZanPointF.h"

// Versions of this interface and of the warp library built into it. The build reads the
// interface version from here, so the package, pkg-config file and tools cannot disagree;
// the Tarn version is the one PrintTarnVersion prints.
#define ZANIQUTILS_VERSION_MAJOR 1
#define ZANIQUTILS_VERSION_MINOR 0
#define ZANIQUTILS_VERSION_PATCH 0
#define ZANIQUTILS_VERSION_STRING "1.0.0"
#define TARN_VERSION_MAJOR 6
#define TARN_VERSION_MINOR 7
#define TARN_VERSION_PATCH 5
#define TARN_VERSION_STRING "6.7.5"

#if defined(_WIN32)
#define ZANIQ_EXPORT
#else
#define ZANIQ_EXPORT __attribute__((visibility("default")))
#endif

// ---- Geometry types of the camera interface -------------------------------------------------

struct ZANPoint {
    int32_t x;
    int32_t y;
};

struct ZANRectangle {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
};

struct ZANDimension {
    uint32_t width;
    uint32_t height;
};

// ---- Result codes -------------------------------------------------------------------------

enum : int32_t {
    IQ_RESULT_SUCCESS = 0,
    IQ_RESULT_INVALID_ARG = 4,      // bad count, array or crop
    IQ_RESULT_INVALID_POINTER = 5,  // a required pointer is null
    IQ_RESULT_NO_MEMORY = 8,        // a scratch-warp allocation failed
};
// Point conversion also passes the warp library's codes through: 0x4000002 (67108866) for a
// record the library cannot take (a geometry other than 1 or 2, more than nine tiles, a
// zero-sized domain, ...) and 0x4000001 (67108865) for a transform that cannot be applied.
// Each function below lists the codes it returns; no other code is ever returned.

// ---- The warp block's description of one frame ----------------------------------------------

// Exactly as the camera pipeline lays it out (27840 bytes); reserved fields are not read.
struct OXAWarpsCropTransform {
    uint32_t gridEnable;  // 1: the grid is present
    uint32_t reserved0;
    ZANPointF gridNodes[3417];  // row by row; 35 x 27 or 67 x 51 used, by geometry
    uint8_t reserved1[36];
    ZANDimension gridDefinedOn;
    uint32_t geometry;           // 1: 27 rows x 35 columns, 2: 51 rows x 67 columns
    uint32_t perspectiveEnable;  // 1: the matrices are present
    uint32_t reserved2;
    uint32_t perspectiveColumns;
    uint8_t perspectiveRows;
    uint8_t reserved3[3];
    float perspectiveMatrices[9][9];  // tiles row by row, nine floats each (row-major 3x3)
    uint32_t perspectiveWeight;
    uint32_t reserved4;
    ZANDimension perspectiveDefinedOn;
    uint8_t reserved5[84];
    ZANDimension pointDomain;  // frame size of the points given and returned
};

static_assert(offsetof(OXAWarpsCropTransform, gridEnable) == 0, "layout");
static_assert(offsetof(OXAWarpsCropTransform, gridNodes) == 8, "layout");
static_assert(offsetof(OXAWarpsCropTransform, gridDefinedOn) == 27380, "layout");
static_assert(offsetof(OXAWarpsCropTransform, geometry) == 27388, "layout");
static_assert(offsetof(OXAWarpsCropTransform, perspectiveEnable) == 27392, "layout");
static_assert(offsetof(OXAWarpsCropTransform, perspectiveColumns) == 27400, "layout");
static_assert(offsetof(OXAWarpsCropTransform, perspectiveRows) == 27404, "layout");
static_assert(offsetof(OXAWarpsCropTransform, perspectiveMatrices) == 27408, "layout");
static_assert(offsetof(OXAWarpsCropTransform, perspectiveWeight) == 27732, "layout");
static_assert(offsetof(OXAWarpsCropTransform, perspectiveDefinedOn) == 27740, "layout");
static_assert(offsetof(OXAWarpsCropTransform, pointDomain) == 27832, "layout");
static_assert(sizeof(OXAWarpsCropTransform) == 27840, "a device dump is 27840 bytes");

// ---- Functions ----------------------------------------------------------------------------

namespace ZanIQUtils {

// Scratch warps are opaque: a caller keeps the pointers, hands one to each point conversion
// and back to DeAllocateTarnWarpsMemory, and never reads, writes or copies what they point
// to. One scratch warp serves one call at a time; calls with different scratch warps may run
// on any threads at once.

// Fills ppWarps[0 .. numOfWarps-1] with new scratch warps. 0, 4 (count 0 or null array)
// or 8 (allocation failed: warps before the failed index stay allocated and in the array).
ZANIQ_EXPORT int32_t AllocateTarnWarpsMemory(unsigned int numOfWarps, void** ppWarps);

// Releases ppWarps[0 .. numOfWarps-1] and sets each to null (a null entry is logged and
// skipped); always 0. A released pointer is dead, and so is every copy of it the caller kept:
// it must never be passed again, to this function or any other; only the array's own entries
// are set to null.
ZANIQ_EXPORT int32_t DeAllocateTarnWarpsMemory(unsigned int numOfWarps, void** ppWarps);

// 8192 x 6144, the warp block's virtual domain.
ZANIQ_EXPORT void GetOXAVirtualDomainDimension(unsigned int& width, unsigned int& height);

// Maps count points of the pointDomain frame through the record's warp (output-to-input as
// the block applies it, so points move from the block's input to its output). pPointsIn
// may equal pPointsOut. pTempWarps is one scratch warp (an element of the array filled by
// AllocateTarnWarpsMemory, not the array). Returns 0, 5 (a null pointer) or the warp
// library's code of the step that failed.
//
// - A point comes out as (NaN, NaN) when no triangle of nodes can place it: the point is not
//   finite, or the nodes around it are not finite or coincide. It is not an error: the call
//   returns 0 and maps every other point.
// - Points beyond the grid's nodes (outside the frame, or in a corner a barrel lens pulls its
//   outermost nodes away from) are extrapolated from a triangle at the border, not refused;
//   the further out, the further the answer strays from the lens.
// - No call depends on an earlier one. Within a call the points are taken in order, and each
//   point's search for its triangle starts at the node where the previous point's ended. On
//   a warp that folds (two output positions taking the same input position) a point can have
//   more than one answer, and which it gets can depend on the points before it in the call.
//   On a warp that does not fold the answer is the point's own: the same points one per call,
//   all in one call, shuffled or reversed, give the same bits. The one exception is a tie: a
//   point exactly as far from two nodes can end its search at either, depending on where the
//   search came from, and the two answers can differ in the last bit.
ZANIQ_EXPORT int32_t ConvertToApplyWarpsForPoints(const OXAWarpsCropTransform* pWarpsCrop,
                                                  unsigned int count, const ZANPointF* pPointsIn,
                                                  ZANPointF* pPointsOut, void* pTempWarps);

// Maps count regions through the crop scaled to pDimensionOut; regions that keep less
// than the platform's minimum region ratio on an axis are written as (0, 0, 0, 0). Returns 0,
// 4 (an invalid crop or output size; nothing written) or 5 (a null pointer).
ZANIQ_EXPORT int32_t ConvertToApplyCropForRegions(const ZANRectangle* pWarpsCrop,
                                                  const ZANDimension* pDimensionOut,
                                                  unsigned int count,
                                                  const ZANRectangle* pRegionsIn,
                                                  ZANRectangle* pRegionsOut);

// Maps count points through the crop scaled to pDimensionOut. Returns 0, 4 or 5 as above.
ZANIQ_EXPORT int32_t ConvertToApplyCropForPoints(const ZANRectangle* pWarpsCrop,
                                                 const ZANDimension* pDimensionOut,
                                                 unsigned int count, const ZANPoint* pPointsIn,
                                                 ZANPoint* pPointsOut);

}  // namespace ZanIQUtils

// Prints "Tarn version: 6.7.5" on standard output, without a line end.
ZANIQ_EXPORT void PrintTarnVersion();
