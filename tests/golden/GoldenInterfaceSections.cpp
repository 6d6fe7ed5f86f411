// Digest sections of whole-road point warping (the warp library's TarnWarpPoints and the
// exported ConvertToApplyWarpsForPoints on camera records) and of the crop conversions.
#include <cfloat>
#include <climits>
#include <cstring>
#include <limits>
#include <vector>

#include "GoldenCorpus.h"
#include "TarnWarpInternal.h"
#include "VexaHostControl.h"
#include "ZanIQUtils.h"

namespace golden {
namespace {

// Passed as an output height in SectionWarpPointsForward, where a comparison such as height <= 0
// is false for NaN, so a plain range check would let it through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Prefilled into output buffers before a call. An entry the callee leaves alone then reaches the
// digest as this fixed value instead of as uninitialised memory, which would differ from run to
// run.
constexpr float kSentinel = -1234.5f;

// Points of a frame: inside, on its corners and edges, outside, far away, NaN.
void FramePoints(TestRandom& random, float width, float height, ZANPointF* points, unsigned count) {
    // One point in ten sits exactly on a corner, one in ten reaches up to 20 percent of the frame
    // beyond an edge, one in ten comes from RandomCoordinate, and the other seven are uniform
    // inside the frame. The cases consume different numbers of draws, so changing one shifts the
    // random values that follow. Braced initialisers evaluate left to right, which fixes x before
    // y.
    for (unsigned i = 0; i < count; ++i) {
        switch (random.below(10)) {
            case 0:
                points[i] = ZANPointF{random.below(2) != 0 ? width : 0.0f,
                                      random.below(2) != 0 ? height : 0.0f};
                break;
            case 1:
                points[i] = ZANPointF{random.uniform(-0.2f, 1.2f) * width,
                                      random.uniform(-0.2f, 1.2f) * height};
                break;
            case 2:
                points[i] = ZANPointF{RandomCoordinate(random, 0.0f, width),
                                      RandomCoordinate(random, 0.0f, height)};
                break;
            default:
                points[i] = ZANPointF{random.uniform(0.0f, width), random.uniform(0.0f, height)};
                break;
        }
    }
}

}  // namespace

// Runs 4 grids x 4 layouts x 2 variants = 32 calls of TarnWarpPoints and digests the status and
// the points of each. The digest depends on the order of random draws and of add calls, so adding,
// removing or moving either one changes the result even when the warp code is unchanged.
void SectionWarpPointsForward(Digest& digest) {
    TestRandom random(0xD1D0'0001ull);
    struct GridKind {
        TarnWarpExtrapolationType_t type;
        uint32_t columns, rows;
    };
    // The sizes follow from the 8192 by 6144 frame: 65 by 49 nodes give 64 by 48 cells of 128
    // units, and 33 by 25 give cells of 256. The OUTER_RING sizes 67 by 51 and 35 by 27 are these
    // plus one node on each side.
    static const GridKind kGrids[] = {{EXTRAPOLATION_TYPE_NONE, 33, 25},
                                      {EXTRAPOLATION_TYPE_FOUR_CORNERS, 65, 49},
                                      {EXTRAPOLATION_TYPE_OUTER_RING, 67, 51},
                                      {EXTRAPOLATION_TYPE_OUTER_RING, 35, 27}};
    // The zero layout switches the matrices off below, and the grid is then forced on for both
    // variants, so no warp here has both stages disabled.
    static const Tiling kLayouts[] = {{0, 0}, {1, 1}, {2, 3}, {3, 3}};
    // The value 7 is neither of the two enumerators used beside it, so the digest also fixes how
    // the point warping treats an unexpected direction. The list is indexed by call % 3, so
    // neighbouring calls differ in direction.
    static const TarnWarpDirection_t kDirections[] = {IN_2_OUT, static_cast<TarnWarpDirection_t>(7),
                                                      OUT_2_IN};
    // Sized for the largest entry of kGrids, 3417 nodes, and reused by the smaller ones, which
    // fill just the front. A larger grid in the table needs a larger buffer here.
    std::vector<TarnWarpGridCoord_t> nodes(67 * 51);
    // Room for nine 3 by 3 matrices, which is what the largest layout, three by three, needs.
    float matrices[81];
    constexpr unsigned kCount = 64;
    int call = 0;
    for (const GridKind& kind : kGrids) {
        for (const Tiling& layout : kLayouts) {
            // The inner loop runs twice, so call % 2 equals variant. Variant 0 therefore warps in
            // place with the grid enabled, and variant 1 writes to a separate buffer, with the
            // grid off unless the layout has no matrices.
            for (int variant = 0; variant < 2; ++variant, ++call) {
                Lattice lattice = GridLattice(kind.type, kind.columns, kind.rows);
                FillLensGrid(RandomLens(random, kMildLens), kind.columns, kind.rows,
                             lattice.originX, lattice.originY, lattice.step, 1.0, 1.0,
                             nodes.data());
                TarnWarpGridCoord_t extra[4] = {};
                TarnWarp_t warp{};
                warp.direction = kDirections[call % 3];
                warp.grid = TarnWarpGrid_t{variant == 0 || layout.rows == 0,
                                           {8192u, 6144u},
                                           kind.rows,
                                           kind.columns,
                                           nodes.data(),
                                           kind.type,
                                           kind.type == EXTRAPOLATION_TYPE_NONE ? nullptr : extra};
                // The corner calculation receives the assembled grid, so it has to follow both
                // FillLensGrid and the assignment of warp.grid, which carries the node pointer and
                // the extra buffer. For OUTER_RING the extra buffer is passed still zeroed.
                if (kind.type == EXTRAPOLATION_TYPE_FOUR_CORNERS) {
                    TarnCalcExtrapolationPointsInternal(&warp.grid);
                }
                // Drawn even when the layout disables the matrices, so that the number of draws
                // does not depend on the layout.
                SmoothTiling(random, 8192.0f, 6144.0f, matrices);
                // The weight covers 0 to 256 with both ends included, since below excludes its
                // bound.
                warp.matrices = TarnWarpMatrices_t{
                    layout.rows != 0, {8192u, 6144u}, CENTERED, random.below(257),
                    layout.rows,      layout.columns, matrices};
                TarnFloat2_t sizes[2];
                // The two sizes are drawn independently, so the frame the points come from and the
                // other frame usually differ. The input points below are drawn in sizes[0].
                for (TarnFloat2_t& size : sizes) {
                    TarnWarpDomain_t domain = RandomDomain(random);
                    size = TarnFloat2_t{static_cast<float>(domain.width),
                                        static_cast<float>(domain.height)};
                }
                // Sizes the point warping refuses.
                if (call % 11 == 5) {
                    // Hits calls 5, 16 and 27, while the NaN case hits 8, 19 and 30. Taken modulo
                    // 3, both triples give 2, 1, 0, so each bad size is tried with all three
                    // directions. With a zero width, uniform and corner points all get x = 0.
                    sizes[0].x = 0.0f;
                } else if (call % 11 == 8) {
                    sizes[1].y = kNaN;
                }
                ZANPointF in[kCount], out[kCount];
                FramePoints(random, sizes[0].x, sizes[0].y, in, kCount);
                // Filled even when the call runs in place. In the separate-buffer calls, a refusal
                // that writes nothing shows up as 64 sentinel points.
                for (ZANPointF& point : out) {
                    point = ZANPointF{kSentinel, kSentinel};
                }
                bool inPlace = call % 2 == 0;
                ZANPointF* target = inPlace ? in : out;
                // The status goes in before the points. After a refusal the points are still
                // digested, so a partial write before the error return would change the result.
                digest.add(TarnWarpPoints(in, kCount, &warp, &sizes[0], &sizes[1], target));
                digest.add(target, kCount);
            }
        }
    }
}

namespace {

// Fills a camera record: an outer-ring lens grid of the geometry's size defined on
// gridDefinedOn, and a smooth tiling defined on perspectiveDefinedOn.
void FillRecord(TestRandom& random, uint32_t geometry, bool grid, const Tiling* tiling,
                OXAWarpsCropTransform& record) {
    // The caller reuses one record, so clearing it removes edits made for an earlier case, such as
    // a changed row count. It also leaves zeros behind the 945 nodes that geometry 1 fills.
    std::memset(&record, 0, sizeof record);
    record.gridEnable = grid ? 1u : 0u;
    record.geometry = geometry;
    TarnWarpDomain_t gridDomain = RandomDomain(random);
    record.gridDefinedOn = ZANDimension{gridDomain.width, gridDomain.height};
    // Geometry 1 selects 35 by 27 nodes and any other value 67 by 51. SectionWarpPointsInterface
    // passes just 1 and 2 here, and sets the odd value 3 after the record is filled.
    uint32_t columns = geometry == 1 ? 35u : 67u;
    uint32_t rows = geometry == 1 ? 27u : 51u;
    Lattice lattice = GridLattice(EXTRAPOLATION_TYPE_OUTER_RING, columns, rows);
    double strength = random.below(2) != 0 ? kStrongLens : kMildLens;
    // The last two factors bring the lens from the 8192 by 6144 frame to the grid's own domain. A
    // domain 4096 wide, for example, gives a horizontal factor of 0.5.
    FillLensGrid(RandomLens(random, strength), columns, rows, lattice.originX, lattice.originY,
                 lattice.step, static_cast<double>(gridDomain.width) / 8192.0,
                 static_cast<double>(gridDomain.height) / 6144.0, record.gridNodes);
    // Drawn separately from the grid domain, so the two stages of one record can refer to
    // different frame sizes and the conversion has to rescale between them.
    TarnWarpDomain_t perspectiveDomain = RandomDomain(random);
    record.perspectiveDefinedOn = ZANDimension{perspectiveDomain.width, perspectiveDomain.height};
    // A null tiling disables the stage and zeroes its counts, yet the matrices and weight are
    // still drawn and stored below. The draws therefore stay the same with and without a tiling.
    record.perspectiveEnable = tiling != nullptr ? 1u : 0u;
    record.perspectiveColumns = tiling != nullptr ? tiling->columns : 0u;
    record.perspectiveRows = static_cast<uint8_t>(tiling != nullptr ? tiling->rows : 0u);
    float matrices[81];
    SmoothTiling(random, static_cast<float>(perspectiveDomain.width),
                 static_cast<float>(perspectiveDomain.height), matrices);
    std::memcpy(record.perspectiveMatrices, matrices, sizeof matrices);
    record.perspectiveWeight = random.below(257);
    TarnWarpDomain_t pointDomain = RandomDomain(random);
    record.pointDomain = ZANDimension{pointDomain.width, pointDomain.height};
}

void WarpRecord(Digest& digest, TestRandom& random, const OXAWarpsCropTransform& record,
                unsigned count, void* scratch) {
    // One element more than is converted acts as a guard: it is digested, so a write one past
    // count becomes visible. It also keeps data() pointing at real storage when count is 0.
    std::vector<ZANPointF> in(count + 1), out(count + 1);
    // The points follow pointDomain as it stands at the call, including edits the caller made
    // after FillRecord. With a 0 by 0 domain, the uniform and corner points collapse to the
    // origin.
    FramePoints(random, static_cast<float>(record.pointDomain.width),
                static_cast<float>(record.pointDomain.height), in.data(), count);
    for (ZANPointF& point : out) {
        point = ZANPointF{kSentinel, kSentinel};
    }
    bool inPlace = random.below(2) == 0;
    ZANPointF* target = inPlace ? in.data() : out.data();
    digest.add(
        ZanIQUtils::ConvertToApplyWarpsForPoints(&record, count, in.data(), target, scratch));
    digest.add(target, count + 1);
}

}  // namespace

// Converts 2 geometries x 2 grid states x 10 tilings (none plus nine layouts) = 40 regular
// records, then eight odd ones and one empty request. All of them share one scratch allocation, so
// state left in it by one conversion can show in the digest of the next.
void SectionWarpPointsInterface(Digest& digest) {
    TestRandom random(0xD1D0'0002ull);
    static const Tiling kLayouts[] = {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2},
                                      {2, 3}, {3, 1}, {3, 2}, {3, 3}};
    void* scratch = nullptr;
    digest.add(ZanIQUtils::AllocateTarnWarpsMemory(1, &scratch));
    // Without scratch memory there is nothing to convert with or to release, so the digest then
    // holds just the allocation status.
    if (scratch == nullptr) {
        return;
    }
    static OXAWarpsCropTransform record;
    for (uint32_t geometry = 1; geometry <= 2; ++geometry) {
        for (int grid = 0; grid < 2; ++grid) {
            // With grid 0 this is a record in which both stages are off, leaving the conversion no
            // warp to apply.
            FillRecord(random, geometry, grid != 0, nullptr, record);
            WarpRecord(digest, random, record, 128, scratch);
            for (const Tiling& layout : kLayouts) {
                FillRecord(random, geometry, grid != 0, &layout, record);
                WarpRecord(digest, random, record, 128, scratch);
            }
        }
    }

    // Records the conversion refuses or reads specially; the scratch warp is reused.
    static const Tiling kThreeByThree{3, 3};
    for (int odd = 0; odd < 8; ++odd) {
        FillRecord(random, 2, true, &kThreeByThree, record);
        // Each case starts from a freshly filled valid record and changes one aspect, so a
        // difference in the digest points to that aspect. The value 2 in the enable flags is
        // non-zero but not 1, which separates a truth test from a comparison with 1.
        switch (odd) {
            case 0:
                record.geometry = 3;
                break;
            case 1:
                record.gridEnable = 2;
                record.perspectiveEnable = 2;
                break;
            case 2:
                record.perspectiveRows = 0;
                break;
            case 3:
                // Four rows of three columns ask for twelve matrices, while the record is filled
                // with nine.
                record.perspectiveRows = 4;
                break;
            case 4:
                record.gridDefinedOn.width = 0;
                break;
            case 5:
                record.pointDomain = ZANDimension{0u, 0u};
                break;
            case 6:
                // Nine columns by one row is still nine matrices, so the total matches a three by
                // three tiling and just the shape is unusual.
                record.perspectiveColumns = 9;
                record.perspectiveRows = 1;
                break;
            default:
                record.perspectiveDefinedOn.height = 0;
                break;
        }
        WarpRecord(digest, random, record, 16, scratch);
    }
    FillRecord(random, 1, true, &kThreeByThree, record);
    // A count of 0 converts no point, so the digest receives the status and the single guard
    // element.
    WarpRecord(digest, random, record, 0, scratch);
    // Uses the same count of 1 as the allocation.
    digest.add(ZanIQUtils::DeAllocateTarnWarpsMemory(1, &scratch));
}

namespace {

ZANRectangle RandomCrop(TestRandom& random) {
    // The ordinary crop starts between -2000 and 5999 and measures 1 to 9000 on each axis. The
    // switch then replaces fields in 5 of 40 draws.
    ZANRectangle crop{static_cast<int32_t>(random.below(8000)) - 2000,
                      static_cast<int32_t>(random.below(8000)) - 2000,
                      1 + static_cast<int32_t>(random.below(9000)),
                      1 + static_cast<int32_t>(random.below(9000))};
    switch (random.below(40)) {
        case 0:
            crop.width = 0;
            break;
        case 1:
            crop.height = -static_cast<int32_t>(random.below(100));
            break;
        case 2:
            // Any positive left now makes left + width exceed the 32-bit range. Case 3 reaches the
            // same limit from the other side once the width is above 10.
            crop.width = INT32_MAX;
            break;
        case 3:
            crop.left = INT32_MAX - 10;
            break;
        case 4:
            // The far edge is INT32_MIN + INT32_MAX = -1, so this crop covers nearly the whole
            // negative half of the axis without its sum overflowing.
            crop.top = INT32_MIN;
            crop.height = INT32_MAX;
            break;
        default:
            break;
    }
    return crop;
}

ZANDimension RandomOutput(TestRandom& random) {
    static const ZANDimension kCommon[] = {{1920u, 1080u}, {1280u, 720u}, {640u, 480u},
                                           {4000u, 3000u}, {1u, 1u},      {7u, 3u},
                                           {3840u, 2160u}, {1080u, 1920u}};
    // 3 of 48 draws give extreme sizes, 6 a random size from 1 to 9000, and the remaining 39 a
    // common one. Read as signed 32-bit numbers, 0x80000000 and 0xFFFFFFFF become INT32_MIN and
    // -1.
    switch (random.below(48)) {
        case 0:
            return ZANDimension{0u, 1080u};
        case 1:
            return ZANDimension{0x80000000u, 100u};
        case 2:
            return ZANDimension{640u, 0xFFFFFFFFu};
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
            return ZANDimension{1u + random.below(9000), 1u + random.below(9000)};
        default:
            return kCommon[random.below(8)];
    }
}

int32_t RandomPosition(TestRandom& random, int32_t start, int32_t size) {
    switch (random.below(16)) {
        case 0:
            return INT32_MIN;
        case 1:
            return INT32_MAX;
        case 2:
            return start;
        default: {
            // The usual range begins half a size before start and is two sizes long. Start 100 and
            // size 400 give values from -100 to 699, so positions fall before, inside and behind
            // the crop. The 64-bit arithmetic matters because start or size may be an INT32 limit.
            int64_t low = static_cast<int64_t>(start) - size / 2;
            int64_t span = static_cast<int64_t>(size) * 2;
            // A size of zero or less would give below an empty or wrapped range, and a huge size
            // would not fit its 32-bit argument, so both use a span of one million.
            if (span <= 0 || span > 1000000) {
                span = 1000000;
            }
            int64_t value = low + static_cast<int64_t>(random.below(static_cast<uint32_t>(span)));
            // For start INT32_MIN and size INT32_MAX, low is -3221225471 and the span is one
            // million, so every value clamps to INT32_MIN.
            return value < INT32_MIN   ? INT32_MIN
                   : value > INT32_MAX ? INT32_MAX
                                       : static_cast<int32_t>(value);
        }
    }
}

int32_t RandomExtent(TestRandom& random, int32_t size) {
    switch (random.below(16)) {
        case 0:
            return 0;
        case 1:
            return -static_cast<int32_t>(random.below(50));
        case 2:
            return INT32_MAX;
        default: {
            // Sizes that are not positive or reach one million use one million as the bound, which
            // keeps the cast to unsigned valid. Otherwise the extent runs from 1 to size
            // inclusive.
            int32_t bound = size > 0 && size < 1000000 ? size : 1000000;
            return 1 + static_cast<int32_t>(random.below(static_cast<uint32_t>(bound)));
        }
    }
}

}  // namespace

// Makes 400 conversions of 16 points. The output has a 17th element that is digested too, so a
// write past the requested count changes the result, as does a refused call that still writes.
void SectionCropPoints(Digest& digest) {
    TestRandom random(0xE1D0'0001ull);
    constexpr unsigned kCount = 16;
    for (int call = 0; call < 400; ++call) {
        ZANRectangle crop = RandomCrop(random);
        ZANDimension output = RandomOutput(random);
        ZANPoint in[kCount], out[kCount + 1];
        for (ZANPoint& point : in) {
            point = ZANPoint{RandomPosition(random, crop.left, crop.width),
                             RandomPosition(random, crop.top, crop.height)};
        }
        for (ZANPoint& point : out) {
            point = ZANPoint{0x5A5A5A5A, -0x5A5A5A5A};
        }
        digest.add(ZanIQUtils::ConvertToApplyCropForPoints(&crop, &output, kCount, in, out));
        for (const ZANPoint& point : out) {
            digest.add(point.x);
            digest.add(point.y);
        }
    }
}

void SectionCropRegions(Digest& digest) {
    TestRandom random(0xE1D0'0002ull);
    constexpr unsigned kCount = 16;
    for (int call = 0; call < 500; ++call) {
        // The minimum region ratio is a process-wide platform setting.
        switch (call % 5) {
            case 0:
                VexaHostClearStaticSettings();
                break;
            case 1:
                VexaHostSetMinRegionRatio(0.5f);
                break;
            case 2:
                VexaHostSetMinRegionRatio(1.0f);
                break;
            case 3:
                VexaHostSetMinRegionRatio(0.33f);
                break;
            default:
                VexaHostSetMinRegionRatio(random.uniform(0.0f, 1.0f));
                break;
        }
        ZANRectangle crop = RandomCrop(random);
        ZANDimension output = RandomOutput(random);
        ZANRectangle in[kCount], out[kCount + 1];
        // Keeps the extreme crops out of the aligned case, where up to 1399 is subtracted from
        // left and top and the sizes are cast to unsigned.
        auto ordinary = [](int32_t v) { return v > -1000000 && v < 1000000; };
        bool aligned = call % 3 == 0 && crop.width > 0 && crop.height > 0 && ordinary(crop.left) &&
                       ordinary(crop.top) && ordinary(crop.width) && ordinary(crop.height);
        if (aligned) {
            // Output of the crop's own aspect (the adjusted crop is the crop) and regions cut
            // by its top-left edges, so that kept fractions such as 1/40 or 3/200 land
            // exactly on the halves where the two-decimal rounding decides.
            output =
                ZANDimension{static_cast<uint32_t>(crop.width), static_cast<uint32_t>(crop.height)};
        }
        for (ZANRectangle& region : in) {
            // Drawn for aligned calls as well, where all four fields are then overwritten.
            region =
                ZANRectangle{RandomPosition(random, crop.left, crop.width),
                             RandomPosition(random, crop.top, crop.height),
                             RandomExtent(random, crop.width), RandomExtent(random, crop.height)};
            if (aligned) {
                static const int32_t kExtents[] = {40, 120, 200, 280, 360, 600, 1000, 1400};
                region.width = kExtents[random.below(8)];
                region.height = kExtents[random.below(8)];
                // The offset is at most width - 1, so at least one column of the region reaches
                // into the crop. Width 200 with offset 197 leaves 3 columns to the right of the
                // crop's left edge.
                region.left = crop.left - static_cast<int32_t>(
                                              random.below(static_cast<uint32_t>(region.width)));
                region.top = crop.top - static_cast<int32_t>(
                                            random.below(static_cast<uint32_t>(region.height)));
            }
        }
        for (ZANRectangle& region : out) {
            region = ZANRectangle{0x5A5A5A5A, -0x5A5A5A5A, 0x3C3C3C3C, -0x3C3C3C3C};
        }
        digest.add(ZanIQUtils::ConvertToApplyCropForRegions(&crop, &output, kCount, in, out));
        for (const ZANRectangle& region : out) {
            digest.add(region.left);
            digest.add(region.top);
            digest.add(region.width);
            digest.add(region.height);
        }
    }

    // One region per call whose kept fraction on one axis is exactly n + 1/2 hundredths
    // (3/200, 7/40, ...), with the minimum ratio set between the two roundings, so that
    // the drop decision shows how the two-decimal rounding rounded.
    static const int32_t kExtents[] = {40, 120, 200, 280, 360, 600, 1000, 1400};
    for (int call = 0; call < 200; ++call) {
        int32_t extent = kExtents[random.below(8)];
        std::vector<int32_t> halves;
        // kept / extent is n + 1/2 hundredths exactly when 200 * kept / extent is an odd integer.
        // For extent 40 this is 5 * kept, so kept 1 gives 5, or 2.5 hundredths. All eight extents
        // yield candidates, whereas 25 would give 8 * kept, which is even, and leave the list
        // empty for the draw below.
        for (int32_t kept = 1; kept < extent; ++kept) {
            if ((200 * kept) % extent == 0 && ((200 * kept) / extent) % 2 == 1) {
                halves.push_back(kept);
            }
        }
        int32_t kept = halves[random.below(static_cast<uint32_t>(halves.size()))];
        // The crop is at least 2000 on each side and kept is below 1400, so the region is cut at
        // one edge and never at the opposite one. The 100 pixel extent on the other axis lies
        // wholly inside.
        ZANRectangle crop{static_cast<int32_t>(random.below(4000)) - 1000,
                          static_cast<int32_t>(random.below(4000)) - 1000,
                          2000 + static_cast<int32_t>(random.below(4000)),
                          2000 + static_cast<int32_t>(random.below(4000))};
        ZANDimension output{static_cast<uint32_t>(crop.width), static_cast<uint32_t>(crop.height)};
        bool alongX = call % 2 == 0;
        ZANRectangle region{crop.left + 10, crop.top + 10, 100, 100};
        if (alongX) {
            // Extent 40 with kept 1 starts the region 39 pixels before the crop, so exactly one
            // column remains inside.
            region.left = crop.left - (extent - kept);
            region.width = extent;
        } else {
            region.top = crop.top - (extent - kept);
            region.height = extent;
        }
        // The integer division is exact for the chosen kept. 7 of 40 gives 35, and 35 / 200 =
        // 0.175 lies between the roundings 0.17 and 0.18.
        VexaHostSetMinRegionRatio(static_cast<float>((200 * kept) / extent) / 200.0f);
        ZANRectangle out[2] = {{0x5A5A5A5A, 0, 0, 0}, {0x5A5A5A5A, 0, 0, 0}};
        digest.add(ZanIQUtils::ConvertToApplyCropForRegions(&crop, &output, 1, &region, out));
        for (const ZANRectangle& written : out) {
            digest.add(written.left);
            digest.add(written.top);
            digest.add(written.width);
            digest.add(written.height);
        }
    }
    // The setting is process-wide, so leaving the last ratio in place would make later code depend
    // on whether this section ran.
    VexaHostClearStaticSettings();
}

}  // namespace golden
