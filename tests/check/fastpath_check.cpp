// Every fast path of the warp library beside its plain path: each pair below runs both on
// seeded random inputs and on the edge inputs that matter to it, compares every output element
// bit for bit (every NaN counting as one value, as in the determinism digest) and reports the
// first element that differs, with the inputs that gave it.
//
//   fastpath_check [--seed=N] [--pair=NAME] [--list]
//
// The seed is printed at the start; --seed (or ZANIQ_TEST_SEED) replays it, --pair runs one
// pair alone with the stream it has in a full run. Pairs of cloned kernels run every build the
// host has and the processor can execute (baseline and fused multiply-add on x86-64), as well
// as the build the library itself picks.
#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "FloatBits.h"
#include "LatticeGrids.h"
#include "LogCapture.h"
#include "TarnNumeric.h"
#include "TarnRingStep.h"
#include "TarnWarpInternal.h"
#include "TestRandom.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// ---- Comparison and report ----------------------------------------------------------------

std::string text(float v) {
    return hexOf(v);
}

// The overloads of text and sameBits are what let Pair::same take any element type used below. An
// element of a new type needs one of each.
std::string text(double v) {
    char t[64];
    // The hexadecimal form shows the value without decimal rounding, and the raw bits also show
    // the sign and payload of a NaN. The longest text, such as -0x1.fffffffffffffp+1023 with its
    // bits, takes 45 characters, so 64 are enough.
    std::snprintf(t, sizeof t, "%a (0x%016" PRIx64 ")", v, bitsOf(v));
    return t;
}

std::string text(int v) {
    return std::to_string(v);
}

std::string text(uint32_t v) {
    return std::to_string(v);
}

std::string text(bool v) {
    return v ? "true" : "false";
}

std::string text(const TarnWarpGridCoord_t& p) {
    return "(" + hexOf(p.x) + ", " + hexOf(p.y) + ")";
}

bool sameBits(float a, float b) {
    return sameValue(a, b);
}

bool sameBits(double a, double b) {
    return sameValue(a, b);
}

// Integers and flags have a single representation per value here, so plain equality is already a
// comparison of every bit.
bool sameBits(int a, int b) {
    return a == b;
}

bool sameBits(uint32_t a, uint32_t b) {
    return a == b;
}

bool sameBits(bool a, bool b) {
    return a == b;
}

// One pair in one build: counts its cases and keeps the first difference.
class Pair {
  public:
    Pair(std::string name, uint64_t seed) : name_(std::move(name)), random_(seed) {}

    // Returned by reference so that every draw advances the pair's one stream. A check that copied
    // the generator would draw the same values again from the original.
    TestRandom& random() { return random_; }
    // Call this before the first same() of a case: the report quotes the running count as the case
    // number, so the first case is number 1.
    void beginCase() { ++cases_; }
    uint64_t cases() const { return cases_; }
    bool failed() const { return failed_; }
    const std::string& report() const { return report_; }

    // False, with the report written, when the element differs; inputs() describes the case.
    template <class T, class Inputs>
    bool same(const char* build, const char* element, int index, T fast, T plain,
              const Inputs& inputs) {
        // inputs() is only called after a difference. The checks can therefore build long
        // descriptions of whole grids in it without slowing the cases that agree.
        if (sameBits(fast, plain)) {
            return true;
        }
        std::string where = element;
        // A negative index marks an element that is not part of an array. Index 3 of "distances"
        // is reported as distances[3], while index -1 of "triangle" is reported as the bare name.
        if (index >= 0) {
            where += "[" + std::to_string(index) + "]";
        }
        // The report is assigned and not appended to, so a second difference would replace the
        // first. The checks keep the first one by returning as soon as same() gives false, and
        // their || chains stop at the first failing element for the same reason.
        report_ = "first difference in case " + std::to_string(cases_) + " (" + build +
                  "), element " + where + ":\n    fast  " + text(fast) + "\n    plain " +
                  text(plain) + "\n    inputs: " + inputs();
        failed_ = true;
        return false;
    }

  private:
    std::string name_;
    TestRandom random_;
    uint64_t cases_ = 0;
    bool failed_ = false;
    std::string report_;
};

// The builds of a cloned kernel that run here, by name.
struct Build {
    TarnInternalKernelBuild_t build;
    const char* name;
};

std::vector<Build> runnableBuilds() {
    // The baseline is listed without asking, the fused build only when the processor can run it.
    // Listing an unavailable build would compare the baseline twice for most kernels, and in
    // checkForward it would fail, because TarnInternalGridTransformDelivered returns false for a
    // build that does not run.
    std::vector<Build> builds{{TARN_KERNEL_BASELINE, "baseline"}};
    if (TarnInternalKernelBuildRuns(TARN_KERNEL_FMA)) {
        builds.push_back({TARN_KERNEL_FMA, "fma"});
    }
    return builds;
}

TarnWarpGrid_t gridOf(std::vector<TarnWarpGridCoord_t>& nodes, uint32_t columns, uint32_t rows,
                      TarnWarpExtrapolationType_t type) {
    // The initialiser takes rows before columns, the reverse of this function's parameters. The
    // grid borrows nodes.data(), so the vector must outlive it and must not be resized meanwhile.
    // The extrapolation pointer is null, which rules out the four-corner type.
    return TarnWarpGrid_t{
        true,   {TARN_VIRTUAL_WIDTH, TARN_VIRTUAL_HEIGHT}, rows, columns, nodes.data(), type,
        nullptr};
}

// ---- Ring distances: vector lanes against one neighbour at a time --------------------------

void checkRingDistances(Pair& pair) {
    // Many equal values so that lanes tie, and the extremes; some rounds with full mantissas.
    const float values[] = {0.0f,   -0.0f, 1.0f, -1.0f, 2.0f, 3.0f, 1e-40f, 1e19f,
                            -3e38f, 3e38f, kInf, -kInf, kNaN, 0.5f, 1.5f};
    const uint32_t valueCount = sizeof values / sizeof values[0];
    TestRandom& random = pair.random();
    // Even rounds draw from the table above, odd rounds from wide ranges. Fifteen nodes picked
    // from fifteen values repeat often, which makes equal distances common.
    for (int round = 0; round < 40000; ++round) {
        pair.beginCase();
        // A 3 x 5 block, the centre at (1, 1) of a row of 5: rows are not 3 nodes apart.
        TarnWarpGridCoord_t nodes[15];
        for (TarnWarpGridCoord_t& n : nodes) {
            if (round % 2 == 0) {
                n = {values[random.below(valueCount)], values[random.below(valueCount)]};
            } else {
                // Members of a braced list are evaluated left to right, so x is drawn before y.
                // Parenthesised call arguments would not promise that order, and the stream could
                // then differ between compilers.
                n = {random.withSpecials(-5000.0f, 5000.0f),
                     random.withSpecials(-4000.0f, 4000.0f)};
            }
        }
        // below(6) reaches only the first six table entries, 0, -0, 1, -1, 2 and 3. In even rounds
        // the infinite and huge values therefore come from the nodes, and small whole-number
        // differences give exact ties.
        TarnWarpGridCoord_t point =
            round % 2 == 0 ? TarnWarpGridCoord_t{values[random.below(6)], values[random.below(6)]}
                           : TarnWarpGridCoord_t{random.uniform(-5000.0f, 5000.0f),
                                                 random.uniform(-4000.0f, 4000.0f)};
        // Seven is odd, so the NaN coordinate falls on table rounds and wide-range rounds alike:
        // rounds 0, 14, 28 and rounds 7, 21, 35.
        if (round % 7 == 0) {
            point.x = kNaN;
        }
        // Index 6 is row 1 times 5 columns plus column 1. Its neighbours run from index 0 (6 - 6)
        // to index 12 (6 + 6), all inside the block of 15. A kernel that took the rows to be 3
        // apart would read other nodes and give other distances.
        const TarnWarpGridCoord_t* centre = &nodes[6];
        float fast[8];
        float plain[8];
        TarnInternalRingDistances(centre, 5, point, fast);
        TarnInternalRingDistancesScalar(centre, 5, point, plain);
        auto inputs = [&] {
            std::string s = "point " + text(point) + ", centre " + text(*centre) + ", ring";
            ptrdiff_t offsets[8];
            TarnInternalRingOffsets(5, offsets);
            for (ptrdiff_t offset : offsets) {
                s += " " + text(centre[offset]);
            }
            return s;
        };
        // Each lane is compared at its own position, so a kernel that finds the right eight
        // distances but stores them in another order fails too.
        for (int k = 0; k < 8; ++k) {
            if (!pair.same("vector", "distances", k, fast[k], plain[k], inputs)) {
                return;
            }
        }
    }
}

// ---- The walk: fast inner steps against the plain descent ----------------------------------

