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

Point64 lerp(Point64 a, Point64 b, double t) {
    return Point64{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

TarnWarpGridCoord_t toGridCoord(Point64 p) {
    return TarnWarpGridCoord_t{static_cast<float>(p.x), static_cast<float>(p.y)};
}

// Index of the first centre strictly greater than v, or n when none is; a NaN position
// passes every centre and lands beyond the last one.
uint32_t findSlot(const double* centres, uint32_t n, double v) {
    uint32_t slot = 0u;
    while (slot < n && !(centres[slot] > v)) {
        ++slot;
    }
    return slot;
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
