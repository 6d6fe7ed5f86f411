// The inverse grid mapping, timed per call of transformInverseGrid with 1, 4, 100 and
// 10,000 points.
//
// Grids, all virtual (defined on 8192 x 6144):
// - lens67x51 / lens35x27: outer-ring lens grids (nodes at their lattice positions pushed
//   outwards by a 3 % radial distortion); 67 and 35 columns are the grids that are refined.
// - assist16x16: the 16 x 16 EXTRAPOLATION_TYPE_NONE assist grid that TarnWarpBuildAssistGrid
//   resamples from a 3 x 3 near-identity tiling (never refined: the first estimate is final).
// Points: a jittered raster spread over the whole frame (one point per cell), taken row by
// row ("raster") or in a seeded random order ("random"). The walk to a near node starts
// where the previous point ended, so the order shows how much that locality is worth.
//
// Each iteration restores the input points (a copy of count x 8 bytes, inside the timed
// region, negligible beside the mapping) and maps them in place. Time is per call; the
// items-per-second rate and the "per_point" counter give the time per point.
//
// Verification before timing: every mapped point is finite, and mapping it forward again
// lands within a small distance of the input (the lens itself for the lens grids, the
// perspective tiling for the assist grid). Any library error message also fails.
//
// Built a second time as inverse_eval_count_bench, with gridTransform interposed at link
// time (--wrap) by a counting shim: that program reports "fwd_evals_per_point", the mean
// number of forward grid evaluations per point during the verification pass. Its timings
// include the shim and are not meant to be read.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "TarnWarpInternal.h"

#if defined(ZANIQ_BENCH_COUNT_FORWARD_EVALS)
namespace {
uint64_t g_forwardEvaluations = 0;
}  // namespace

// The linker sends every call of gridTransform to the shim, and the shim's call of the
// "__real_" symbol to the library's function (GNU ld / lld --wrap, by mangled name).
void realGridTransform(
    TarnWarpGridCoord_t point, const TarnWarpGrid_t* grid,
    TarnWarpGridCoord_t* out) __asm__("__real__Z13gridTransform9ZANPointFPK14TarnWarpGrid_tPS_");
void countingGridTransform(
    TarnWarpGridCoord_t point, const TarnWarpGrid_t* grid,
    TarnWarpGridCoord_t* out) __asm__("__wrap__Z13gridTransform9ZANPointFPK14TarnWarpGrid_tPS_");
void countingGridTransform(TarnWarpGridCoord_t point, const TarnWarpGrid_t* grid,
                           TarnWarpGridCoord_t* out) {
    ++g_forwardEvaluations;
    realGridTransform(point, grid, out);
}
#endif

namespace {

using zaniqbench::Distance;
using zaniqbench::IsFinite;

enum class GridKind { kLens67, kLens35, kAssist16 };

// Largest accepted distance between the forward image of a mapped point and the point
// (virtual units). Refinement stops below 0.5 from the grid's own forward image, and the
// bicubic grid follows the lens to about a tenth of a unit. The assist grid is a linear
// interpolation of the tiling between nodes 546 units apart, which the near-identity
// tiling bends by well under a unit. A wrong triangle or lattice is off by tens of units.
constexpr double kLensTolerance = 1.0;
constexpr double kAssistTolerance = 1.0;

struct InverseFixture {
    InverseFixture();
    InverseFixture(const InverseFixture&) = delete;
    InverseFixture& operator=(const InverseFixture&) = delete;