// Grids built to trip a hurried walk: node values on a coarse raster, so that distances tie
// often; NaN, infinite and huge nodes; thin grids where most nodes lie on the border; the
// block's own lattice with smooth nodes, for long walks. Points near nodes, exactly on them,
// NaN, far outside and so large that distances overflow. Each walk starts where the previous
// point's ended, as in the inverse step.
void checkWalk(Pair& pair) {
    struct Shape {
        uint32_t columns;
        uint32_t rows;
        TarnWarpExtrapolationType_t type;
        const LatticeBounds* bounds;
    };
    // The thin shapes decide how much of the walk runs by border rules. A 2 x 2 or 2 x 40 grid has
    // no inner node, 3 x 3 has exactly one, and 40 x 3 has a single row of 38. In the larger
    // shapes a walk can stay among inner nodes for many steps.
    const Shape shapes[] = {
        {9u, 7u, EXTRAPOLATION_TYPE_NONE, &kDomainLattice},
        {20u, 15u, EXTRAPOLATION_TYPE_OUTER_RING, &kRingOtherLattice},
        {16u, 16u, EXTRAPOLATION_TYPE_FOUR_CORNERS, &kDomainLattice},
        {2u, 2u, EXTRAPOLATION_TYPE_NONE, &kDomainLattice},
        {2u, 40u, EXTRAPOLATION_TYPE_NONE, &kDomainLattice},
        {40u, 3u, EXTRAPOLATION_TYPE_NONE, &kDomainLattice},
        {3u, 3u, EXTRAPOLATION_TYPE_NONE, &kDomainLattice},
        {67u, 51u, EXTRAPOLATION_TYPE_OUTER_RING, &kRing67Lattice},
    };
    const std::vector<Build> builds = runnableBuilds();
    TestRandom& random = pair.random();
    for (const Shape& shape : shapes) {
        // 67 x 51 is 3417 nodes, so that shape gets 20 rounds; the others, at most 300 nodes, get
        // 100. With 60 walks a round this makes 7 x 6000 + 1200 = 43200 cases.
        const int rounds = shape.columns * shape.rows > 1000u ? 20 : 100;
        for (int round = 0; round < rounds; ++round) {
            TestGrid t(shape.columns, shape.rows, shape.type, *shape.bounds);
            // Rounds alternate between smooth grids (long walks) and coarse noise (ties).
            const float jitter = round % 2 == 0 ? 200.0f : 5000.0f;
            for (TarnWarpGridCoord_t& n : t.nodes) {
                // Rounding to multiples of 256 makes equal distances exact: 300 becomes 256 and
                // 400 becomes 512. The default points below lie 0, 128 or 256 away from a node on
                // each axis, so they often fall exactly halfway between two nodes.
                n.x = std::round((n.x + random.uniform(-jitter, jitter)) / 256.0f) * 256.0f;
                n.y = std::round((n.y + random.uniform(-jitter, jitter)) / 256.0f) * 256.0f;
                // Four of the forty draws are special, so about one node in ten is replaced or has
                // a coordinate replaced. The kinds are a NaN x, an infinite y, a finite pair whose
                // squares overflow single precision, and a subnormal pair.
                const uint32_t special = random.below(40);
                if (special == 0) {
                    n.x = kNaN;
                } else if (special == 1) {
                    n.y = kInf;
                } else if (special == 2) {
                    n = TarnWarpGridCoord_t{3e38f, -3e38f};
                } else if (special == 3) {
                    n = TarnWarpGridCoord_t{1e-40f, -1e-40f};
                }
            }
            // The first walk begins at the middle node, (4, 3) in a 9 x 7 grid and (1, 1) in a 2 x
            // 2 grid, so the start is a valid index for every shape.
            GridPoint start{shape.columns / 2u, shape.rows / 2u};
            for (int k = 0; k < 60; ++k) {
                pair.beginCase();
                // The node is picked from all of them, special ones included. A point derived from
                // a NaN or infinite node inherits that value.
                const TarnWarpGridCoord_t& n =
                    t.nodes[random.below(static_cast<uint32_t>(t.nodes.size()))];
                TarnWarpGridCoord_t p;
                // One draw in eight lies exactly on the node, one is anywhere with special values,
                // and one is far out along x. The other five fall to the default, so most points
                // lie close to a node.
                switch (random.below(8)) {
                    case 0:
                        p = n;
                        break;
                    case 1:
                        p = TarnWarpGridCoord_t{random.withSpecials(-5000.0f, 5000.0f),
                                                random.withSpecials(-4000.0f, 4000.0f)};
                        break;
                    case 2:
                        // 2e38 is still a finite float, but its square is not, so the distances
                        // overflow although the point itself is a valid number.
                        p = TarnWarpGridCoord_t{2e38f, random.uniform(-3000.0f, 3000.0f)};
                        break;
                    default:
                        // below(5) gives 0 to 4, so each coordinate is moved by -256, -128, 0, 128
                        // or 256.
                        p = TarnWarpGridCoord_t{
                            n.x + 128.0f * static_cast<float>(random.below(5)) - 256.0f,
                            n.y + 128.0f * static_cast<float>(random.below(5)) - 256.0f};
                        break;
                }
                // The plain walk runs once per point and serves as the reference for every build.
                // It takes the same start node as they do, since the end of a walk can depend on
                // where it began.
                const GridPoint plain = TarnInternalWalkToNearNodePlain(&t.grid, start, p);
                for (const Build& build : builds) {
                    const GridPoint fast =
                        TarnInternalWalkToNearNode(build.build, &t.grid, start, p);
                    auto inputs = [&] {
                        return std::to_string(shape.columns) + " x " + std::to_string(shape.rows) +
                               " grid, round " + std::to_string(round) + ", point " +
                               std::to_string(k) + " " + text(p) + ", start (" +
                               std::to_string(start.column) + ", " + std::to_string(start.row) +
                               ")";
                    };
                    // Column and row are compared, not the distance reached. With tied nodes two
                    // walks could stop at equally near but different nodes, and the inverse step
                    // that continues from there would then diverge.
                    if (!pair.same(build.name, "anchor.column", -1, fast.column, plain.column,
                                   inputs) ||
                        !pair.same(build.name, "anchor.row", -1, fast.row, plain.row, inputs)) {
                        return;
                    }
                }
                // The start moves on only after every build has been compared, so all builds walk
                // from the same node. A difference has already returned above, so the plain result
                // is also the fast one here.
                start = plain;
            }
        }
    }
}

// ---- Triangle tests: the eight at once against the general search -------------------------

// The ring position of a triangle's second vertex around its anchor.
int ringPositionOf(const Barycentric& b, uint32_t columns) {
    ptrdiff_t offsets[8];
    TarnInternalRingOffsets(static_cast<ptrdiff_t>(columns), offsets);
    // The indices are unsigned, so they are made signed before the subtraction. With 9 columns,
    // anchor (4, 3) and second vertex (3, 2), the offset is -1 * 9 - 1 = -10.
    const ptrdiff_t offset =
        (static_cast<ptrdiff_t>(b.vertices[1].row) - static_cast<ptrdiff_t>(b.vertices[0].row)) *
            static_cast<ptrdiff_t>(columns) +
        (static_cast<ptrdiff_t>(b.vertices[1].column) -
         static_cast<ptrdiff_t>(b.vertices[0].column));
    // For a grid of nine columns the neighbours lie at offsets of 1, 8, 9 and 10 either way. They
    // are all different, so at most one position matches.
    for (int k = 0; k < 8; ++k) {
        if (offsets[k] == offset) {
            return k;
        }
    }
    // -2 differs from every ring position and from the -1 of a miss. A general search whose second
    // vertex is not a neighbour of the anchor is therefore reported as a difference and never
    // passes for a miss.
    return -2;
}

// Points on the triangles around an anchor: weights at and next to the containment limits
// (-0.00001 and 1.00001) and far from them, on shared edges and at the vertices themselves.
TarnWarpGridCoord_t pointNearTriangle(TestRandom& random, const TarnWarpGridCoord_t& a,
                                      const TarnWarpGridCoord_t& b, const TarnWarpGridCoord_t& c) {
    // The table holds weights on the corners and edges (0, 1), just inside and just outside the
    // two containment limits, and clearly outside. Half of the draws for each weight use it and
    // the rest are spread over -0.2 to 1.2.
    const double edges[] = {0.0, -1e-5, -1.2e-5, -8e-6, -5e-4, -2e-3, 1e-7, 1.0, 1.00001, 0.5};
    double w1 = random.below(2) == 0 ? edges[random.below(10)] : random.uniform(-0.2, 1.2);
    double w2 = random.below(2) == 0 ? edges[random.below(10)] : random.uniform(-0.2, 1.2);
    // w1 and w2 belong to b and c, which leaves 1 - w1 - w2 for a. This step puts that third
    // weight on a table value as well: with w1 = 0.5 and a table value of 0, w2 becomes 0.5 and
    // the point lies on the edge from b to c.
    if (random.below(3) == 0) {
        w2 = 1.0 - w1 - edges[random.below(10)];
    }
    // The position is worked out in double precision and rounded to float only once, in the
    // return. That rounding shifts the true weights a little, so points aimed at a limit end up on
    // either side of it.
    const double x = static_cast<double>(a.x) + w1 * (static_cast<double>(b.x) - a.x) +
                     w2 * (static_cast<double>(c.x) - a.x);
    const double y = static_cast<double>(a.y) + w1 * (static_cast<double>(b.y) - a.y) +
                     w2 * (static_cast<double>(c.y) - a.y);
    return TarnWarpGridCoord_t{static_cast<float>(x), static_cast<float>(y)};
}

