// Decodes a warp record and its buffers from fuzz input, and states which warps the point
// warping entry must refuse.
//
// Buffers are exactly as large as the record's counts say (fenced by guard zones), except in
// the two cases where the counts are meant to be refused before any buffer is touched: more
// than 9 matrices, or a node product of 2^32 or more. Those get small buffers, so a missing
// refusal shows up as an out-of-bounds access.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "TarnWarp.h"
#include "TarnWarpInternal.h"

namespace fuzz {

constexpr uint32_t kMaxNodes = 3417;  // 67 x 51, the largest grid a scratch warp holds

struct WarpOptions {
    bool allowRefusedMatrixCounts;  // more than 9 matrices, which must be refused unread
    bool allowRefusedGridCounts;    // a node product of 2^32 or more, refused unread
    bool allowNullBuffers;          // enabled parts may come without their buffers
};

// Columns come first here, while the matrix layouts in decodeMatrices list rows first.
struct GridLayout {
    uint32_t columns;
    uint32_t rows;
    TarnWarpExtrapolationType_t type;
};

// Lattice position of node (c, r) for a grid of its type, as the delivered grids hold them.
inline void latticePosition(const TarnWarpGrid_t& grid, uint32_t c, uint32_t r, float* x,
                            float* y) {
    // An outer ring adds one node beyond each edge, so n nodes span n - 3 intervals instead of n -
    // 1, and the index shifts by one. With 35 columns the step is 8192 / 32 = 256, node 0 lies at
    // -4352 and node 1 on the edge at -4096; 33 columns without a ring have the same step and
    // start at -4096.
    const bool ring = grid.extrapolateType == EXTRAPOLATION_TYPE_OUTER_RING;
    const uint32_t k = ring ? 3u : 1u;
    // Counts of k or less fall back to a single interval, which avoids both a division by zero and
    // the wrap of the unsigned subtraction.
    const float dx = 8192.0f / static_cast<float>(grid.numColumns > k ? grid.numColumns - k : 1u);
    const float dy = 6144.0f / static_cast<float>(grid.numRows > k ? grid.numRows - k : 1u);
    const float shift = ring ? 1.0f : 0.0f;
    *x = -4096.0f + (static_cast<float>(c) - shift) * dx;
    *y = -3072.0f + (static_cast<float>(r) - shift) * dy;
}

// Holds one warp record together with the guarded buffers its pointers refer to, so the record is
// usable only while this object lives. decode or shapeLike must run before the checks and
// snapshots, which dereference all three buffers. A buffer exists even when the record's pointer
// to it was set to null, so the checks need no null case.
class FuzzWarp {
  public:
    TarnWarp_t warp{};
    std::unique_ptr<Guarded> matrices;
    std::unique_ptr<Guarded> nodes;
    std::unique_ptr<Guarded> extrapolate;

    // Fields are read in a fixed order: control bytes, direction, matrices, grid. Bits 0 and 1 of
    // the flags enable the matrices and make their domain virtual, bits 2 and 3 do the same for
    // the grid, and the low three bits of the nulls byte drop the matrix, node and extrapolation
    // pointers.
    void decode(Reader& in, const WarpOptions& options) {
        const uint8_t flags = in.u8();
        const uint8_t nullsByte = in.u8();  // read either way, so the layout stays fixed
        const uint8_t nulls = options.allowNullBuffers ? nullsByte : uint8_t{0};
        warp.direction = decodeDirection(in);
        decodeMatrices(in, options, (flags & 1u) != 0, (flags & 2u) != 0, (nulls & 1u) != 0);
        decodeGrid(in, options, (flags & 4u) != 0, (flags & 8u) != 0, (nulls & 2u) != 0,
                   (nulls & 4u) != 0);
    }

