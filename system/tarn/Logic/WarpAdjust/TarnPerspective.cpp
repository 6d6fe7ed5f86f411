// Perspective transform of points through one global matrix or a tiling of up to nine, and
// the inverse of a single 3x3 matrix. With a tiling, a point is mapped by the tiles around
// it and the mapped positions are blended by the point's position between tile centres, so
// the warp stays continuous across tile borders.
//
// Everything here is unfused and evaluated left to right as written: the results are
// compared bit for bit with the warp block's own arithmetic.
#include <limits>

#include "TarnLog.h"
#include "TarnNumeric.h"
#include "TarnWarpInternal.h"

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "narrowing to float must round to nearest and overflow to infinity");

namespace {

constexpr uint32_t kMaxTiles = 9u;
constexpr size_t kMatrixElements = 9u;

// Tile layout along one axis of the virtual domain: tile size ceil(extent / n), centres
// size * (k + 0.5) - (extent / 2 + 0.5), and the reciprocal of the size.
struct TileAxis {
    double centre[kMaxTiles + 1][kMaxTiles];
    double inverseSize[kMaxTiles + 1];
};

constexpr TileAxis makeTileAxis(uint32_t extent) {
    TileAxis axis{};
    const double origin = static_cast<double>(extent / 2u) + 0.5;
    for (uint32_t n = 2u; n <= kMaxTiles; ++n) {
        const uint32_t size = (extent + n - 1u) / n;
        axis.inverseSize[n] = 1.0 / static_cast<double>(size);
        for (uint32_t k = 0u; k < n; ++k) {
            axis.centre[n][k] = static_cast<double>(size) * (static_cast<double>(k) + 0.5) - origin;
        }
    }
    return axis;
}

// Evaluated by the compiler: exact half-integer centres and correctly rounded reciprocals.
constexpr TileAxis kColumns = makeTileAxis(TARN_VIRTUAL_WIDTH);
constexpr TileAxis kRows = makeTileAxis(TARN_VIRTUAL_HEIGHT);
static_assert(kColumns.centre[5][0] == -3277.0 && kColumns.centre[5][2] == 1.0 &&
                  kColumns.centre[3][1] == 0.0 && kRows.centre[3][0] == -2048.5 &&
                  kRows.centre[3][2] == 2047.5 && kColumns.inverseSize[2] == 0x1p-12,
              "tile layout");

struct Point64 {
    double x;
    double y;
};

// The numerators are multiplied by 1/w rather than divided by w: this is what the block
// computes, and the two differ in the last bit.
Point64 project(const float* m, double x, double y) {
    const double m0 = static_cast<double>(m[0]);
    const double m1 = static_cast<double>(m[1]);
    const double m2 = static_cast<double>(m[2]);
    const double m3 = static_cast<double>(m[3]);
    const double m4 = static_cast<double>(m[4]);
    const double m5 = static_cast<double>(m[5]);
    const double m6 = static_cast<double>(m[6]);
    const double m7 = static_cast<double>(m[7]);
    const double m8 = static_cast<double>(m[8]);
    const double w = m6 * x + m7 * y + m8;
    const double q = 1.0 / w;
    return Point64{(m0 * x + m1 * y + m2) * q, (m3 * x + m4 * y + m5) * q};
}

TARN_KERNEL_INLINE Point64 lerp(Point64 a, Point64 b, double t) {
    return Point64{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

TARN_KERNEL_INLINE TarnWarpGridCoord_t toGridCoord(Point64 p) {
    return TarnWarpGridCoord_t{static_cast<float>(p.x), static_cast<float>(p.y)};
}

// Index of the first centre strictly greater than v, or n when none is; a NaN position
// passes every centre and lands beyond the last one.
TARN_KERNEL_INLINE uint32_t findSlot(const double* centres, uint32_t n, double v) {
    uint32_t slot = 0u;
    while (slot < n && !(centres[slot] > v)) {
        ++slot;
    }
    return slot;
}

// project() with the y products of the lattice row already formed: the same operations on
// the same operands in the same order, so the same bits. m holds the matrix in double.
TARN_KERNEL_INLINE Point64 projectOnRow(const double* m, const double* yProducts, double x) {
    const double w = m[6] * x + yProducts[2] + m[8];
    const double q = 1.0 / w;
    return Point64{(m[0] * x + yProducts[0] + m[2]) * q, (m[3] * x + yProducts[1] + m[5]) * q};
}

struct LatticeAxes {
    uint32_t numColumns;
    uint32_t numRows;
    float originX;
    float stepX;
    float originY;
    float stepY;
};

TARN_KERNEL_INLINE double columnPosition(const LatticeAxes& lattice, uint32_t c) {
    return static_cast<double>(TarnInternalLatticePosition(c, lattice.stepX, lattice.originX));
}

// perspectiveTransform on every node of the lattice, with the work that depends on one
// coordinate only done once: the row slot, its blend parameter and the y products once per
// row, the column slots once per call. The slot of a column is the same in every row, and
// since the column positions never decrease, each slot holds one run of columns; a run is
// mapped by its own loop with its tiles fixed. tiles holds n x r matrices, 1 <= n, r and
// n r <= 9.
TARN_HOT_KERNEL void transformLattice(const float* tiles, uint32_t n, uint32_t r,
                                      const LatticeAxes& lattice, TarnWarpGridCoord_t* out) {
    double m[kMaxTiles][kMatrixElements];
    for (uint32_t k = 0u; k < n * r; ++k) {
        for (size_t e = 0u; e < kMatrixElements; ++e) {
            m[k][e] = static_cast<double>(tiles[k * kMatrixElements + e]);
        }
    }

    // Run s holds the columns of slot s (findSlot's own test), up to runEnd[s]. Without
    // tile columns to blend every column lies beyond the centres, in run 0.
    const uint32_t numColumns = lattice.numColumns;
    const uint32_t runs = n > 1u ? n + 1u : 1u;
    uint32_t runEnd[kMaxTiles + 1];
    if (n > 1u) {
        uint32_t c = 0u;
        for (uint32_t s = 0u; s < n; ++s) {
            while (c < numColumns && kColumns.centre[n][s] > columnPosition(lattice, c)) {
                ++c;
            }
            runEnd[s] = c;
        }
    }
    runEnd[runs - 1u] = numColumns;

    for (uint32_t row = 0u; row < lattice.numRows; ++row) {
        const double y =
            static_cast<double>(TarnInternalLatticePosition(row, lattice.stepY, lattice.originY));
        uint32_t j = 0u;
        double ty = 0.0;
        if (r > 1u) {
            j = findSlot(kRows.centre[r], r, y);
            if (j >= 1u && j <= r - 1u) {
                ty = (y - kRows.centre[r][j - 1u]) * kRows.inverseSize[r];
            }
        }
        const bool outsideY = j == 0u || j == r;
        // Beyond the outermost centres one tile row applies, between them rows j - 1 and j.
        const uint32_t top = outsideY ? (j == 0u ? 0u : r - 1u) : j - 1u;
        const uint32_t tileRows = outsideY ? 1u : 2u;
        double yProducts[2][kMaxTiles][3];
        for (uint32_t h = 0u; h < tileRows; ++h) {
            for (uint32_t k = 0u; k < n; ++k) {
                const double* t = m[(top + h) * n + k];
                yProducts[h][k][0] = t[1] * y;
                yProducts[h][k][1] = t[4] * y;
                yProducts[h][k][2] = t[7] * y;
            }
        }
        // The tiles of the row, indexed by column (within m, so no pointer leaves its array).
        const double(*upper)[kMatrixElements] = m + top * n;
        const double(*lower)[kMatrixElements] = outsideY ? upper : m + (top + 1u) * n;

        TarnWarpGridCoord_t* rowOut = out + static_cast<size_t>(row) * numColumns;
        uint32_t c = 0u;
        for (uint32_t s = 0u; s < runs; ++s) {
            const uint32_t end = runEnd[s];
            if (s == 0u || s == n) {
                const uint32_t e = s == 0u ? 0u : n - 1u;
                const double* a = upper[e];
                if (outsideY) {
                    for (; c < end; ++c) {
                        const double x = columnPosition(lattice, c);
                        rowOut[c] = toGridCoord(projectOnRow(a, yProducts[0][e], x));
                    }
                } else {
                    const double* b = lower[e];
                    for (; c < end; ++c) {
                        const double x = columnPosition(lattice, c);
                        rowOut[c] = toGridCoord(lerp(projectOnRow(a, yProducts[0][e], x),
                                                     projectOnRow(b, yProducts[1][e], x), ty));
                    }
                }
                continue;
            }
            const double centre = kColumns.centre[n][s - 1u];
            const double inverseSize = kColumns.inverseSize[n];
            const double* a = upper[s - 1u];
            const double* b = upper[s];
            if (outsideY) {
                for (; c < end; ++c) {
                    const double x = columnPosition(lattice, c);
                    const double tx = (x - centre) * inverseSize;
                    rowOut[c] = toGridCoord(lerp(projectOnRow(a, yProducts[0][s - 1u], x),
                                                 projectOnRow(b, yProducts[0][s], x), tx));
                }
            } else {
                const double* aBelow = lower[s - 1u];
                const double* bBelow = lower[s];
                for (; c < end; ++c) {
                    const double x = columnPosition(lattice, c);
                    const double tx = (x - centre) * inverseSize;
                    const Point64 left = lerp(projectOnRow(a, yProducts[0][s - 1u], x),
                                              projectOnRow(aBelow, yProducts[1][s - 1u], x), ty);
                    const Point64 right = lerp(projectOnRow(b, yProducts[0][s], x),
                                               projectOnRow(bBelow, yProducts[1][s], x), ty);
                    rowOut[c] = toGridCoord(lerp(left, right, tx));
                }
            }
        }
    }
}

}  // namespace

void perspectiveTransform(Coord point, const TarnWarpMatrices_t* matrices,
                          TarnWarpGridCoord_t* out) {
    const uint32_t n = matrices->numColumns;
    const uint32_t r = matrices->numRows;
    const uint64_t total = TarnCountProduct(r, n);
    const float* tiles = matrices->perspMatrices;

    if (total == 1u) {
        *out = toGridCoord(project(tiles, point.x, point.y));
        return;
    }
    if (n < 1u || n > kMaxTiles || r < 1u || r > kMaxTiles || total >= 10u) {
        TARN_LOGE("wrong number of matrices %dx%d", static_cast<int>(n), static_cast<int>(r));
        *out = TarnWarpGridCoord_t{static_cast<float>(point.x), static_cast<float>(point.y)};
        return;
    }

    uint32_t i = 0u;
    double tx = 0.0;
    if (n > 1u) {
        i = findSlot(kColumns.centre[n], n, point.x);
        if (i >= 1u && i <= n - 1u) {
            tx = (point.x - kColumns.centre[n][i - 1u]) * kColumns.inverseSize[n];
        }
    }
    uint32_t j = 0u;
    double ty = 0.0;
    if (r > 1u) {
        j = findSlot(kRows.centre[r], r, point.y);
        if (j >= 1u && j <= r - 1u) {
            ty = (point.y - kRows.centre[r][j - 1u]) * kRows.inverseSize[r];
        }
    }

    auto tile = [&](uint32_t row, uint32_t column) {
        return project(tiles + (static_cast<size_t>(row) * n + column) * kMatrixElements, point.x,
                       point.y);
    };
    const bool outsideX = i == 0u || i == n;
    const bool outsideY = j == 0u || j == r;
    const uint32_t edgeColumn = i == 0u ? 0u : n - 1u;
    const uint32_t edgeRow = j == 0u ? 0u : r - 1u;

    // Blend along y first and along x last; beyond the outermost centres the edge tiles
    // apply as they are, without extrapolating the blend.
    Point64 result;
    if (outsideX && outsideY) {
        result = tile(edgeRow, edgeColumn);
    } else if (outsideX) {
        result = lerp(tile(j - 1u, edgeColumn), tile(j, edgeColumn), ty);
    } else if (outsideY) {
        result = lerp(tile(edgeRow, i - 1u), tile(edgeRow, i), tx);
    } else {
        const Point64 left = lerp(tile(j - 1u, i - 1u), tile(j, i - 1u), ty);
        const Point64 right = lerp(tile(j - 1u, i), tile(j, i), ty);
        result = lerp(left, right, tx);
    }
    *out = toGridCoord(result);
}

void perspectiveTransformLattice(const TarnWarpMatrices_t* matrices, uint32_t numColumns,
                                 uint32_t numRows, float originX, float stepX, float originY,
                                 float stepY, TarnWarpGridCoord_t* out) {
    const uint32_t n = matrices->numColumns;
    const uint32_t r = matrices->numRows;
    const uint64_t total = TarnCountProduct(r, n);
    // The column runs need positions that never decrease; counts perspectiveTransform
    // refuses are refused (and logged) node by node as it does.
    if (!(stepX >= 0.0f) || total < 1u || total > kMaxTiles) {
        for (uint32_t row = 0u; row < numRows; ++row) {
            const float y = TarnInternalLatticePosition(row, stepY, originY);
            TarnWarpGridCoord_t* rowOut = out + static_cast<size_t>(row) * numColumns;
            for (uint32_t c = 0u; c < numColumns; ++c) {
                const float x = TarnInternalLatticePosition(c, stepX, originX);
                perspectiveTransform(Coord{static_cast<double>(x), static_cast<double>(y)},
                                     matrices, rowOut + c);
            }
        }
        return;
    }
    transformLattice(matrices->perspMatrices, n, r,
                     LatticeAxes{numColumns, numRows, originX, stepX, originY, stepY}, out);
}

TarnWarpResult_t transformRegularMatrices(const TarnWarpMatrices_t* matrices,
                                          const TarnWarpGridCoord_t* inPoints, unsigned count,
                                          TarnWarpGridCoord_t* outPoints) {
    if (!isVirtualDomain(matrices->transformDefinedOn)) {
        TARN_LOGE("transformRegularMatrices is not in virtual domain %u x %u",
                  static_cast<unsigned>(matrices->transformDefinedOn.width),
                  static_cast<unsigned>(matrices->transformDefinedOn.height));
        return TARN_WARP_ERR_TRANSFORM;
    }
    const uint64_t total = TarnCountProduct(matrices->numRows, matrices->numColumns);
    if (total == 1u) {
        const float* m = matrices->perspMatrices;
        for (unsigned k = 0u; k < count; ++k) {
            const TarnWarpGridCoord_t p = inPoints[k];
            outPoints[k] =
                toGridCoord(project(m, static_cast<double>(p.x), static_cast<double>(p.y)));
        }
        return TARN_WARP_OK;
    }
    if (total > TARN_MAX_MATRICES) {
        TARN_LOGE("invalid number of matrices numColumns:%u, numRows:%u",
                  static_cast<unsigned>(matrices->numColumns),
                  static_cast<unsigned>(matrices->numRows));
        return TARN_WARP_ERR_TRANSFORM;
    }
    for (unsigned k = 0u; k < count; ++k) {
        const TarnWarpGridCoord_t p = inPoints[k];
        perspectiveTransform(Coord{static_cast<double>(p.x), static_cast<double>(p.y)}, matrices,
                             &outPoints[k]);
    }
    return TARN_WARP_OK;
}

void TarnInternalMatrixInverse(const float* in, float* out) {
    const float m0 = in[0];
    const float m1 = in[1];
    const float m2 = in[2];
    const float m3 = in[3];
    const float m4 = in[4];
    const float m5 = in[5];
    const float m6 = in[6];
    const float m7 = in[7];
    const float m8 = in[8];

    const float adjugate[kMatrixElements] = {
        m4 * m8 - m5 * m7, m2 * m7 - m1 * m8, m1 * m5 - m2 * m4,
        m5 * m6 - m3 * m8, m0 * m8 - m2 * m6, m2 * m3 - m0 * m5,
        m3 * m7 - m4 * m6, m1 * m6 - m0 * m7, m0 * m4 - m1 * m3,
    };
    const float det32 =
        m0 * (m4 * m8 - m5 * m7) - m1 * (m3 * m8 - m5 * m6) + m2 * (m3 * m7 - m4 * m6);
    const double det = static_cast<double>(det32);

    // Written as two ordered compares so that a NaN determinant is not caught here.
    if (-1e-5 < det && det < 1e-5) {
        TARN_LOGE(
            "The matrix is not invertible, returning unity matrix: determinant %f,  %f %f "
            "%f  %f %f %f  %f %f %f",
            det, static_cast<double>(m0), static_cast<double>(m1), static_cast<double>(m2),
            static_cast<double>(m3), static_cast<double>(m4), static_cast<double>(m5),
            static_cast<double>(m6), static_cast<double>(m7), static_cast<double>(m8));
        const float identity[kMatrixElements] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f,
                                                 0.0f, 0.0f, 0.0f, 1.0f};
        for (size_t k = 0; k < kMatrixElements; ++k) {
            out[k] = identity[k];
        }
        return;
    }
    const double q = 1.0 / det;
    for (size_t k = 0; k < kMatrixElements; ++k) {
        out[k] = static_cast<float>(q * static_cast<double>(adjugate[k]));
    }
}