void checkEightTriangles(Pair& pair) {
    const std::vector<Build> builds = runnableBuilds();
    TestRandom& random = pair.random();
    const uint32_t columns = 9u;
    const uint32_t rows = 7u;
    // 400 rounds of 200 points make 80000 cases. A grid is reused for its 200 points because
    // building it costs far more than testing one of them.
    for (int round = 0; round < 400; ++round) {
        TestGrid t(columns, rows, EXTRAPOLATION_TYPE_NONE, kDomainLattice);
        // Irregular nodes with full mantissas; now and then a special value, a node on top of
        // its neighbour (a degenerate triangle) or a coarse raster (collinear nodes).
        for (TarnWarpGridCoord_t& n : t.nodes) {
            n.x += random.uniform(-300.0f, 300.0f);
            n.y += random.uniform(-300.0f, 300.0f);
            // The raster of 512 comes after the random shift, so it removes the full mantissas in
            // every fourth round and leaves nodes that line up or coincide exactly.
            if (round % 4 == 3) {
                n.x = std::round(n.x / 512.0f) * 512.0f;
                n.y = std::round(n.y / 512.0f) * 512.0f;
            }
            if (random.below(30) == 0) {
                n = {random.withSpecials(-5000.0f, 5000.0f),
                     random.withSpecials(-4000.0f, 4000.0f)};
            }
        }
        if (round % 5 == 4) {
            // The index is drawn below size - 1, so the last node is never chosen to be replaced
            // by itself. Two nodes of the grid are then certain to coincide.
            t.nodes[random.below(static_cast<uint32_t>(t.nodes.size() - 1u))] = t.nodes.back();
        }
        for (int k = 0; k < 200; ++k) {
            pair.beginCase();
            // Columns run from 1 to 7 and rows from 1 to 5, so the anchor has all eight
            // neighbours. The eight-at-once test needs this: it receives only a pointer and the
            // row length and cannot check bounds.
            const GridPoint anchor{1u + random.below(columns - 2u), 1u + random.below(rows - 2u)};
            const TarnWarpGridCoord_t* centre = &t.nodes[anchor.row * columns + anchor.column];
            ptrdiff_t offsets[8];
            TarnInternalRingOffsets(columns, offsets);
            const int side = static_cast<int>(random.below(8));
            // Triangle k is spanned by the centre and ring nodes k and k + 1. The remainder closes
            // the ring, so side 7 uses nodes 7 and 0.
            TarnWarpGridCoord_t p = pointNearTriangle(random, *centre, centre[offsets[side]],
                                                      centre[offsets[(side + 1) % 8]]);
            // Four points of each round, k = 0, 50, 100 and 150, ignore the chosen triangle and
            // may lie far outside the ring or hold special values.
            if (k % 50 == 0) {
                p = {random.withSpecials(-5000.0f, 5000.0f),
                     random.withSpecials(-4000.0f, 4000.0f)};
            }
            Barycentric general{};
            // Approximation is off because the eight-at-once test has no such mode; with it on,
            // the general search could accept a point which that test rightly rejects.
            const int found = TarnInternalFindTriangleGeneral(&t.grid, anchor, p, &general, false);
            // A miss of the general search is translated to -1, the value the eight-at-once test
            // returns. A hit becomes the ring position, so both results can be compared as one
            // number.
            const int plainIndex = found == 0 ? ringPositionOf(general, columns) : -1;
            auto inputs = [&] {
                std::string s = "round " + std::to_string(round) + ", anchor (" +
                                std::to_string(anchor.column) + ", " + std::to_string(anchor.row) +
                                ") " + text(*centre) + ", point " + text(p) + ", ring";
                for (ptrdiff_t offset : offsets) {
                    s += " " + text(centre[offset]);
                }
                return s;
            };
            for (const Build& build : builds) {
                double lambdas[3] = {-7.0, -7.0, -7.0};
                const int index =
                    TarnInternalFirstContainingTriangle(build.build, centre, columns, p, lambdas);
                if (!pair.same(build.name, "triangle", -1, index, plainIndex, inputs)) {
                    return;
                }
                // Weights are compared only after a hit. The comparison above has already shown
                // that both searches found the same triangle, so a non-negative index also means
                // that general.lambdas was filled in.
                for (int w = 0; index >= 0 && w < 3; ++w) {
                    if (!pair.same(build.name, "lambdas", w, lambdas[w], general.lambdas[w],
                                   inputs)) {
                        return;
                    }
                }
            }
            // The library's own test, on this anchor and on a border one, with and without the
            // approximation: the shortcut and what it falls back to together.
            const GridPoint border{random.below(2) == 0 ? 0u : columns - 1u, random.below(rows)};
            for (const GridPoint& at : {anchor, border}) {
                for (bool approximate : {false, true}) {
                    // Both results start from zero because their vertices and weights are compared
                    // even when both searches report a miss. A search that leaves its output alone
                    // then still matches, and one that writes something different is noticed.
                    Barycentric fast{};
                    Barycentric plain{};
                    const int fastResult =
                        findBarycentricCoordinates(&t.grid, at, p, &fast, approximate);
                    const int plainResult =
                        TarnInternalFindTriangleGeneral(&t.grid, at, p, &plain, approximate);
                    const char* build = approximate ? "dispatched, approximating" : "dispatched";
                    if (!pair.same(build, "result", -1, fastResult, plainResult, inputs)) {
                        return;
                    }
                    for (int v = 0; v < 3; ++v) {
                        if (!pair.same(build, "vertices.column", v, fast.vertices[v].column,
                                       plain.vertices[v].column, inputs) ||
                            !pair.same(build, "vertices.row", v, fast.vertices[v].row,
                                       plain.vertices[v].row, inputs) ||
                            !pair.same(build, "lambdas", v, fast.lambdas[v], plain.lambdas[v],
                                       inputs)) {
                            return;
                        }
                    }
                }
            }
        }
    }
}

// ---- Sliver test: the decision from the products against the angle -------------------------

void checkSliver(Pair& pair) {
    // Each entry is a cross and a dot. atan2(0.0352, 1) is about 0.03519, just outside the limit
    // of 0.035. atan2(0.0349, -1) lies about 0.03489 short of pi, just inside it. The zeros,
    // infinities, NaNs and subnormals cover products that vanish, overflow or compare false.
    const float specials[][2] = {{0.0f, 0.0f},    {-0.0f, -0.0f},   {0.0f, -1.0f},    {-0.0f, 1.0f},
                                 {1.0f, 0.0f},    {kInf, 1.0f},     {1.0f, -kInf},    {kNaN, 1.0f},
                                 {1.0f, kNaN},    {1e-45f, 1e-45f}, {3e38f, -3e38f},  {kInf, kInf},
                                 {0.0352f, 1.0f}, {0.0349f, -1.0f}, {-1e-40f, 1e-38f}};
    // One cross and dot pair is one case. The result is false at a difference, so both loops below
    // can stop with the report in place.
    auto decide = [&](float c, float d) {
        pair.beginCase();
        auto inputs = [&] { return "cross " + text(c) + ", dot " + text(d); };
        return pair.same("scalar", "sliver", -1, TarnInternalIsSliverAngle(c, d),
                         TarnInternalIsSliverAnglePlain(c, d), inputs);
    };
    for (const auto& s : specials) {
        if (!decide(s[0], s[1])) {
            return;
        }
    }
    TestRandom& random = pair.random();
    for (int round = 0; round < 200000; ++round) {
        // Tangents mostly near the limits' (about tan 0.035, on either side of both shortcut
        // thresholds), some anywhere; lengths over many scales, subnormal to huge.
        const double tangent =
            round % 4 == 0 ? random.uniform(0.0, 40.0) : random.uniform(0.0345, 0.0355);
        // The exponent runs from -150 to 109. At the lower end the conversion to float gives
        // subnormals or zero; at the upper end the square of a length exceeds the float range
        // while the length itself does not.
        const double length = std::ldexp(1.0, static_cast<int>(random.below(260)) - 150);
        // The sign of dot follows the parity of the round and the sign of cross its remainder by
        // 3. Six consecutive rounds therefore meet all four sign combinations, that is, angles
        // near 0 and near pi from both sides.
        const double dot = (round % 2 == 0 ? 1.0 : -1.0) * length;
        const double cross = (round % 3 == 0 ? -1.0 : 1.0) * tangent * length;
        if (!decide(static_cast<float>(cross), static_cast<float>(dot))) {
            return;
        }
    }
}

// ---- Forward transform: the short way of the block's lattices against the general path ------

struct ForwardLattice {
    // One step serves both axes, in units of the virtual domain: 128 for the 67 x 51 lattice and
    // 256 for the 35 x 27 one.
    uint32_t columns;
    uint32_t rows;
    uint32_t step;
};

