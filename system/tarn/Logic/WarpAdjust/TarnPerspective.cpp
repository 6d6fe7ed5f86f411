// Perspective transform of points through one global matrix or a tiling of up to nine, and
// the inverse of a single 3x3 matrix. With a tiling, a point is mapped by the tiles around
// it and the mapped positions are blended by the point's position between tile centres, so
// the warp stays continuous across tile borders.
//
// Everything here is unfused and evaluated left to right as written: the results are
// compared bit for bit with the warp block's own arithmetic.
#include <cstring>
#include <limits>

#include "TarnLog.h"
#include "TarnNumeric.h"
#include "TarnWarpInternal.h"

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "narrowing to float must round to nearest and overflow to infinity");

namespace {

// A tiling has at most TARN_MAX_MATRICES tiles, and so at most as many along either axis.
constexpr uint32_t kMaxTiles = TARN_MAX_MATRICES;
constexpr size_t kMatrixElements = TARN_MATRIX_ELEMENTS;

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
// The tiles as given (float) or converted to double once, which is exact: the same values.
template <class Element>
TARN_KERNEL_INLINE Point64 project(const Element* m, double x, double y) {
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

// Four doubles side by side, lowered by the compiler to whatever vectors the target has
// (two halves, or scalars, where it has none this wide). Lane by lane the operators are the
// scalar IEEE operations, unfused like the rest, so a lane has the bits of the scalar code.
// They are passed by reference only: a 32-byte vector by value changes the calling
// convention of baseline x86-64.
typedef double Lanes __attribute__((vector_size(32)));
typedef float LanesF __attribute__((vector_size(16)));
typedef float LanePairs __attribute__((vector_size(32)));
constexpr uint32_t kLanes = 4u;

// Columns are taken in blocks of this many, so the per-column tables stay on the stack for a
// lattice of any width; the tables have room for a last group of lanes that starts at the
// block's last column.
constexpr uint32_t kBlock = 16u;
constexpr uint32_t kPadded = kBlock + kLanes - 1u;

TARN_KERNEL_INLINE void loadLanes(const double* from, Lanes& v) {
    std::memcpy(&v, from, sizeof v);
}

// Column positions are floats (TarnInternalLatticePosition); kept as such, they widen exactly.
TARN_KERNEL_INLINE void loadLanes(const float* from, Lanes& v) {
    LanesF narrow;
    std::memcpy(&narrow, from, sizeof narrow);
    v = __builtin_convertvector(narrow, Lanes);
}

TARN_KERNEL_INLINE void storeLanes(const Lanes& v, double* to) {
    std::memcpy(to, &v, sizeof v);
}

// One tile: the matrix in double and the y products of the current lattice row.
struct Tile {
    double m[kMatrixElements];
    double yProducts[3];
};

// m0 x, m3 x and m6 x of one tile row, column by column, for the tiles each column's run
// blends: side 0 holds the left tile, side 1 the right one (edge runs use side 0 only). A
// lattice row needs two tile rows at most, so two of these serve any tiling and keep the
// frame small; they are filled again only when the tile rows change.
struct RowProducts {
    double x[2][3][kPadded];
};

// project() on lanes of columns with the x and y products already formed: the same
// operations on the same operands in the same order, so the same bits.
TARN_KERNEL_INLINE void projectLanes(const Tile& tile, const double (&xProducts)[3][kPadded],
                                     uint32_t c, Lanes& px, Lanes& py) {
    Lanes m0x;
    Lanes m3x;
    Lanes m6x;
    loadLanes(xProducts[0] + c, m0x);
    loadLanes(xProducts[1] + c, m3x);
    loadLanes(xProducts[2] + c, m6x);
    const Lanes w = m6x + tile.yProducts[2] + tile.m[8];
    const Lanes q = 1.0 / w;
    px = (m0x + tile.yProducts[0] + tile.m[2]) * q;
    py = (m3x + tile.yProducts[1] + tile.m[5]) * q;
}

// The x products of one tile row (rowTiles, its n tiles) for every run of the block. A run's lanes
// may pass its end; the next run overwrites what they leave, and a run reads back only lanes it
// wrote.
TARN_KERNEL_INLINE void fillRowProducts(const Tile* rowTiles, uint32_t n, uint32_t runs,
                                        const uint32_t* runEnd, const float* x,
                                        RowProducts& products) {
    for (uint32_t s = 0u, begin = 0u; s < runs; begin = runEnd[s], ++s) {
        const bool edge = s == 0u || s == n;
        const uint32_t left = edge ? (s == 0u ? 0u : n - 1u) : s - 1u;
        const uint32_t sides = edge ? 1u : 2u;
        for (uint32_t c = begin; c < runEnd[s]; c += kLanes) {
            Lanes xs;
            loadLanes(x + c, xs);
            for (uint32_t side = 0u; side < sides; ++side) {
                const double* a = rowTiles[left + side].m;
                storeLanes(a[0] * xs, products.x[side][0] + c);
                storeLanes(a[3] * xs, products.x[side][1] + c);
                storeLanes(a[6] * xs, products.x[side][2] + c);
            }
        }
    }
}

TARN_KERNEL_INLINE void lerpLanes(Lanes& ax, Lanes& ay, const Lanes& bx, const Lanes& by,
                                  const Lanes& t) {
    ax = ax + (bx - ax) * t;
    ay = ay + (by - ay) * t;
}

TARN_KERNEL_INLINE void lerpLanes(Lanes& ax, Lanes& ay, const Lanes& bx, const Lanes& by,
                                  double t) {
    ax = ax + (bx - ax) * t;
    ay = ay + (by - ay) * t;
}

// Narrows the lanes of columns c.. to grid coordinates, writing no column at or beyond
// count. Lanes past the run they were computed for land on columns the next run writes again.
TARN_KERNEL_INLINE void storeNodes(const Lanes& px, const Lanes& py, uint32_t c, uint32_t count,
                                   TarnWarpGridCoord_t* rowOut) {
    const LanesF fx = __builtin_convertvector(px, LanesF);
    const LanesF fy = __builtin_convertvector(py, LanesF);
    const LanePairs pairs = __builtin_shufflevector(fx, fy, 0, 4, 1, 5, 2, 6, 3, 7);
    static_assert(sizeof pairs == kLanes * sizeof(TarnWarpGridCoord_t), "lane pairs");
    if (c + kLanes <= count) {
        std::memcpy(rowOut + c, &pairs, sizeof pairs);
        return;
    }
    // One to three columns are left (spelled out: as a loop it becomes a library call).
    TarnWarpGridCoord_t nodes[kLanes];
    std::memcpy(nodes, &pairs, sizeof pairs);
    static_assert(kLanes == 4u, "three columns at most are left");
    rowOut[c] = nodes[0];
    if (c + 1u < count) {
        rowOut[c + 1u] = nodes[1];
    }
    if (c + 2u < count) {
        rowOut[c + 2u] = nodes[2];
    }
}

struct LatticeAxes {
    uint32_t numColumns;
    uint32_t numRows;
    float originX;
    float stepX;
    float originY;
    float stepY;
};

// perspectiveTransform on every node of the lattice, with the work that depends on one
// coordinate only done once: the row slot, its blend parameter and the y products once per
// row, the column positions, slots, blend parameters and x products once per column. The
// slot of a column is the same in every row, and since the column positions never
// decrease, each slot holds one run of columns; a run is mapped by its own loop with its
// tiles fixed, kLanes columns at a time. tiles holds n x r matrices, 1 <= n, r and n r <= 9.
TARN_KERNEL_INLINE void transformLatticeBody(const float* tiles, uint32_t n, uint32_t r,
                                             const LatticeAxes& lattice, TarnWarpGridCoord_t* out) {
    Tile tileSet[kMaxTiles];
    for (uint32_t k = 0u; k < n * r; ++k) {
        for (size_t e = 0u; e < kMatrixElements; ++e) {
            tileSet[k].m[e] = static_cast<double>(tiles[k * kMatrixElements + e]);
        }
    }
    const uint32_t numColumns = lattice.numColumns;
    const uint32_t runs = n > 1u ? n + 1u : 1u;
    const double inverseSize = kColumns.inverseSize[n];

    for (uint32_t first = 0u; first < numColumns; first += kBlock) {
        const uint32_t count = numColumns - first < kBlock ? numColumns - first : kBlock;
        // Positions past the lattice only feed lanes that are never kept.
        float x[kPadded];
        for (uint32_t c = 0u; c < kPadded; ++c) {
            x[c] = TarnInternalLatticePosition(first + c, lattice.stepX, lattice.originX);
        }
        // Run s holds the block's columns of slot s (findSlot's own test), up to runEnd[s].
        // Without tile columns to blend every column lies beyond the centres, in run 0.
        uint32_t runEnd[kMaxTiles + 1];
        if (n > 1u) {
            uint32_t c = 0u;
            for (uint32_t s = 0u; s < n; ++s) {
                while (c < count && kColumns.centre[n][s] > static_cast<double>(x[c])) {
                    ++c;
                }
                runEnd[s] = c;
            }
        }
        runEnd[runs - 1u] = count;

        // The blend parameter between the tile columns of a run, where it has two.
        double tx[kPadded];
        for (uint32_t s = 1u, begin = runEnd[0]; s < n; begin = runEnd[s], ++s) {
            const double centre = kColumns.centre[n][s - 1u];
            for (uint32_t c = begin; c < runEnd[s]; c += kLanes) {
                Lanes xs;
                loadLanes(x + c, xs);
                storeLanes((xs - centre) * inverseSize, tx + c);
            }
        }
        // Tile row t is held in products[t % 2]; held[] says which, r for none yet.
        RowProducts products[2];
        uint32_t held[2] = {r, r};

        for (uint32_t row = 0u; row < lattice.numRows; ++row) {
            const double y = static_cast<double>(
                TarnInternalLatticePosition(row, lattice.stepY, lattice.originY));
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
            const uint32_t below = outsideY ? top : top + 1u;
            for (uint32_t t = top; t <= below; ++t) {
                if (held[t % 2u] != t) {
                    fillRowProducts(tileSet + t * n, n, runs, runEnd, x, products[t % 2u]);
                    held[t % 2u] = t;
                }
            }
            for (uint32_t k = top * n; k < (below + 1u) * n; ++k) {
                tileSet[k].yProducts[0] = tileSet[k].m[1] * y;
                tileSet[k].yProducts[1] = tileSet[k].m[4] * y;
                tileSet[k].yProducts[2] = tileSet[k].m[7] * y;
            }
            // The tiles of the row, indexed by column (within tileSet, so no pointer leaves its
            // array).
            const Tile* upper = tileSet + top * n;
            const Tile* lower = tileSet + below * n;
            const RowProducts& upperX = products[top % 2u];
            const RowProducts& lowerX = products[below % 2u];

            TarnWarpGridCoord_t* rowOut = out + static_cast<size_t>(row) * numColumns + first;
            for (uint32_t s = 0u, c = 0u; s < runs; ++s) {
                const uint32_t end = runEnd[s];
                Lanes px;
                Lanes py;
                if (s == 0u || s == n) {
                    const Tile& a = upper[s == 0u ? 0u : n - 1u];
                    const Tile& b = lower[s == 0u ? 0u : n - 1u];
                    if (outsideY) {
                        for (; c < end; c += kLanes) {
                            projectLanes(a, upperX.x[0], c, px, py);
                            storeNodes(px, py, c, count, rowOut);
                        }
                    } else {
                        for (; c < end; c += kLanes) {
                            Lanes bx;
                            Lanes by;
                            projectLanes(a, upperX.x[0], c, px, py);
                            projectLanes(b, lowerX.x[0], c, bx, by);
                            lerpLanes(px, py, bx, by, ty);
                            storeNodes(px, py, c, count, rowOut);
                        }
                    }
                } else if (outsideY) {
                    const Tile& a = upper[s - 1u];
                    const Tile& b = upper[s];
                    for (; c < end; c += kLanes) {
                        Lanes bx;
                        Lanes by;
                        Lanes t;
                        loadLanes(tx + c, t);
                        projectLanes(a, upperX.x[0], c, px, py);
                        projectLanes(b, upperX.x[1], c, bx, by);
                        lerpLanes(px, py, bx, by, t);
                        storeNodes(px, py, c, count, rowOut);
                    }
                } else {
                    const Tile& a = upper[s - 1u];
                    const Tile& aBelow = lower[s - 1u];
                    const Tile& b = upper[s];
                    const Tile& bBelow = lower[s];
                    for (; c < end; c += kLanes) {
                        Lanes bx;
                        Lanes by;
                        Lanes rx;
                        Lanes ry;
                        Lanes t;
                        loadLanes(tx + c, t);
                        projectLanes(a, upperX.x[0], c, px, py);
                        projectLanes(aBelow, lowerX.x[0], c, bx, by);
                        lerpLanes(px, py, bx, by, ty);
                        projectLanes(b, upperX.x[1], c, rx, ry);
                        projectLanes(bBelow, lowerX.x[1], c, bx, by);
                        lerpLanes(rx, ry, bx, by, ty);
                        lerpLanes(px, py, rx, ry, t);
                        storeNodes(px, py, c, count, rowOut);
                    }
                }
                c = end;
            }
        }
    }
}

// Cloned for processors with fused multiply-add (the lattice positions), and built once more
// under a name per build for the comparison harness.
TARN_HOT_KERNEL void transformLattice(const float* tiles, uint32_t n, uint32_t r,
                                      const LatticeAxes& lattice, TarnWarpGridCoord_t* out) {
    transformLatticeBody(tiles, n, r, lattice, out);
}

__attribute__((noinline)) void transformLatticeBaseline(const float* tiles, uint32_t n, uint32_t r,
                                                        const LatticeAxes& lattice,
                                                        TarnWarpGridCoord_t* out) {
    transformLatticeBody(tiles, n, r, lattice, out);
}

#if defined(TARN_FMA_VARIANT)
TARN_FMA_TARGET __attribute__((noinline)) void transformLatticeFma(const float* tiles, uint32_t n,
                                                                   uint32_t r,
                                                                   const LatticeAxes& lattice,
                                                                   TarnWarpGridCoord_t* out) {
    transformLatticeBody(tiles, n, r, lattice, out);
}
#endif

// The column runs need positions that never decrease; counts perspectiveTransform refuses are
// left to it, node by node.
bool latticeTakesRuns(const TarnWarpMatrices_t* matrices, float stepX) {
    const uint64_t total = TarnCountProduct(matrices->numRows, matrices->numColumns);
    return stepX >= 0.0f && total >= 1u && total <= kMaxTiles;
}

// Where a position lies between the tile centres of one axis: slot as findSlot gives it,
// and the blend parameter towards the next centre where the slot has two (0 otherwise).
struct AxisSlot {
    uint32_t slot;
    double blend;
};

TARN_KERNEL_INLINE AxisSlot axisSlot(const TileAxis& axis, uint32_t n, double v) {
    AxisSlot a{0u, 0.0};
    if (n > 1u) {
        a.slot = findSlot(axis.centre[n], n, v);
        if (a.slot >= 1u && a.slot <= n - 1u) {
            a.blend = (v - axis.centre[n][a.slot - 1u]) * axis.inverseSize[n];
        }
    }
    return a;
}

// The tiles around the point (n x r of them, 1 <= n, r <= 9, not both 1) blended by the slots
// of its x and y.
template <class Element>
TARN_KERNEL_INLINE TarnWarpGridCoord_t blendTiles(const Element* tiles, uint32_t n, uint32_t r,
                                                  Coord point, AxisSlot sx, AxisSlot sy) {
    const uint32_t i = sx.slot;
    const uint32_t j = sy.slot;
    const double tx = sx.blend;
    const double ty = sy.blend;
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
    return toGridCoord(result);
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
    if (n < 1u || n > kMaxTiles || r < 1u || r > kMaxTiles || total > kMaxTiles) {
        TARN_LOGE("wrong number of matrices %dx%d", static_cast<int>(n), static_cast<int>(r));
        *out = TarnWarpGridCoord_t{static_cast<float>(point.x), static_cast<float>(point.y)};
        return;
    }
    *out =
        blendTiles(tiles, n, r, point, axisSlot(kColumns, n, point.x), axisSlot(kRows, r, point.y));
}

void TarnInternalPerspectiveLatticeByNode(const TarnWarpMatrices_t* matrices, uint32_t numColumns,
                                          uint32_t numRows, float originX, float stepX,
                                          float originY, float stepY, TarnWarpGridCoord_t* out) {
    for (uint32_t row = 0u; row < numRows; ++row) {
        const float y = TarnInternalLatticePosition(row, stepY, originY);
        TarnWarpGridCoord_t* rowOut = out + static_cast<size_t>(row) * numColumns;
        for (uint32_t c = 0u; c < numColumns; ++c) {
            const float x = TarnInternalLatticePosition(c, stepX, originX);
            perspectiveTransform(Coord{static_cast<double>(x), static_cast<double>(y)}, matrices,
                                 rowOut + c);
        }
    }
}

void TarnInternalLazyLatticeCacheInit(const TarnLazyLattice_t* lazy,
                                      TarnLazyLatticeCache_t* cache) {
    const TarnWarpMatrices_t* matrices = lazy->matrices;
    const uint32_t count = matrices->numColumns * matrices->numRows;
    for (uint32_t k = 0u; k < count * kMatrixElements; ++k) {
        cache->tiles[k] = static_cast<double>(matrices->perspMatrices[k]);
    }
    cache->known[0] = 0u;
    cache->known[1] = 0u;
}

namespace {

// Position, slot and blend parameter of lattice column or row index (axis 0 or 1), found once.
TARN_KERNEL_INLINE AxisSlot cachedAxis(const TarnLazyLattice_t* lazy, TarnLazyLatticeCache_t* cache,
                                       int axis, uint32_t index, double* position) {
    const uint32_t bit = 1u << index;
    if ((cache->known[axis] & bit) == 0u) {
        const float v = axis == 0 ? TarnInternalLatticePosition(index, lazy->stepX, lazy->originX)
                                  : TarnInternalLatticePosition(index, lazy->stepY, lazy->originY);
        const double p = static_cast<double>(v);
        const AxisSlot a = axis == 0 ? axisSlot(kColumns, lazy->matrices->numColumns, p)
                                     : axisSlot(kRows, lazy->matrices->numRows, p);
        cache->position[axis][index] = p;
        cache->slot[axis][index] = static_cast<uint8_t>(a.slot);
        cache->blend[axis][index] = a.blend;
        cache->known[axis] = static_cast<uint16_t>(cache->known[axis] | bit);
    }
    *position = cache->position[axis][index];
    return AxisSlot{cache->slot[axis][index], cache->blend[axis][index]};
}

}  // namespace

void TarnInternalLazyLatticeRun(const TarnLazyLattice_t* lazy, TarnLazyLatticeCache_t* cache,
                                uint32_t row, uint32_t firstColumn, uint32_t endColumn,
                                TarnWarpGridCoord_t* out) {
    const uint32_t n = lazy->matrices->numColumns;
    const uint32_t r = lazy->matrices->numRows;
    const double* tiles = cache->tiles;
    double y;
    const AxisSlot sy = cachedAxis(lazy, cache, 1, row, &y);
    for (uint32_t c = firstColumn; c < endColumn; ++c) {
        double x;
        const AxisSlot sx = cachedAxis(lazy, cache, 0, c, &x);
        // One tile is projected as it is, a tiling blended (perspectiveTransform's two cases).
        out[c - firstColumn] = n * r == 1u ? toGridCoord(project(tiles, x, y))
                                           : blendTiles(tiles, n, r, Coord{x, y}, sx, sy);
    }
}

void TarnInternalLazyLatticeFill(const TarnWarpGrid_t* grid, TarnLazyLattice_t* lazy,
                                 TarnLazyLatticeCache_t* cache) {
    const uint32_t all = (1u << grid->numColumns) - 1u;
    for (uint32_t row = 0u; row < grid->numRows; ++row) {
        const uint32_t missing = all & ~static_cast<uint32_t>(lazy->produced[row]);
        if (missing == 0u) {
            continue;
        }
        // From the first node missing to the last: one produced again gets the same bits.
        const uint32_t first = static_cast<uint32_t>(__builtin_ctz(missing));
        const uint32_t end = 32u - static_cast<uint32_t>(__builtin_clz(missing));
        TarnInternalLazyLatticeRun(lazy, cache, row, first, end,
                                   grid->grid + row * grid->numColumns + first);
        lazy->produced[row] = static_cast<uint16_t>(all);
    }
}

void perspectiveTransformLattice(const TarnWarpMatrices_t* matrices, uint32_t numColumns,
                                 uint32_t numRows, float originX, float stepX, float originY,
                                 float stepY, TarnWarpGridCoord_t* out) {
    // Refused counts are refused (and logged) node by node as perspectiveTransform does.
    if (!latticeTakesRuns(matrices, stepX)) {
        TarnInternalPerspectiveLatticeByNode(matrices, numColumns, numRows, originX, stepX, originY,
                                             stepY, out);
        return;
    }
    transformLattice(matrices->perspMatrices, matrices->numColumns, matrices->numRows,
                     LatticeAxes{numColumns, numRows, originX, stepX, originY, stepY}, out);
}

void TarnInternalPerspectiveLatticeWith(TarnInternalKernelBuild_t build,
                                        const TarnWarpMatrices_t* matrices, uint32_t numColumns,
                                        uint32_t numRows, float originX, float stepX, float originY,
                                        float stepY, TarnWarpGridCoord_t* out) {
    if (!latticeTakesRuns(matrices, stepX)) {
        TarnInternalPerspectiveLatticeByNode(matrices, numColumns, numRows, originX, stepX, originY,
                                             stepY, out);
        return;
    }
    const LatticeAxes axes{numColumns, numRows, originX, stepX, originY, stepY};
#if defined(TARN_FMA_VARIANT)
    if (build == TARN_KERNEL_FMA && TarnInternalKernelBuildRuns(build)) {
        transformLatticeFma(matrices->perspMatrices, matrices->numColumns, matrices->numRows, axes,
                            out);
        return;
    }
#endif
    static_cast<void>(build);
    transformLatticeBaseline(matrices->perspMatrices, matrices->numColumns, matrices->numRows, axes,
                             out);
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
