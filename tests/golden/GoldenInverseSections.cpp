// Digest sections of the backward road: assist-grid construction from matrix tilings, the
// triangle test, and the inverse grid transform with its refinement, on realistic lens
// grids and on assist grids.
#include <cfloat>
#include <cstring>
#include <limits>
#include <vector>

#include "GoldenCorpus.h"
#include "TarnWarpInternal.h"

namespace golden {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Marks node, matrix and corner storage before a build, so the digest tells entries the callee
// wrote from entries it left alone.
constexpr float kSentinel = -1234.5f;

// The single-tile layout has to stay first: SectionInverseGrid indexes with 1 + below(8) to skip
// it, while SectionAssistGrid draws from all nine.
const Tiling kTilings[] = {{1, 1}, {1, 2}, {2, 1}, {1, 3}, {3, 1}, {2, 2}, {2, 3}, {3, 2}, {3, 3}};

// The mapping a grid holds, to place points where its node values lie.
struct Forward {
    // Selects which of the next two members is valid: the lens model when true, the matrices when
    // false. The matrices pointer is not owned and has to outlive this object.
    bool lens;
    Lens model;
    const TarnWarpMatrices_t* matrices;

    TarnWarpGridCoord_t operator()(TarnWarpGridCoord_t point) const {
        if (lens) {
            return LensMap(model, point.x, point.y);
        }
        TarnWarpGridCoord_t out;
        perspectiveTransform(Coord{point.x, point.y}, matrices, &out);
        return out;
    }
};

// Points on the node side: images of points inside the frame, node values, points on and
// just beside grid edges (where the containment tolerance decides), just beyond the outer
// nodes (where the refinement entry bound decides), images of the frame's edges and of
// points beyond it, far away, NaN.
std::vector<TarnWarpGridCoord_t> InversePoints(TestRandom& random, const TarnWarpGrid_t& grid,
                                               const Forward& forward, int count) {
    // Of 16 equally likely cases, seven map points from inside the frame, two map points from a
    // larger area, and the other seven cases each cover one special position. The grid needs at
    // least two rows and two columns, because the edge cases draw from columns - 1 and rows - 1.
    std::vector<TarnWarpGridCoord_t> points;
    uint32_t columns = grid.numColumns;
    uint32_t rows = grid.numRows;
    for (int i = 0; i < count; ++i) {
        switch (random.below(16)) {
            case 0: {
                // A quarter of the draws are forced to the first or last column, and the row is
                // treated the same way. Outer nodes, which have fewer neighbouring triangles, thus
                // come up far more often than by chance.
                uint32_t c = random.below(4) == 0 ? (random.below(2) != 0 ? columns - 1 : 0)
                                                  : random.below(columns);
                uint32_t r = random.below(4) == 0 ? (random.below(2) != 0 ? rows - 1 : 0)
                                                  : random.below(rows);
                points.push_back(grid.grid[r * columns + c]);
                break;
            }
            case 1: {
                uint32_t c = random.below(columns - 1);
                uint32_t r = random.below(rows - 1);
                // Picks one of three edges from node a: down 0 forces right 1 (along the row),
                // while down 1 gives right 1 (diagonal) or 0 (along the column). Both are never 0,
                // so a and b are different nodes. The midpoint lies on the edge up to float
                // rounding.
                uint32_t down = random.below(2);
                uint32_t right = random.below(2) != 0 ? 1 : 1 - down;
                const TarnWarpGridCoord_t& a = grid.grid[r * columns + c];
                const TarnWarpGridCoord_t& b = grid.grid[(r + down) * columns + c + right];
                points.push_back(TarnWarpGridCoord_t{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f});
                break;
            }
            case 7: {
                uint32_t c = random.below(columns - 1);
                uint32_t r = random.below(rows - 1);
                uint32_t down = random.below(2);
                uint32_t right = random.below(2) != 0 ? 1 : 1 - down;
                const TarnWarpGridCoord_t& a = grid.grid[r * columns + c];
                const TarnWarpGridCoord_t& b = grid.grid[(r + down) * columns + c + right];
                // Uses the same choice of edge as case 1, but takes any position along it and
                // shifts each axis by up to 0.02, so that points land on either side of the edge.
                float t = random.uniform(0.0f, 1.0f);
                points.push_back(
                    TarnWarpGridCoord_t{a.x + t * (b.x - a.x) + random.uniform(-0.02f, 0.02f),
                                        a.y + t * (b.y - a.y) + random.uniform(-0.02f, 0.02f)});
                break;
            }
            case 8: {
                // Sides 0 and 1 fix the first and last column, 2 and 3 the first and last row; the
                // other index is free. The node is then pushed outward along one axis, by up to 3
                // units or, half the time, by at most 0.05.
                uint32_t side = random.below(4);
                uint32_t c = side == 0 ? 0 : side == 1 ? columns - 1 : random.below(columns);
                uint32_t r = side == 2 ? 0 : side == 3 ? rows - 1 : random.below(rows);
                TarnWarpGridCoord_t point = grid.grid[r * columns + c];
                float out =
                    random.below(2) != 0 ? random.uniform(0.0f, 3.0f) : random.uniform(0.0f, 0.05f);
                point.x += side == 0 ? -out : side == 1 ? out : 0.0f;
                point.y += side == 2 ? -out : side == 3 ? out : 0.0f;
                points.push_back(point);
                break;
            }
            case 2: {
                // Coordinates are centred, so the edges of the 8192 by 6144 frame lie at x = -4096
                // and 4096 and at y = -3072 and 3072.
                TarnWarpGridCoord_t edge =
                    random.below(2) != 0
                        ? TarnWarpGridCoord_t{random.below(2) != 0 ? 4096.0f : -4096.0f,
                                              random.uniform(-3072.0f, 3072.0f)}
                        : TarnWarpGridCoord_t{random.uniform(-4096.0f, 4096.0f),
                                              random.below(2) != 0 ? 3072.0f : -3072.0f};
                points.push_back(forward(edge));
                break;
            }
            case 3:
            case 4:
                // The range exceeds the frame by 904 units in x and 828 in y, so many of these
                // points are still inside and the rest fall beyond the edge.
                points.push_back(forward(TarnWarpGridCoord_t{random.uniform(-5000.0f, 5000.0f),
                                                             random.uniform(-3900.0f, 3900.0f)}));
                break;
            case 5: {
                // Squaring or multiplying coordinates near FLT_MAX overflows a float, and the
                // infinities turn differences into infinities or NaN, so these entries exercise
                // the arithmetic as well as the range checks.
                static const TarnWarpGridCoord_t kFar[] = {
                    {1e5f, 10.0f},   {-1e5f, -700.0f}, {1e7f, 1e7f}, {-3e4f, 2e4f},
                    {FLT_MAX, 0.0f}, {0.0f, -FLT_MAX}, {kInf, 5.0f}, {20000.0f, -kInf}};
                points.push_back(kFar[random.below(8)]);
                break;
            }
            case 6: {
                // NaN appears in x alone, in y alone and in both, because a check of one axis
                // would miss the other. The last entry pairs it with a y far out of range, so the
                // order of the checks can matter.
                static const TarnWarpGridCoord_t kNaNs[] = {
                    {kNaN, 0.0f}, {100.0f, kNaN}, {kNaN, kNaN}, {kNaN, 1e9f}};
                points.push_back(kNaNs[random.below(4)]);
                break;
            }
            default:
                points.push_back(forward(TarnWarpGridCoord_t{random.uniform(-4096.0f, 4096.0f),
                                                             random.uniform(-3072.0f, 3072.0f)}));
                break;
        }
    }
    return points;
}

// One grid of the inverse corpus with its node storage and the mapping it samples.
struct InverseGrid {
    // Backing store for grid.grid. Resizing it after the grid is set up would leave that pointer
    // dangling.
    std::vector<TarnWarpGridCoord_t> nodes;
    std::vector<float> matrices;
    // For assist grids, forward.matrices points to this member and its matrix pointer refers to
    // the vector above. Copying or moving the whole object would leave the new forward pointing
    // into the old one, so these objects are filled where they stay.
    TarnWarpMatrices_t part;
    TarnWarpGrid_t grid;
    Forward forward;
};

// A lens grid; `jitter` (a fraction of the lattice step) moves each node at random, which
// bends the interpolated surface between nodes: first estimates then miss, and the
// refinement subdivides, rebuilds triangles and meets slivers.
void LensInverseGrid(TestRandom& random, TarnWarpExtrapolationType_t type, uint32_t columns,
                     uint32_t rows, double strength, float jitter, InverseGrid& out) {
    Lattice lattice = GridLattice(type, columns, rows);
    out.nodes.resize(static_cast<size_t>(columns) * rows);
    // The lens has to be stored before FillLensGrid runs, because the nodes are sampled from this
    // very model. Points later mapped through forward then match the grid.
    out.forward = Forward{true, RandomLens(random, strength), nullptr};
    FillLensGrid(out.forward.model, columns, rows, lattice.originX, lattice.originY, lattice.step,
                 1.0, 1.0, out.nodes.data());
    // Jitter 0.2 on a step of 256 moves a node by up to 51.2 units on each axis. forward keeps the
    // smooth lens, so on a jittered grid its points lie near the interpolated surface, not on it.
    // Zero jitter consumes no draws.
    float reach = jitter * lattice.step;
    if (reach > 0.0f) {
        for (TarnWarpGridCoord_t& node : out.nodes) {
            node = TarnWarpGridCoord_t{node.x + random.uniform(-reach, reach),
                                       node.y + random.uniform(-reach, reach)};
        }
    }
    out.grid = TarnWarpGrid_t{true, {8192u, 6144u}, rows, columns, out.nodes.data(), type, nullptr};
}

TarnWarpResult_t AssistInverseGrid(TestRandom& random, const Tiling& tiling, uint32_t columns,
                                   uint32_t rows, InverseGrid& out) {
    // Room for nine matrices whatever the tiling. The vector has to have its final size before
    // part takes its data pointer.
    out.matrices.assign(81, 0.0f);
    SmoothTiling(random, 8192.0f, 6144.0f, out.matrices.data());
    out.part = TarnWarpMatrices_t{true,        {8192u, 6144u}, CENTERED,           256u,
                                  tiling.rows, tiling.columns, out.matrices.data()};
    // The build writes into storage owned by this object, so the nodes are sized first and their
    // address is handed over through the otherwise empty grid.
    out.nodes.assign(static_cast<size_t>(columns) * rows, TarnWarpGridCoord_t{0.0f, 0.0f});
    out.grid = TarnWarpGrid_t{};
    out.grid.grid = out.nodes.data();
    TarnWarp_t warp{};
    warp.matrices = out.part;
    warp.direction = OUT_2_IN;
    TarnWarpBuildAssistGridIn_t in{&warp, columns, rows};
    TarnWarpBuildAssistGridOut_t result{&out.grid, nullptr};
    // Points to the member, not to the local warp, which is gone after the return. The status is
    // returned so that the callers can digest it.
    out.forward = Forward{false, Lens{}, &out.part};
    return TarnWarpBuildAssistGrid(&in, &result);
}

}  // namespace