std::vector<TarnWarpGridCoord_t> forwardNodes(const ForwardLattice& lattice, bool specials,
                                              TestRandom& random) {
    std::vector<TarnWarpGridCoord_t> nodes(static_cast<size_t>(lattice.columns) * lattice.rows);
    const float step = static_cast<float>(lattice.step);
    for (uint32_t r = 0; r < lattice.rows; ++r) {
        for (uint32_t c = 0; c < lattice.columns; ++c) {
            // Near the lattice position, with full mantissas so that every rounding shows.
            TarnWarpGridCoord_t& n = nodes[static_cast<size_t>(r) * lattice.columns + c];
            // Node 1 belongs at the domain's corner and node 0 one step outside it. In the
            // 67-column lattice node 66 lies near -4096 + 65 * 128 = 4224, again one step beyond
            // the edge. The index is converted to float before 1 is subtracted, since an unsigned
            // 0 - 1 would wrap.
            n.x = -4096.0f + (static_cast<float>(c) - 1.0f) * step + random.uniform(-40.0f, 40.0f);
            n.y = -3072.0f + (static_cast<float>(r) - 1.0f) * step + random.uniform(-40.0f, 40.0f);
            // The generator is only asked when specials is set, so the plain lattices use two
            // draws per node. About one node in sixteen is replaced otherwise.
            if (specials && random.below(16u) == 0u) {
                n.x = random.withSpecials(-1e30f, 1e30f);
                n.y = random.withSpecials(-1e30f, 1e30f);
            }
        }
    }
    return nodes;
}

// Points on and beside the borders of every cell, inside the lattice and beyond it.
std::vector<TarnWarpGridCoord_t> forwardPoints(const ForwardLattice& lattice, TestRandom& random) {
    std::vector<TarnWarpGridCoord_t> points;
    const float step = static_cast<float>(lattice.step);
    // The last value, -2^-30, survives the addition only at the border that lies at 0, where it
    // gives a tiny negative coordinate. At every other border it is far below the spacing of
    // floats there, and the sum is the border itself.
    const float nudges[] = {0.0f,         1.0f / 32.0f,  -1.0f / 32.0f,
                            1.0f / 16.0f, -1.0f / 16.0f, 1.0f / 32.0f - 0x1p-20f,
                            step / 2.0f,  -0x1p-30f};
    // Node k of the lattice lies at -4096 + (k - 3) * step along x (-3072 along y).
    for (int k = -1; k <= static_cast<int>(lattice.columns) + 1; ++k) {
        // For 67 columns of step 128, k runs from -1 to 68 and the borders from -4608 to 4224.
        // Both ends lie outside the domain, so the extrapolated cells are covered too.
        const float border = -4096.0f + static_cast<float>(k - 3) * step;
        for (float nudge : nudges) {
            points.push_back({border + nudge, random.uniform(-3300.0f, 3300.0f)});
        }
    }
    for (int k = -1; k <= static_cast<int>(lattice.rows) + 1; ++k) {
        const float border = -3072.0f + static_cast<float>(k - 3) * step;
        for (float nudge : nudges) {
            points.push_back({random.uniform(-4300.0f, 4300.0f), border + nudge});
            // This point lies next to a cell corner, with the two nudges in opposite directions.
            // The borders along y also are borders along x: -3072 is 1024 away from -4096, which
            // is 8 steps of 128 or 4 steps of 256.
            points.push_back({border - nudge, border + nudge});
        }
    }
    for (int n = 0; n < 20000; ++n) {
        // One point in eight may hold special values. The rest are ordinary points up to about 900
        // units beyond the domain's edges.
        if (n % 8 == 0) {
            points.push_back(
                {random.withSpecials(-5000.0f, 5000.0f), random.withSpecials(-4000.0f, 4000.0f)});
        } else {
            points.push_back(
                {random.uniform(-5000.0f, 5000.0f), random.uniform(-4000.0f, 4000.0f)});
        }
    }
    const TarnWarpGridCoord_t specials[] = {
        {kNaN, kNaN},         {kNaN, 100.0f},     {-kInf, 0.0f},          {0.0f, kInf},
        {FLT_MAX, -FLT_MAX},  {0x1p27f, 0.0f},    {-0x1p27f, -0x1p27f},   {4095.97f, 3071.97f},
        {-4096.0f, -3072.0f}, {4096.0f, 3072.0f}, {-4096.04f, -3072.04f}, {-0.0f, -0.0f},
        {1e-40f, -1e-40f},
    };
    points.insert(points.end(), std::begin(specials), std::end(specials));
    return points;
}

void checkForward(Pair& pair) {
    const ForwardLattice lattices[] = {{67u, 51u, 128u}, {35u, 27u, 256u}};
    const std::vector<Build> builds = runnableBuilds();
    TestRandom& random = pair.random();
    for (const ForwardLattice& lattice : lattices) {
        for (bool specials : {false, true}) {
            std::vector<TarnWarpGridCoord_t> nodes = forwardNodes(lattice, specials, random);
            const TarnWarpGrid_t grid =
                gridOf(nodes, lattice.columns, lattice.rows, EXTRAPOLATION_TYPE_OUTER_RING);
            // The capture opens before the first point and is read after the last, so a single
            // message from any gridTransform call on this lattice is enough to fail the pair.
            LogCapture capture;
            for (const TarnWarpGridCoord_t& p : forwardPoints(lattice, random)) {
                pair.beginCase();
                // The plain result starts at -2 and the fast ones at -1. If either function
                // returned without writing its output, the leftover values could not agree by
                // accident.
                TarnWarpGridCoord_t plain{-2.0f, -2.0f};
                TarnInternalGridTransformGeneral(p, &grid, &plain);
                auto inputs = [&] {
                    return std::to_string(lattice.columns) + " x " + std::to_string(lattice.rows) +
                           (specials ? " with specials" : "") + ", point " + text(p);
                };
                TarnWarpGridCoord_t fast{-1.0f, -1.0f};
                gridTransform(p, &grid, &fast);
                if (!pair.same("dispatched", "x", -1, fast.x, plain.x, inputs) ||
                    !pair.same("dispatched", "y", -1, fast.y, plain.y, inputs)) {
                    return;
                }
                for (const Build& build : builds) {
                    // The output is reset for each build. Otherwise a build that wrote nothing
                    // would still hold the correct result of the gridTransform call above and
                    // would pass.
                    fast = TarnWarpGridCoord_t{-1.0f, -1.0f};
                    const bool taken =
                        TarnInternalGridTransformDelivered(build.build, p, &grid, &fast);
                    // The short way must report that it took the point. Without this test a build
                    // that declined these lattices would go unnoticed wherever the general path
                    // stepped in.
                    if (!pair.same(build.name, "taken", -1, taken, true, inputs) ||
                        !pair.same(build.name, "x", -1, fast.x, plain.x, inputs) ||
                        !pair.same(build.name, "y", -1, fast.y, plain.y, inputs)) {
                        return;
                    }
                }
            }
            // The short way serves lattices the general path has nothing to say about.
            auto none = [] { return std::string("every point of the lattice"); };
            // The log is compared as an ordinary element: the number of records against 0.
            if (!pair.same("dispatched", "log records", -1,
                           static_cast<uint32_t>(capture.records().size()), 0u, none)) {
                return;
            }
        }
    }
}

// ---- Bicubic kernel: vector lanes against one column at a time ----------------------------

void checkBicubic(Pair& pair) {
    const std::vector<Build> builds = runnableBuilds();
    TestRandom& random = pair.random();
    for (int round = 0; round < 60000; ++round) {
        pair.beginCase();
        TarnWarpGridCoord_t n[4][4];
        for (auto& row : n) {
            for (TarnWarpGridCoord_t& v : row) {
                v = round % 5 == 4 ? TarnWarpGridCoord_t{random.withSpecials(-5000.0f, 5000.0f),
                                                         random.withSpecials(-4000.0f, 4000.0f)}
                                   : TarnWarpGridCoord_t{random.uniform(-5000.0f, 5000.0f),
                                                         random.uniform(-4000.0f, 4000.0f)};
            }
        }
        // fracBits runs from 9 to 14. With 128 phases to a cell, the shift s is then 2 to 7, and
        // at 9 bits each phase covers 4 of the 512 fractions.
        const int32_t fracBits = 9 + static_cast<int32_t>(random.below(6));
        const uint32_t limit = 1u << fracBits;
        const uint32_t s = static_cast<uint32_t>(fracBits) - 7u;
        // Phase borders, the first and last fraction, and anywhere.
        auto fraction = [&]() -> uint32_t {
            switch (random.below(4)) {
                case 0:
                    // A phase number shifted by s is the first fraction of that phase: at 9 bits
                    // phase 5 begins at 20. Phase 128 would give 512, one past the last fraction,
                    // and the mask turns it into 0.
                    return (random.below(129u) << s) & (limit - 1u);
                case 1:
                    // These are the two ends of the valid range, for example 0 and 511 at 9 bits.
                    return random.below(2) == 0 ? 0u : limit - 1u;
                // Two of the four draws end here, so half of the fractions are arbitrary.
                default:
                    return random.below(limit);
            }
        };
        // The two fractions are drawn in separate statements, which fixes their order in the
        // stream.
        const uint32_t fracX = fraction();
        const uint32_t fracY = fraction();
        TarnWarpGridCoord_t fast{};
        TarnWarpGridCoord_t plain{};
        // The first comparison uses the public function, which picks the build itself. The loop
        // below then names each build, so a difference shows whether one kernel or all of them
        // disagree with the plain form.
        TarnBicubicInterpolation(n, fracX, fracY, fracBits, &fast);
        TarnInternalBicubicInterpolationPlain(n, fracX, fracY, fracBits, &plain);
        auto inputs = [&] {
            std::string t = "fracX " + std::to_string(fracX) + ", fracY " + std::to_string(fracY) +
                            ", fracBits " + std::to_string(fracBits) + ", nodes";
            for (const auto& row : n) {
                for (const TarnWarpGridCoord_t& v : row) {
                    t += " " + text(v);
                }
            }
            return t;
        };
        if (!pair.same("dispatched", "x", -1, fast.x, plain.x, inputs) ||
            !pair.same("dispatched", "y", -1, fast.y, plain.y, inputs)) {
            return;
        }
        for (const Build& build : builds) {
            TarnInternalBicubicInterpolationWith(build.build, n, fracX, fracY, fracBits, &fast);
            if (!pair.same(build.name, "x", -1, fast.x, plain.x, inputs) ||
                !pair.same(build.name, "y", -1, fast.y, plain.y, inputs)) {
                return;
            }
        }
    }
}

