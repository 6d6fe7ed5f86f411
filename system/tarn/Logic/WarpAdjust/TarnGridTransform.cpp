// Forward grid transform: locate the lattice cell of a point, gather the 4 x 4 nodes around
// it (synthesising the ones beyond the lattice) and interpolate them with the bicubic kernel.
// Also the extrapolation points of four-corner grids and the exact integer 3x3 inverse that
// the edge plane fit uses. The lattices of the warp block take a shorter way to the kernel
// where the block lies within the lattice.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "TarnBicubicKernel.h"
#include "TarnLog.h"
#include "TarnNumeric.h"
#include "TarnWarpInternal.h"

namespace {

constexpr uint32_t kCenterX = TARN_VIRTUAL_WIDTH / 2u;   // 4096
constexpr uint32_t kCenterY = TARN_VIRTUAL_HEIGHT / 2u;  // 3072

constexpr float kExtrapolationMin = -8192.0f;
constexpr float kExtrapolationMax = 8191.875f;

struct Layout {
    int32_t fracBits;
    uint32_t fracMask;
    int32_t offsetX;
    int32_t offsetY;
};

// Exact integer arithmetic of the normal matrix and its cofactors. The operations wrap modulo
// 2^64 instead of overflowing, so they stay defined for any input and equal plain signed
// arithmetic wherever that does not overflow (always, for lattices of realistic size).
int64_t fromWrapped(uint64_t v) {
    return v <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(v)
                                                 : -static_cast<int64_t>(~v) - 1;
}
int64_t mul64(int64_t a, int64_t b) {
    return fromWrapped(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
int64_t add64(int64_t a, int64_t b) {
    return fromWrapped(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t sub64(int64_t a, int64_t b) {
    return fromWrapped(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t neg64(int64_t a) {
    return sub64(0, a);
}
// a*d - b*c
int64_t cross64(int64_t a, int64_t d, int64_t b, int64_t c) {
    return sub64(mul64(a, d), mul64(b, c));
}

// The fixed-point layout of a lattice step; false for an unsupported step, which takes the
// layout of step 128.
constexpr bool layoutForStep(uint32_t stepX, Layout* out) {
    Layout layout{};
    bool supported = true;
    switch (stepX) {
        case 32u:
            layout.fracBits = 9;
            break;
        case 64u:
            layout.fracBits = 10;
            break;
        case 128u:
            layout.fracBits = 11;
            break;
        case 256u:
            layout.fracBits = 12;
            break;
        case 512u:
            layout.fracBits = 13;
            break;
        case 1024u:
            layout.fracBits = 14;
            break;
        default:
            supported = false;
            layout.fracBits = 11;
            break;
    }
    layout.fracMask = (1u << layout.fracBits) - 1u;
    // Offsets always follow the actual step, even an unsupported one. A supported step is
    // 2^(fracBits - 4), and the shift gives the quotient without a division.
    if (supported) {
        layout.offsetX = static_cast<int32_t>(kCenterX >> (layout.fracBits - 4));
        layout.offsetY = static_cast<int32_t>(kCenterY >> (layout.fracBits - 4));
    } else {
        layout.offsetX = static_cast<int32_t>(TarnDivOrZero(kCenterX, stepX));
        layout.offsetY = static_cast<int32_t>(TarnDivOrZero(kCenterY, stepX));
    }
    *out = layout;
    return supported;
}

// numerator / divisor, 0 for a zero divisor. The lattices of the warp block have a
// power-of-two divisor along x, and the shift gives the same quotient as a division.
constexpr uint32_t latticeStep(uint32_t numerator, uint32_t divisor) {
    if (divisor != 0u && (divisor & (divisor - 1u)) == 0u) {
        return numerator >> __builtin_ctz(divisor);
    }
    return TarnDivOrZero(numerator, divisor);
}

// Whether numerator / divisor (0 for a zero divisor) is q, tested without a division: q is
// the truncated quotient exactly when q * divisor <= numerator < (q + 1) * divisor.
constexpr bool isQuotient(uint32_t numerator, uint32_t divisor, uint32_t q) {
    if (divisor == 0u) {
        return q == 0u;
    }
    const uint64_t low = static_cast<uint64_t>(q) * divisor;
    return low <= numerator && numerator - low < divisor;
}

const TarnWarpGridCoord_t& nodeAt(const TarnWarpGrid_t* grid, int64_t row, int64_t column) {
    size_t index = static_cast<size_t>(row) * static_cast<size_t>(grid->numColumns) +
                   static_cast<size_t>(column);
    return grid->grid[index];
}

// 2a - b per component, as (a + a) - b in single precision.
TarnWarpGridCoord_t extendLinearly(const TarnWarpGridCoord_t& a, const TarnWarpGridCoord_t& b) {
    TarnWarpGridCoord_t v;
    v.x = (a.x + a.x) - b.x;
    v.y = (a.y + a.y) - b.y;
    return v;
}

// Rule of four-corner grids: a node beside the lattice continues its row or column linearly
// from the two outermost nodes, however far out it lies; a node diagonally beyond a corner
// takes that corner's extrapolation point.
TarnWarpGridCoord_t fourCornerNode(const TarnWarpGrid_t* grid, int64_t r, int64_t c) {
    const int64_t lastRow = static_cast<int64_t>(grid->numRows) - 1;
    const int64_t lastColumn = static_cast<int64_t>(grid->numColumns) - 1;
    const bool above = r < 0;
    const bool below = r > lastRow;
    const bool left = c < 0;
    const bool right = c > lastColumn;
    if (!above && !below) {
        if (left) {
            return extendLinearly(nodeAt(grid, r, 0), nodeAt(grid, r, 1));
        }
        if (right) {
            return extendLinearly(nodeAt(grid, r, lastColumn), nodeAt(grid, r, lastColumn - 1));
        }
        return nodeAt(grid, r, c);
    }
    if (!left && !right) {
        if (above) {
            return extendLinearly(nodeAt(grid, 0, c), nodeAt(grid, 1, c));
        }
        return extendLinearly(nodeAt(grid, lastRow, c), nodeAt(grid, lastRow - 1, c));
    }
    if (above) {
        return grid->gridExtrapolate[left ? 0 : 1];
    }
    return grid->gridExtrapolate[left ? 2 : 3];
}

void gatherFourCorners(const TarnWarpGrid_t* grid, int32_t cellX, int32_t cellY,
                       TarnWarpGridCoord_t neighbourhood[4][4]) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            neighbourhood[i][j] = fourCornerNode(grid, static_cast<int64_t>(cellY) - 1 + i,
                                                 static_cast<int64_t>(cellX) - 1 + j);
        }
    }
}

// Three node indices of a fit block along one axis: anchored at the lattice edge when the
// cell reaches past it, else centred on the anchor.
void fitIndices(int32_t cell, uint32_t count, int64_t indices[3]) {
    const int64_t last = static_cast<int64_t>(count) - 1;
    const int64_t m = cell > 0 ? cell : 0;
    const int64_t anchor = m + 3 > last ? last : m;
    if (anchor == 0) {
        indices[0] = 0;
        indices[1] = 1;
        indices[2] = 2;
    } else if (anchor == last) {
        indices[0] = last;
        indices[1] = last - 1;
        indices[2] = last - 2;
    } else {
        indices[0] = anchor;
        indices[1] = anchor - 1;
        indices[2] = anchor + 1;
    }
}

struct Plane {
    float kc;
    float kr;
    float k0;
};

// The value a plane gives at a signed node index: two products and two additions, each
// rounded, in this order.
float planeValue(const Plane& plane, int32_t column, int32_t row) {
    return ((plane.kc * static_cast<float>(column)) + (plane.kr * static_cast<float>(row))) +
           plane.k0;
}

// Least-squares planes through a 3 x 3 block of nodes near the cell, one per component, with
// node column and row indices as the plane's coordinates. Cloned for processors with fused
// multiply-add (42 per fit).
TARN_HOT_KERNEL void fitEdgePlanes(const TarnWarpGrid_t* grid, int32_t cellX, int32_t cellY,
                                   Plane* planeX, Plane* planeY) {
    int64_t c[3];
    int64_t r[3];
    fitIndices(cellX, grid->numColumns, c);
    fitIndices(cellY, grid->numRows, r);

    const int64_t sumC = add64(add64(c[0], c[1]), c[2]);
    const int64_t sumR = add64(add64(r[0], r[1]), r[2]);
    const int64_t sumCC = add64(add64(mul64(c[0], c[0]), mul64(c[1], c[1])), mul64(c[2], c[2]));
    const int64_t sumRR = add64(add64(mul64(r[0], r[0]), mul64(r[1], r[1])), mul64(r[2], r[2]));
    const int64_t scc = mul64(3, sumCC);
    const int64_t scr = mul64(sumC, sumR);
    const int64_t sc = mul64(3, sumC);
    const int64_t srr = mul64(3, sumRR);
    const int64_t sr = mul64(3, sumR);
    const int64_t normal[9] = {scc, scr, sc, scr, srr, sr, sc, sr, 9};
    double inv[9];
    TarnInternalMatrixInverseInt(normal, inv);

    float sgcX = 0.0f;
    float sgrX = 0.0f;
    float sgX = 0.0f;
    float sgcY = 0.0f;
    float sgrY = 0.0f;
    float sgY = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float row = static_cast<float>(static_cast<int32_t>(r[i]));
        for (int j = 0; j < 3; ++j) {
            const float column = static_cast<float>(static_cast<int32_t>(c[j]));
            const TarnWarpGridCoord_t& g = nodeAt(grid, r[i], c[j]);
            sgcX = std::fmaf(g.x, column, sgcX);
            sgrX = std::fmaf(g.x, row, sgrX);
            sgX = sgX + g.x;
            sgcY = std::fmaf(g.y, column, sgcY);
            sgrY = std::fmaf(g.y, row, sgrY);
            sgY = sgY + g.y;
        }
    }

    // (kc, kr, k0) = inv * (Sgc, Sgr, Sg). The first two terms are fused in opposite orders
    // for the two components; that order decides the rounding, so it is kept as is.
    const double gcX = sgcX;
    const double grX = sgrX;
    const double gX = sgX;
    planeX->kc = static_cast<float>(std::fma(inv[2], gX, std::fma(inv[1], grX, inv[0] * gcX)));
    planeX->kr = static_cast<float>(std::fma(inv[5], gX, std::fma(inv[4], grX, inv[1] * gcX)));
    planeX->k0 = static_cast<float>(std::fma(inv[8], gX, std::fma(inv[5], grX, inv[2] * gcX)));

    const double gcY = sgcY;
    const double grY = sgrY;
    const double gY = sgY;
    planeY->kc = static_cast<float>(std::fma(inv[2], gY, std::fma(inv[0], gcY, inv[1] * grY)));
    planeY->kr = static_cast<float>(std::fma(inv[5], gY, std::fma(inv[1], gcY, inv[4] * grY)));
    planeY->k0 = static_cast<float>(std::fma(inv[8], gY, std::fma(inv[2], gcY, inv[5] * grY)));
}

// Rule of every other grid type: nodes (cellY + i, cellX + j); where the 4 x 4 block leaves
// the lattice, the missing nodes come from the edge plane fit.
void gatherWithPlaneFit(const TarnWarpGrid_t* grid, int32_t cellX, int32_t cellY,
                        TarnWarpGridCoord_t neighbourhood[4][4]) {
    const int64_t lastRow = static_cast<int64_t>(grid->numRows) - 1;
    const int64_t lastColumn = static_cast<int64_t>(grid->numColumns) - 1;
    const int64_t x0 = cellX;
    const int64_t y0 = cellY;
    const bool inside = x0 >= 0 && x0 + 3 <= lastColumn && y0 >= 0 && y0 + 3 <= lastRow;
    if (inside) {
        // Four runs of four consecutive nodes, one per lattice row.
        const TarnWarpGridCoord_t* run = &nodeAt(grid, y0, x0);
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                neighbourhood[i][j] = run[j];
            }
            run += grid->numColumns;
        }
        return;
    }
    Plane planeX{};
    Plane planeY{};
    fitEdgePlanes(grid, cellX, cellY, &planeX, &planeY);
    for (int i = 0; i < 4; ++i) {
        const int64_t r = y0 + i;
        for (int j = 0; j < 4; ++j) {
            const int64_t c = x0 + j;
            if (r >= 0 && r <= lastRow && c >= 0 && c <= lastColumn) {
                neighbourhood[i][j] = nodeAt(grid, r, c);
            } else {
                // |cell| stays below 2^23 (fracBits >= 9), so the index fits in 32 bits.
                const int32_t column = static_cast<int32_t>(c);
                const int32_t row = static_cast<int32_t>(r);
                neighbourhood[i][j].x = planeValue(planeX, column, row);
                neighbourhood[i][j].y = planeValue(planeY, column, row);
            }
        }
    }
}

float clampExtrapolation(float e) {
    if (e < kExtrapolationMin) {
        return kExtrapolationMin;
    }
    // Written as an ordered compare so that NaN falls to the upper bound.
    if (e < kExtrapolationMax) {
        return e;
    }
    return kExtrapolationMax;
}

// Bilinear extrapolation of a corner cell to the node diagonally outside it.
float extrapolateCorner(float k, float h, float v, float d) {
    return d + (((4.0f * k) - (h + h)) - (v + v));
}

// Fixed-point position, cell, neighbourhood and kernel: the per-point part of the forward
// transform, cloned like the kernel and the plane fit it calls (the clone for processors with
// fused multiply-add also rounds to 1/16 with a single floor instruction).
TARN_HOT_KERNEL void mapThroughCell(TarnWarpGridCoord_t point, const TarnWarpGrid_t* grid,
                                    const Layout& layout, bool fourCorners,
                                    TarnWarpGridCoord_t* out) {
    const int32_t fixedX = TarnToFixed16(point.x);
    const int32_t fixedY = TarnToFixed16(point.y);
    const int32_t cellX = TarnAddWrap32(fixedX >> layout.fracBits, layout.offsetX);
    const int32_t cellY = TarnAddWrap32(fixedY >> layout.fracBits, layout.offsetY);
    const uint32_t fracX = static_cast<uint32_t>(fixedX) & layout.fracMask;
    const uint32_t fracY = static_cast<uint32_t>(fixedY) & layout.fracMask;

    TarnWarpGridCoord_t neighbourhood[4][4];
    if (fourCorners) {
        gatherFourCorners(grid, cellX, cellY, neighbourhood);
    } else {
        gatherWithPlaneFit(grid, cellX, cellY, neighbourhood);
    }
    TarnBicubicInterpolation(neighbourhood, fracX, fracY, layout.fracBits, out);
}

// What stands in the way of the layout of a grid, found without logging: too few nodes, steps
// that differ along the axes, an unsupported step (whose layout is that of step 128).
enum LayoutFault : uint32_t {
    kTooFewNodes = 1u,
    kStepsDiffer = 2u,
    kUnsupportedStep = 4u,
};

constexpr uint32_t layoutOf(uint32_t numColumns, uint32_t numRows, TarnWarpExtrapolationType_t type,
                            Layout* layout, uint32_t* stepX) {
    const bool fourCorners = type == EXTRAPOLATION_TYPE_FOUR_CORNERS;
    const uint32_t minimumCount = fourCorners ? 2u : 3u;
    *layout = Layout{};
    *stepX = 0u;
    if (numColumns < minimumCount || numRows < minimumCount) {
        return kTooFewNodes;
    }
    uint32_t faults = 0u;
    const uint32_t ring = type == EXTRAPOLATION_TYPE_OUTER_RING ? 3u : 1u;
    // The row step only has to be compared with the column step, which serves both axes.
    *stepX = latticeStep(TARN_VIRTUAL_WIDTH, numColumns - ring);
    if (!isQuotient(TARN_VIRTUAL_HEIGHT, numRows - ring, *stepX)) {
        faults |= kStepsDiffer;
    }
    if (!layoutForStep(*stepX, layout)) {
        faults |= kUnsupportedStep;
    }
    return faults;
}

// The general path without its messages.
void mapGeneral(TarnWarpGridCoord_t point, const TarnWarpGrid_t* grid, const Layout& layout,
                uint32_t faults, TarnWarpGridCoord_t* out) {
    if ((faults & kTooFewNodes) != 0u) {
        // Too few nodes to gather a neighbourhood from: the point cannot be mapped.
        out->x = std::numeric_limits<float>::quiet_NaN();
        out->y = std::numeric_limits<float>::quiet_NaN();
        return;
    }
    mapThroughCell(point, grid, layout, grid->extrapolateType == EXTRAPOLATION_TYPE_FOUR_CORNERS,
                   out);
}

// The lattices of the warp block: outer-ring grids of 67 x 51 and 35 x 27 nodes (steps 128
// and 256). Their layouts are known when the library is built, and the general path logs
// nothing for them; a point whose 4 x 4 block lies within the lattice (every point of the
// frame) goes straight to the kernel, which reads the nodes in place. False for any other
// point, which then takes the general path.
template <uint32_t kColumns, uint32_t kRows>
constexpr Layout deliveredLayout() {
    Layout layout{};
    uint32_t stepX = 0u;
    return layoutOf(kColumns, kRows, EXTRAPOLATION_TYPE_OUTER_RING, &layout, &stepX) == 0u
               ? layout
               : Layout{};
}

template <uint32_t kColumns, uint32_t kRows, class Fma>
TARN_KERNEL_INLINE bool mapInsideLattice(TarnWarpGridCoord_t point,
                                         const TarnWarpGridCoord_t* nodes,
                                         TarnWarpGridCoord_t* out) {
    constexpr Layout kLayout = deliveredLayout<kColumns, kRows>();
    static_assert(kLayout.fracBits >= 9, "a lattice without messages, of a supported step");
    const int32_t fixedX = TarnToFixed16(point.x);
    const int32_t fixedY = TarnToFixed16(point.y);
    // |fixed >> fracBits| < 2^23 and the offsets are small: these sums never wrap.
    const int32_t cellX = (fixedX >> kLayout.fracBits) + kLayout.offsetX;
    const int32_t cellY = (fixedY >> kLayout.fracBits) + kLayout.offsetY;
    // 0 <= cell and cell + 3 <= last index, on each axis in one unsigned comparison.
    if (static_cast<uint32_t>(cellX) > kColumns - 4u || static_cast<uint32_t>(cellY) > kRows - 4u) {
        return false;
    }
    const TarnWarpGridCoord_t* r0 =
        nodes + (static_cast<size_t>(cellY) * kColumns + static_cast<size_t>(cellX));
    constexpr uint32_t kSubPhaseBits = static_cast<uint32_t>(kLayout.fracBits) - 7u;
    bicubicRows<Fma>(r0, r0 + kColumns, r0 + 2u * kColumns, r0 + 3u * kColumns,
                     static_cast<uint32_t>(fixedX) & kLayout.fracMask,
                     static_cast<uint32_t>(fixedY) & kLayout.fracMask, kSubPhaseBits, out);
    return true;
}

// A delivered lattice of kColumns x kRows nodes: points outside the inner cells take the
// general path, which has nothing to log for these lattices.
template <uint32_t kColumns, uint32_t kRows, class Fma>
TARN_KERNEL_INLINE void mapDeliveredWith(TarnWarpGridCoord_t point, const TarnWarpGrid_t* grid,
                                         TarnWarpGridCoord_t* out) {
    if (!mapInsideLattice<kColumns, kRows, Fma>(point, grid->grid, out)) {
        TarnInternalGridTransformGeneral(point, grid, out);
    }
}

#if defined(TARN_FMA_DISPATCH) && !defined(__FMA__)
// Built for processors with fused multiply-add and for the rest; the processor model that
// also picks the clones decides.
template <uint32_t kColumns, uint32_t kRows>
__attribute__((target("fma"), noinline)) void mapDeliveredFma(TarnWarpGridCoord_t point,
                                                              const TarnWarpGrid_t* grid,
                                                              TarnWarpGridCoord_t* out) {
    mapDeliveredWith<kColumns, kRows, X86Fma>(point, grid, out);
}

template <uint32_t kColumns, uint32_t kRows>
__attribute__((noinline)) void mapDeliveredLanes(TarnWarpGridCoord_t point,
                                                 const TarnWarpGrid_t* grid,
                                                 TarnWarpGridCoord_t* out) {
    mapDeliveredWith<kColumns, kRows, LaneFma>(point, grid, out);
}

template <uint32_t kColumns, uint32_t kRows>
TARN_KERNEL_INLINE void mapDelivered(TarnWarpGridCoord_t point, const TarnWarpGrid_t* grid,
                                     TarnWarpGridCoord_t* out) {
    if (__builtin_cpu_supports("fma")) {
        mapDeliveredFma<kColumns, kRows>(point, grid, out);
    } else {
        mapDeliveredLanes<kColumns, kRows>(point, grid, out);
    }
}
#else
template <uint32_t kColumns, uint32_t kRows>
void mapDelivered(TarnWarpGridCoord_t point, const TarnWarpGrid_t* grid, TarnWarpGridCoord_t* out) {
    mapDeliveredWith<kColumns, kRows, BuildFma>(point, grid, out);
}
#endif

}  // namespace

