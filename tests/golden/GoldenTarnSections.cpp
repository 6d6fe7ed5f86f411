// Digest sections of the warp library's forward operations: virtual-domain conversion,
// perspective transform and matrix inversion, grid transform with its extrapolation and
// bicubic kernel, and the library's own atan2.
#include <cfloat>
#include <cstring>
#include <limits>
#include <vector>

#include "GoldenCorpus.h"
#include "TarnWarpInternal.h"

namespace golden {
namespace {

// Each section feeds seeded pseudo-random inputs, edge cases included, to one group of library
// functions and adds the results to the caller's digest. A section builds its own generator from
// its own seed, so changing one section leaves the inputs of the others alone. Within a section
// the draws form one stream: adding, dropping or reordering a draw changes every later input and
// so the digest. The helpers share that stream through the reference they are given. Outputs are
// preset to a sentinel, so that a call which writes nothing also leaves a definite value to
// digest.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kSentinel = -1234.5f;

// Every layout of 1..9 matrices, then layouts the transforms refuse or pass through.
const Tiling kTilings[] = {
    {1, 1}, {1, 2}, {2, 1}, {1, 3}, {3, 1}, {2, 2}, {1, 4},  {4, 1}, {2, 3}, {3, 2},
    {1, 5}, {5, 1}, {1, 6}, {6, 1}, {1, 7}, {7, 1}, {2, 4},  {4, 2}, {1, 8}, {8, 1},
    {3, 3}, {1, 9}, {9, 1}, {0, 3}, {3, 0}, {5, 2}, {1, 10}, {4, 3},
};
// Counts the leading entries of kTilings whose product is 1 to 9: 1+2+2+3+2+4+2+4+3 = 23.
// RandomTiling and SectionPerspective take every index below it as a valid layout, so a new valid
// layout must go before {0, 3} and raise this number.
constexpr uint32_t kValidTilings = 23;

// Adds the scalar fields one by one and leaves out perspMatrices, because an address differs from
// run to run. The caller digests the matrix values themselves.
void HashMatricesPart(Digest& digest, const TarnWarpMatrices_t& part) {
    digest.add(part.enable);
    digest.add(part.transformDefinedOn.width);
    digest.add(part.transformDefinedOn.height);
    digest.add(static_cast<uint32_t>(part.centerType));
    digest.add(part.weight);
    digest.add(part.numRows);
    digest.add(part.numColumns);
}

// The grid and gridExtrapolate pointers are left out for the same reason as the matrix pointer;
// SectionVirtualDomain digests the nodes and extra points they lead to.
void HashGridPart(Digest& digest, const TarnWarpGrid_t& part) {
    digest.add(part.enable);
    digest.add(part.transformDefinedOn.width);
    digest.add(part.transformDefinedOn.height);
    digest.add(part.numRows);
    digest.add(part.numColumns);
    digest.add(static_cast<uint32_t>(part.extrapolateType));
}

// Tile centres along one axis: size * (k + 0.5) - (half + 0.5) with size = ceil(span / n).
std::vector<double> TileCentres(uint32_t count, uint32_t span) {
    std::vector<double> centres;
    // Returning early for 0 also keeps the division below from dividing by zero. For 0, 1 and more
    // than 9 tiles the empty list makes PerspectiveCoordinate fall back to 0.0 or -0.0.
    if (count < 2 || count > 9) {
        return centres;
    }
    // Rounds up, so the tiles together may be wider than the span. With 3 tiles over 8192 the size
    // is 8194 / 3 = 2731 and the centres are -2731, 0 and 2731; with 2 tiles they are -2048.5 and
    // 2047.5, not symmetric because of the extra half.
    uint32_t size = (span + count - 1) / count;
    for (uint32_t k = 0; k < count; ++k) {
        centres.push_back(static_cast<double>(size) * (k + 0.5) - (span / 2 + 0.5));
    }
    return centres;
}

// Draws one coordinate in 16 equally likely cases: two land exactly on a tile centre, one just
// beside it, one on the domain edge, four are far, huge, NaN or infinite, and the remaining eight
// are uniform up to 10% past the edge.
double PerspectiveCoordinate(TestRandom& random, double bound, const std::vector<double>& centres) {
    switch (random.below(16)) {
        case 0:
        case 1:
            if (!centres.empty()) {
                return centres[random.below(static_cast<uint32_t>(centres.size()))];
            }
            return 0.0;
        case 2:
            if (!centres.empty()) {
                // The offset needs double precision: next to a centre such as 2731 adjacent floats
                // are 2^-12 apart, so 2^-30 would vanish if the coordinate were narrowed to float.
                double offset = random.below(2) != 0 ? 0x1p-30 : -0x1p-30;
                return centres[random.below(static_cast<uint32_t>(centres.size()))] + offset;
            }
            return -0.0;
        case 3:
            return random.below(2) != 0 ? bound : -bound;
        case 4:
            return random.uniform(-1e7, 1e7);
        case 5:
            return random.below(2) != 0 ? 1e300 : -1e300;
        case 6:
            return std::numeric_limits<double>::quiet_NaN();
        case 7:
            return random.below(2) != 0 ? std::numeric_limits<double>::infinity()
                                        : -std::numeric_limits<double>::infinity();
        default:
            return random.uniform(-1.1 * bound, 1.1 * bound);
    }
}

// A matrix tiling: near-identity tiles (a smooth warp) or, for a third of the sets, wild ones.
void FillTiles(TestRandom& random, bool wild, float width, float height, float* matrices) {
    // Fills nine tiles whatever the layout, so the destination must hold 81 floats and the
    // digested buffers have no undefined tail. Layouts of 10 or 12 tiles reach past that, so they
    // suit only functions that refuse them before reading the matrices.
    for (int tile = 0; tile < 9; ++tile) {
        if (wild) {
            WildMatrix(random, matrices + 9 * tile);
        } else {
            NearIdentityMatrix(random, width, height, matrices + 9 * tile);
        }
    }
}

// Mostly picks a valid layout. One draw in eight uses the whole table, where 5 of 28 entries are
// not valid, so about one call in 45 gets such a layout.
Tiling RandomTiling(TestRandom& random) {
    if (random.below(8) == 0) {
        return kTilings[random.below(sizeof kTilings / sizeof kTilings[0])];
    }
    return kTilings[random.below(kValidTilings)];
}

}  // namespace

// Builds 300 random warps, converts each one either in place or into a preset destination, and
// digests the result code, the fields and the complete buffers. Failed conversions are digested
// the same way, so what they leave in the target counts as behaviour too.
void SectionVirtualDomain(Digest& digest) {
    TestRandom random(0xA1D0'0001ull);
    // Must cover the largest grid drawn below: 2 + 38 = 40 columns by 2 + 28 = 30 rows.
    constexpr uint32_t kMaxNodes = 40 * 30;
    static const TarnWarpDirection_t kDirections[] = {OUT_2_IN, IN_2_OUT,
                                                      static_cast<TarnWarpDirection_t>(5)};
    std::vector<float> inMatrices(81), outMatrices(81);
    std::vector<TarnWarpGridCoord_t> inNodes(kMaxNodes), outNodes(kMaxNodes);
    TarnWarpGridCoord_t inExtra[4], outExtra[4];
    for (int iteration = 0; iteration < 300; ++iteration) {
        TarnWarp_t in{};
        in.direction = kDirections[random.below(3)];

        TarnWarpMatrices_t& m = in.matrices;
        m.enable = random.below(5) != 0;
        m.transformDefinedOn = RandomDomain(random);
        if (random.below(16) == 0) {
            m.transformDefinedOn.width = 0;
        }
        m.centerType = random.below(6) == 0 ? NOT_CENTERED : CENTERED;
        m.weight = random.below(257);
        Tiling tiling = RandomTiling(random);
        m.numRows = tiling.rows;
        m.numColumns = tiling.columns;
        // A null pointer here does not skip the filling below. The random stream therefore stays
        // the same either way, and inMatrices has definite contents when it is digested after an
        // in-place call.
        m.perspMatrices = random.below(30) == 0 ? nullptr : inMatrices.data();
        // A zero width is refused before the matrices are read; scale them by 1 then.
        uint32_t tileWidth = m.transformDefinedOn.width > 0 ? m.transformDefinedOn.width : 1u;
        FillTiles(random, random.below(3) == 0, static_cast<float>(tileWidth),
                  static_cast<float>(m.transformDefinedOn.height), inMatrices.data());

        TarnWarpGrid_t& g = in.grid;
        g.enable = random.below(5) != 0;
        g.transformDefinedOn = RandomDomain(random);
        if (random.below(16) == 0) {
            g.transformDefinedOn.height = 0;
        }
        g.numColumns = 2 + random.below(39);
        g.numRows = 2 + random.below(29);
        g.extrapolateType = static_cast<TarnWarpExtrapolationType_t>(random.below(3));
        g.grid = random.below(30) == 0 ? nullptr : inNodes.data();
        g.gridExtrapolate = random.below(20) == 0 ? nullptr : inExtra;
        // Spreads the nodes to 1.1 times half the domain, so some fall outside it: a width of 8192
        // gives ±4505.6 against an edge at ±4096. A height of 0 collapses the y range to zero.
        float halfWidth = 0.55f * static_cast<float>(g.transformDefinedOn.width);
        float halfHeight = 0.55f * static_cast<float>(g.transformDefinedOn.height);
        bool specials = random.below(6) == 0;
        // Redraws all 1200 nodes, not just the rows and columns in use, because an earlier
        // in-place conversion may have changed the buffer and the digest covers all of it. The
        // braces matter as well: their elements are evaluated left to right, while the order of
        // function arguments is unspecified and could differ between compilers.
        for (TarnWarpGridCoord_t& node : inNodes) {
            node = specials ? TarnWarpGridCoord_t{random.withSpecials(-halfWidth, halfWidth),
                                                  random.withSpecials(-halfHeight, halfHeight)}
                            : TarnWarpGridCoord_t{random.uniform(-halfWidth, halfWidth),
                                                  random.uniform(-halfHeight, halfHeight)};
        }
        for (TarnWarpGridCoord_t& point : inExtra) {
            point = TarnWarpGridCoord_t{random.uniform(-halfWidth, halfWidth),
                                        random.uniform(-halfHeight, halfHeight)};
        }

        // The destination starts from a recognisable state, so a field written that
        // should not be (or not written that should) changes the digest.
        for (float& value : outMatrices) {
            value = kSentinel;
        }
        for (TarnWarpGridCoord_t& node : outNodes) {
            node = TarnWarpGridCoord_t{kSentinel, kSentinel};
        }
        for (TarnWarpGridCoord_t& point : outExtra) {
            point = TarnWarpGridCoord_t{kSentinel, kSentinel};
        }
        TarnWarp_t out{};
        out.matrices = TarnWarpMatrices_t{false,
                                          {7u, 5u},
                                          CENTERED,
                                          3u,
                                          2u,
                                          2u,
                                          random.below(30) == 0 ? nullptr : outMatrices.data()};
        out.grid = TarnWarpGrid_t{false,
                                  {7u, 5u},
                                  3u,
                                  3u,
                                  outNodes.data(),
                                  EXTRAPOLATION_TYPE_OUTER_RING,
                                  random.below(20) == 0 ? nullptr : outExtra};
        out.direction = static_cast<TarnWarpDirection_t>(9);

        // In place, the source and the destination are the same struct and share their buffers, so
        // the conversion must not depend on input it has already overwritten.
        bool inPlace = random.below(2) == 0;
        TarnWarp_t* target = inPlace ? &in : &out;
        digest.add(TarnWarpConvertToVirtualDomain(&in, target));
        digest.add(static_cast<uint32_t>(target->direction));
        HashMatricesPart(digest, target->matrices);
        HashGridPart(digest, target->grid);
        // Digests all 81 floats of the buffer behind the target, even if the target's own pointer
        // is null or its layout has fewer tiles. In the separate destination, untouched entries
        // must still hold the sentinel, so a write past the used tiles shows up.
        const std::vector<float>& matrices = inPlace ? inMatrices : outMatrices;
        for (float value : matrices) {
            digest.add(value);
        }
        digest.add(inPlace ? inNodes.data() : outNodes.data(), kMaxNodes);
        digest.add(inPlace ? inExtra : outExtra, 4);
    }
}

// Runs single points through every layout in kTilings, with two near-identity matrix sets and one
// wild set each. That makes 23 * 3 * 160 + 5 * 3 * 20 = 11340 points.
void SectionPerspective(Digest& digest) {
    TestRandom random(0xA1D0'0002ull);
    float matrices[81];
    for (size_t t = 0; t < sizeof kTilings / sizeof kTilings[0]; ++t) {
        const Tiling& tiling = kTilings[t];
        // The spans must equal the 8192 by 6144 domain given to the part below; otherwise the
        // points meant to lie exactly on tile centres would miss them.
        std::vector<double> columnCentres = TileCentres(tiling.columns, 8192u);
        std::vector<double> rowCentres = TileCentres(tiling.rows, 6144u);
        // Layouts the transform refuses pass points through: a few suffice.
        int count = t < kValidTilings ? 160 : 20;
        for (int set = 0; set < 3; ++set) {
            FillTiles(random, set == 2, 8192.0f, 6144.0f, matrices);
            TarnWarpMatrices_t part{true,        {8192u, 6144u}, CENTERED, 128u,
                                    tiling.rows, tiling.columns, matrices};
            for (int i = 0; i < count; ++i) {
                Coord point{PerspectiveCoordinate(random, 4096.0, columnCentres),
                            PerspectiveCoordinate(random, 3072.0, rowCentres)};
                TarnWarpGridCoord_t out{kSentinel, kSentinel};
                perspectiveTransform(point, &part, &out);
                digest.add(out);
            }
        }
    }
}

// Sends points in batches of 32 through transformRegularMatrices, in place for about half of the
// 120 calls, and digests the result code as well as the whole target array.
void SectionRegularMatrices(Digest& digest) {
    TestRandom random(0xA1D0'0003ull);
    float matrices[81];
    constexpr unsigned kCount = 32;
    for (int call = 0; call < 120; ++call) {
        Tiling tiling = RandomTiling(random);
        FillTiles(random, random.below(4) == 0, 8192.0f, 6144.0f, matrices);
        TarnWarpMatrices_t part{true,        {8192u, 6144u}, CENTERED, 0u,
                                tiling.rows, tiling.columns, matrices};
        // One call in eight swaps the domain after the matrices were made for 8192 by 6144, so
        // matrices and points no longer match its size.
        if (random.below(8) == 0) {
            part.transformDefinedOn = RandomDomain(random);
        }
        TarnWarpGridCoord_t in[kCount], out[kCount];
        for (unsigned i = 0; i < kCount; ++i) {
            in[i] = TarnWarpGridCoord_t{RandomCoordinate(random, -4096.0f, 4096.0f),
                                        RandomCoordinate(random, -3072.0f, 3072.0f)};
            out[i] = TarnWarpGridCoord_t{kSentinel, kSentinel};
        }
        bool inPlace = random.below(2) == 0;
        TarnWarpGridCoord_t* target = inPlace ? in : out;
        digest.add(transformRegularMatrices(&part, in, kCount, target));
        digest.add(target, kCount);
    }
}

void SectionMatrixInverse(Digest& digest) {
    TestRandom random(0xA1D0'0004ull);
    for (int i = 0; i < 3000; ++i) {
        float m[9];
        switch (random.below(6)) {
            case 0:
            case 1:
                NearIdentityMatrix(random, 8192.0f, 6144.0f, m);
                break;
            case 2:
                for (float& value : m) {
                    value = random.uniform(-10.0f, 10.0f);
                }
                break;
            case 3:
                WildMatrix(random, m);
                break;
            case 4: {
                // Determinants around the 1e-5 threshold of invertibility.
                float d = random.uniform(0.0025f, 0.0045f);
                float e = random.below(2) != 0 ? d : -d;
                float values[9] = {d,
                                   random.uniform(-1e-4f, 1e-4f),
                                   random.uniform(-1.0f, 1.0f),
                                   0.0f,
                                   e,
                                   random.uniform(-1.0f, 1.0f),
                                   0.0f,
                                   0.0f,
                                   1.0f};
                std::memcpy(m, values, sizeof m);
                break;
            }
            default:
                // Third row the sum of the first two: singular up to rounding.
                for (int k = 0; k < 6; ++k) {
                    m[k] = random.uniform(-3.0f, 3.0f);
                }
                for (int k = 0; k < 3; ++k) {
                    m[6 + k] = m[k] + m[3 + k];
                }
                break;
        }
        float out[9];
        for (float& value : out) {
            value = kSentinel;
        }
        // Half the calls pass the same array as input and output, so an inverse that reads
        // elements after overwriting them gives different results. The copy into out lets both
        // paths share the digest loop.
        if (random.below(2) == 0) {
            TarnInternalMatrixInverse(m, m);
            std::memcpy(out, m, sizeof out);
        } else {
            TarnInternalMatrixInverse(m, out);
        }
        for (float value : out) {
            digest.add(value);
        }
    }
}

namespace {

struct GridSize {
    uint32_t columns, rows;
};

// A point for a grid transform: inside, on nodes and borders, just outside, on the
// rounding boundaries of the 1/16 fixed point, far away, huge or NaN.
TarnWarpGridCoord_t GridPoint(TestRandom& random, const GridSize& size, const Lattice& lattice) {
    // Each of the ten cases is equally likely, and 7 to 9 fall to the plain uniform default. Case
    // 0 picks any lattice node and case 2 one of the four outermost ones, while case 1 uses the
    // borders of the 8192 by 6144 domain, which need not coincide with the lattice.
    switch (random.below(10)) {
        case 0: {
            float c = static_cast<float>(random.below(size.columns));
            float r = static_cast<float>(random.below(size.rows));
            return TarnWarpGridCoord_t{lattice.originX + c * lattice.step,
                                       lattice.originY + r * lattice.step};
        }
        case 1:
            if (random.below(2) != 0) {
                return TarnWarpGridCoord_t{random.below(2) != 0 ? 4096.0f : -4096.0f,
                                           random.uniform(-3072.0f, 3072.0f)};
            }
            return TarnWarpGridCoord_t{random.uniform(-4096.0f, 4096.0f),
                                       random.below(2) != 0 ? 3072.0f : -3072.0f};
        case 2: {
            float far = static_cast<float>(size.columns - 1) * lattice.step;
            float low = static_cast<float>(size.rows - 1) * lattice.step;
            return TarnWarpGridCoord_t{lattice.originX + (random.below(2) != 0 ? far : 0.0f),
                                       lattice.originY + (random.below(2) != 0 ? low : 0.0f)};
        }
        case 3: {
            // Reaches more than two cells beyond the domain on each side: a step of 256 gives a
            // margin of 812, so x runs to ±4908.
            float margin = 2.0f * lattice.step + 300.0f;
            return TarnWarpGridCoord_t{random.uniform(-4096.0f - margin, 4096.0f + margin),
                                       random.uniform(-3072.0f - margin, 3072.0f + margin)};
        }
        case 4: {
            // Halves of 1/16 units, and the largest float below 1/32.
            float x =
                static_cast<float>(static_cast<int32_t>(random.below(131072u)) - 65536) / 16.0f +
                0.03125f;
            // In 1/16 units the first value is just under 0.5 and must round to 0. Rounding by
            // adding 0.5 in float and truncating would give 1, because the sum itself rounds up to
            // 1.0. The other value is the negative tie, -0.5 units.
            float y = random.below(2) != 0 ? 0x1p-5f - 0x1p-29f : -0.03125f;
            return random.below(2) != 0 ? TarnWarpGridCoord_t{x, y} : TarnWarpGridCoord_t{y, x};
        }
        case 5:
            return TarnWarpGridCoord_t{RandomCoordinate(random, -4096.0f, 4096.0f),
                                       RandomCoordinate(random, -3072.0f, 3072.0f)};
        case 6: {
            // 1.34217728e8 is 2^27, which in 1/16 units is 2^31, one past the largest int32_t,
            // while its negative just fits. The bounds of both below(10) calls must follow the
            // length of this array.
            static const float kExtremes[] = {1.34217728e8f, -1.34217728e8f, 1.5e8f, -1.5e8f,
                                              FLT_MAX,       -FLT_MAX,       kInf,   -kInf,
                                              kNaN,          2.5e9f};
            return TarnWarpGridCoord_t{kExtremes[random.below(10)],
                                       random.below(3) == 0 ? kExtremes[random.below(10)]
                                                            : random.uniform(-3072.0f, 3072.0f)};
        }
        default:
            return TarnWarpGridCoord_t{random.uniform(-4096.0f, 4096.0f),
                                       random.uniform(-3072.0f, 3072.0f)};
    }
}

// FillGrid turns each kind into node values. kLens leaves before the node loop and kSpecials is
// the loop's default case, so a kind added without its own case would be filled like kSpecials.
enum class Content { kLens, kIdentity, kNoisy, kSpecials };

// Resizes the vector to columns * rows and fills it row by row. The resize may move the storage,
// so a grid struct must take nodes.data() after this call, as GridSection does.
void FillGrid(TestRandom& random, Content content, const GridSize& size, const Lattice& lattice,
              std::vector<TarnWarpGridCoord_t>& nodes) {
    nodes.resize(static_cast<size_t>(size.columns) * size.rows);
    // The lens is drawn for every kind, though only kLens uses it. Moving the draw into that
    // branch would shift the random stream for the other kinds and change their digests.
    Lens lens = RandomLens(random, kMildLens);
    if (content == Content::kLens) {
        FillLensGrid(lens, size.columns, size.rows, lattice.originX, lattice.originY, lattice.step,
                     1.0, 1.0, nodes.data());
        return;
    }
    for (uint32_t r = 0; r < size.rows; ++r) {
        for (uint32_t c = 0; c < size.columns; ++c) {
            float x = lattice.originX + static_cast<float>(c) * lattice.step;
            float y = lattice.originY + static_cast<float>(r) * lattice.step;
            TarnWarpGridCoord_t& node = nodes[r * size.columns + c];
            switch (content) {
                case Content::kIdentity:
                    node = TarnWarpGridCoord_t{x, y};
                    break;
                case Content::kNoisy: {
                    // Two neighbours can approach each other by at most 0.6 of a step, so they
                    // stay at least 0.4 apart and keep their order along the axis; the grid is
                    // rough but does not fold.
                    float jitter = 0.3f * lattice.step;
                    node = TarnWarpGridCoord_t{x + random.uniform(-jitter, jitter),
                                               y + random.uniform(-jitter, jitter)};
                    break;
                }
                default:
                    node = TarnWarpGridCoord_t{random.withSpecials(x - 50.0f, x + 50.0f),
                                               random.withSpecials(y - 50.0f, y + 50.0f)};
                    break;
            }
        }
    }
}

// The first `supported` sizes have equal supported steps; the others (unequal or
// unsupported steps, tiny grids) get fewer points.
void GridSection(Digest& digest, uint64_t seed, TarnWarpExtrapolationType_t type,
                 const GridSize* sizes, size_t sizeCount, size_t supported) {
    TestRandom random(seed);
    std::vector<TarnWarpGridCoord_t> nodes;
    static const Content kContents[] = {Content::kLens, Content::kIdentity, Content::kNoisy,
                                        Content::kSpecials};
    for (size_t s = 0; s < sizeCount; ++s) {
        const GridSize& size = sizes[s];
        Lattice lattice = GridLattice(type, size.columns, size.rows);
        for (Content content : kContents) {
            FillGrid(random, content, size, lattice, nodes);
            TarnWarpGridCoord_t extra[4];
            for (TarnWarpGridCoord_t& point : extra) {
                point = TarnWarpGridCoord_t{random.uniform(-8192.0f, 8191.875f),
                                            random.uniform(-8192.0f, 8191.875f)};
            }
            TarnWarpGrid_t grid{true,         {8192u, 6144u}, size.rows, size.columns,
                                nodes.data(), type,           extra};
            // Two thirds of the four-corner grids take the extrapolation points the
            // library computes, the others keep the random ones.
            if (type == EXTRAPOLATION_TYPE_FOUR_CORNERS && random.below(3) != 0) {
                TarnCalcExtrapolationPointsInternal(&grid);
            }
            int count = s < supported ? 250 : 40;
            for (int i = 0; i < count; ++i) {
                TarnWarpGridCoord_t point = GridPoint(random, size, lattice);
                TarnWarpGridCoord_t out{kSentinel, kSentinel};
                gridTransform(point, &grid, &out);
                digest.add(out);
            }
        }
    }
}

}  // namespace

void SectionGridFourCorners(Digest& digest) {
    // Supported steps 256 .. 32, then unequal steps, an unsupported step and tiny grids.
    static const GridSize kSizes[] = {{33, 25}, {65, 49}, {17, 13}, {9, 7}, {129, 97}, {257, 193},
                                      {65, 52}, {34, 25}, {3, 3},   {2, 2}, {1, 5}};
    // The last argument must equal the number of supported sizes at the front of kSizes. Such a
    // size has equal steps on both axes: {33, 25} gives 8192 / 32 = 6144 / 24 = 256, while {65,
    // 52} gives 128 against about 120.5.
    GridSection(digest, 0xB1D0'0001ull, EXTRAPOLATION_TYPE_FOUR_CORNERS, kSizes,
                sizeof kSizes / sizeof kSizes[0], 6);
}

void SectionGridOuterRing(Digest& digest) {
    // The supported sizes are those of the four-corner section plus 2 per axis, for the ring of
    // nodes outside the domain: {35, 27} has 32 by 24 cells inside and again a step of 256.
    static const GridSize kSizes[] = {{35, 27}, {67, 51}, {19, 15}, {11, 9}, {131, 99}, {259, 195},
                                      {34, 27}, {67, 52}, {3, 3},   {2, 2},  {5, 4}};
    GridSection(digest, 0xB1D0'0002ull, EXTRAPOLATION_TYPE_OUTER_RING, kSizes,
                sizeof kSizes / sizeof kSizes[0], 6);
}

void SectionExtrapolationPoints(Digest& digest) {
    TestRandom random(0xB1D0'0003ull);
    std::vector<TarnWarpGridCoord_t> nodes;
    for (int i = 0; i < 400; ++i) {
        GridSize size{1 + random.below(12), 1 + random.below(10)};
        // Every fourth grid becomes the regular 33 by 25 one. The random size is drawn before it
        // is replaced, so the stream does not depend on this choice.
        if (i % 4 == 0) {
            size = GridSize{33, 25};
        }
        TarnWarpExtrapolationType_t type =
            random.below(8) == 0 ? EXTRAPOLATION_TYPE_OUTER_RING : EXTRAPOLATION_TYPE_FOUR_CORNERS;
        // The lattice takes the four-corner layout even if the grid is labelled outer ring; here
        // it only places the nodes, and the drawn type goes to the function under test through the
        // struct.
        Lattice lattice = GridLattice(EXTRAPOLATION_TYPE_FOUR_CORNERS, size.columns, size.rows);
        switch (random.below(4)) {
            case 0:
                FillGrid(random, Content::kLens, size, lattice, nodes);
                break;
            case 1:
                FillGrid(random, Content::kSpecials, size, lattice, nodes);
                break;
            default:
                // Wide values, so that the clamp to [-8192, 8191.875] takes effect.
                nodes.resize(static_cast<size_t>(size.columns) * size.rows);
                for (TarnWarpGridCoord_t& node : nodes) {
                    node = TarnWarpGridCoord_t{random.uniform(-20000.0f, 20000.0f),
                                               random.uniform(-20000.0f, 20000.0f)};
                }
                break;
        }
        TarnWarpGridCoord_t extra[4];
        // With the sentinel in place, the digest also records whether the function writes the
        // points or leaves them alone, which matters for the outer-ring grids mixed in.
        for (TarnWarpGridCoord_t& point : extra) {
            point = TarnWarpGridCoord_t{kSentinel, kSentinel};
        }
        TarnWarpGrid_t grid{true,         {8192u, 6144u}, size.rows, size.columns,
                            nodes.data(), type,           extra};
        TarnCalcExtrapolationPointsInternal(&grid);
        digest.add(extra, 4);
    }
}

void SectionBicubic(Digest& digest) {
    TestRandom random(0xB1D0'0004ull);
    for (int i = 0; i < 8000; ++i) {
        TarnWarpGridCoord_t n[4][4];
        // Drawn once per patch, so all 16 nodes are of one kind: slightly disturbed, unrelated to
        // each other, with special values, or exactly regular.
        uint32_t kind = random.below(4);
        float baseX = random.uniform(-4500.0f, 4500.0f);
        float baseY = random.uniform(-3500.0f, 3500.0f);
        float step = 32.0f * static_cast<float>(1u << random.below(6));
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column) {
                float x = baseX + static_cast<float>(column) * step;
                float y = baseY + static_cast<float>(row) * step;
                switch (kind) {
                    case 0:
                        n[row][column] = TarnWarpGridCoord_t{x + random.uniform(-3.0f, 3.0f),
                                                             y + random.uniform(-3.0f, 3.0f)};
                        break;
                    case 1:
                        n[row][column] = TarnWarpGridCoord_t{random.uniform(-5000.0f, 5000.0f),
                                                             random.uniform(-5000.0f, 5000.0f)};
                        break;
                    case 2:
                        n[row][column] = TarnWarpGridCoord_t{random.withSpecials(x - 9.0f, x),
                                                             random.withSpecials(y - 9.0f, y)};
                        break;
                    default:
                        n[row][column] = TarnWarpGridCoord_t{x, y};
                        break;
                }
            }
        }
        // Cycles through 9 to 14 bits. In 1/16 units a step of 32 spans 2^9 and a step of 1024
        // spans 2^14, so this covers the steps drawn above, but the two are chosen independently
        // and need not match within a patch.
        int32_t fracBits = 9 + static_cast<int32_t>(i % 6);
        uint32_t one = 1u << fracBits;
        // Splits a cell into 128 phases: with 9 bits a cell is 512 and a phase is 4. The shift
        // needs fracBits to be at least 7.
        uint32_t phaseUnit = 1u << (fracBits - 7);
        uint32_t frac[2];
        for (uint32_t& f : frac) {
            switch (random.below(12)) {
                case 0:
                    f = 0;
                    break;
                case 1:
                    // Lands exactly on a phase boundary. The draw includes 128, which gives a
                    // fraction of one whole cell, the first value past the normal range.
                    f = phaseUnit * random.below(129);
                    break;
                case 2:
                    f = one - 1;
                    break;
                case 3:
                    // Fractions from one whole cell up to just under four, to pin down what the
                    // kernel does beyond its cell. The next case adds the largest uint32_t and the
                    // exact middle of the cell.
                    f = one + random.below(3 * one);
                    break;
                case 4:
                    f = random.below(2) != 0 ? 0xFFFFFFFFu : 64u * phaseUnit;
                    break;
                default:
                    f = random.below(one);
                    break;
            }
        }
        TarnWarpGridCoord_t out{kSentinel, kSentinel};
        TarnBicubicInterpolation(n, frac[0], frac[1], fracBits, &out);
        digest.add(out);
    }
}

void SectionAtan2(Digest& digest) {
    TestRandom random(0xC1D0'0001ull);
    auto scaled = [&random]() {
        // The exponents join without a gap: 2^0 to 2^29 times 2^-20 covers 2^-20 to 2^9, and times
        // 2^10 covers 2^10 to 2^39. Large and tiny arguments thus meet in one call, giving extreme
        // ratios.
        float magnitude = static_cast<float>(1u << random.below(30));
        magnitude *= random.below(2) != 0 ? 0x1p-20f : 0x1p+10f;
        return random.uniform(-1.0f, 1.0f) * magnitude;
    };
    auto anyBits = [&random]() {
        // Uses the upper half of the 64-bit draw as a raw float pattern, so subnormals, infinities
        // and NaNs with varied payloads occur. memcpy reinterprets the bits without breaking the
        // aliasing rules.
        uint32_t bits = static_cast<uint32_t>(random.next() >> 32);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    };
    for (int i = 0; i < 40000; ++i) {
        float y, x;
        switch (random.below(5)) {
            case 0:
                // Separate statements fix the order of the two draws; as arguments of one call
                // they could be evaluated in either order, and the digest would depend on the
                // compiler.
                y = anyBits();
                x = anyBits();
                break;
            case 1:
                // Near the axes and the diagonals, where the quadrant logic decides.
                x = random.uniform(-1e4f, 1e4f);
                y = random.below(2) != 0 ? x * random.uniform(-1e-6f, 1e-6f)
                                         : x + random.uniform(-1e-2f, 1e-2f);
                break;
            case 2:
                y = random.withSpecials(-1e4f, 1e4f);
                x = random.withSpecials(-1e4f, 1e4f);
                break;
            default:
                y = scaled();
                x = scaled();
                break;
        }
        digest.add(TarnInternalAtan2f(y, x));
    }
    static const float kSpecials[] = {0.0f,    -0.0f,    FLT_TRUE_MIN, -FLT_TRUE_MIN, 1.0f, -1.0f,
                                      FLT_MAX, -FLT_MAX, kInf,         -kInf,         kNaN};
    // Tries all 11 * 11 = 121 pairs of special values, such as both zeros with either sign or two
    // infinities, where the result depends on signs rather than on a quotient. No random draw is
    // involved, so every pair is certain to be covered.
    for (float y : kSpecials) {
        for (float x : kSpecials) {
            digest.add(TarnInternalAtan2f(y, x));
        }
    }
}

}  // namespace golden