// ---- Perspective lattice: runs of columns against node by node ------------------------------

struct SampledLattice {
    const char* name;
    // Node (c, r) lies at c * stepX + originX by r * stepY + originY, each as one fused operation.
    // A step may be negative or NaN.
    uint32_t columns, rows;
    float originX, stepX, originY, stepY;
};

// The assist-grid extents (plain and both outer rings), small and odd lattices, half steps
// across the domain that meet every tile centre exactly, one narrower than the domain, rows
// that meet the tile rows bottom first, and steps the column runs cannot use (decreasing, NaN).
const SampledLattice kSampledLattices[] = {
    {"16x16", 16u, 16u, -4096.0f, 8192.0f / 15.0f, -3072.0f, 6144.0f / 15.0f},
    {"2x2", 2u, 2u, -4096.0f, 8192.0f, -3072.0f, 6144.0f},
    {"17x5", 17u, 5u, -4096.0f, 8192.0f / 16.0f, -3072.0f, 6144.0f / 4.0f},
    {"67x51 narrow ring", 67u, 51u, -4224.0f, 128.0f, -3200.0f, 128.0f},
    {"35x27 wide ring", 35u, 27u, -4352.0f, 256.0f, -3328.0f, 256.0f},
    {"every half column", 16385u, 2u, -4096.0f, 0.5f, -2048.5f, 4095.0f},
    {"every half row", 3u, 12289u, -2731.0f, 2731.0f, -3072.0f, 0.5f},
    {"narrow band", 9u, 40u, 1000.0f, 3.0f, -3500.0f, 180.0f},
    {"decreasing rows", 20u, 9u, -4096.0f, 431.0f, 3072.0f, -768.0f},
    {"decreasing columns", 12u, 7u, 4096.0f, -700.0f, 3072.0f, -900.0f},
    {"NaN step", 5u, 4u, -4096.0f, NAN, -3072.0f, 2048.0f},
};

