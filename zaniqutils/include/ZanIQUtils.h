// ZanIQUtils: maps positions between the geometric domains of the camera image pipeline.
//
// - ConvertToApplyWarpsForPoints: where a point of the warp block's input frame lands in
//   its output, through the grid and perspective matrices the block applies.
// - ConvertToApplyCropForPoints / ConvertToApplyCropForRegions: points and rectangles of
//   a frame mapped through a crop scaled to an output size.
// - AllocateTarnWarpsMemory / DeAllocateTarnWarpsMemory: the scratch warps point
//   conversion works in (allocate once, lend one per call, release at the end).
//
// Every call is synchronous, keeps no state and returns a result code.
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
// Point conversion also passes the warp library's codes through:
// 0x4000001 (transform failed) and 0x4000002 (invalid input).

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

// Fills ppWarps[0 .. numOfWarps-1] with new scratch warps. 0, 4 (count 0 or null array)
// or 8 (allocation failed: warps before the failed index stay allocated and in the array).
ZANIQ_EXPORT int32_t AllocateTarnWarpsMemory(unsigned int numOfWarps, void** ppWarps);

// Releases ppWarps[0 .. numOfWarps-1] and sets each to null; always 0.
ZANIQ_EXPORT int32_t DeAllocateTarnWarpsMemory(unsigned int numOfWarps, void** ppWarps);

// 8192 x 6144, the warp block's virtual domain.
ZANIQ_EXPORT void GetOXAVirtualDomainDimension(unsigned int& width, unsigned int& height);

// Maps count points of the pointDomain frame through the record's warp (output-to-input as
// the block applies it, so points move from the block's input to its output). pPointsIn
// may equal pPointsOut. pTempWarps is one scratch warp. Unmappable points become NaN.
ZANIQ_EXPORT int32_t ConvertToApplyWarpsForPoints(const OXAWarpsCropTransform* pWarpsCrop,
                                                  unsigned int count, const ZANPointF* pPointsIn,
                                                  ZANPointF* pPointsOut, void* pTempWarps);

// Maps count regions through the crop scaled to pDimensionOut; regions that keep less
// than the platform's minimum region ratio on an axis are written as (0, 0, 0, 0).
ZANIQ_EXPORT int32_t ConvertToApplyCropForRegions(const ZANRectangle* pWarpsCrop,
                                                  const ZANDimension* pDimensionOut,
                                                  unsigned int count,
                                                  const ZANRectangle* pRegionsIn,
                                                  ZANRectangle* pRegionsOut);

// Maps count points through the crop scaled to pDimensionOut.
ZANIQ_EXPORT int32_t ConvertToApplyCropForPoints(const ZANRectangle* pWarpsCrop,
                                                 const ZANDimension* pDimensionOut,
                                                 unsigned int count, const ZANPoint* pPointsIn,
                                                 ZANPoint* pPointsOut);

}  // namespace ZanIQUtils

// Prints "Tarn version: 6.7.5" on standard output, without a line end.
ZANIQ_EXPORT void PrintTarnVersion();