    std::vector<TarnWarpGridCoord_t> lens67Nodes;
    std::vector<TarnWarpGridCoord_t> lens35Nodes;
    TarnWarpGridCoord_t assistNodes[256]{};
    float tiled[81]{};
    TarnWarpGrid_t lens67{};
    TarnWarpGrid_t lens35{};
    TarnWarpGrid_t assist{};
    TarnWarp_t tiledWarp{};
    TarnWarpResult_t assistCode = TARN_WARP_ERR_INVALID_INPUT;
    std::string assistLog;
};

TarnWarpGrid_t VirtualOuterRingGrid(uint32_t columns, uint32_t rows,
                                    std::vector<TarnWarpGridCoord_t>& nodes) {
    nodes.resize(static_cast<size_t>(columns) * rows);
    zaniqbench::FillOuterRingLensGrid(columns, rows, 1.0f, 1.0f, nodes.data());
    TarnWarpGrid_t grid{};
    grid.enable = true;
    grid.transformDefinedOn = {TARN_VIRTUAL_WIDTH, TARN_VIRTUAL_HEIGHT};
    grid.numRows = rows;
    grid.numColumns = columns;
    grid.grid = nodes.data();
    grid.extrapolateType = EXTRAPOLATION_TYPE_OUTER_RING;
    return grid;
}

InverseFixture::InverseFixture() {
    lens67 = VirtualOuterRingGrid(67u, 51u, lens67Nodes);
    lens35 = VirtualOuterRingGrid(35u, 27u, lens35Nodes);
    zaniqbench::FillNearIdentityMatrices(3u, 3u, 4096.0f, 3072.0f, tiled);
    TarnWarpMatrices_t& m = tiledWarp.matrices;
    m.enable = true;
    m.transformDefinedOn = {TARN_VIRTUAL_WIDTH, TARN_VIRTUAL_HEIGHT};
    m.centerType = CENTERED;
    m.weight = 256u;
    m.numRows = 3u;
    m.numColumns = 3u;
    m.perspMatrices = tiled;
    tiledWarp.direction = OUT_2_IN;
    assist.grid = assistNodes;
    const TarnWarpBuildAssistGridIn_t in{&tiledWarp, 16u, 16u};
    TarnWarpBuildAssistGridOut_t out{&assist, nullptr};
    zaniqbench::LogErrorWatch watch;
    assistCode = TarnWarpBuildAssistGrid(&in, &out);
    assistLog = watch.Summary();
    if (assistCode == TARN_WARP_OK &&
        (!assist.enable || assist.numColumns != 16u || assist.numRows != 16u ||
         assist.extrapolateType != EXTRAPOLATION_TYPE_NONE ||
         assist.transformDefinedOn.width != TARN_VIRTUAL_WIDTH ||
         assist.transformDefinedOn.height != TARN_VIRTUAL_HEIGHT)) {
        assistLog += " (assist grid header is not a virtual 16 x 16 grid)";
    }
}

// Built once, in place: the records point into the fixture's own storage.
const InverseFixture& Fixture() {
    static const InverseFixture fixture;
    return fixture;
}

// Where the forward warp takes a mapped point: the lens for the lens grids (independent of
// the library), the tiling the assist grid was sampled from for the assist grid.
TarnWarpGridCoord_t ForwardReference(const InverseFixture& f, GridKind kind,
                                     TarnWarpGridCoord_t p) {
    if (kind == GridKind::kAssist16) {
        TarnWarpGridCoord_t out{};
        perspectiveTransform({static_cast<double>(p.x), static_cast<double>(p.y)},
                             &f.tiledWarp.matrices, &out);
        return out;
    }
    return zaniqbench::LensPosition(p.x, p.y);
}

const TarnWarpGrid_t& GridOf(const InverseFixture& f, GridKind kind) {
    switch (kind) {
        case GridKind::kLens67:
            return f.lens67;
        case GridKind::kLens35:
            return f.lens35;
        default:
            return f.assist;
    }
}

std::string CheckInverse(const InverseFixture& f, GridKind kind,
                         const std::vector<TarnWarpGridCoord_t>& inputs,
                         const std::vector<TarnWarpGridCoord_t>& mapped) {
    const double tolerance = kind == GridKind::kAssist16 ? kAssistTolerance : kLensTolerance;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const TarnWarpGridCoord_t back = ForwardReference(f, kind, mapped[i]);
        const double error = Distance(back, inputs[i]);
        if (!IsFinite(mapped[i]) || !(error <= tolerance)) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "point %zu (%.3f, %.3f) mapped to (%.3f, %.3f), whose forward image "
                          "is %.3f away",
                          i, static_cast<double>(inputs[i].x), static_cast<double>(inputs[i].y),
                          static_cast<double>(mapped[i].x), static_cast<double>(mapped[i].y),
                          error);
            return text;
        }
    }
    return "";
}

