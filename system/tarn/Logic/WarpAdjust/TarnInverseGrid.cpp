// Inverse grid mapping: moves points from the node side of a grid (where its node values
// lie) back to the lattice side. A walk over neighbouring nodes finds a node near the point,
// a triangle test around it gives barycentric weights that, applied to the lattice
// positions, form a first estimate, and for the grids of the warp block (67 or 35 node
// columns with an outer ring) an iterative refinement through the forward transform brings
// the estimate's forward image within 0.5 of the point.
//
// Every operation's precision is part of the result: distances, weight numerators and
// angles in single precision, weights and weighted sums in double precision rounded to
// single precision once. Fused multiply-adds appear only where written out (std::fmaf).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "TarnLog.h"
#include "TarnNumeric.h"
#include "TarnRingStep.h"
#include "TarnWarpInternal.h"

namespace {

// Each weight within [-0.00001, 1.00001] means the triangle contains the point.
constexpr double kContainMin = -0.00001;
constexpr double kContainMax = 1.00001;
// Every first-estimate weight must be at least -0.01 (the single-precision constant) for the
// refinement to run: far outside the triangle the estimate is an extrapolation to keep.
constexpr double kRefineEntryMin = static_cast<double>(-0.01f);
constexpr float kConvergedSquaredDistance = 0.25f;
constexpr int kRefineIterations = 4;
constexpr float kSliverAngle = 0.035f;
constexpr float kPi = 3.1415927f;
constexpr float kEnlargement = 1.5f;

constexpr uint32_t kRefinedColumnsFine = 67u;
constexpr uint32_t kRefinedColumnsCoarse = 35u;

struct Lattice {
    float xMin;
    float yMin;
    float stepX;
    float stepY;
};

// A refinement vertex: its lattice-side position R, its node-side position W and its weight.
struct RefineVertex {
    TarnWarpGridCoord_t r;
    TarnWarpGridCoord_t w;
    double weight;
};

// The neighbour at a ring position (kTarnRing). Index arithmetic is unsigned and wraps, so the
// neighbour left of column 0 lies outside every grid.
GridPoint ringNeighbour(GridPoint node, int position) {
    return GridPoint{node.column + static_cast<uint32_t>(kTarnRing[position].column),
                     node.row + static_cast<uint32_t>(kTarnRing[position].row)};
}

bool insideGrid(const TarnWarpGrid_t* grid, GridPoint node) {
    return node.column < grid->numColumns && node.row < grid->numRows;
}

const TarnWarpGridCoord_t& nodeValue(const TarnWarpGrid_t* grid, GridPoint node) {
    return grid->grid[static_cast<uint64_t>(node.row) * grid->numColumns + node.column];
}

// Unfused single precision: the walk's decisions depend on these exact values.
float squaredDistance(const TarnWarpGridCoord_t& a, const TarnWarpGridCoord_t& b) {
    float dx = a.x - b.x;
    float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Barycentric weights of p for the triangle (v0, v1, v2), v0 in the anchor's role. Each sum
// of two products rounds the first product and fuses the second into it; the weights follow
// in double precision from one reciprocal.
TARN_KERNEL_INLINE void triangleWeights(const TarnWarpGridCoord_t& v0,
                                        const TarnWarpGridCoord_t& v1,
                                        const TarnWarpGridCoord_t& v2, const TarnWarpGridCoord_t& p,
                                        double lambdas[3]) {
    const float x0 = v0.x, y0 = v0.y;
    const float xa = v1.x, ya = v1.y;
    const float xb = v2.x, yb = v2.y;
    const float d = std::fmaf(xb - xa, y0 - yb, (x0 - xb) * (ya - yb));
    const float n0 = std::fmaf(xb - xa, p.y - yb, (p.x - xb) * (ya - yb));
    const float n1 = std::fmaf(x0 - xb, p.y - yb, (p.x - xb) * (yb - y0));
    const double r = 1.0 / static_cast<double>(d);
    lambdas[0] = r * static_cast<double>(n0);
    lambdas[1] = r * static_cast<double>(n1);
    lambdas[2] = 1.0 - (lambdas[0] + lambdas[1]);
}

bool contains(const double lambdas[3]) {
    for (int k = 0; k < 3; ++k) {
        if (!(lambdas[k] >= kContainMin && lambdas[k] <= kContainMax)) {
            return false;
        }
    }
    return true;
}

// The largest squared weight; NaN when any weight is NaN, so such a triangle never scores.
double approximationScore(const double lambdas[3]) {
    double score = lambdas[0] * lambdas[0];
    for (int k = 1; k < 3; ++k) {
        const double square = lambdas[k] * lambdas[k];
        if (std::isnan(square) || square > score) {
            score = square;
        }
    }
    return score;
}

// An outer ring is narrow for the block's 67-column grids and wide for every other count.
Lattice latticeOf(const TarnWarpGrid_t* grid) {
    const TarnLatticeExtent extent =
        TarnInternalLatticeExtent(grid->extrapolateType, grid->numColumns == kRefinedColumnsFine);
    // Counts of at least 2 are guaranteed by the caller, so neither division is by zero.
    const float stepX = extent.spanX / static_cast<float>(grid->numColumns - 1u);
    const float stepY = extent.spanY / static_cast<float>(grid->numRows - 1u);
    return Lattice{extent.originX, extent.originY, stepX, stepY};
}

TarnWarpGridCoord_t latticePosition(const Lattice& lattice, GridPoint node) {
    return TarnWarpGridCoord_t{
        TarnInternalLatticePosition(node.column, lattice.stepX, lattice.xMin),
        TarnInternalLatticePosition(node.row, lattice.stepY, lattice.yMin)};
}

// Weighted sum of three positions accumulated in double, unfused, left to right, rounded to
// single precision once per component.
TarnWarpGridCoord_t weightedSum(const double w[3], const TarnWarpGridCoord_t& a,
                                const TarnWarpGridCoord_t& b, const TarnWarpGridCoord_t& c) {
    const double x = (w[0] * static_cast<double>(a.x) + w[1] * static_cast<double>(b.x)) +
                     w[2] * static_cast<double>(c.x);
    const double y = (w[0] * static_cast<double>(a.y) + w[1] * static_cast<double>(b.y)) +
                     w[2] * static_cast<double>(c.y);
    return TarnWarpGridCoord_t{static_cast<float>(x), static_cast<float>(y)};
}

// One move of the walk off the border, to ring position kPosition: the node and its indices
// follow the ring table, and only the bounds this direction can cross are tested. True while
// the node stays off the border.
template <int kPosition>
TARN_KERNEL_INLINE bool innerMove(const TarnWarpGridCoord_t*& node, GridPoint& current,
                                  ptrdiff_t stride, uint32_t lastInnerColumn,
                                  uint32_t lastInnerRow) {
    constexpr TarnRingOffset kMove = kTarnRing[kPosition];
    static_assert(kMove.column >= -1 && kMove.column <= 1 && kMove.row >= -1 && kMove.row <= 1 &&
                      (kMove.column != 0 || kMove.row != 0),
                  "a ring position is a neighbour");
    node += TarnRingNodeOffset(kPosition, stride);
    current = ringNeighbour(current, kPosition);
    bool inner = true;
    if constexpr (kMove.column > 0) {
        inner = current.column <= lastInnerColumn;
    } else if constexpr (kMove.column < 0) {
        inner = current.column >= 1u;
    }
    if constexpr (kMove.row > 0) {
        inner = inner && current.row <= lastInnerRow;
    } else if constexpr (kMove.row < 0) {
        inner = inner && current.row >= 1u;
    }
    return inner;
}

// One step of the walk on the grid's border: the ring position of the strictly closest
// neighbour inside the grid (the earlier on a tie), or -1 when none is closer than `best`.
TARN_KERNEL_INLINE int borderStep(const TarnWarpGrid_t* grid, GridPoint current,
                                  const TarnWarpGridCoord_t& point, float* best) {
    int move = -1;
    for (int position = 0; position < kTarnRingSize; ++position) {
        const GridPoint neighbour = ringNeighbour(current, position);
        if (insideGrid(grid, neighbour)) {
            const float distance = squaredDistance(nodeValue(grid, neighbour), point);
            if (distance < *best) {
                *best = distance;
                move = position;
            }
        }
    }
    return move;
}

// Greedy descent over the neighbour ring: a neighbour replaces the best so far only when it
// is strictly closer, so on a tie the earlier one in ring order stays. Every move strictly
// lowers the distance, so the walk ends; a NaN distance never moves it. A neighbour outside
// the grid is skipped; off the border all eight are in it, at fixed offsets in the node array.
TARN_KERNEL_INLINE GridPoint walkToNearNode(const TarnWarpGrid_t* grid, GridPoint start,
                                            const TarnWarpGridCoord_t& point) {
    const uint32_t columns = grid->numColumns;
    const uint32_t rows = grid->numRows;
    const ptrdiff_t stride = static_cast<ptrdiff_t>(columns);
    GridPoint current = start;
    const TarnWarpGridCoord_t* node = &nodeValue(grid, current);
    float best = squaredDistance(*node, point);
    for (;;) {
        // Unsigned: for column or row 0 the difference wraps to the largest value and fails.
        if (current.column - 1u < columns - 2u && current.row - 1u < rows - 2u) {
            // A branch per direction rather than an offset looked up by the move: walks run in
            // one direction for many steps, and the branch lets the processor start on the next
            // node before this one's move is settled.
            const uint32_t lastInnerColumn = columns - 2u;
            const uint32_t lastInnerRow = rows - 2u;
            bool inner = true;
            while (inner) {
                switch (TarnInternalRingStep(node, stride, point, &best)) {
                    case 0:
                        inner = innerMove<0>(node, current, stride, lastInnerColumn, lastInnerRow);
                        break;
                    case 1:
                        inner = innerMove<1>(node, current, stride, lastInnerColumn, lastInnerRow);
                        break;
                    case 2:
                        inner = innerMove<2>(node, current, stride, lastInnerColumn, lastInnerRow);
                        break;
                    case 3:
                        inner = innerMove<3>(node, current, stride, lastInnerColumn, lastInnerRow);
                        break;
                    case 4:
                        inner = innerMove<4>(node, current, stride, lastInnerColumn, lastInnerRow);
                        break;
                    case 5:
                        inner = innerMove<5>(node, current, stride, lastInnerColumn, lastInnerRow);
                        break;
                    case 6:
                        inner = innerMove<6>(node, current, stride, lastInnerColumn, lastInnerRow);
                        break;
                    case 7:
                        inner = innerMove<7>(node, current, stride, lastInnerColumn, lastInnerRow);
                        break;
                    default:
                        return current;
                }
            }
            continue;  // the node is on the border now
        }
        const int move = borderStep(grid, current, point, &best);
        if (move < 0) {
            return current;
        }
        current = ringNeighbour(current, move);
        node = &nodeValue(grid, current);
    }
}

// The node nearest to the point over the whole grid; the lowest index wins ties and node 0
// stays when its distance is NaN.
GridPoint nearestNode(const TarnWarpGrid_t* grid, const TarnWarpGridCoord_t& point) {
    const uint64_t count = TarnCountProduct(grid->numRows, grid->numColumns);
    uint64_t bestIndex = 0u;
    float best = squaredDistance(grid->grid[0], point);
    for (uint64_t k = 1u; k < count; ++k) {
        const float distance = squaredDistance(grid->grid[k], point);
        if (distance < best) {
            best = distance;
            bestIndex = k;
        }
    }
    return GridPoint{static_cast<uint32_t>(bestIndex % grid->numColumns),
                     static_cast<uint32_t>(bestIndex / grid->numColumns)};
}

bool isRefinedGrid(const TarnWarpGrid_t* grid) {
    return grid->extrapolateType == EXTRAPOLATION_TYPE_OUTER_RING &&
           (grid->numColumns == kRefinedColumnsFine || grid->numColumns == kRefinedColumnsCoarse);
}

// Replaces the triangle by a large one centred on the estimate e: three forward evaluations.
// The new triangle is kept only when e lies inside it (which it normally does, with weights
// of about one third).
TARN_KERNEL_INLINE void rebuildTriangle(const TarnWarpGrid_t* grid, const TarnWarpGridCoord_t& e,
                                        RefineVertex triangle[3]) {
    float minX = triangle[0].r.x, maxX = triangle[0].r.x;
    float minY = triangle[0].r.y, maxY = triangle[0].r.y;
    for (int k = 1; k < 3; ++k) {
        minX = std::min(minX, triangle[k].r.x);
        maxX = std::max(maxX, triangle[k].r.x);
        minY = std::min(minY, triangle[k].r.y);
        maxY = std::max(maxY, triangle[k].r.y);
    }
    const float d = kEnlargement * std::max(maxX - minX, maxY - minY);
    RefineVertex rebuilt[3];
    rebuilt[0].r = TarnWarpGridCoord_t{e.x, e.y + d};
    rebuilt[1].r = TarnWarpGridCoord_t{e.x - d, e.y - 0.5f * d};
    rebuilt[2].r = TarnWarpGridCoord_t{e.x + d, e.y - 0.5f * d};
    for (int k = 0; k < 3; ++k) {
        gridTransform(rebuilt[k].r, grid, &rebuilt[k].w);
    }
    double lambdas[3];
    triangleWeights(rebuilt[0].r, rebuilt[1].r, rebuilt[2].r, e, lambdas);
    if (!contains(lambdas)) {
        return;
    }
    for (int k = 0; k < 3; ++k) {
        rebuilt[k].weight = lambdas[k];
        triangle[k] = rebuilt[k];
    }
}

bool isSliver(const RefineVertex triangle[3]) {
    const float ux = triangle[1].r.x - triangle[0].r.x;
    const float uy = triangle[1].r.y - triangle[0].r.y;
    const float vx = triangle[2].r.x - triangle[0].r.x;
    const float vy = triangle[2].r.y - triangle[0].r.y;
    const float cross = ux * vy - uy * vx;
    const float dot = ux * vx + uy * vy;
    return TarnInternalIsSliverAngle(cross, dot);
}

// Splits the node-side triangle at F, the forward image of e, and keeps the part that holds
// the point; false when none does.
TARN_KERNEL_INLINE bool subdivideTriangle(const TarnWarpGridCoord_t& e,
                                          const TarnWarpGridCoord_t& f,
                                          const TarnWarpGridCoord_t& point,
                                          RefineVertex triangle[3]) {
    for (int k = 0; k < 3; ++k) {
        const RefineVertex second = triangle[k];
        const RefineVertex third = triangle[(k + 1) % 3];
        double lambdas[3];
        triangleWeights(f, second.w, third.w, point, lambdas);
        if (contains(lambdas)) {
            triangle[0] = RefineVertex{e, f, lambdas[0]};
            triangle[1] = RefineVertex{second.r, second.w, lambdas[1]};
            triangle[2] = RefineVertex{third.r, third.w, lambdas[2]};
            return true;
        }
    }
    return false;
}

bool converged(const TarnWarpGridCoord_t& f, const TarnWarpGridCoord_t& point) {
    return squaredDistance(f, point) < kConvergedSquaredDistance;
}

// Narrows the triangle until the forward image of the estimate lies within 0.5 of the point
// or the iterations run out; returns the last estimate. Called with the first estimate e and
// its forward image f once that is found too far off. Cloned for processors with fused
// multiply-add.
TARN_HOT_KERNEL TarnWarpGridCoord_t refineEstimate(const TarnWarpGrid_t* grid,
                                                   const Barycentric& found,
                                                   const TarnWarpGridCoord_t corners[3],
                                                   const TarnWarpGridCoord_t& point,
                                                   TarnWarpGridCoord_t e, TarnWarpGridCoord_t f) {
    RefineVertex triangle[3];
    for (int k = 0; k < 3; ++k) {
        triangle[k] =
            RefineVertex{corners[k], nodeValue(grid, found.vertices[k]), found.lambdas[k]};
    }
    for (int left = kRefineIterations; left > 0; --left) {
        const bool negative =
            triangle[0].weight < 0.0 || triangle[1].weight < 0.0 || triangle[2].weight < 0.0;
        if (negative || isSliver(triangle) || !subdivideTriangle(e, f, point, triangle)) {
            rebuildTriangle(grid, e, triangle);
        }
        const double weights[3] = {triangle[0].weight, triangle[1].weight, triangle[2].weight};
        e = weightedSum(weights, triangle[0].r, triangle[1].r, triangle[2].r);
        gridTransform(e, grid, &f);
        if (converged(f, point)) {
            break;
        }
    }
    return e;
}

// The eight triangles around a node off the border, evaluated side by side with the very
// operations of triangleWeights (lane by lane, so every value is the same): the first of
// them in ring order that contains the point, with its weights, or -1.
TARN_KERNEL_INLINE int firstContainingTriangle(const TarnWarpGridCoord_t* centre, ptrdiff_t columns,
                                               const TarnWarpGridCoord_t& p, double lambdas[3]) {
    // The ring written out, and its first position once more, so that triangle i is (i, i + 1).
    static_assert(TarnRingIsCompassOrder(), "the ring below");
    const TarnWarpGridCoord_t* above = centre - columns;
    const TarnWarpGridCoord_t* below = centre + columns;
    const TarnWarpGridCoord_t* ring[kTarnRingSize + 1] = {centre + 1, below + 1,  below,
                                                          below - 1,  centre - 1, above - 1,
                                                          above,      above + 1,  centre + 1};
    float x[kTarnRingSize + 1];
    float y[kTarnRingSize + 1];
    for (int k = 0; k <= kTarnRingSize; ++k) {
        x[k] = ring[k]->x;
        y[k] = ring[k]->y;
    }
    const float x0 = centre->x, y0 = centre->y;
    double l0[kTarnRingSize];
    double l1[kTarnRingSize];
    double l2[kTarnRingSize];
    for (int i = 0; i < kTarnRingSize; ++i) {
        const float xa = x[i], ya = y[i];
        const float xb = x[i + 1], yb = y[i + 1];
        const float d = std::fmaf(xb - xa, y0 - yb, (x0 - xb) * (ya - yb));
        const float n0 = std::fmaf(xb - xa, p.y - yb, (p.x - xb) * (ya - yb));
        const float n1 = std::fmaf(x0 - xb, p.y - yb, (p.x - xb) * (yb - y0));
        const double r = 1.0 / static_cast<double>(d);
        l0[i] = r * static_cast<double>(n0);
        l1[i] = r * static_cast<double>(n1);
        l2[i] = 1.0 - (l0[i] + l1[i]);
    }
    // The containment tests of all eight at once too (as 0 or 1, which the compilers keep in
    // vectors); the scan then only looks for the first 1.
    double containing[kTarnRingSize];
    for (int i = 0; i < kTarnRingSize; ++i) {
        const bool inside = (l0[i] >= kContainMin) & (l0[i] <= kContainMax) &
                            (l1[i] >= kContainMin) & (l1[i] <= kContainMax) &
                            (l2[i] >= kContainMin) & (l2[i] <= kContainMax);
        containing[i] = inside ? 1.0 : 0.0;
    }
    for (int i = 0; i < kTarnRingSize; ++i) {
        if (containing[i] != 0.0) {
            lambdas[0] = l0[i];
            lambdas[1] = l1[i];
            lambdas[2] = l2[i];
            return i;
        }
    }
    return -1;
}

// The triangle test in full, for every anchor: cloned for processors with fused multiply-add
// (three per triangle).
TARN_HOT_KERNEL int findTriangleAnywhere(const TarnWarpGrid_t* grid, GridPoint anchor,
                                         TarnWarpGridCoord_t point, Barycentric* out,
                                         bool allowApproximation) {
    const TarnWarpGridCoord_t& a = nodeValue(grid, anchor);
    // Each neighbour serves two triangles: its bounds and its value are taken once.
    bool inside[kTarnRingSize];
    const TarnWarpGridCoord_t* value[kTarnRingSize];
    for (int k = 0; k < kTarnRingSize; ++k) {
        const GridPoint neighbour = ringNeighbour(anchor, k);
        inside[k] = insideGrid(grid, neighbour);
        value[k] = inside[k] ? &nodeValue(grid, neighbour) : &a;
    }
    // Triangles in ring order; the first that contains the point wins.
    double lambdas[kTarnRingSize][3];
    bool examined[kTarnRingSize];
    int last = -1;
    for (int i = 0; i < kTarnRingSize; ++i) {
        const int j = (i + 1) % kTarnRingSize;
        examined[i] = inside[i] && inside[j];
        if (!examined[i]) {
            continue;
        }
        triangleWeights(a, *value[i], *value[j], point, lambdas[i]);
        last = i;
        if (contains(lambdas[i])) {
            out->vertices[0] = anchor;
            out->vertices[1] = ringNeighbour(anchor, i);
            out->vertices[2] = ringNeighbour(anchor, j);
            for (int k = 0; k < 3; ++k) {
                out->lambdas[k] = lambdas[i][k];
            }
            return 0;
        }
    }
    // None contains it: the weights left in out are those of the last triangle examined,
    // and the best approximation is sought only now, in the same ring order (a strictly
    // smaller score wins), since only now is it needed.
    if (last >= 0) {
        for (int k = 0; k < 3; ++k) {
            out->lambdas[k] = lambdas[last][k];
        }
    }
    if (!allowApproximation) {
        return 1;
    }
    double bestScore = DBL_MAX;
    int best = -1;
    for (int i = 0; i < kTarnRingSize; ++i) {
        if (examined[i]) {
            const double score = approximationScore(lambdas[i]);
            if (score < bestScore) {
                bestScore = score;
                best = i;
            }
        }
    }
    if (best < 0) {
        return 1;
    }
    out->vertices[0] = anchor;
    out->vertices[1] = ringNeighbour(anchor, best);
    out->vertices[2] = ringNeighbour(anchor, (best + 1) % kTarnRingSize);
    for (int k = 0; k < 3; ++k) {
        out->lambdas[k] = lambdas[best][k];
    }
    return 0;
}

// The triangle test. Off the border every triangle exists and its corners sit at fixed
// offsets: the usual outcome, a containing triangle, needs nothing else. Otherwise the full
// test repeats those triangles with the same values. Cloned like the full test.
TARN_HOT_KERNEL int findTriangle(const TarnWarpGrid_t* grid, GridPoint anchor,
                                 TarnWarpGridCoord_t point, Barycentric* out,
                                 bool allowApproximation) {
    if (anchor.column - 1u < grid->numColumns - 2u && anchor.row - 1u < grid->numRows - 2u) {
        // The weights are written only when a triangle contains the point.
        const int i =
            firstContainingTriangle(&nodeValue(grid, anchor),
                                    static_cast<ptrdiff_t>(grid->numColumns), point, out->lambdas);
        if (i >= 0) {
            out->vertices[0] = anchor;
            out->vertices[1] = ringNeighbour(anchor, i);
            out->vertices[2] = ringNeighbour(anchor, (i + 1) % kTarnRingSize);
            return 0;
        }
    }
    return findTriangleAnywhere(grid, anchor, point, out, allowApproximation);
}

// Every point of one inverse step, in index order: cloned for processors with fused
// multiply-add, which the lattice positions, the triangle tests and the refinement use.
TARN_HOT_KERNEL void invertPoints(const TarnWarpGrid_t* grid, const Lattice& lattice,
                                  TarnWarpGridCoord_t* points, unsigned int numPoints,
                                  bool allowApproximation) {
    const bool refined = isRefinedGrid(grid);
    GridPoint start{grid->numColumns / 2u, grid->numRows / 2u};
    const TarnWarpGridCoord_t unmapped{std::numeric_limits<float>::quiet_NaN(),
                                       std::numeric_limits<float>::quiet_NaN()};
    for (unsigned int i = 0; i < numPoints; ++i) {
        const TarnWarpGridCoord_t point = points[i];
        Barycentric found{};
        GridPoint anchor = walkToNearNode(grid, start, point);
        if (findTriangle(grid, anchor, point, &found, allowApproximation) != 0) {
            anchor = nearestNode(grid, point);
            if (findTriangle(grid, anchor, point, &found, allowApproximation) != 0) {
                points[i] = unmapped;
                continue;
            }
        }
        // The triangle's lattice-side corners: the estimate's and the refinement's.
        const TarnWarpGridCoord_t corners[3] = {latticePosition(lattice, found.vertices[0]),
                                                latticePosition(lattice, found.vertices[1]),
                                                latticePosition(lattice, found.vertices[2])};
        const TarnWarpGridCoord_t estimate =
            weightedSum(found.lambdas, corners[0], corners[1], corners[2]);
        points[i] = estimate;
        if (refined && found.lambdas[0] >= kRefineEntryMin && found.lambdas[1] >= kRefineEntryMin &&
            found.lambdas[2] >= kRefineEntryMin) {
            // Most first estimates already land within reach.
            TarnWarpGridCoord_t f;
            gridTransform(estimate, grid, &f);
            if (!converged(f, point)) {
                points[i] = refineEstimate(grid, found, corners, point, estimate, f);
            }
        }
        start = anchor;
    }
}

// The nodes of a grid sampled on demand around node (its ring and itself, within the grid),
// those not produced yet produced now.
TARN_KERNEL_INLINE void produceAround(const TarnWarpGrid_t* grid, TarnLazyLattice_t* lazy,
                                      TarnLazyLatticeCache_t* cache, GridPoint node) {
    const uint32_t firstColumn = node.column == 0u ? 0u : node.column - 1u;
    const uint32_t endColumn = std::min(node.column + 2u, grid->numColumns);
    const uint32_t firstRow = node.row == 0u ? 0u : node.row - 1u;
    const uint32_t endRow = std::min(node.row + 2u, grid->numRows);
    const uint32_t run = ((1u << (endColumn - firstColumn)) - 1u) << firstColumn;
    for (uint32_t row = firstRow; row < endRow; ++row) {
        const uint32_t produced = lazy->produced[row];
        if ((produced & run) == run) {
            continue;
        }
        // From the first node missing to the last: one produced again gets the same bits.
        const uint32_t missing = run & ~produced;
        const uint32_t first = static_cast<uint32_t>(__builtin_ctz(missing));
        const uint32_t end = 32u - static_cast<uint32_t>(__builtin_clz(missing));
        TarnInternalLazyLatticeRun(lazy, cache, row, first, end,
                                   grid->grid + row * grid->numColumns + first);
        lazy->produced[row] = static_cast<uint16_t>(produced | run);
    }
}

// The walk with the nodes it reads produced first: before each step the node's ring, so that
// the step off the border is the fast walk's and the step on it the plain scan. Its last step
// reads the ring of the node it returns, which the triangle test then finds produced.
TARN_KERNEL_INLINE GridPoint walkProducing(const TarnWarpGrid_t* grid, TarnLazyLattice_t* lazy,
                                           TarnLazyLatticeCache_t* cache, GridPoint start,
                                           const TarnWarpGridCoord_t& point) {
    const uint32_t columns = grid->numColumns;
    const uint32_t rows = grid->numRows;
    const ptrdiff_t stride = static_cast<ptrdiff_t>(columns);
    GridPoint current = start;
    produceAround(grid, lazy, cache, current);
    float best = squaredDistance(nodeValue(grid, current), point);
    for (;;) {
        int move = -1;
        if (current.column - 1u < columns - 2u && current.row - 1u < rows - 2u) {
            move = TarnInternalRingStep(&nodeValue(grid, current), stride, point, &best);
        } else {
            move = borderStep(grid, current, point, &best);
        }
        if (move < 0) {
            return current;
        }
        current = ringNeighbour(current, move);
        produceAround(grid, lazy, cache, current);
    }
}

// invertPoints for an assist grid sampled on demand (never a refined grid): the same steps,
// with the walk producing the nodes it reads and every node produced before the search over
// all of them. Out of line: its cache stays off the stack of every other inverse step.
TARN_HOT_KERNEL_OUT_OF_LINE void invertPointsProducing(
    const TarnWarpGrid_t* grid, const Lattice& lattice, TarnLazyLattice_t* lazy,
    TarnWarpGridCoord_t* points, unsigned int numPoints, bool allowApproximation) {
    TarnLazyLatticeCache_t cache;
    TarnInternalLazyLatticeCacheInit(lazy, &cache);
    GridPoint start{grid->numColumns / 2u, grid->numRows / 2u};
    const TarnWarpGridCoord_t unmapped{std::numeric_limits<float>::quiet_NaN(),
                                       std::numeric_limits<float>::quiet_NaN()};
    for (unsigned int i = 0; i < numPoints; ++i) {
        const TarnWarpGridCoord_t point = points[i];
        Barycentric found{};
        GridPoint anchor = walkProducing(grid, lazy, &cache, start, point);
        if (findTriangle(grid, anchor, point, &found, allowApproximation) != 0) {
            TarnInternalLazyLatticeFill(grid, lazy, &cache);
            anchor = nearestNode(grid, point);
            if (findTriangle(grid, anchor, point, &found, allowApproximation) != 0) {
                points[i] = unmapped;
                continue;
            }
        }
        const TarnWarpGridCoord_t corners[3] = {latticePosition(lattice, found.vertices[0]),
                                                latticePosition(lattice, found.vertices[1]),
                                                latticePosition(lattice, found.vertices[2])};
        points[i] = weightedSum(found.lambdas, corners[0], corners[1], corners[2]);
        start = anchor;
    }
}

// Every node of a grid sampled on demand, with a cache of its own: kept out of line, off the
// stack of the usual inverse step.
__attribute__((noinline)) void fillProducing(const TarnWarpGrid_t* grid, TarnLazyLattice_t* lazy) {
    TarnLazyLatticeCache_t cache;
    TarnInternalLazyLatticeCacheInit(lazy, &cache);
    TarnInternalLazyLatticeFill(grid, lazy, &cache);
}

// The fast walk and the eight-triangles test under names of their own, one per build.
__attribute__((noinline)) GridPoint walkBaseline(const TarnWarpGrid_t* grid, GridPoint start,
                                                 const TarnWarpGridCoord_t& point) {
    return walkToNearNode(grid, start, point);
}

__attribute__((noinline)) int firstContainingTriangleBaseline(const TarnWarpGridCoord_t* centre,
                                                              ptrdiff_t columns,
                                                              const TarnWarpGridCoord_t& p,
                                                              double lambdas[3]) {
    return firstContainingTriangle(centre, columns, p, lambdas);
}

#if defined(TARN_FMA_VARIANT)
TARN_FMA_TARGET __attribute__((noinline)) GridPoint walkFma(const TarnWarpGrid_t* grid,
                                                            GridPoint start,
                                                            const TarnWarpGridCoord_t& point) {
    return walkToNearNode(grid, start, point);
}

TARN_FMA_TARGET __attribute__((noinline)) int firstContainingTriangleFma(
    const TarnWarpGridCoord_t* centre, ptrdiff_t columns, const TarnWarpGridCoord_t& p,
    double lambdas[3]) {
    return firstContainingTriangle(centre, columns, p, lambdas);
}
#endif

}  // namespace

GridPoint TarnInternalWalkToNearNode(TarnInternalKernelBuild_t build, const TarnWarpGrid_t* grid,
                                     GridPoint start, TarnWarpGridCoord_t point) {
#if defined(TARN_FMA_VARIANT)
    if (build == TARN_KERNEL_FMA && TarnInternalKernelBuildRuns(build)) {
        return walkFma(grid, start, point);
    }
#endif
    static_cast<void>(build);
    return walkBaseline(grid, start, point);
}

// Written apart from the walk's border step, with its own bounds test, on purpose: a
// reference that shared that code could not catch a fault in it.
GridPoint TarnInternalWalkToNearNodePlain(const TarnWarpGrid_t* grid, GridPoint start,
                                          TarnWarpGridCoord_t point) {
    GridPoint current = start;
    float best = squaredDistance(nodeValue(grid, current), point);
    for (;;) {
        int move = -1;
        for (int position = 0; position < kTarnRingSize; ++position) {
            const GridPoint neighbour = ringNeighbour(current, position);
            if (neighbour.column < grid->numColumns && neighbour.row < grid->numRows) {
                const float distance = squaredDistance(nodeValue(grid, neighbour), point);
                if (distance < best) {
                    best = distance;
                    move = position;
                }
            }
        }
        if (move < 0) {
            return current;
        }
        current = ringNeighbour(current, move);
    }
}

int TarnInternalFirstContainingTriangle(TarnInternalKernelBuild_t build,
                                        const TarnWarpGridCoord_t* centre, ptrdiff_t columns,
                                        TarnWarpGridCoord_t p, double lambdas[3]) {
#if defined(TARN_FMA_VARIANT)
    if (build == TARN_KERNEL_FMA && TarnInternalKernelBuildRuns(build)) {
        return firstContainingTriangleFma(centre, columns, p, lambdas);
    }
#endif
    static_cast<void>(build);
    return firstContainingTriangleBaseline(centre, columns, p, lambdas);
}

int TarnInternalFindTriangleGeneral(const TarnWarpGrid_t* grid, GridPoint anchor,
                                    TarnWarpGridCoord_t point, Barycentric* out,
                                    bool allowApproximation) {
    return findTriangleAnywhere(grid, anchor, point, out, allowApproximation);
}

bool TarnInternalIsSliverAnglePlain(float cross, float dot) {
    const float angle = std::fabs(TarnInternalAtan2f(cross, dot));
    return angle < kSliverAngle || kPi - angle < kSliverAngle;
}

bool TarnInternalIsSliverAngle(float cross, float dot) {
    // Far from both limits the ratio of the two decides: an angle whose tangent is above
    // 0.0352 lies between 0.0351 and pi - 0.0351, one below 0.0349 within 0.0349 of 0 or pi,
    // wide margins for the roundings of the angle and of pi - angle. Only the thin band
    // between, zero vectors and values that are not finite need the angle itself.
    if (std::isfinite(cross) && std::isfinite(dot)) {
        const double c = std::fabs(static_cast<double>(cross));
        const double d = std::fabs(static_cast<double>(dot));
        if (c > 0.0352 * d) {
            return false;
        }
        if (c < 0.0349 * d) {
            return true;
        }
    }
    return TarnInternalIsSliverAnglePlain(cross, dot);
}

int findBarycentricCoordinates(const TarnWarpGrid_t* grid, GridPoint anchor,
                               TarnWarpGridCoord_t point, Barycentric* out,
                               bool allowApproximation) {
    return findTriangle(grid, anchor, point, out, allowApproximation);
}

// The step's checks, in each overload (whose name the messages carry).
#define TARN_REFUSE_UNINVERTIBLE_GRID(grid)                                        \
    do {                                                                           \
        if (!isVirtualDomain((grid)->transformDefinedOn)) {                        \
            TARN_LOGE("transformInverseGrid is not in virtual domain %u x %u",     \
                      static_cast<unsigned>((grid)->transformDefinedOn.width),     \
                      static_cast<unsigned>((grid)->transformDefinedOn.height));   \
            return TARN_WARP_ERR_TRANSFORM;                                        \
        }                                                                          \
        /* A lattice needs two nodes per axis for a finite step and a triangle. */ \
        if ((grid)->numColumns < 2u || (grid)->numRows < 2u) {                     \
            TARN_LOGE("transformInverseGrid invalid grid %u x %u",                 \
                      static_cast<unsigned>((grid)->numColumns),                   \
                      static_cast<unsigned>((grid)->numRows));                     \
            return TARN_WARP_ERR_TRANSFORM;                                        \
        }                                                                          \
    } while (0)

TarnWarpResult_t transformInverseGrid(const TarnWarpGrid_t* grid, TarnWarpGridCoord_t* points,
                                      unsigned int numPoints, bool allowApproximation) {
    if (!grid->enable) {
        return TARN_WARP_OK;
    }
    TARN_REFUSE_UNINVERTIBLE_GRID(grid);
    invertPoints(grid, latticeOf(grid), points, numPoints, allowApproximation);
    return TARN_WARP_OK;
}

TarnWarpResult_t transformInverseGrid(const TarnWarpGrid_t* grid, TarnWarpGridCoord_t* points,
                                      unsigned int numPoints, bool allowApproximation,
                                      TarnLazyLattice_t* lazy) {
    if (lazy == nullptr || lazy->matrices == nullptr) {
        return transformInverseGrid(grid, points, numPoints, allowApproximation);
    }
    if (!grid->enable) {
        return TARN_WARP_OK;
    }
    TARN_REFUSE_UNINVERTIBLE_GRID(grid);
    if (isRefinedGrid(grid)) {
        // The refinement's forward transform reads blocks of nodes of its own.
        fillProducing(grid, lazy);
        invertPoints(grid, latticeOf(grid), points, numPoints, allowApproximation);
        return TARN_WARP_OK;
    }
    invertPointsProducing(grid, latticeOf(grid), lazy, points, numPoints, allowApproximation);
    return TARN_WARP_OK;
}
