// Forward transforms of the warp library, timed per point, and the conversion of a warp to
// the virtual domain, timed per call.
//
// - GridTransform/inside: gridTransform on a 67 x 51 outer-ring lens grid (lattice step
//   128, nodes at their lattice positions pushed outwards by a 3 % radial distortion) for
//   random points of the virtual domain; the 4 x 4 neighbourhood always lies on the lattice.
// - GridTransform/border: the same grid for points in the outer-ring band just outside the
//   domain (1 to 127 units beyond an edge), where the neighbourhood leaves the lattice and
//   the edge plane fit supplies the missing nodes.
// - PerspectiveTransform/1x1 and /3x3: perspectiveTransform through one near-identity
//   matrix and through a 3 x 3 tiling (tile search and bilinear blend).
// - ConvertToVirtual/*: TarnWarpConvertToVirtualDomain of a warp with a 67 x 51 grid and a
//   3 x 3 tiling defined on 4000 x 3000. Converting an already virtual warp in place is a
//   no-op, so "out_of_place" converts from a constant source into a work record (the real
//   rescaling of every node and matrix); "in_place_with_refill" re-fills a work record from
//   the source and converts it in place, and "refill_only" times that re-fill alone, so the
//   in-place cost is the difference of the two.
//
// Every benchmark checks its results once before timing (finite, and close to where the
// lens or the matrices put the point) and fails with SkipWithError otherwise, also when
// the library logs an error. Each GridTransform/PerspectiveTransform iteration maps one
// point, so the reported time is the time per point.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "TarnWarpInternal.h"

namespace {

using zaniqbench::Distance;
using zaniqbench::IsFinite;
using zaniqbench::LensPosition;

constexpr uint32_t kGridColumns = 67u;
constexpr uint32_t kGridRows = 51u;
constexpr uint32_t kNodeCount = kGridColumns * kGridRows;
constexpr size_t kPointSetSize = 1024u;  // power of two: the point index wraps by a mask

// Largest distance from the lens position accepted for a forward grid mapping (virtual
// units). Inside the lattice the bicubic interpolation follows the smooth lens to about
// 0.05; beyond the edge the fitted plane extrapolates the curved lens and is off by up to
// about 0.2. A wrong cell, neighbourhood or plane is off by tens of units.
constexpr double kInsideTolerance = 0.25;
constexpr double kBorderTolerance = 1.0;

struct ForwardFixture {
    ForwardFixture();
    ForwardFixture(const ForwardFixture&) = delete;
    ForwardFixture& operator=(const ForwardFixture&) = delete;