void TarnInternalMatrixInverseInt(const int64_t* in, double* out) {
    const int64_t m00 = in[0], m01 = in[1], m02 = in[2];
    const int64_t m10 = in[3], m11 = in[4], m12 = in[5];
    const int64_t m20 = in[6], m21 = in[7], m22 = in[8];

    const int64_t det = add64(
        sub64(mul64(m00, cross64(m11, m22, m12, m21)), mul64(m01, cross64(m10, m22, m12, m20))),
        mul64(m02, cross64(m10, m21, m11, m20)));
    if (det == 0) {
        TARN_LOGE(
            "The matrix is not invertible, returning unity matrix: determinant %d, %d %d %d  %d "
            "%d %d  %d %d %d",
            static_cast<int>(det), static_cast<int>(m00), static_cast<int>(m01),
            static_cast<int>(m02), static_cast<int>(m10), static_cast<int>(m11),
            static_cast<int>(m12), static_cast<int>(m20), static_cast<int>(m21),
            static_cast<int>(m22));
        for (int k = 0; k < 9; ++k) {
            out[k] = (k % 4 == 0) ? 1.0 : 0.0;
        }
        return;
    }

    // Floating point enters only here: each signed integer cofactor is scaled by the
    // reciprocal of the determinant with a single rounding.
    const double inv = 1.0 / static_cast<double>(det);
    const int64_t adjugate[9] = {
        cross64(m11, m22, m12, m21), neg64(cross64(m01, m22, m02, m21)),
        cross64(m01, m12, m02, m11), neg64(cross64(m10, m22, m12, m20)),
        cross64(m00, m22, m02, m20), neg64(cross64(m00, m12, m02, m10)),
        cross64(m10, m21, m11, m20), neg64(cross64(m00, m21, m01, m20)),
        cross64(m00, m11, m01, m10),
    };
    for (int k = 0; k < 9; ++k) {
        out[k] = static_cast<double>(adjugate[k]) * inv;
    }
}