// Feeds 80 mostly valid requests to TarnWarpBuildAssistGrid, each setting having its own small
// chance of being odd, so that several can coincide. Outputs are preset with recognisable values
// and digested whole, which shows what was written as well as what was left alone.
void SectionAssistGrid(Digest& digest) {
    TestRandom random(0xC1D0'0002ull);
    // Matches the largest size drawn below, 1 + below(40) on each axis.
    constexpr uint32_t kMaxNodes = 40 * 40;
    std::vector<float> matrices(81), copyMatrices(81);
    std::vector<TarnWarpGridCoord_t> nodes(kMaxNodes), gridNodes(64), copyNodes(64);
    for (int iteration = 0; iteration < 80; ++iteration) {
        TarnWarp_t warp{};
        warp.direction = random.below(10) == 0 ? IN_2_OUT : OUT_2_IN;
        Tiling tiling = kTilings[random.below(9)];
        // One iteration in twelve swaps in an unusual shape: one with ten tiles, more than the
        // nine matrices stored, or one with a zero count.
        if (random.below(12) == 0) {
            tiling = random.below(2) != 0 ? Tiling{2, 5} : Tiling{0, 1};
        }
        if (random.below(4) == 0) {
            // A quarter of the iterations use unrelated values with specials mixed in instead of a
            // smooth tiling, so the projected nodes may be far out or not finite.
            for (int k = 0; k < 81; ++k) {
                matrices[k] = random.withSpecials(-2.0f, 2.0f);
            }
        } else {
            SmoothTiling(random, 8192.0f, 6144.0f, matrices.data());
        }
        // One iteration in eight disables the matrices and one in ten marks them NOT_CENTERED. The
        // weight is normally 0 to 256, and one time in twenty it is 257, one above that range.
        warp.matrices = TarnWarpMatrices_t{random.below(8) != 0,
                                           {8192u, 6144u},
                                           random.below(10) == 0 ? NOT_CENTERED : CENTERED,
                                           random.below(20) == 0 ? 257u : random.below(257),
                                           tiling.rows,
                                           tiling.columns,
                                           matrices.data()};
        for (TarnWarpGridCoord_t& node : gridNodes) {
            node = TarnWarpGridCoord_t{random.uniform(-4096.0f, 4096.0f),
                                       random.uniform(-3072.0f, 3072.0f)};
        }
        // The input warp's own grid is 8 by 8, matching the 64 elements of gridNodes and
        // copyNodes. Its node pointer is null in one iteration out of twenty, whether or not the
        // grid is enabled.
        warp.grid = TarnWarpGrid_t{random.below(4) == 0,
                                   {4000u, 3000u},
                                   8u,
                                   8u,
                                   random.below(20) == 0 ? nullptr : gridNodes.data(),
                                   EXTRAPOLATION_TYPE_OUTER_RING,
                                   nullptr};

        uint32_t columns = 16, rows = 16;
        // One iteration in three leaves the 16 by 16 size, and the range starts at 1, so a single
        // row or column, which has no cell, is included.
        if (random.below(3) == 0) {
            columns = 1 + random.below(40);
            rows = 1 + random.below(40);
        }
        // The buffers are shared by all iterations, so without this refill nodes from an earlier
        // build would look like output of this one.
        for (TarnWarpGridCoord_t& node : nodes) {
            node = TarnWarpGridCoord_t{kSentinel, kSentinel};
        }
        TarnWarpGridCoord_t extra[4] = {{kSentinel, kSentinel},
                                        {kSentinel, kSentinel},
                                        {kSentinel, kSentinel},
                                        {kSentinel, kSentinel}};
        // The header starts with values that do not fit the request, such as a 3 by 3 domain and
        // FOUR_CORNERS, so a field the build fails to set stays recognisable in the digest.
        TarnWarpGrid_t assist{true, {3u, 3u}, 2u, 2u, nodes.data(), EXTRAPOLATION_TYPE_FOUR_CORNERS,
                              extra};

        for (float& value : copyMatrices) {
            value = kSentinel;
        }
        for (TarnWarpGridCoord_t& node : copyNodes) {
            node = TarnWarpGridCoord_t{kSentinel, kSentinel};
        }
        TarnWarp_t copy{};
        // The copy receives its matrix and node storage from the caller. The other fields are
        // zero, apart from a direction of 3 that shows whether the field is overwritten.
        copy.matrices.perspMatrices = copyMatrices.data();
        copy.grid.grid = copyNodes.data();
        copy.direction = static_cast<TarnWarpDirection_t>(3);
        bool wantCopy = random.below(3) == 0;

        TarnWarpBuildAssistGridIn_t in{&warp, columns, rows};
        // A null copy means that none is requested, which happens in about two of three
        // iterations. The digest below reads the copy under the same flag.
        TarnWarpBuildAssistGridOut_t out{&assist, wantCopy ? &copy : nullptr};
        digest.add(TarnWarpBuildAssistGrid(&in, &out));
        digest.add(assist.enable);
        digest.add(assist.transformDefinedOn.width);
        digest.add(assist.transformDefinedOn.height);
        digest.add(assist.numRows);
        digest.add(assist.numColumns);
        digest.add(static_cast<uint32_t>(assist.extrapolateType));
        // Digests whether the pointers were kept, not the pointers themselves, since addresses
        // differ between runs.
        digest.add(assist.grid == nodes.data());
        digest.add(assist.gridExtrapolate == extra);
        // All 1600 nodes go in regardless of the requested size, so a write behind columns * rows
        // replaces sentinels and changes the digest.
        digest.add(nodes.data(), kMaxNodes);
        digest.add(extra, 4);
        if (wantCopy) {
            digest.add(static_cast<uint32_t>(copy.direction));
            digest.add(copy.matrices.enable);
            digest.add(copy.matrices.numRows);
            digest.add(copy.matrices.numColumns);
            digest.add(copy.matrices.weight);
            digest.add(static_cast<uint32_t>(copy.matrices.centerType));
            for (float value : copyMatrices) {
                digest.add(value);
            }
            digest.add(copy.grid.enable);
            digest.add(copy.grid.numRows);
            digest.add(copy.grid.numColumns);
            digest.add(copyNodes.data(), copyNodes.size());
        }
    }
}

// Tests one anchor and one point at a time against three fixed grids in turn: a smooth lens grid,
// a jittered strong one and an assist grid. The anchor selects the part of the grid to search, and
// i % 3 ties each grid to its cell size below.
void SectionBarycentric(Digest& digest) {
    TestRandom random(0xC1D0'0003ull);
    InverseGrid grids[3];
    LensInverseGrid(random, EXTRAPOLATION_TYPE_OUTER_RING, 67, 51, kMildLens, 0.0f, grids[0]);
    LensInverseGrid(random, EXTRAPOLATION_TYPE_OUTER_RING, 35, 27, kStrongLens, 0.1f, grids[1]);
    digest.add(AssistInverseGrid(random, Tiling{3, 3}, 16, 16, grids[2]));
    for (int i = 0; i < 3000; ++i) {
        const TarnWarpGrid_t& grid = grids[i % 3].grid;
        uint32_t columns = grid.numColumns;
        uint32_t rows = grid.numRows;
        GridPoint anchor{random.below(columns), random.below(rows)};
        // Half of the iterations move the anchor to an outer column or an outer row, where some
        // neighbouring cells do not exist.
        switch (random.below(4)) {
            case 0:
                anchor.column = random.below(2) != 0 ? columns - 1 : 0;
                break;
            case 1:
                anchor.row = random.below(2) != 0 ? rows - 1 : 0;
                break;
            default:
                break;
        }
        TarnWarpGridCoord_t centre = grid.grid[anchor.row * columns + anchor.column];
        // The cell sizes are 8192 / 64 = 128, 8192 / 32 = 256 and 8192 / 15, about 546. Times 1.5,
        // the point lies up to 192, 384 or 819 units from the anchor's node on each axis, so it
        // may fall in a touching cell or outside all of them. A change to the grids above needs
        // matching numbers here.
        float reach = (i % 3 == 0 ? 128.0f : i % 3 == 1 ? 256.0f : 546.0f) * 1.5f;
        TarnWarpGridCoord_t point{centre.x + random.uniform(-reach, reach),
                                  centre.y + random.uniform(-reach, reach)};
        switch (random.below(10)) {
            case 0:
                // The point equals the node's value exactly, so it is a corner shared by every
                // triangle around the anchor.
                point = centre;
                break;
            case 1:
                point = TarnWarpGridCoord_t{RandomCoordinate(random, -4500.0f, 4500.0f),
                                            RandomCoordinate(random, -3500.0f, 3500.0f)};
                break;
            default:
                break;
        }
        // Zeroed for each call because vertices and lambdas are digested even when no triangle is
        // found.
        Barycentric out{};
        int found = findBarycentricCoordinates(&grid, anchor, point, &out, random.below(2) != 0);
        digest.add(static_cast<int32_t>(found));
        for (const GridPoint& vertex : out.vertices) {
            digest.add(vertex.column);
            digest.add(vertex.row);
        }
        for (double lambda : out.lambdas) {
            digest.add(lambda);
        }
    }
}

// Builds 19 grids first and then sends 800 points through each, once with approximation and once
// without. Building and point selection share one random sequence, so an added grid changes the
// points of all the others too.
void SectionInverseGrid(Digest& digest) {
    TestRandom random(0xC1D0'0004ull);
    // Created at full size and filled in place, because the entries hold pointers to their own
    // members. The calls below use 8 + 4 + 6 + 1 = 19 of the 20 slots, so further grids need a
    // larger number here.
    std::vector<InverseGrid> grids(20);
    size_t count = 0;
    static const double kStrengths[] = {kMildLens, kMildLens, kStrongLens, kStrongLens};
    for (double strength : kStrengths) {
        LensInverseGrid(random, EXTRAPOLATION_TYPE_OUTER_RING, 67, 51, strength, 0.0f,
                        grids[count++]);
        LensInverseGrid(random, EXTRAPOLATION_TYPE_OUTER_RING, 35, 27, strength, 0.0f,
                        grids[count++]);
    }
    // The jitter reaches 0.15 x 128 = 19.2 units here and 0.2 x 256 = 51.2 units on the coarser
    // grid that follows.
    LensInverseGrid(random, EXTRAPOLATION_TYPE_OUTER_RING, 67, 51, kStrongLens, 0.15f,
                    grids[count++]);
    LensInverseGrid(random, EXTRAPOLATION_TYPE_OUTER_RING, 35, 27, kStrongLens, 0.2f,
                    grids[count++]);
    LensInverseGrid(random, EXTRAPOLATION_TYPE_FOUR_CORNERS, 33, 25, kMildLens, 0.0f,
                    grids[count++]);
    LensInverseGrid(random, EXTRAPOLATION_TYPE_OUTER_RING, 19, 15, kMildLens, 0.0f, grids[count++]);
    for (int i = 0; i < 6; ++i) {
        // The index starts at 1 and so skips the single-tile layout, leaving tilings with at least
        // one seam between matrices.
        digest.add(
            AssistInverseGrid(random, kTilings[1 + random.below(8)], 16, 16, grids[count++]));
    }
    // Unlike the six before it, this assist grid is not square and is much coarser, with 8 by 6
    // cells.
    digest.add(AssistInverseGrid(random, Tiling{2, 2}, 9, 7, grids[count++]));

    for (size_t g = 0; g < count; ++g) {
        const InverseGrid& entry = grids[g];
        std::vector<TarnWarpGridCoord_t> points =
            InversePoints(random, entry.grid, entry.forward, 800);
        // The transform overwrites its points, so the second run needs its own copy, taken before
        // the first one.
        std::vector<TarnWarpGridCoord_t> strict = points;
        auto size = static_cast<unsigned>(points.size());
        digest.add(transformInverseGrid(&entry.grid, points.data(), size, true));
        digest.add(points.data(), points.size());
        // Without approximation, points outside every triangle become NaN.
        digest.add(transformInverseGrid(&entry.grid, strict.data(), size, false));
        digest.add(strict.data(), strict.size());
    }

    // Grids the step refuses or skips: not virtual, a single column, disabled.
    TarnWarpGrid_t refused[3] = {grids[0].grid, grids[1].grid, grids[1].grid};
    refused[0].transformDefinedOn = TarnWarpDomain_t{4000u, 3000u};
    refused[1].numColumns = 1;
    refused[2].enable = false;
    for (const TarnWarpGrid_t& grid : refused) {
        // Declared inside the loop so that each grid gets the same three inputs, even if an
        // earlier call has modified its points.
        TarnWarpGridCoord_t points[3] = {{10.0f, 20.0f}, {-3000.0f, 2000.0f}, {kNaN, 1.0f}};
        digest.add(transformInverseGrid(&grid, points, 3, true));
        digest.add(points, 3);
    }
}

}  // namespace golden