    std::vector<TarnWarpGridCoord_t> nodes;
    TarnWarpGrid_t grid{};
    std::vector<TarnWarpGridCoord_t> inside;
    std::vector<TarnWarpGridCoord_t> border;
    float single[9]{};
    float tiled[81]{};
    TarnWarpMatrices_t singleMatrix{};
    TarnWarpMatrices_t tiledMatrices{};
    std::vector<TarnWarpGridCoord_t> perspectivePoints;
};

TarnWarpMatrices_t VirtualMatrices(uint32_t columns, uint32_t rows, float* storage) {
    TarnWarpMatrices_t m{};
    m.enable = true;
    m.transformDefinedOn = {TARN_VIRTUAL_WIDTH, TARN_VIRTUAL_HEIGHT};
    m.centerType = CENTERED;
    m.weight = 256u;
    m.numRows = rows;
    m.numColumns = columns;
    m.perspMatrices = storage;
    return m;
}

// Points 1 to 127 units beyond one of the four edges, spread along that edge including the
// corners of the outer-ring band.
std::vector<TarnWarpGridCoord_t> BorderPoints(size_t count, uint32_t seed) {
    zaniqbench::XorShift32 random(seed);
    std::vector<TarnWarpGridCoord_t> points(count);
    for (TarnWarpGridCoord_t& p : points) {
        const uint32_t side = random.Next() % 4u;
        const float depth = 1.0f + 126.0f * random.Unit();
        const float alongX = -4224.0f + 8448.0f * random.Unit();
        const float alongY = -3200.0f + 6400.0f * random.Unit();
        switch (side) {
            case 0:
                p = {-4096.0f - depth, alongY};
                break;
            case 1:
                p = {4096.0f + depth, alongY};
                break;
            case 2:
                p = {alongX, -3072.0f - depth};
                break;
            default:
                p = {alongX, 3072.0f + depth};
                break;
        }
    }
    return points;
}

ForwardFixture::ForwardFixture() : nodes(kNodeCount) {
    zaniqbench::FillOuterRingLensGrid(kGridColumns, kGridRows, 1.0f, 1.0f, nodes.data());
    grid.enable = true;
    grid.transformDefinedOn = {TARN_VIRTUAL_WIDTH, TARN_VIRTUAL_HEIGHT};
    grid.numRows = kGridRows;
    grid.numColumns = kGridColumns;
    grid.grid = nodes.data();
    grid.extrapolateType = EXTRAPOLATION_TYPE_OUTER_RING;
    grid.gridExtrapolate = nullptr;
    // Inside: x in [-4096, 4096), y in [-3072, 3072).
    inside = zaniqbench::RandomPoints(kPointSetSize, zaniqbench::kVirtualFrame, 0x1234u);
    border = BorderPoints(kPointSetSize, 0x5678u);
    zaniqbench::FillNearIdentityMatrices(1u, 1u, 4096.0f, 3072.0f, single);
    zaniqbench::FillNearIdentityMatrices(3u, 3u, 4096.0f, 3072.0f, tiled);
    singleMatrix = VirtualMatrices(1u, 1u, single);
    tiledMatrices = VirtualMatrices(3u, 3u, tiled);
    perspectivePoints = zaniqbench::RandomPoints(kPointSetSize, zaniqbench::kVirtualFrame, 0x9abcu);
}

// Built once, in place: the records point into the fixture's own storage.
const ForwardFixture& Fixture() {
    static const ForwardFixture fixture;
    return fixture;
}

// ---- Grid transform -----------------------------------------------------------------------

std::string CheckGridTransform(const ForwardFixture& f,
                               const std::vector<TarnWarpGridCoord_t>& points, double tolerance) {
    zaniqbench::LogErrorWatch watch;
    double worst = 0.0;
    for (const TarnWarpGridCoord_t& p : points) {
        TarnWarpGridCoord_t out{};
        gridTransform(p, &f.grid, &out);
        const double error = Distance(out, LensPosition(p.x, p.y));
        if (!IsFinite(out) || !(error <= tolerance)) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "(%.3f, %.3f) mapped to (%.3f, %.3f), %.3f from the lens",
                          static_cast<double>(p.x), static_cast<double>(p.y),
                          static_cast<double>(out.x), static_cast<double>(out.y), error);
            return text;
        }
        worst = std::max(worst, error);
    }
    benchmark::DoNotOptimize(worst);
    return watch.Summary();
}