    // Buffers of the same capacity as another warp's, for an output record.
    void shapeLike(const FuzzWarp& other, Reader& in, bool allowNullBuffers) {
        // The low three bits may drop buffers, as in decode, and 0x10 and 0x20 choose the enable
        // flags.
        const uint8_t nulls = in.u8();
        // Every field of the output starts as garbage, except that a bool only ever holds
        // 0 or 1.
        in.bytes(&warp, sizeof warp);
        // The raw bytes may have left a value that is no valid bool, so the storage is cleared
        // bytewise before a proper bool is assigned.
        std::memset(&warp.matrices.enable, 0, sizeof warp.matrices.enable);
        std::memset(&warp.grid.enable, 0, sizeof warp.grid.enable);
        warp.matrices.enable = (nulls & 0x10u) != 0;
        warp.grid.enable = (nulls & 0x20u) != 0;
        // The capacities come from the other warp and not from the counts in this record, which
        // are still arbitrary bytes. The pointers are assigned after the raw fill, so no pointer
        // made from fuzz input remains. The 0x3C fill makes untouched output differ from zeros.
        matrices = std::make_unique<Guarded>(other.matrices->size(), 0x3C);
        nodes = std::make_unique<Guarded>(other.nodes->size(), 0x3C);
        extrapolate = std::make_unique<Guarded>(4 * sizeof(TarnWarpGridCoord_t), 0x3C);
        warp.matrices.perspMatrices =
            allowNullBuffers && (nulls & 1u) ? nullptr : matrices->as<float>();
        warp.grid.grid =
            allowNullBuffers && (nulls & 2u) ? nullptr : nodes->as<TarnWarpGridCoord_t>();
        warp.grid.gridExtrapolate =
            allowNullBuffers && (nulls & 4u) ? nullptr : extrapolate->as<TarnWarpGridCoord_t>();
    }

    void checkGuards() {
        matrices->checkGuards("perspective matrices");
        nodes->checkGuards("grid nodes");
        extrapolate->checkGuards("extrapolation points");
    }

    // Record and buffer contents, to prove that a call left them alone.
    // The record is kept as bytes: a struct copy need not preserve its padding.
    struct Snapshot {
        unsigned char record[sizeof(TarnWarp_t)];
        std::vector<uint8_t> matrices, nodes, extrapolate;
    };
    Snapshot snapshot() const {
        Snapshot s;
        std::memcpy(s.record, &warp, sizeof warp);
        s.matrices = matrices->snapshot();
        s.nodes = nodes->snapshot();
        s.extrapolate = extrapolate->snapshot();
        return s;
    }
    // Compares bits and not values, so an unchanged NaN counts as equal and a change from 0.0 to
    // -0.0 is noticed.
    bool unchangedSince(const Snapshot& s) const {
        return sameBits(&warp, s.record, sizeof warp) && matrices->equals(s.matrices) &&
               nodes->equals(s.nodes) && extrapolate->equals(s.extrapolate);
    }

  private:
    // The raw word is read even when the mode ignores it, so that a changed mode byte does not
    // shift the meaning of the input after it. The other decoders read their mode and raw fields
    // the same way. The default case may give a value outside the named directions.
    static TarnWarpDirection_t decodeDirection(Reader& in) {
        const uint8_t mode = in.u8();
        const uint32_t raw = in.u32();
        switch (mode % 4u) {
            case 0:
            case 1:
                return OUT_2_IN;
            case 2:
                return IN_2_OUT;
            default:
                return static_cast<TarnWarpDirection_t>(raw);
        }
    }

    static TarnWarpDomain_t decodeDomain(Reader& in, bool isVirtual) {
        const uint8_t mode = in.u8();
        const uint32_t w = in.u32();
        const uint32_t h = in.u32();
        // Tested only after all nine bytes are consumed, so the flag does not move later fields
        // either.
        if (isVirtual) {
            return TarnWarpDomain_t{TARN_VIRTUAL_WIDTH, TARN_VIRTUAL_HEIGHT};
        }
        // Covers a zero width, a zero height, ordinary sizes, and 8192 x 6143, which is one row
        // short of the 6144 that the lattice spans.
        switch (mode % 6u) {
            case 0:
                return TarnWarpDomain_t{0u, h};
            case 1:
                return TarnWarpDomain_t{w, 0u};
            case 2:
                return TarnWarpDomain_t{4096u, 3072u};
            case 3:
                return TarnWarpDomain_t{8192u, 6143u};
            case 4:
                return TarnWarpDomain_t{4000u, 3000u};
            default:
                return TarnWarpDomain_t{w, h};
        }
    }