// Near-identity tiles with small perspective terms, or (special) entries that are sometimes
// zero, subnormal, infinite, NaN or huge.
void fillTiles(TestRandom& random, bool special, uint32_t count, float* tiles) {
    // The base is the identity matrix row by row. The spread is widest in the translations
    // (entries 2 and 5, up to 200) and smallest in the perspective terms (entries 6 and 7). At the
    // corner (4096, 3072) those add at most about 0.041 and 0.031, so with entry 8 the denominator
    // stays between roughly 0.88 and 1.12.
    const float base[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    const float scale[9] = {0.05f, 0.05f, 200.0f, 0.05f, 0.05f, 200.0f, 1e-5f, 1e-5f, 0.05f};
    for (uint32_t k = 0u; k < count; ++k) {
        // Tiles lie one after another, nine floats each. The caller's array must hold 9 * count
        // values, which is 81 for the largest tilings used here.
        float* m = tiles + 9u * k;
        for (int e = 0; e < 9; ++e) {
            m[e] = special ? random.withSpecials(base[e] - scale[e], base[e] + scale[e])
                           : base[e] + random.uniform(-scale[e], scale[e]);
        }
    }
}

// Tiles whose numerators cancel at one column and one row of the lattice, leaving a remainder
// below the rounding of their terms: the order in which the terms are summed decides the node.
void fillCancellingTiles(TestRandom& random, const SampledLattice& lattice, uint32_t count,
                         float* tiles) {
    for (uint32_t k = 0u; k < count; ++k) {
        // The column position comes from the function the lattice sampling itself uses, so it
        // equals a sampled coordinate bit for bit. A coordinate computed another way could miss
        // the cancellation by a rounding.
        const float x = TarnInternalLatticePosition(random.below(lattice.columns), lattice.stepX,
                                                    lattice.originX);
        const float y =
            TarnInternalLatticePosition(random.below(lattice.rows), lattice.stepY, lattice.originY);
        auto tiny = [&] {
            // The magnitude is at most 2^-30 and is scaled down by up to fifteen further halvings,
            // so the remainders differ widely in size from tile to tile.
            return std::ldexp(random.uniform(-1.0f, 1.0f),
                              -30 - static_cast<int>(random.below(16)));
        };
        // At the chosen node the first numerator is x + tiny * y - x, which leaves only tiny * y,
        // and the second likewise leaves tiny * x. The last row makes the denominator exactly 1,
        // so no division hides the remainder.
        const float m[9] = {1.0f, tiny(), -x, tiny(), 1.0f, -y, 0.0f, 0.0f, 1.0f};
        std::memcpy(tiles + 9u * k, m, sizeof m);
    }
}

void checkLattice(Pair& pair) {
    struct Tiling {
        uint32_t columns, rows;
    };
    // No tiling has more than nine tiles, which the buffer of 81 floats relies on. The single rows
    // and columns leave one axis without a second tile to blend with.
    const Tiling tilings[] = {{1u, 1u}, {2u, 1u}, {1u, 2u}, {2u, 2u}, {3u, 3u}, {2u, 3u},
                              {3u, 2u}, {4u, 2u}, {1u, 9u}, {9u, 1u}, {3u, 1u}, {5u, 1u}};
    const std::vector<Build> builds = runnableBuilds();
    TestRandom& random = pair.random();
    std::vector<TarnWarpGridCoord_t> plain;
    std::vector<TarnWarpGridCoord_t> fast;
    for (const Tiling& tiling : tilings) {
        for (const SampledLattice& lattice : kSampledLattices) {
            // Trials 0 to 2 use ordinary tiles, 3 to 5 tiles with special entries, 6 and 7 the
            // cancelling ones. Twelve tilings, eleven lattices and eight trials make 1056 cases.
            for (int trial = 0; trial < 8; ++trial) {
                pair.beginCase();
                float tiles[81];
                if (trial < 6) {
                    fillTiles(random, trial >= 3, tiling.columns * tiling.rows, tiles);
                } else {
                    fillCancellingTiles(random, lattice, tiling.columns * tiling.rows, tiles);
                }
                // The part takes its rows before its columns and borrows the tiles, so the array
                // has to live until the last build has run.
                const TarnWarpMatrices_t part{true,        {8192u, 6144u}, CENTERED, 256u,
                                              tiling.rows, tiling.columns, tiles};
                const size_t nodes = static_cast<size_t>(lattice.columns) * lattice.rows;
                // One extra node is kept behind the lattice. It starts at -7 in both arrays and
                // should still hold that afterwards.
                plain.assign(nodes + 1u, TarnWarpGridCoord_t{-7.0f, -7.0f});
                TarnInternalPerspectiveLatticeByNode(&part, lattice.columns, lattice.rows,
                                                     lattice.originX, lattice.stepX,
                                                     lattice.originY, lattice.stepY, plain.data());
                // The last turn of the loop, where b equals the number of builds, calls the public
                // function with the build it picks itself.
                for (size_t b = 0; b <= builds.size(); ++b) {
                    const char* build = b < builds.size() ? builds[b].name : "dispatched";
                    // Every build starts from a refilled array, so nodes it fails to write show up
                    // as -7 instead of the previous build's correct values.
                    fast.assign(nodes + 1u, TarnWarpGridCoord_t{-7.0f, -7.0f});
                    if (b < builds.size()) {
                        TarnInternalPerspectiveLatticeWith(
                            builds[b].build, &part, lattice.columns, lattice.rows, lattice.originX,
                            lattice.stepX, lattice.originY, lattice.stepY, fast.data());
                    } else {
                        perspectiveTransformLattice(&part, lattice.columns, lattice.rows,
                                                    lattice.originX, lattice.stepX, lattice.originY,
                                                    lattice.stepY, fast.data());
                    }
                    // The bound includes index nodes, the extra element, so a write just past the
                    // end of the lattice is reported. In a 2 x 2 lattice that element is index 4
                    // and is described as node (0, 2).
                    for (size_t k = 0; k <= nodes; ++k) {
                        auto inputs = [&] {
                            std::string t = std::to_string(tiling.columns) + "x" +
                                            std::to_string(tiling.rows) + " tiles, lattice " +
                                            lattice.name + ", trial " + std::to_string(trial) +
                                            ", node (" + std::to_string(k % lattice.columns) +
                                            ", " + std::to_string(k / lattice.columns) +
                                            ") (index " + std::to_string(k) + " of " +
                                            std::to_string(nodes) + "), tiles";
                            for (uint32_t e = 0; e < 9u * tiling.columns * tiling.rows; ++e) {
                                t += " " + text(tiles[e]);
                            }
                            return t;
                        };
                        const int index = static_cast<int>(k);
                        if (!pair.same(build, "nodes.x", index, fast[k].x, plain[k].x, inputs) ||
                            !pair.same(build, "nodes.y", index, fast[k].y, plain[k].y, inputs)) {
                            return;
                        }
                    }
                }
            }
        }
    }
}

// ---- Assist grid on demand: nodes produced as the inverse step reads them / sampled in full --

// Points for one inverse step through a 16 x 16 assist grid: a few close together (the calls
// that sample on demand), spread over the frame, on and beyond its edges, and special values
// (NaN ends in the search over every node).
void onDemandPoints(TestRandom& random, int round, std::vector<TarnWarpGridCoord_t>& points) {
    // One to eight points is the range for which TarnWarpPoints considers sampling on demand.
    const uint32_t count = 1u + random.below(8u);
    points.resize(count);
    // The centre is drawn once per call and shared by all points of a face box. It may lie up to
    // about 500 units outside the domain, so some boxes are partly or wholly off the grid.
    const float cx = random.uniform(-4600.0f, 4600.0f);
    const float cy = random.uniform(-3500.0f, 3500.0f);
    for (TarnWarpGridCoord_t& p : points) {
        switch (round % 4) {
            case 0:  // a face box
                p = {cx + random.uniform(-500.0f, 500.0f), cy + random.uniform(-400.0f, 400.0f)};
                break;
            case 1:  // the whole frame and somewhat beyond
                p = {random.uniform(-5000.0f, 5000.0f), random.uniform(-4000.0f, 4000.0f)};
                break;
            case 2:  // edges and corners of the lattice
                // The draw is made signed before 1 is subtracted, giving -1, 0 or 1. The nine
                // possible points are the four corners, the middles of the four edges and the
                // centre of the domain.
                p = {4096.0f * static_cast<float>(static_cast<int>(random.below(3)) - 1),
                     3072.0f * static_cast<float>(static_cast<int>(random.below(3)) - 1)};
                break;
            default:
                p = {random.withSpecials(-9000.0f, 9000.0f),
                     random.withSpecials(-7000.0f, 7000.0f)};
                break;
        }
    }
}

void checkAssistOnDemand(Pair& pair) {
    struct Tiling {
        uint32_t columns, rows;
    };
    const Tiling tilings[] = {{3u, 3u}, {2u, 2u}, {1u, 1u}, {2u, 3u}, {3u, 2u},
                              {9u, 1u}, {1u, 9u}, {4u, 2u}, {5u, 1u}};
    TestRandom& random = pair.random();
    // 256 nodes are the 16 x 16 grid requested below. The buffers are reused by every case, and
    // the grids only point into them.
    std::vector<TarnWarpGridCoord_t> plainNodes(256u);
    std::vector<TarnWarpGridCoord_t> fastNodes(256u);
    std::vector<TarnWarpGridCoord_t> points;
    std::vector<TarnWarpGridCoord_t> plain;
    std::vector<TarnWarpGridCoord_t> fast;
    for (const Tiling& tiling : tilings) {
        for (int round = 0; round < 400; ++round) {
            pair.beginCase();
            float tiles[81];
            // Mostly near-identity tilings (smooth grids, long walks), some with special entries
            // (NaN and infinite nodes, ties).
            fillTiles(random, round % 8 == 7, tiling.columns * tiling.rows, tiles);
            TarnWarp_t warp{};
            warp.direction = OUT_2_IN;
            warp.matrices = TarnWarpMatrices_t{true,        {8192u, 6144u}, CENTERED, 256u,
                                               tiling.rows, tiling.columns, tiles};
            const TarnWarpBuildAssistGridIn_t request{&warp, 16u, 16u};
            TarnWarpGrid_t plainGrid{};
            plainGrid.grid = plainNodes.data();
            TarnWarpGrid_t fastGrid{};
            fastGrid.grid = fastNodes.data();
            // What a node not yet produced holds must never reach a result.
            std::fill(fastNodes.begin(), fastNodes.end(), TarnWarpGridCoord_t{kNaN, -1.0f});
            TarnWarpBuildAssistGridOut_t plainOut{&plainGrid, nullptr};
            TarnWarpBuildAssistGridOut_t fastOut{&fastGrid, nullptr};
            TarnLazyLattice_t lazy;
            // The two-argument form samples all nodes at once. The three-argument form fills in
            // the same grid fields but samples nothing, and describes the lattice in lazy.
            const int plainCode = static_cast<int>(TarnWarpBuildAssistGrid(&request, &plainOut));
            const int fastCode =
                static_cast<int>(TarnWarpBuildAssistGrid(&request, &fastOut, &lazy));
            onDemandPoints(random, round, points);
            auto inputs = [&] {
                std::string t = std::to_string(tiling.columns) + "x" + std::to_string(tiling.rows) +
                                " tiles, round " + std::to_string(round) + ", points";
                for (const TarnWarpGridCoord_t& p : points) {
                    t += " " + text(p);
                }
                return t;
            };
            // lazy.matrices is null when the build chose the full sampling after all. Both grids
            // would then have been made the same way and the rest of the case would compare
            // nothing, so this counts as a difference.
            if (!pair.same("library", "build code", -1, fastCode, plainCode, inputs) ||
                !pair.same("library", "sampled on demand", -1, lazy.matrices != nullptr, true,
                           inputs)) {
                return;
            }
            // The inverse step overwrites its points, so each side gets its own copy of the same
            // input.
            plain = points;
            fast = points;
            // Approximation is on in two rounds of three. Three shares no factor with the four
            // kinds of points, so each kind is run both with and without it.
            const bool approximate = round % 3 != 0;
            const int plainStep = static_cast<int>(transformInverseGrid(
                &plainGrid, plain.data(), static_cast<unsigned>(plain.size()), approximate));
            const int fastStep = static_cast<int>(transformInverseGrid(
                &fastGrid, fast.data(), static_cast<unsigned>(fast.size()), approximate, &lazy));
            if (!pair.same("library", "step code", -1, fastStep, plainStep, inputs)) {
                return;
            }
            for (size_t k = 0; k < points.size(); ++k) {
                const int index = static_cast<int>(k);
                if (!pair.same("library", "points.x", index, fast[k].x, plain[k].x, inputs) ||
                    !pair.same("library", "points.y", index, fast[k].y, plain[k].y, inputs)) {
                    return;
                }
            }
            // Every node produced has the full sampling's bits.
            for (uint32_t k = 0u; k < 256u; ++k) {
                // The row selects the word and the column the bit: k = 35 is row 2, column 3.
                // Nodes whose bit is clear were never read and still hold the filler, so they are
                // skipped.
                if ((lazy.produced[k / 16u] >> (k % 16u) & 1u) == 0u) {
                    continue;
                }
                const int index = static_cast<int>(k);
                if (!pair.same("library", "nodes.x", index, fastNodes[k].x, plainNodes[k].x,
                               inputs) ||
                    !pair.same("library", "nodes.y", index, fastNodes[k].y, plainNodes[k].y,
                               inputs)) {
                    return;
                }
            }
        }
    }
}

// The whole point warping through a tiling: a call with a few points close together samples
// the assist grid on demand, and the same points followed by points spread over the frame (a
// call the full sampling serves) must give them the same bits, since each point's result
// depends only on the points before it.
void checkWarpPointsOnDemand(Pair& pair) {
    // Each entry is columns, then rows. There is no 1 x 1 tiling, because TarnWarpPoints inverts a
    // single matrix directly and never builds an assist grid for it.
    const uint32_t tilings[][2] = {{3u, 3u}, {2u, 4u}, {4u, 2u}, {9u, 1u}, {1u, 9u}, {2u, 2u}};
    // The size scales both axes by the same factor: 8192 / 4000 and 6144 / 3000 are both 2.048.
    const TarnFloat2_t size{4000.0f, 3000.0f};
    TestRandom& random = pair.random();
    std::vector<TarnWarpGridCoord_t> points;
    std::vector<TarnWarpGridCoord_t> plain;
    std::vector<TarnWarpGridCoord_t> fast;
    for (const auto& tiling : tilings) {
        for (int round = 0; round < 300; ++round) {
            pair.beginCase();
            float tiles[81];
            fillTiles(random, round % 10 == 9, tiling[0] * tiling[1], tiles);
            TarnWarp_t warp{};
            warp.direction = OUT_2_IN;
            warp.matrices = TarnWarpMatrices_t{true,      {8192u, 6144u}, CENTERED, 256u,
                                               tiling[1], tiling[0],      tiles};
            // A face box or single point (within 666 x 500 pixels, the span that samples on
            // demand), sometimes off the frame or with a special coordinate.
            const uint32_t count = 1u + random.below(8u);
            const float cx = random.uniform(-300.0f, 4300.0f);
            const float cy = random.uniform(-300.0f, 3300.0f);
            points.resize(count);
            for (TarnWarpGridCoord_t& p : points) {
                // After scaling by 2.048 a box of 660 x 495 pixels spans at most about 1352 x 1014
                // units. This stays below the limits of 1365 and 1024 with some room for rounding,
                // so ordinary rounds do sample on demand.
                p = {cx + random.uniform(0.0f, 660.0f), cy + random.uniform(0.0f, 495.0f)};
                // A special x can make the box too wide for sampling on demand. The two calls must
                // agree in that case as well, whichever sampling each of them uses.
                if (round % 25 == 24) {
                    p.x = random.withSpecials(cx, cx + 660.0f);
                }
            }
            // The shared points come first and in the same order, so each has the same
            // predecessors in both calls. Putting the extra points in front would change where the
            // walks start and could change the results.
            std::vector<TarnWarpGridCoord_t> longer = points;
            // Nine extra points make at least ten even when the box holds one, which exceeds the
            // limit of eight. The longer call therefore always samples the grid in full.
            for (int k = 0; k < 9; ++k) {
                longer.push_back({random.uniform(0.0f, 4000.0f), random.uniform(0.0f, 3000.0f)});
            }
            fast.assign(count, TarnWarpGridCoord_t{-7.0f, -7.0f});
            plain.assign(longer.size(), TarnWarpGridCoord_t{-7.0f, -7.0f});
            const int fastCode = static_cast<int>(
                TarnWarpPoints(points.data(), count, &warp, &size, &size, fast.data()));
            const int plainCode =
                static_cast<int>(TarnWarpPoints(longer.data(), static_cast<unsigned>(longer.size()),
                                                &warp, &size, &size, plain.data()));
            auto inputs = [&] {
                std::string t = std::to_string(tiling[0]) + "x" + std::to_string(tiling[1]) +
                                " tiles, round " + std::to_string(round) + ", points";
                for (const TarnWarpGridCoord_t& p : points) {
                    t += " " + text(p);
                }
                return t;
            };
            // The codes are compared first, so a call that succeeds beside one that fails is
            // reported as such and not as a difference between points.
            if (!pair.same("library", "code", -1, fastCode, plainCode, inputs)) {
                return;
            }
            // Only the first count results exist on both sides; the nine extra points serve solely
            // to force the full sampling.
            for (uint32_t k = 0; k < count; ++k) {
                const int index = static_cast<int>(k);
                if (!pair.same("library", "points.x", index, fast[k].x, plain[k].x, inputs) ||
                    !pair.same("library", "points.y", index, fast[k].y, plain[k].y, inputs)) {
                    return;
                }
            }
        }
    }
}

// ---- Node scaling: vectors of nodes against one node at a time ------------------------------

void checkScaling(Pair& pair) {
    const std::vector<Build> builds = runnableBuilds();
    TestRandom& random = pair.random();
    std::vector<TarnWarpGridCoord_t> in;
    std::vector<TarnWarpGridCoord_t> plain;
    std::vector<TarnWarpGridCoord_t> fast;
    for (int round = 0; round < 3000; ++round) {
        pair.beginCase();
        // Every short count (the vectors' remainders), some long ones, starts off alignment.
        const uint32_t count =
            round < 200 ? static_cast<uint32_t>(round % 70) : random.below(4000u);
        // Starting 0 to 3 nodes into the vector varies the alignment of the first node the kernel
        // loads.
        const uint32_t shift = random.below(4u);
        // The vector holds shift nodes before the scaled range and one after it. Even with a count
        // of 0 there is a node to compare.
        in.resize(count + shift + 1u);
        for (TarnWarpGridCoord_t& n : in) {
            n = {random.withSpecials(-5000.0f, 5000.0f), random.withSpecials(-4000.0f, 4000.0f)};
        }
        const float sx =
            round % 3 == 0 ? random.withSpecials(0.1f, 4.0f) : random.uniform(0.1f, 4.0f);
        const float sy =
            round % 3 == 0 ? random.withSpecials(0.1f, 4.0f) : random.uniform(0.1f, 4.0f);
        // Odd rounds read and write the same array, as the function allows, so a kernel that reads
        // a node again after storing it would be caught.
        const bool inPlace = round % 2 == 1;
        // Copying the whole input gives the nodes outside the range their original values. The
        // plain form then changes only the count nodes from shift on.
        plain = in;
        TarnInternalScaleNodesPlain(in.data() + shift, count, sx, sy, plain.data() + shift);
        for (const Build& build : builds) {
            // A fresh copy for each build is needed most in place, where the previous build has
            // already scaled its own input.
            fast = in;
            TarnInternalScaleNodes(build.build, inPlace ? fast.data() + shift : in.data() + shift,
                                   count, sx, sy, fast.data() + shift);
            // The comparison covers the whole vector, so a store before the first node or after
            // the last one is found as well.
            for (size_t k = 0; k < fast.size(); ++k) {
                auto inputs = [&] {
                    return std::to_string(count) + " nodes from index " + std::to_string(shift) +
                           (inPlace ? " in place" : "") + ", sx " + text(sx) + ", sy " + text(sy) +
                           ", node " + text(in[k]);
                };
                // The index counts from the first scaled node. It is negative for the nodes in
                // front of the range and equals count for the one behind it.
                const int index = static_cast<int>(k) - static_cast<int>(shift);
                if (!pair.same(build.name, "nodes.x", index, fast[k].x, plain[k].x, inputs) ||
                    !pair.same(build.name, "nodes.y", index, fast[k].y, plain[k].y, inputs)) {
                    return;
                }
            }
        }
    }
}

// ---- Correctly rounded atan2: the C library's first value against the careful evaluation ----

void checkAtan2(Pair& pair) {
    TestRandom& random = pair.random();
    // Every value is used as y and as x, which gives 144 pairs, among them both signs of zero on
    // each axis and two infinities together.
    const float specials[] = {0.0f,  -0.0f, 1e-45f, -1e-45f, 1e-38f, 1.0f,
                              -1.0f, 3e38f, -3e38f, kInf,    -kInf,  kNaN};
    auto compare = [&](float y, float x) {
        pair.beginCase();
        auto inputs = [&] { return "y " + text(y) + ", x " + text(x); };
        // The fast form is compared with the double-double evaluation and not with the C library,
        // whose own result may be rounded differently from one platform to another.
        return pair.same("scalar", "angle", -1, TarnInternalAtan2f(y, x),
                         TarnInternalAtan2fCareful(y, x), inputs);
    };
    for (float y : specials) {
        for (float x : specials) {
            if (!compare(y, x)) {
                return;
            }
        }
    }
    for (int round = 0; round < 100000; ++round) {
        // Every direction, ratios near the sliver limits and anywhere, lengths over many
        // scales (about one in 2^15 of these lies next to a rounding boundary, where the first
        // value is set aside).
        float y;
        float x;
        if (round % 3 == 0) {
            const float angle = random.uniform(-3.1415926f, 3.1415926f);
            // The target 4 is above every angle drawn, so this is always the next float upwards.
            // The middle of the two neighbours is where rounding to float changes its result, and
            // a double holds it exactly.
            const float target = std::nextafter(angle, 4.0f);
            const double middle = 0.5 * (static_cast<double>(angle) + static_cast<double>(target));
            const double length = std::ldexp(1.0, static_cast<int>(random.below(120)) - 60);
            // y and x are rounded to float, so the direction they describe lies close to the
            // chosen boundary but seldom exactly on it. These are the angles for which a first
            // value in double precision may not settle the last bit.
            y = static_cast<float>(std::sin(middle) * length);
            x = static_cast<float>(std::cos(middle) * length);
        } else {
            const double tangent =
                round % 3 == 1 ? random.uniform(0.0345, 0.0355) : random.uniform(0.0, 40.0);
            const double length = std::ldexp(1.0, static_cast<int>(random.below(260)) - 150);
            // The signs of x and y are drawn separately, so all four quadrants occur.
            x = static_cast<float>((random.below(2) == 0 ? 1.0 : -1.0) * length);
            y = static_cast<float>((random.below(2) == 0 ? 1.0 : -1.0) * tangent * length);
        }
        if (!compare(y, x)) {
            return;
        }
    }
}

// ---- Layout shortcuts of the forward transform: shifts and tests against divisions ----------

void checkLayout(Pair& pair) {
    TestRandom& random = pair.random();
    // The returned function captures its values by copy. It is called after inputs3 has ended,
    // when references to the parameters would no longer be valid.
    auto inputs3 = [](uint32_t n, uint32_t d, uint32_t q) {
        return [=] {
            return "numerator " + std::to_string(n) + ", divisor " + std::to_string(d) +
                   ", quotient " + std::to_string(q);
        };
    };
    for (int round = 0; round < 200000; ++round) {
        pair.beginCase();
        // Every small divisor, the powers of two and their neighbours, anything.
        uint32_t d;
        switch (round % 4) {
            case 0:
                // The division by 4 counts only the rounds that reach this case, so the divisors 0
                // to 299 come in order and repeat about 166 times. Divisor 0 is among them, and
                // the shortcuts must match TarnDivOrZero there too.
                d = static_cast<uint32_t>(round / 4) % 300u;
                break;
            case 1:
                // The value is a power of two from 2^0 to 2^31, less one, exact or plus one. For
                // 2^0 the lowest choice is a divisor of 0.
                d = (1u << random.below(32)) + random.below(3) - 1u;
                break;
            default:
                d = static_cast<uint32_t>(random.next());
                break;
        }
        // Even rounds use the two numerators the layout divides in practice, odd rounds arbitrary
        // ones.
        const uint32_t n = round % 2 == 0
                               ? (round % 8 == 0 ? TARN_VIRTUAL_WIDTH : TARN_VIRTUAL_HEIGHT)
                               : static_cast<uint32_t>(random.next());
        const uint32_t quotient = TarnDivOrZero(n, d);
        // The candidate is the quotient less one, the quotient itself or the quotient plus one, so
        // the test is asked about near misses as often as about the right value. A quotient of 0
        // less one wraps to the largest 32-bit number, which must be refused like any other wrong
        // value.
        const uint32_t q = quotient + random.below(3) - 1u;
        if (!pair.same("scalar", "lattice step", -1, TarnInternalLatticeStep(n, d), quotient,
                       inputs3(n, d, q)) ||
            !pair.same("scalar", "is quotient", -1, TarnInternalIsQuotient(n, d, q), q == quotient,
                       inputs3(n, d, q))) {
            return;
        }
    }
    for (uint32_t step = 0u; step <= 2048u; ++step) {
        pair.beginCase();
        int32_t offsetX = 0;
        int32_t offsetY = 0;
        // The returned flag is not looked at, because the offsets must equal the quotients for
        // unsupported steps as well. A step of 128 gives 4096 / 128 = 32 and 3072 / 128 = 24.
        TarnInternalStepOffsets(step, &offsetX, &offsetY);
        auto inputs = [=] { return "step " + std::to_string(step); };
        if (!pair.same("scalar", "offsetX", -1, offsetX,
                       static_cast<int32_t>(TarnDivOrZero(TARN_VIRTUAL_WIDTH / 2u, step)),
                       inputs) ||
            !pair.same("scalar", "offsetY", -1, offsetY,
                       static_cast<int32_t>(TarnDivOrZero(TARN_VIRTUAL_HEIGHT / 2u, step)),
                       inputs)) {
            return;
        }
    }
}

// ---- The harness -----------------------------------------------------------------------------

struct PairEntry {
    // The name also feeds pairSeed. Renaming a pair therefore changes its random inputs, and an
    // old seed no longer replays the same cases under the new name.
    const char* name;
    const char* what;
    void (*run)(Pair&);
};

// The order of the entries sets only the order of running and reporting. Each stream comes from
// the name, so pairs can be added, moved or removed without changing the inputs of the others.
const PairEntry kPairs[] = {
    {"ring-distances", "walk step: eight neighbour distances in vector lanes / one by one",
     checkRingDistances},
    {"walk", "inverse walk: inner steps by direction / plain descent over the ring", checkWalk},
    {"eight-triangles", "triangle test of an inner node: eight at once / general search",
     checkEightTriangles},
    {"sliver", "refinement's sliver test: decision from the products / rounded angle", checkSliver},
    {"forward-short-way", "forward transform, block lattices: short way / general path",
     checkForward},
    {"bicubic-lanes", "bicubic kernel: vector lanes / one column at a time", checkBicubic},
    {"lattice-runs", "assist-grid sampling: runs of columns / node by node", checkLattice},
    {"assist-on-demand", "inverse assist step: nodes produced when read / sampled in full",
     checkAssistOnDemand},
    {"points-on-demand", "point warping, tiling: few close points / the same among many",
     checkWarpPointsOnDemand},
    {"node-scaling", "grid conversion: vector node scaling / one node at a time", checkScaling},
    {"atan2", "correctly rounded atan2: double first value / double-double throughout", checkAtan2},
    {"layout", "forward layout: shifts and division-free tests / divisions", checkLayout},
};

// A stream per pair, from the run's seed and the pair's name: --pair replays the full run's.
uint64_t pairSeed(uint64_t seed, const char* name) {
    // The name is hashed byte by byte, an exclusive or followed by a multiplication that wraps at
    // 64 bits, so the order of the letters counts as well. The cast to unsigned char keeps bytes
    // above 127 from being sign-extended into the upper bits.
    uint64_t h = 0xcbf29ce484222325ull;
    for (const char* c = name; *c != '\0'; ++c) {
        h = (h ^ static_cast<unsigned char>(*c)) * 0x100000001b3ull;
    }
    // Combining by exclusive or keeps the run's seed fully in play: for one name, two different
    // seeds always give two different streams' seeds.
    return seed ^ h;
}

// Base 0 accepts the 0x form that the program prints as well as decimal, while a leading 0 means
// octal, so 010 is 8. The target is written even when the text is refused; both callers then exit
// without using it.
bool parseSeed(const char* text, uint64_t* seed) {
    char* end = nullptr;
    *seed = std::strtoull(text, &end, 0);
    // At least one digit must have been read and nothing may follow the number, so an empty text
    // and 12abc are both refused.
    return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    // The default is a constant, so runs without a seed repeat the same inputs.
    uint64_t seed = 0x5eedfa57c4ecull;
    // The environment is read before the arguments, so --seed wins when both are given. A
    // malformed value here still ends the run, even if --seed would have replaced it.
    if (const char* env = std::getenv("ZANIQ_TEST_SEED")) {
        if (!parseSeed(env, &seed)) {
            std::fprintf(stderr, "fastpath_check: ZANIQ_TEST_SEED is not a number: %s\n", env);
            return 2;
        }
    }
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // rfind with position 0 can only match at the start, which makes it a prefix test. The
        // prefixes --seed= and --pair= are both 7 characters long, hence the offsets of 7 below.
        if (arg.rfind("--seed=", 0) == 0) {
            if (!parseSeed(arg.c_str() + 7, &seed)) {
                std::fprintf(stderr, "fastpath_check: not a seed: %s\n", arg.c_str());
                return 2;
            }
        } else if (arg.rfind("--pair=", 0) == 0) {
            only = arg.substr(7);
        } else if (arg == "--list") {
            // Listing ends the program at once: no pair runs, and arguments after --list are not
            // looked at.
            for (const PairEntry& entry : kPairs) {
                std::printf("%-18s %s\n", entry.name, entry.what);
            }
            return 0;
        } else {
            std::fprintf(stderr, "usage: fastpath_check [--seed=N] [--pair=NAME] [--list]\n");
            return 2;
        }
    }
    // The seed is printed in the 0x form that parseSeed reads back, so the line can be used as a
    // command as it stands.
    std::printf("fastpath_check --seed=0x%" PRIx64 "\n", seed);
    std::string builds;
    for (const Build& build : runnableBuilds()) {
        builds += std::string(" ") + build.name;
    }
    std::printf("kernel builds run here:%s\n", builds.c_str());

    int failures = 0;
    int ran = 0;
    for (const PairEntry& entry : kPairs) {
        // An empty name means that all pairs run. Otherwise the match must be exact; part of a
        // name selects nothing.
        if (!only.empty() && only != entry.name) {
            continue;
        }
        ++ran;
        // Every entry gets a new Pair, so case counts, reports and random streams are not shared,
        // and a pair run alone sees what it sees in a full run.
        Pair pair(entry.name, pairSeed(seed, entry.name));
        // The steady clock never goes back, so a change of the system time during a run cannot
        // distort the duration.
        const auto begin = std::chrono::steady_clock::now();
        entry.run(pair);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                .count();
        // A failing pair has stopped at its first difference, but the loop goes on, so one run
        // shows every pair that disagrees. The replay line repeats the run's seed, not the pair's,
        // because pairSeed derives the latter again.
        if (pair.failed()) {
            ++failures;
            std::printf("FAIL %-18s %s\n  %s\n  replay: fastpath_check --seed=0x%" PRIx64
                        " --pair=%s\n",
                        entry.name, entry.what, pair.report().c_str(), seed, entry.name);
        } else {
            std::printf("ok   %-18s %8" PRIu64 " cases %8.1f ms  %s\n", entry.name, pair.cases(),
                        ms, entry.what);
        }
    }
    // This can only happen with --pair, since the table is not empty. It counts as a usage error,
    // so a mistyped name does not look like a successful run.
    if (ran == 0) {
        std::fprintf(stderr, "fastpath_check: no pair named %s (see --list)\n", only.c_str());
        return 2;
    }
    // The exit status is 0 when all pairs agree and 1 when at least one differs; 2 is kept for
    // wrong arguments or an unreadable seed.
    return failures == 0 ? 0 : 1;
}