void BM_InverseGrid(benchmark::State& state, GridKind kind, bool shuffled) {
    const InverseFixture& f = Fixture();
    if (kind == GridKind::kAssist16 && (f.assistCode != TARN_WARP_OK || !f.assistLog.empty())) {
        state.SkipWithError(("assist grid construction failed " + f.assistLog).c_str());
        return;
    }
    const TarnWarpGrid_t& grid = GridOf(f, kind);
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    const std::vector<TarnWarpGridCoord_t> inputs =
        zaniqbench::FramePoints(count, zaniqbench::kVirtualFrame, 0xC0FFEEu + count, shuffled);
    std::vector<TarnWarpGridCoord_t> work(inputs);
    {
        zaniqbench::LogErrorWatch watch;
#if defined(ZANIQ_BENCH_COUNT_FORWARD_EVALS)
        g_forwardEvaluations = 0;
#endif
        const TarnWarpResult_t code = transformInverseGrid(&grid, work.data(), count, true);
#if defined(ZANIQ_BENCH_COUNT_FORWARD_EVALS)
        const uint64_t evaluations = g_forwardEvaluations;
#endif
        std::string failure = code != TARN_WARP_OK ? "transformInverseGrid failed"
                                                   : CheckInverse(f, kind, inputs, work);
        if (failure.empty()) {
            failure = watch.Summary();
        }
#if defined(ZANIQ_BENCH_COUNT_FORWARD_EVALS)
        // Refined grids evaluate the forward transform at least once per point inside the
        // frame; a zero count means the interposition did not take.
        if (failure.empty() && kind != GridKind::kAssist16 && evaluations == 0u) {
            failure = "no forward evaluation counted: gridTransform was not interposed";
        }
        state.counters["fwd_evals_per_point"] =
            static_cast<double>(evaluations) / static_cast<double>(count);
#endif
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            return;
        }
    }
    const size_t bytes = inputs.size() * sizeof(TarnWarpGridCoord_t);
    for (auto _ : state) {
        std::memcpy(work.data(), inputs.data(), bytes);
        const TarnWarpResult_t code = transformInverseGrid(&grid, work.data(), count, true);
        benchmark::DoNotOptimize(code);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
    state.counters["per_point"] = benchmark::Counter(
        static_cast<double>(count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void PointCounts(benchmark::internal::Benchmark* b) {
    for (int64_t count : {1, 4, 100, 10000}) {
        b->Arg(count);
    }
    b->ArgName("points");
}

BENCHMARK_CAPTURE(BM_InverseGrid, lens67x51_raster, GridKind::kLens67, false)->Apply(PointCounts);
BENCHMARK_CAPTURE(BM_InverseGrid, lens67x51_random, GridKind::kLens67, true)->Apply(PointCounts);
BENCHMARK_CAPTURE(BM_InverseGrid, lens35x27_raster, GridKind::kLens35, false)->Apply(PointCounts);
BENCHMARK_CAPTURE(BM_InverseGrid, lens35x27_random, GridKind::kLens35, true)->Apply(PointCounts);
BENCHMARK_CAPTURE(BM_InverseGrid, assist16x16_raster, GridKind::kAssist16, false)
    ->Apply(PointCounts);
BENCHMARK_CAPTURE(BM_InverseGrid, assist16x16_random, GridKind::kAssist16, true)
    ->Apply(PointCounts);

}  // namespace

BENCHMARK_MAIN();