    void decodeMatrices(Reader& in, const WarpOptions& options, bool enable, bool isVirtual,
                        bool nullBuffer) {
        // Pairs are rows, then columns. 1 x 1 is listed twice to make it more likely, some pairs
        // have a zero count, and 2 x 5 gives ten matrices, one more than is accepted.
        static const uint32_t kLayouts[][2] = {{1, 1}, {1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 3},
                                               {1, 3}, {3, 1}, {2, 3}, {3, 2}, {1, 9}, {9, 1},
                                               {2, 4}, {4, 2}, {0, 3}, {3, 0}, {0, 0}, {2, 5}};
        constexpr uint32_t kLayoutCount = sizeof kLayouts / sizeof kLayouts[0];
        TarnWarpMatrices_t& m = warp.matrices;
        m.enable = enable;
        m.transformDefinedOn = decodeDomain(in, isVirtual);
        const uint8_t centerMode = in.u8();
        const uint32_t centerRaw = in.u32();
        m.centerType = centerMode % 4u < 2u    ? CENTERED
                       : centerMode % 4u == 2u ? NOT_CENTERED
                                               : static_cast<TarnWarpCenterType_t>(centerRaw);
        const uint8_t weightMode = in.u8();
        const uint32_t weightRaw = in.u32();
        static const uint32_t kWeights[] = {0u, 256u, 128u, 257u};
        // The two remainders are independent: a mode of 7 gives 7 % 5 = 2, so the table is used,
        // at 7 % 4 = 3, which is 257, just above the largest accepted weight of 256. A mode of 9
        // gives 9 % 5 = 4 and takes the raw word.
        m.weight = weightMode % 5u < 4u ? kWeights[weightMode % 4u] : weightRaw;

        const uint8_t layout = in.u8();
        const uint32_t rawRows = in.u32();
        const uint32_t rawColumns = in.u32();
        // The index one past the table stands for the raw counts; when those are not allowed it
        // falls back to the first layout, 1 x 1.
        uint32_t index = layout % (kLayoutCount + 1u);
        if (index == kLayoutCount && !options.allowRefusedMatrixCounts) {
            index = 0;
        }
        if (index < kLayoutCount) {
            m.numRows = kLayouts[index][0];
            m.numColumns = kLayouts[index][1];
        } else {
            // At least 4 x 3: always more matrices than a part may hold.
            m.numRows = rawRows < 4u ? 4u : rawRows;
            m.numColumns = rawColumns < 3u ? 3u : rawColumns;
        }
        // Catches the 2 x 5 layout when refused counts are not wanted, and turns it into the
        // largest accepted one.
        if (!options.allowRefusedMatrixCounts && TarnCountProduct(m.numRows, m.numColumns) > 9u) {
            m.numRows = 3;
            m.numColumns = 3;
        }
        const uint64_t product = TarnCountProduct(m.numRows, m.numColumns);
        // Counts past the limit still get a buffer for only TARN_MAX_MATRICES, since the callee
        // has to refuse them before reading. A zero count gives an empty payload between the
        // guards.
        const size_t count =
            product <= TARN_MAX_MATRICES ? static_cast<size_t>(product) : TARN_MAX_MATRICES;
        matrices = std::make_unique<Guarded>(count * 9 * sizeof(float));
        float* values = matrices->as<float>();
        const uint8_t valueMode = in.u8();
        for (size_t t = 0; t < count; ++t) {
            float* e = values + 9 * t;
            for (int k = 0; k < 9; ++k) {
                // Elements 0, 4 and 8 are the diagonal of a 3 x 3 matrix, so each matrix starts as
                // the identity.
                e[k] = (k % 4 == 0) ? 1.0f : 0.0f;
            }
            switch (valueMode % 4u) {
                case 0:  // identity with a small projective disturbance
                    for (int k = 0; k < 9; ++k) {
                        static const float kScale[9] = {1.0f / 512, 1.0f / 512, 4.0f,
                                                        1.0f / 512, 1.0f / 512, 4.0f,
                                                        1e-6f,      1e-6f,      1.0f / 256};
                        // The signed byte runs from -128 to 127, so elements 2 and 5 move by at
                        // most 512, and element 8 stays between 0.5 and about 1.5.
                        e[k] += static_cast<float>(static_cast<int8_t>(in.u8())) * kScale[k];
                    }
                    break;
                case 1:
                    for (int k = 0; k < 9; ++k) {
                        e[k] = hostileFloat(in, 4.0f);
                    }
                    break;
                case 2:  // identity with the odd worst case
                    for (int k = 0; k < 9; ++k) {
                        // About one element in eleven is replaced (24 of 256 byte values). Once
                        // the input has run out the byte reads as 0, which also passes this test,
                        // and hostileFloat then returns 0.0.
                        if (in.u8() < 24u) {
                            e[k] = hostileFloat(in, 8192.0f);
                        }
                    }
                    break;
                default:  // singular
                    for (int k = 0; k < 9; ++k) {
                        e[k] = 0.0f;
                    }
                    break;
            }
        }
        m.perspMatrices = options.allowNullBuffers && nullBuffer ? nullptr : values;
    }