namespace {
namespace general {

// Every grid and point, with the messages of the entry point (whose name they carry); kept out
// of line so that the way for the lattices of the warp block needs no stack frame.
__attribute__((noinline)) void gridTransform(TarnWarpGridCoord_t point, const TarnWarpGrid_t* grid,
                                             TarnWarpGridCoord_t* out) {
    Layout layout;
    uint32_t stepX;
    const uint32_t faults =
        layoutOf(grid->numColumns, grid->numRows, grid->extrapolateType, &layout, &stepX);
    if ((faults & kStepsDiffer) != 0u) {
        TARN_ASSERT_FAILED("stepX == stepY");
        TARN_LOGE("step size is different on X and Y");
    }
    if ((faults & kUnsupportedStep) != 0u) {
        TARN_ASSERT_FAILED("false");
        TARN_LOGE("Bad stepX %u", static_cast<unsigned>(stepX));
    }
    mapGeneral(point, grid, layout, faults, out);
}

}  // namespace general
}  // namespace

void gridTransform(TarnWarpGridCoord_t point, const TarnWarpGrid_t* grid,
                   TarnWarpGridCoord_t* out) {
    if (grid->extrapolateType == EXTRAPOLATION_TYPE_OUTER_RING) {
        if (grid->numColumns == 67u && grid->numRows == 51u) {
            mapDelivered<67u, 51u>(point, grid, out);
            return;
        }
        if (grid->numColumns == 35u && grid->numRows == 27u) {
            mapDelivered<35u, 27u>(point, grid, out);
            return;
        }
    }
    general::gridTransform(point, grid, out);
}