void BM_GridTransform(benchmark::State& state, bool border) {
    const ForwardFixture& f = Fixture();
    const std::vector<TarnWarpGridCoord_t>& points = border ? f.border : f.inside;
    const std::string failure =
        CheckGridTransform(f, points, border ? kBorderTolerance : kInsideTolerance);
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    size_t index = 0;
    for (auto _ : state) {
        TarnWarpGridCoord_t out;
        gridTransform(points[index], &f.grid, &out);
        benchmark::DoNotOptimize(out);
        index = (index + 1u) & (kPointSetSize - 1u);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK_CAPTURE(BM_GridTransform, inside, false);
BENCHMARK_CAPTURE(BM_GridTransform, border, true);

// ---- Perspective transform ----------------------------------------------------------------

std::string CheckPerspective(const TarnWarpMatrices_t& matrices,
                             const std::vector<TarnWarpGridCoord_t>& points) {
    zaniqbench::LogErrorWatch watch;
    const uint32_t tiles = matrices.numRows * matrices.numColumns;
    for (const TarnWarpGridCoord_t& p : points) {
        TarnWarpGridCoord_t out{};
        perspectiveTransform({static_cast<double>(p.x), static_cast<double>(p.y)}, &matrices, &out);
        // A tile blend is a convex combination of the tiles' projections: the result lies
        // within their range (one matrix: on the projection itself, up to rounding).
        float lowX = out.x, highX = out.x, lowY = out.y, highY = out.y;
        for (uint32_t t = 0; t < tiles; ++t) {
            const TarnWarpGridCoord_t q =
                zaniqbench::ProjectReference(matrices.perspMatrices + 9u * t,
                                             static_cast<double>(p.x), static_cast<double>(p.y));
            lowX = t == 0u ? q.x : std::min(lowX, q.x);
            highX = t == 0u ? q.x : std::max(highX, q.x);
            lowY = t == 0u ? q.y : std::min(lowY, q.y);
            highY = t == 0u ? q.y : std::max(highY, q.y);
        }
        constexpr float kSlack = 0.002f;  // a few float steps at 4096
        const bool inRange = out.x >= lowX - kSlack && out.x <= highX + kSlack &&
                             out.y >= lowY - kSlack && out.y <= highY + kSlack;
        if (!IsFinite(out) || !inRange || !(Distance(out, p) < 64.0)) {
            char text[160];
            std::snprintf(text, sizeof text, "(%.3f, %.3f) projected to (%.3f, %.3f)",
                          static_cast<double>(p.x), static_cast<double>(p.y),
                          static_cast<double>(out.x), static_cast<double>(out.y));
            return text;
        }
    }
    return watch.Summary();
}

void BM_PerspectiveTransform(benchmark::State& state, bool tiled) {
    const ForwardFixture& f = Fixture();
    const TarnWarpMatrices_t& matrices = tiled ? f.tiledMatrices : f.singleMatrix;
    const std::string failure = CheckPerspective(matrices, f.perspectivePoints);
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    std::vector<Coord> points;
    for (const TarnWarpGridCoord_t& p : f.perspectivePoints) {
        points.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
    }
    size_t index = 0;
    for (auto _ : state) {
        TarnWarpGridCoord_t out;
        perspectiveTransform(points[index], &matrices, &out);
        benchmark::DoNotOptimize(out);
        index = (index + 1u) & (kPointSetSize - 1u);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK_CAPTURE(BM_PerspectiveTransform, 1x1, false);
BENCHMARK_CAPTURE(BM_PerspectiveTransform, 3x3, true);

// ---- Conversion to the virtual domain -----------------------------------------------------

constexpr uint32_t kSourceWidth = 4000u;
constexpr uint32_t kSourceHeight = 3000u;

// A warp defined on 4000 x 3000 and a work record with buffers of its own.
struct ConversionFixture {
    std::vector<TarnWarpGridCoord_t> sourceNodes;
    float sourceMatrices[81]{};
    TarnWarp_t source{};
    std::vector<TarnWarpGridCoord_t> workNodes;
    float workMatrices[81]{};
    TarnWarp_t work{};

    ConversionFixture() : sourceNodes(kNodeCount), workNodes(kNodeCount) {
        // Nodes in centred coordinates of the 4000 x 3000 domain.
        zaniqbench::FillOuterRingLensGrid(
            kGridColumns, kGridRows, static_cast<float>(kSourceWidth) / 8192.0f,
            static_cast<float>(kSourceHeight) / 6144.0f, sourceNodes.data());
        zaniqbench::FillNearIdentityMatrices(3u, 3u, static_cast<float>(kSourceWidth) / 2.0f,
                                             static_cast<float>(kSourceHeight) / 2.0f,
                                             sourceMatrices);
        source.matrices.enable = true;
        source.matrices.transformDefinedOn = {kSourceWidth, kSourceHeight};
        source.matrices.centerType = CENTERED;
        source.matrices.weight = 128u;
        source.matrices.numRows = 3u;
        source.matrices.numColumns = 3u;
        source.matrices.perspMatrices = sourceMatrices;
        source.grid.enable = true;
        source.grid.transformDefinedOn = {kSourceWidth, kSourceHeight};
        source.grid.numRows = kGridRows;
        source.grid.numColumns = kGridColumns;
        source.grid.grid = sourceNodes.data();
        source.grid.extrapolateType = EXTRAPOLATION_TYPE_OUTER_RING;
        source.direction = OUT_2_IN;
        work.matrices.perspMatrices = workMatrices;
        work.grid.grid = workNodes.data();
    }

    // The work record as a copy of the source in its own buffers.
    void Refill() {
        float* matrices = work.matrices.perspMatrices;
        TarnWarpGridCoord_t* nodes = work.grid.grid;
        work = source;
        work.matrices.perspMatrices = matrices;
        work.grid.grid = nodes;
        std::memcpy(matrices, sourceMatrices, sizeof sourceMatrices);
        std::memcpy(nodes, sourceNodes.data(), kNodeCount * sizeof(TarnWarpGridCoord_t));
    }
};

// The converted work record must do in the virtual domain what the source did on
// 4000 x 3000: its nodes are the lens positions in virtual units, and each matrix maps a
// virtual point to the virtual image of where the source matrix maps the scaled point.
std::string CheckConverted(const ConversionFixture& f) {
    const TarnWarp_t& w = f.work;
    if (w.direction != OUT_2_IN || !w.matrices.enable || !w.grid.enable ||
        w.matrices.transformDefinedOn.width != TARN_VIRTUAL_WIDTH ||
        w.matrices.transformDefinedOn.height != TARN_VIRTUAL_HEIGHT ||
        w.grid.transformDefinedOn.width != TARN_VIRTUAL_WIDTH ||
        w.grid.transformDefinedOn.height != TARN_VIRTUAL_HEIGHT || w.grid.numRows != kGridRows ||
        w.grid.numColumns != kGridColumns || w.matrices.numRows != 3u ||
        w.matrices.numColumns != 3u || w.grid.extrapolateType != EXTRAPOLATION_TYPE_OUTER_RING) {
        return "converted header is not the virtual copy of the source";
    }
    for (uint32_t r = 0; r < kGridRows; ++r) {
        for (uint32_t c = 0; c < kGridColumns; ++c) {
            const TarnWarpGridCoord_t lattice = zaniqbench::OuterRingLatticePosition(r, c, 128.0f);
            const TarnWarpGridCoord_t node = w.grid.grid[r * kGridColumns + c];
            if (!(Distance(node, LensPosition(lattice.x, lattice.y)) < 0.01)) {
                return "converted node (" + std::to_string(r) + ", " + std::to_string(c) +
                       ") is not at its lens position";
            }
        }
    }
    const double sx = 8192.0 / static_cast<double>(kSourceWidth);
    const double sy = 6144.0 / static_cast<double>(kSourceHeight);
    const std::vector<TarnWarpGridCoord_t> samples =
        zaniqbench::FramePoints(16u, zaniqbench::kVirtualFrame, 0x4242u, false);
    for (uint32_t t = 0; t < 9u; ++t) {
        for (const TarnWarpGridCoord_t& q : samples) {
            const TarnWarpGridCoord_t got =
                zaniqbench::ProjectReference(w.matrices.perspMatrices + 9u * t,
                                             static_cast<double>(q.x), static_cast<double>(q.y));
            const TarnWarpGridCoord_t src = zaniqbench::ProjectReference(
                f.sourceMatrices + 9u * t, static_cast<double>(q.x) / sx,
                static_cast<double>(q.y) / sy);
            const TarnWarpGridCoord_t want = {static_cast<float>(static_cast<double>(src.x) * sx),
                                              static_cast<float>(static_cast<double>(src.y) * sy)};
            if (!(Distance(got, want) < 0.01)) {
                return "converted matrix " + std::to_string(t) + " does not match the source";
            }
        }
    }
    return "";
}

enum class ConversionMode { kOutOfPlace, kInPlaceWithRefill, kRefillOnly };

void BM_ConvertToVirtual(benchmark::State& state, ConversionMode mode) {
    ConversionFixture f;
    {
        zaniqbench::LogErrorWatch watch;
        TarnWarpResult_t code = TarnWarpConvertToVirtualDomain(&f.source, &f.work);
        std::string failure = code != TARN_WARP_OK ? "conversion failed" : CheckConverted(f);
        if (failure.empty()) {
            // In place from a fresh copy must give the same bits as out of place.
            const std::vector<TarnWarpGridCoord_t> outOfPlace = f.workNodes;
            float outOfPlaceMatrices[81];
            std::memcpy(outOfPlaceMatrices, f.workMatrices, sizeof outOfPlaceMatrices);
            f.Refill();
            code = TarnWarpConvertToVirtualDomain(&f.work, &f.work);
            if (code != TARN_WARP_OK || !f.work.grid.enable ||
                std::memcmp(outOfPlace.data(), f.workNodes.data(),
                            kNodeCount * sizeof(TarnWarpGridCoord_t)) != 0 ||
                std::memcmp(outOfPlaceMatrices, f.workMatrices, sizeof outOfPlaceMatrices) != 0) {
                failure = "in-place conversion differs from out-of-place conversion";
            }
        }
        if (failure.empty()) {
            failure = watch.Summary();
        }
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            return;
        }
    }
    for (auto _ : state) {
        TarnWarpResult_t code = TARN_WARP_OK;
        switch (mode) {
            case ConversionMode::kOutOfPlace:
                code = TarnWarpConvertToVirtualDomain(&f.source, &f.work);
                break;
            case ConversionMode::kInPlaceWithRefill:
                f.Refill();
                code = TarnWarpConvertToVirtualDomain(&f.work, &f.work);
                break;
            case ConversionMode::kRefillOnly:
                f.Refill();
                break;
        }
        benchmark::DoNotOptimize(code);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK_CAPTURE(BM_ConvertToVirtual, out_of_place, ConversionMode::kOutOfPlace);
BENCHMARK_CAPTURE(BM_ConvertToVirtual, in_place_with_refill, ConversionMode::kInPlaceWithRefill);
BENCHMARK_CAPTURE(BM_ConvertToVirtual, refill_only, ConversionMode::kRefillOnly);

}  // namespace

BENCHMARK_MAIN();