    GridLayout decodeGridLayout(Reader& in, const WarpOptions& options) {
        static const GridLayout kLayouts[] = {
            {35, 27, EXTRAPOLATION_TYPE_OUTER_RING},
            {67, 51, EXTRAPOLATION_TYPE_OUTER_RING},
            {33, 25, EXTRAPOLATION_TYPE_FOUR_CORNERS},
            {65, 49, EXTRAPOLATION_TYPE_FOUR_CORNERS},
            {33, 25, EXTRAPOLATION_TYPE_NONE},
            {16, 16, EXTRAPOLATION_TYPE_NONE},
            {2, 2, EXTRAPOLATION_TYPE_NONE},
            {2, 2, EXTRAPOLATION_TYPE_FOUR_CORNERS},
            {3, 3, EXTRAPOLATION_TYPE_OUTER_RING},
            {2, 2, EXTRAPOLATION_TYPE_OUTER_RING},
            {1, 1, EXTRAPOLATION_TYPE_NONE},
            {1, 5, EXTRAPOLATION_TYPE_FOUR_CORNERS},
            {5, 1, EXTRAPOLATION_TYPE_OUTER_RING},
            {0, 4, EXTRAPOLATION_TYPE_NONE},
            {65, 52, EXTRAPOLATION_TYPE_FOUR_CORNERS},
            {34, 27, EXTRAPOLATION_TYPE_OUTER_RING},
            {128, 26, EXTRAPOLATION_TYPE_FOUR_CORNERS},
            {9, 7, EXTRAPOLATION_TYPE_FOUR_CORNERS},
            {11, 9, EXTRAPOLATION_TYPE_OUTER_RING},
            {19, 15, EXTRAPOLATION_TYPE_OUTER_RING},
        };
        constexpr uint32_t kCount = sizeof kLayouts / sizeof kLayouts[0];
        const uint8_t index = in.u8();
        const uint8_t a = in.u8();
        const uint8_t b = in.u8();
        const uint16_t hugeRows = in.u16();
        const uint16_t hugeColumns = in.u16();
        // Two choices lie past the table: the first builds a size from a and b, the second asks
        // for huge counts and joins the first when those are not allowed.
        const uint32_t choice = index % (kCount + 2u);
        if (choice < kCount) {
            return kLayouts[choice];
        }
        if (choice == kCount + 1u && options.allowRefusedGridCounts) {
            // 2^16 or more each: a node product of at least 2^32.
            return GridLayout{0x10000u | hugeColumns, 0x10000u | hugeRows,
                              static_cast<TarnWarpExtrapolationType_t>(a % 3u)};
        }
        // Up to 260 columns, so that the finest lattice steps (64 and 32) are reached too.
        uint32_t columns =
            1u + (static_cast<uint32_t>(a) | (static_cast<uint32_t>(b & 1u) << 8)) % 260u;
        // Bit 0 of b is already the ninth bit of the column number, so the rows use the remaining
        // seven bits and range from 1 to 64.
        uint32_t rows = 1u + (b >> 1) % 64u;
        // Rows are dropped until the grid fits: 260 x 64 ends at 260 x 13 = 3380 nodes. With at
        // most 260 columns the loop stops well before the rows reach zero.
        while (columns * rows > kMaxNodes) {
            --rows;
        }
        return GridLayout{columns, rows, static_cast<TarnWarpExtrapolationType_t>(a % 3u)};
    }

