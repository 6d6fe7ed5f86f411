// Virtual test grids whose nodes start at their own lattice positions, laid out as the
// inverse mapping lays its lattice out, and small helpers shared by the inverse-mapping tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "TarnWarpInternal.h"

namespace {

inline uint32_t bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline float squaredDistance(const TarnWarpGridCoord_t& a, const TarnWarpGridCoord_t& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// The lattice a grid's nodes stand for, as the inverse mapping lays it out.
struct LatticeBounds {
    float xMin;
    float xMax;
    float yMin;
    float yMax;
};

constexpr LatticeBounds kDomainLattice{-4096.0f, 4096.0f, -3072.0f, 3072.0f};
constexpr LatticeBounds kRing67Lattice{-4224.0f, 4224.0f, -3200.0f, 3200.0f};
constexpr LatticeBounds kRingOtherLattice{-4352.0f, 4352.0f, -3328.0f, 3328.0f};

// A virtual grid whose nodes start at their own lattice positions.
struct TestGrid {
    TestGrid(uint32_t columns, uint32_t rows, TarnWarpExtrapolationType_t type,
             const LatticeBounds& bounds)
        : nodes(static_cast<size_t>(columns) * rows), lattice(bounds) {
        stepX = (bounds.xMax - bounds.xMin) / static_cast<float>(columns - 1u);
        stepY = (bounds.yMax - bounds.yMin) / static_cast<float>(rows - 1u);
        grid = TarnWarpGrid_t{true, {8192u, 6144u}, rows, columns, nodes.data(), type, nullptr};
        for (uint32_t r = 0; r < rows; ++r) {
            for (uint32_t c = 0; c < columns; ++c) {
                node(c, r) = position(c, r);
            }
        }
    }
    TestGrid(const TestGrid&) = delete;
    TestGrid& operator=(const TestGrid&) = delete;

    TarnWarpGridCoord_t position(uint32_t c, uint32_t r) const {
        return TarnWarpGridCoord_t{TarnInternalLatticePosition(c, stepX, lattice.xMin),
                                   TarnInternalLatticePosition(r, stepY, lattice.yMin)};
    }
    TarnWarpGridCoord_t& node(uint32_t c, uint32_t r) {
        return nodes[static_cast<size_t>(r) * grid.numColumns + c];
    }

    std::vector<TarnWarpGridCoord_t> nodes;
    LatticeBounds lattice;
    float stepX;
    float stepY;
    TarnWarpGrid_t grid;
};

}  // namespace
