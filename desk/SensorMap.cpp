#include "SensorMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "TarnWarp.h"

namespace zaniq {

namespace {

constexpr size_t kMaxNodes = sizeof(OXAWarpsCropTransform::gridNodes) / sizeof(ZANPointF);
constexpr size_t kMatrixFloats = TARN_MAX_MATRICES * TARN_MATRIX_ELEMENTS;
static_assert(sizeof(OXAWarpsCropTransform::perspectiveMatrices) == kMatrixFloats * sizeof(float),
              "the record holds as many tiles as the warp library takes");

// The point warping takes an unsigned count; longer lists go in pieces.
constexpr size_t kMaxPointsPerCall = size_t{1} << 24;

// The grid sizes of the two geometries the block delivers, both with an outer ring.
bool gridSize(uint32_t geometry, uint32_t* rows, uint32_t* columns) {
    if (geometry == 1u) {
        *rows = 27u;
        *columns = 35u;
        return true;
    }
    if (geometry == 2u) {
        *rows = 51u;
        *columns = 67u;
        return true;
    }
    return false;
}

int32_t code(TarnWarpResult_t result) {
    return static_cast<int32_t>(result);
}

}  // namespace

SensorMapper::SensorMapper() : nodes_(kMaxNodes), matrices_(kMatrixFloats) {}

SensorMapper::~SensorMapper() = default;

int32_t SensorMapper::Map(const OXAWarpsCropTransform& record, const ZANPointF* in, size_t count,
                          ZANPointF* out) {
    if (in == nullptr || out == nullptr) {
        return IQ_RESULT_INVALID_POINTER;
    }
    // The warp as the library assembles it for to-output mapping, read from the record
    // (source) and converted into buffers of our own (destination); only the direction
    // differs.
    TarnWarp_t source;
    std::memset(&source, 0, sizeof source);
    if (record.gridEnable == 1u) {
        TarnWarpGrid_t& grid = source.grid;
        if (!gridSize(record.geometry, &grid.numRows, &grid.numColumns)) {
            return code(TARN_WARP_ERR_INVALID_INPUT);
        }
        grid.enable = true;
        grid.transformDefinedOn.width = record.gridDefinedOn.width;
        grid.transformDefinedOn.height = record.gridDefinedOn.height;
        grid.extrapolateType = EXTRAPOLATION_TYPE_OUTER_RING;
        // Only read: the record types carry non-const pointers.
        grid.grid = const_cast<TarnWarpGridCoord_t*>(record.gridNodes);
    }
    if (record.perspectiveEnable == 1u) {
        TarnWarpMatrices_t& matrices = source.matrices;
        const uint64_t tiles = static_cast<uint64_t>(record.perspectiveRows) *
                               static_cast<uint64_t>(record.perspectiveColumns);
        if (tiles > TARN_MAX_MATRICES) {
            return code(TARN_WARP_ERR_INVALID_INPUT);
        }
        matrices.enable = true;
        matrices.numRows = record.perspectiveRows;
        matrices.numColumns = record.perspectiveColumns;
        matrices.transformDefinedOn.width = record.perspectiveDefinedOn.width;
        matrices.transformDefinedOn.height = record.perspectiveDefinedOn.height;
        matrices.centerType = CENTERED;
        matrices.weight = record.perspectiveWeight;
        matrices.perspMatrices = const_cast<float*>(&record.perspectiveMatrices[0][0]);
    }
    source.direction = IN_2_OUT;

    TarnWarp_t warp = source;
    warp.grid.grid = nodes_.data();
    warp.matrices.perspMatrices = matrices_.data();
    TarnWarpResult_t result = TarnWarpConvertToVirtualDomain(&source, &warp);
    if (!TARN_WARP_SUCCEEDED(result)) {
        return code(result);
    }

    // A coordinate that is not finite would be read as the centre of the frame by the grid;
    // such points are mapped as (0, 0) and given back as NaN.
    notFinite_.clear();
    for (size_t i = 0; i < count; ++i) {
        if (!std::isfinite(in[i].x) || !std::isfinite(in[i].y)) {
            notFinite_.push_back(i);
        }
    }
    if (in != out && count != 0u) {
        std::memmove(out, in, count * sizeof(ZANPointF));
    }
    for (size_t i : notFinite_) {
        out[i] = ZANPointF{0.0f, 0.0f};
    }

    const TarnFloat2_t size{static_cast<float>(record.pointDomain.width),
                            static_cast<float>(record.pointDomain.height)};
    for (size_t start = 0; start < count; start += kMaxPointsPerCall) {
        const size_t n = std::min(kMaxPointsPerCall, count - start);
        result =
            TarnWarpPoints(out + start, static_cast<unsigned>(n), &warp, &size, &size, out + start);
        if (!TARN_WARP_SUCCEEDED(result)) {
            return code(result);
        }
    }

    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (size_t i : notFinite_) {
        out[i] = ZANPointF{nan, nan};
    }
    return IQ_RESULT_SUCCESS;
}

int32_t MapPointsToSensor(const OXAWarpsCropTransform& record, const std::vector<ZANPointF>& in,
                          std::vector<ZANPointF>* out) {
    out->assign(in.size(), ZANPointF{0.0f, 0.0f});
    SensorMapper mapper;
    return mapper.Map(record, in.data(), in.size(), out->data());
}

}  // namespace zaniq
