// The topology engine: runs an ordered list of transform steps, each forward or inverse,
// over a list of points in centred virtual coordinates, in place.
#include <cstring>

#include "TarnArguments.h"
#include "TarnLog.h"
#include "TarnWarpInternal.h"

namespace {

// The buffers a step reads must exist before any point is touched: a step that would read
// a missing buffer fails the whole call up front instead of half way. Returns the name of
// the first missing one, or null.
const char* missingStepBuffer(const TarnWarpTopologyStep_t* topology, unsigned int topologySize) {
    // With topologySize 0 the loop body never runs, so a null topology is acceptable here.
    for (unsigned int idx = 0; idx < topologySize; ++idx) {
        const TarnWarpGrid_t* grid = topology[idx].grid;
        const TarnWarpMatrices_t* matrices = topology[idx].matrices;
        // Steps with both parts or neither are passed over; the main loop rejects those with its
        // own message. A disabled part may lack its buffers, because it is not applied.
        if (grid != nullptr && matrices == nullptr && grid->enable) {
            if (grid->grid == nullptr) {
                return "topology[idx].grid->grid";
            }
            // Only the four-corner type needs caller-supplied points. For EXTRAPOLATION_TYPE_NONE
            // the forward transform supplies its own array, so a null gridExtrapolate is accepted.
            if (grid->extrapolateType == EXTRAPOLATION_TYPE_FOUR_CORNERS &&
                grid->gridExtrapolate == nullptr) {
                return "topology[idx].grid->gridExtrapolate";
            }
        }
        if (matrices != nullptr && grid == nullptr && matrices->enable &&
            matrices->perspMatrices == nullptr) {
            return "topology[idx].matrices->perspMatrices";
        }
    }
    return nullptr;
}

}  // namespace

TarnWarpResult_t transformRegularGrid(const TarnWarpGrid_t* grid, TarnWarpGridCoord_t* points,
                                      unsigned int numPoints) {
    // A disabled grid acts as the identity. This comes before the domain check, so a disabled grid
    // defined on any size still succeeds.
    if (!grid->enable) {
        return TARN_WARP_OK;
    }
    // Points arrive in virtual coordinates, so the nodes must use the same scale. An enabled 4096
    // x 3072 grid is refused until TarnConvertGridToVirtualDomain has rescaled it.
    if (!isVirtualDomain(grid->transformDefinedOn)) {
        TARN_LOGE("transformRegularGrid is not in virtual domain %u x %u",
                  static_cast<unsigned>(grid->transformDefinedOn.width),
                  static_cast<unsigned>(grid->transformDefinedOn.height));
        return TARN_WARP_ERR_TRANSFORM;
    }
    // A lattice without extrapolation points is completed on a private copy, so the
    // caller's record and buffers are never written.
    TarnWarpGrid_t completed;
    // Declared at function scope, not inside the branch, because completed.gridExtrapolate points
    // here and the loop below still reads it through used.
    TarnWarpGridCoord_t corners[TARN_EXTRAPOLATION_POINTS];
    const TarnWarpGrid_t* used = grid;
    if (grid->extrapolateType == EXTRAPOLATION_TYPE_NONE) {
        std::memset(corners, 0, sizeof corners);
        // The copy must precede the two overrides, or it would overwrite them. It is shallow:
        // completed.grid still refers to the caller's nodes.
        completed = *grid;
        completed.extrapolateType = EXTRAPOLATION_TYPE_FOUR_CORNERS;
        completed.gridExtrapolate = corners;
        TarnCalcExtrapolationPointsInternal(&completed);
        used = &completed;
    }
    for (unsigned int i = 0; i < numPoints; ++i) {
        gridTransform(points[i], used, &points[i]);
    }
    return TARN_WARP_OK;
}

// Inverts the single matrix into a local array and runs the forward matrix transform with it, so
// both directions share one point routine.
TarnWarpResult_t transformInverseMatrix(const TarnWarpMatrices_t* matrices,
                                        TarnWarpGridCoord_t* points, unsigned int numPoints) {
    if (!matrices->enable) {
        return TARN_WARP_OK;
    }
    float inverse[TARN_MATRIX_ELEMENTS];
    std::memset(inverse, 0, sizeof inverse);
    // Keeps the domain, centre type and other settings of the original. Only the matrix pointer is
    // redirected, to the local array, which lives until this function returns.
    TarnWarpMatrices_t inverted = *matrices;
    inverted.perspMatrices = inverse;
    // Any count other than 1 x 1 is refused, including zero and a 3 x 3 tiling, before a matrix is
    // read. A disabled tiling has already returned successfully above.
    if (matrices->numColumns != 1u || matrices->numRows != 1u) {
        TARN_LOGE("transformInverseMatrix supports only one matrix and got %u x %u",
                  static_cast<unsigned>(matrices->numColumns),
                  static_cast<unsigned>(matrices->numRows));
        return TARN_WARP_ERR_INVALID_INPUT;
    }
    // A singular matrix comes back as the unit matrix: the points then pass unchanged.
    TarnInternalMatrixInverse(matrices->perspMatrices, inverse);
    const TarnWarpResult_t code = transformRegularMatrices(&inverted, points, numPoints, points);
    if (!TARN_WARP_SUCCEEDED(code)) {
        TARN_LOGE("Cannot transform matrix");
        return code;
    }
    return TARN_WARP_OK;
}