    void decodeGrid(Reader& in, const WarpOptions& options, bool enable, bool isVirtual,
                    bool nullNodes, bool nullExtrapolate) {
        TarnWarpGrid_t& g = warp.grid;
        g.enable = enable;
        g.transformDefinedOn = decodeDomain(in, isVirtual);
        const GridLayout layout = decodeGridLayout(in, options);
        g.numColumns = layout.columns;
        g.numRows = layout.rows;
        const uint8_t typeMode = in.u8();
        const uint32_t typeRaw = in.u32();
        // Half of the modes keep the layout's own type. The others override it, so that a size
        // also meets types it was not laid out for, or a raw value that may name no type.
        switch (typeMode % 8u) {
            case 4:
                g.extrapolateType = EXTRAPOLATION_TYPE_NONE;
                break;
            case 5:
                g.extrapolateType = EXTRAPOLATION_TYPE_FOUR_CORNERS;
                break;
            case 6:
                g.extrapolateType = EXTRAPOLATION_TYPE_OUTER_RING;
                break;
            case 7:
                g.extrapolateType = static_cast<TarnWarpExtrapolationType_t>(typeRaw);
                break;
            default:
                g.extrapolateType = layout.type;
                break;
        }
        const uint64_t product = TarnCountProduct(g.numRows, g.numColumns);
        // Only the huge counts exceed kMaxNodes, and they get four nodes as a token buffer. A zero
        // column count gives a count of 0, so the loop below does not run.
        const size_t count = product <= kMaxNodes ? static_cast<size_t>(product) : 4u;
        nodes = std::make_unique<Guarded>(count * sizeof(TarnWarpGridCoord_t));
        TarnWarpGridCoord_t* values = nodes->as<TarnWarpGridCoord_t>();
        const uint8_t valueMode = in.u8();
        // The exponent runs from -4 to 7, so the disturbance step ranges from 1/16 to 128 units.
        const int exponent = static_cast<int>(in.u8() % 12u) - 4;
        const float scale = std::ldexp(1.0f, exponent);
        for (size_t i = 0; i < count; ++i) {
            // Nodes are stored row by row: with 35 columns, node 72 is column 2 of row 2.
            const uint32_t c = g.numColumns == 0 ? 0u : static_cast<uint32_t>(i % g.numColumns);
            const uint32_t r = g.numColumns == 0 ? 0u : static_cast<uint32_t>(i / g.numColumns);
            float x = 0.0f;
            float y = 0.0f;
            // Reads the counts and the extrapolation type from g, so these must be final by now.
            latticePosition(g, c, r, &x, &y);
            switch (valueMode % 5u) {
                case 0:  // the lattice, disturbed
                    x += static_cast<float>(static_cast<int8_t>(in.u8())) * scale;
                    y += static_cast<float>(static_cast<int8_t>(in.u8())) * scale;
                    break;
                case 1:
                    x = hostileFloat(in, 6000.0f);
                    y = hostileFloat(in, 6000.0f);
                    break;
                case 2:  // the lattice with the odd worst case
                    // Replaces about one node in 32, leaving most of the lattice intact around it.
                    if (in.u8() < 8u) {
                        x = hostileFloat(in, 6000.0f);
                        y = hostileFloat(in, 6000.0f);
                    }
                    break;
                case 3:
                    x = 0.0f;
                    y = 0.0f;
                    break;
                default:  // mirrored: a folded, orientation-reversing grid
                    x = -x;
                    break;
            }
            values[i] = TarnWarpGridCoord_t{x, y};
        }
        g.grid = options.allowNullBuffers && nullNodes ? nullptr : values;

        extrapolate = std::make_unique<Guarded>(4 * sizeof(TarnWarpGridCoord_t));
        TarnWarpGridCoord_t* corners = extrapolate->as<TarnWarpGridCoord_t>();
        const uint8_t cornerMode = in.u8();
        for (int k = 0; k < 4; ++k) {
            // The corners run (-, -), (+, -), (-, +), (+, +), with x changing fastest.
            const float sx = (k % 2 == 0) ? -1.0f : 1.0f;
            const float sy = (k < 2) ? -1.0f : 1.0f;
            // 4352 and 3328 lie 256 beyond the lattice edges at 4096 and 3072, which is one step
            // of a 33 x 25 grid. In the hostile case the braces fix the order of evaluation, so x
            // is always read before y.
            corners[k] = cornerMode % 3u == 0u   ? TarnWarpGridCoord_t{sx * 4352.0f, sy * 3328.0f}
                         : cornerMode % 3u == 1u ? TarnWarpGridCoord_t{hostileFloat(in, 9000.0f),
                                                                       hostileFloat(in, 9000.0f)}
                                                 : TarnWarpGridCoord_t{0.0f, 0.0f};
        }
        g.gridExtrapolate = options.allowNullBuffers && nullExtrapolate ? nullptr : corners;
    }
};

inline bool positiveFinite(float v) {
    return std::isfinite(v) && v > 0.0f;
}

inline bool isVirtual(TarnWarpDomain_t d) {
    return d.width == TARN_VIRTUAL_WIDTH && d.height == TARN_VIRTUAL_HEIGHT;
}

// What point warping must accept: enabled parts virtual and well formed (matrices centred,
// at most 9; grids at least 2 x 2, or 3 x 3 with an outer ring, of a known type), and with
// any part enabled, finite positive image sizes.
inline bool warpPointsAccepts(const TarnWarp_t& w, TarnFloat2_t inSize, TarnFloat2_t outSize) {
    const TarnWarpMatrices_t& m = w.matrices;
    if (m.enable) {
        const uint64_t product = TarnCountProduct(m.numRows, m.numColumns);
        // Zero counts need their own test, because their product of 0 would pass the upper limit.
        // A disabled part is not examined at all, whatever its fields hold.
        if (m.numRows == 0 || m.numColumns == 0 || product > TARN_MAX_MATRICES ||
            m.perspMatrices == nullptr || !isVirtual(m.transformDefinedOn) || m.weight > 256u ||
            m.centerType != CENTERED) {
            return false;
        }
    }
    const TarnWarpGrid_t& g = w.grid;
    if (g.enable) {
        const uint32_t minimum = g.extrapolateType == EXTRAPOLATION_TYPE_OUTER_RING ? 3u : 2u;
        // The extrapolation points are required only for the four-corner type; the other types are
        // accepted with a null pointer there.
        if (g.numRows == 0 || g.numColumns == 0 ||
            TarnCountProduct(g.numRows, g.numColumns) > TARN_MAX_NODE_PRODUCT ||
            g.grid == nullptr || !isVirtual(g.transformDefinedOn) || g.extrapolateType > 2u ||
            (g.extrapolateType == EXTRAPOLATION_TYPE_FOUR_CORNERS &&
             g.gridExtrapolate == nullptr) ||
            g.numColumns < minimum || g.numRows < minimum) {
            return false;
        }
    }
    // With both parts disabled the sizes do not matter, so even a NaN or zero size is accepted.
    if (m.enable || g.enable) {
        return positiveFinite(inSize.x) && positiveFinite(inSize.y) && positiveFinite(outSize.x) &&
               positiveFinite(outSize.y);
    }
    return true;
}

}  // namespace fuzz