void TarnInternalGridTransformGeneral(TarnWarpGridCoord_t point, const TarnWarpGrid_t* grid,
                                      TarnWarpGridCoord_t* out) {
    Layout layout;
    uint32_t stepX;
    const uint32_t faults =
        layoutOf(grid->numColumns, grid->numRows, grid->extrapolateType, &layout, &stepX);
    mapGeneral(point, grid, layout, faults, out);
}

uint32_t TarnInternalLatticeStep(uint32_t numerator, uint32_t divisor) {
    return latticeStep(numerator, divisor);
}

bool TarnInternalIsQuotient(uint32_t numerator, uint32_t divisor, uint32_t q) {
    return isQuotient(numerator, divisor, q);
}

bool TarnInternalStepOffsets(uint32_t stepX, int32_t* offsetX, int32_t* offsetY) {
    Layout layout{};
    const bool supported = layoutForStep(stepX, &layout);
    *offsetX = layout.offsetX;
    *offsetY = layout.offsetY;
    return supported;
}

bool TarnInternalKernelBuildRuns(TarnInternalKernelBuild_t build) {
    if (build == TARN_KERNEL_BASELINE) {
        return true;
    }
#if defined(TARN_FMA_VARIANT)
    return build == TARN_KERNEL_FMA && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

namespace {

template <uint32_t kColumns, uint32_t kRows>
void mapDeliveredBuild(TarnInternalKernelBuild_t build, TarnWarpGridCoord_t point,
                       const TarnWarpGrid_t* grid, TarnWarpGridCoord_t* out) {
#if defined(TARN_FMA_VARIANT)
    if (build == TARN_KERNEL_FMA) {
        mapDeliveredFma<kColumns, kRows>(point, grid, out);
    } else {
        mapDeliveredLanes<kColumns, kRows>(point, grid, out);
    }
#else
    static_cast<void>(build);
    mapDelivered<kColumns, kRows>(point, grid, out);
#endif
}

}  // namespace

bool TarnInternalGridTransformDelivered(TarnInternalKernelBuild_t build, TarnWarpGridCoord_t point,
                                        const TarnWarpGrid_t* grid, TarnWarpGridCoord_t* out) {
    if (!TarnInternalKernelBuildRuns(build) ||
        grid->extrapolateType != EXTRAPOLATION_TYPE_OUTER_RING) {
        return false;
    }
    if (grid->numColumns == 67u && grid->numRows == 51u) {
        mapDeliveredBuild<67u, 51u>(build, point, grid, out);
        return true;
    }
    if (grid->numColumns == 35u && grid->numRows == 27u) {
        mapDeliveredBuild<35u, 27u>(build, point, grid, out);
        return true;
    }
    return false;
}

void TarnCalcExtrapolationPointsInternal(TarnWarpGrid_t* grid) {
    if (grid->extrapolateType != EXTRAPOLATION_TYPE_FOUR_CORNERS) {
        TARN_ASSERT_FAILED("EXTRAPOLATION_TYPE_FOUR_CORNERS == grid->extrapolateType");
    }
    if (grid->numColumns < 2u || grid->numRows < 2u) {
        return;  // no corner cell to extrapolate from
    }
    const int64_t lastRow = static_cast<int64_t>(grid->numRows) - 1;
    const int64_t lastColumn = static_cast<int64_t>(grid->numColumns) - 1;
    // Per point: corner row and column, and the step towards the lattice's inside.
    struct Corner {
        int64_t row;
        int64_t column;
        int64_t rowInward;
        int64_t columnInward;
    };
    const Corner corners[4] = {
        {0, 0, 1, 1},
        {0, lastColumn, 1, -1},
        {lastRow, 0, -1, 1},
        {lastRow, lastColumn, -1, -1},
    };
    for (int n = 0; n < 4; ++n) {
        const Corner& q = corners[n];
        const TarnWarpGridCoord_t& k = nodeAt(grid, q.row, q.column);
        const TarnWarpGridCoord_t& h = nodeAt(grid, q.row, q.column + q.columnInward);
        const TarnWarpGridCoord_t& v = nodeAt(grid, q.row + q.rowInward, q.column);
        const TarnWarpGridCoord_t& d = nodeAt(grid, q.row + q.rowInward, q.column + q.columnInward);
        TarnWarpGridCoord_t e;
        e.x = clampExtrapolation(extrapolateCorner(k.x, h.x, v.x, d.x));
        e.y = clampExtrapolation(extrapolateCorner(k.y, h.y, v.y, d.y));
        grid->gridExtrapolate[n] = e;
    }
}