TarnWarpResult_t TarnInternalApplyTopologyOnPoints(const TarnWarpTopologyStep_t* topology,
                                                   unsigned int topologySize,
                                                   const TarnWarpGridCoord_t* inPoints,
                                                   unsigned int numPoints, bool allowApproximation,
                                                   TarnWarpGridCoord_t* outPoints) {
    if (topologySize != 0u) {
        TARN_REFUSE_NULL(topology);
    }
    // With no points, both point arrays may be null and the step buffers are not checked, but the
    // steps below still run and can still fail.
    if (numPoints != 0u) {
        TARN_REFUSE_NULL(inPoints);
        TARN_REFUSE_NULL(outPoints);
        TARN_REFUSE_MISSING(missingStepBuffer(topology, topologySize));
    }

    // From here on only outPoints is read and written. memmove also copes with arrays that partly
    // overlap, and identical arrays need no copy.
    if (numPoints != 0u && inPoints != outPoints) {
        std::memmove(outPoints, inPoints,
                     static_cast<size_t>(numPoints) * sizeof(TarnWarpGridCoord_t));
    }

    // Each step takes the previous step's output, so order matters. If step 2 fails, outPoints is
    // left holding the results of steps 0 and 1, not the original input.
    for (unsigned int idx = 0; idx < topologySize; ++idx) {
        const TarnWarpTopologyStep_t& step = topology[idx];
        const bool hasGrid = step.grid != nullptr;
        const bool hasMatrices = step.matrices != nullptr;
        // Equal flags mean both parts are set or both are null, so one comparison catches both
        // cases.
        if (hasGrid == hasMatrices) {
            TARN_LOGE("Exactly one transform should be working while matrices = %u , grid = %u",
                      hasMatrices ? 1u : 0u, hasGrid ? 1u : 0u);
            return TARN_WARP_ERR_INVALID_INPUT;
        }
        if (step.direction != REGULAR && step.direction != INVERSE) {
            TARN_ASSERT_FAILED(
                "(REGULAR == topology[idx].direction) || (INVERSE == topology[idx].direction)");
        }

        if (step.direction == REGULAR) {
            if (hasGrid) {
                const TarnWarpResult_t code = transformRegularGrid(step.grid, outPoints, numPoints);
                if (!TARN_WARP_SUCCEEDED(code)) {
                    TARN_LOGE("transformRegularGrid failed");
                    // Grid failures are always reported as TARN_WARP_ERR_TRANSFORM, whereas matrix
                    // failures pass on their own code.
                    return TARN_WARP_ERR_TRANSFORM;
                }
            } else if (step.matrices->enable) {
                // Enable is tested by the caller here, while transformRegularGrid and
                // transformInverseMatrix test it themselves. The points are both source and
                // destination.
                const TarnWarpResult_t code =
                    transformRegularMatrices(step.matrices, outPoints, numPoints, outPoints);
                if (!TARN_WARP_SUCCEEDED(code)) {
                    TARN_LOGE("transformRegularMatrices failed");
                    return code;
                }
            }
            continue;
        }

        if (step.direction != INVERSE) {
            TARN_ASSERT_FAILED("INVERSE == topology[idx].direction");
        }
        // Only inverse grid steps receive allowApproximation; it has no effect on forward steps or
        // on matrices.
        if (hasGrid) {
            // An assist grid sampled on demand takes the overload that produces its nodes.
            const TarnWarpResult_t code =
                step.lazy == nullptr
                    ? transformInverseGrid(step.grid, outPoints, numPoints, allowApproximation)
                    : transformInverseGrid(step.grid, outPoints, numPoints, allowApproximation,
                                           step.lazy);
            if (!TARN_WARP_SUCCEEDED(code)) {
                TARN_LOGE("transformInverseGrid failed");
                return TARN_WARP_ERR_TRANSFORM;
            }
        } else {
            const TarnWarpResult_t code =
                transformInverseMatrix(step.matrices, outPoints, numPoints);
            if (!TARN_WARP_SUCCEEDED(code)) {
                TARN_LOGE("transformInverseMatrix failed");
                // For example, an enabled 3 x 3 tiling in an inverse step surfaces here as
                // TARN_WARP_ERR_INVALID_INPUT.
                return code;
            }
        }
    }
    // With an empty topology this is reached straight after the copy, so outPoints equals
    // inPoints.
    return TARN_WARP_OK;
}
