// Records the desk tests share: radial lens grids on any frame, and the default warp's
// parts apart.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "DefaultWarp.h"
#include "ZanIQUtils.h"

namespace zaniq_test {

// A grid only, on a width x height frame: the node of each lattice position holds that
// position scaled by 1 + k rho^2 (rho in half diagonals), turned by `turn` radians; k < 0 is
// a barrel lens. Nodes in centred pixels of the frame, as the block delivers them.
inline OXAWarpsCropTransform RadialRecord(uint32_t geometry, uint32_t width, uint32_t height,
                                          double k, double turn = 0.0) {
    OXAWarpsCropTransform record;
    std::memset(&record, 0, sizeof record);
    record.gridEnable = 1u;
    record.geometry = geometry;
    record.gridDefinedOn = ZANDimension{width, height};
    record.pointDomain = ZANDimension{width, height};
    const uint32_t columns = geometry == 1u ? 35u : 67u;
    const uint32_t rows = geometry == 1u ? 27u : 51u;
    const double step = geometry == 1u ? 256.0 : 128.0;
    const double sx = width / 8192.0;
    const double sy = height / 6144.0;
    const double halfDiagonal2 = (width * width + height * height) / 4.0;
    const double c0 = std::cos(turn);
    const double s0 = std::sin(turn);
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            const double x = (static_cast<double>(c) - 1.0) * step * sx - width / 2.0;
            const double y = (static_cast<double>(r) - 1.0) * step * sy - height / 2.0;
            const double f = 1.0 + k * (x * x + y * y) / halfDiagonal2;
            record.gridNodes[r * columns + c] =
                ZANPointF{static_cast<float>(f * (c0 * x - s0 * y)),
                          static_cast<float>(f * (s0 * x + c0 * y))};
        }
    }
    return record;
}

inline OXAWarpsCropTransform DefaultRecord() {
    OXAWarpsCropTransform record;
    ZanIQBuildDefaultRecord(&record);
    return record;
}

inline OXAWarpsCropTransform GridOnly(OXAWarpsCropTransform record) {
    record.perspectiveEnable = 0u;
    return record;
}

inline OXAWarpsCropTransform TilesOnly(OXAWarpsCropTransform record) {
    record.gridEnable = 0u;
    return record;
}

// The default grid with one tile: a homography with a little perspective.
inline OXAWarpsCropTransform OneTile() {
    OXAWarpsCropTransform record = DefaultRecord();
    record.perspectiveColumns = 1u;
    record.perspectiveRows = 1u;
    const float m[9] = {1.002f, -0.004f, 3.0f, 0.005f, 0.998f, -2.0f, 2e-6f, -1e-6f, 1.0f};
    std::memcpy(record.perspectiveMatrices[0], m, sizeof m);
    return record;
}

}  // namespace zaniq_test
