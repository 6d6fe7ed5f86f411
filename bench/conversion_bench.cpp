// ZanIQUtils::ConvertToApplyWarpsForPoints, timed per call, for the warps the warp block
// delivers:
// - grid67x51:            a 67 x 51 outer-ring grid, no matrices;
// - grid67x51_matrix:     the same grid and one perspective matrix (inverted directly);
// - grid67x51_tiles3x3:   the same grid and a 3 x 3 tiling (resampled into a 16 x 16 assist
//                         grid on every call, then inverted as a grid);
// - grid35x27_tiles3x3:   a 35 x 27 outer-ring grid and a 3 x 3 tiling.
// Grid and matrices are defined on 4000 x 3000 (grid nodes are lens positions, 3 % radial
// distortion, in centred coordinates of that domain; the matrices are near-identity), and
// the points are pixels of a 4000 x 3000 frame, a jittered raster spread over all of it.
//
// Each call copies the record into the scratch warp and converts it to the virtual domain
// before the first point is mapped, so a call with 0 points still costs that: the count 0
// row is the fixed per-call overhead, and count 1 shows how much of a single-point call it
// is. Items per second and the "per_point" counter give the time per point.
//
// Verification before timing: the call returns 0 and logs nothing; with count 0 the output
// is untouched and the scratch warp is virtual; otherwise every point is finite, moved by
// no more than the warp can move it, and mapping it forward through the converted grid and
// matrices (grid first, then matrices: the warp's output-to-input direction) lands within
// a small distance of the input point.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "TarnWarpInternal.h"
#include "ZanIQUtils.h"

namespace {

using zaniqbench::Distance;
using zaniqbench::IsFinite;

constexpr uint32_t kDomainWidth = 4000u;
constexpr uint32_t kDomainHeight = 3000u;

// Largest accepted distance, in virtual units, between the forward image of a mapped point
// and the input point. The grid inverse refines to below 0.5; a single matrix is inverted
// exactly up to rounding; the assist grid interpolates the tiling linearly between nodes
// 546 units apart, well within a unit for these near-identity tiles.
constexpr double kForwardTolerance = 1.5;
// The lens moves a frame corner by about 75 pixels and the matrices by about 10 more.
constexpr double kMaxDisplacementPixels = 150.0;

struct Config {
    uint32_t geometry;  // 1: 35 x 27, 2: 67 x 51
    uint32_t tileColumns;
    uint32_t tileRows;  // 0 x 0: no matrices
};

std::unique_ptr<OXAWarpsCropTransform> MakeRecord(const Config& config) {
    std::unique_ptr<OXAWarpsCropTransform> record(new OXAWarpsCropTransform{});
    const uint32_t columns = config.geometry == 2u ? 67u : 35u;
    const uint32_t rows = config.geometry == 2u ? 51u : 27u;
    record->gridEnable = 1u;
    record->geometry = config.geometry;
    record->gridDefinedOn = {kDomainWidth, kDomainHeight};
    zaniqbench::FillOuterRingLensGrid(columns, rows, static_cast<float>(kDomainWidth) / 8192.0f,
                                      static_cast<float>(kDomainHeight) / 6144.0f,
                                      record->gridNodes);
    if (config.tileColumns * config.tileRows != 0u) {
        record->perspectiveEnable = 1u;
        record->perspectiveColumns = config.tileColumns;
        record->perspectiveRows = static_cast<uint8_t>(config.tileRows);
        record->perspectiveWeight = 128u;
        record->perspectiveDefinedOn = {kDomainWidth, kDomainHeight};
        zaniqbench::FillNearIdentityMatrices(
            config.tileColumns, config.tileRows, static_cast<float>(kDomainWidth) / 2.0f,
            static_cast<float>(kDomainHeight) / 2.0f, &record->perspectiveMatrices[0][0]);
    }
    record->pointDomain = {kDomainWidth, kDomainHeight};
    return record;
}

// One scratch warp for the whole benchmark, released when it ends.
class ScratchWarp {
  public:
    ScratchWarp() : code_(ZanIQUtils::AllocateTarnWarpsMemory(1u, warps_)) {}
    ~ScratchWarp() { ZanIQUtils::DeAllocateTarnWarpsMemory(1u, warps_); }
    ScratchWarp(const ScratchWarp&) = delete;
    ScratchWarp& operator=(const ScratchWarp&) = delete;

    bool Ok() const { return code_ == IQ_RESULT_SUCCESS && warps_[0] != nullptr; }
    void* Get() const { return warps_[0]; }
    const TarnWarp_t& Warp() const { return *static_cast<const TarnWarp_t*>(warps_[0]); }

  private:
    void* warps_[1] = {nullptr};
    int32_t code_;
};

TarnWarpGridCoord_t PixelToVirtual(TarnWarpGridCoord_t p) {
    const double sx = 8192.0 / static_cast<double>(kDomainWidth);
    const double sy = 6144.0 / static_cast<double>(kDomainHeight);
    return {static_cast<float>(static_cast<double>(p.x) * sx - 4096.0),
            static_cast<float>(static_cast<double>(p.y) * sy - 3072.0)};
}

bool IsVirtual(TarnWarpDomain_t domain) {
    return domain.width == TARN_VIRTUAL_WIDTH && domain.height == TARN_VIRTUAL_HEIGHT;
}

std::string CheckMapped(const Config& config, const TarnWarp_t& warp,
                        const std::vector<TarnWarpGridCoord_t>& inputs,
                        const std::vector<TarnWarpGridCoord_t>& outputs) {
    const bool withMatrices = config.tileColumns * config.tileRows != 0u;
    if (!warp.grid.enable || !IsVirtual(warp.grid.transformDefinedOn) ||
        warp.matrices.enable != withMatrices ||
        (withMatrices && !IsVirtual(warp.matrices.transformDefinedOn))) {
        return "the scratch warp does not hold the virtual warp of the record";
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
        const TarnWarpGridCoord_t out = outputs[i];
        TarnWarpGridCoord_t forward{};
        gridTransform(PixelToVirtual(out), &warp.grid, &forward);
        if (withMatrices) {
            perspectiveTransform({static_cast<double>(forward.x), static_cast<double>(forward.y)},
                                 &warp.matrices, &forward);
        }
        const double error = Distance(forward, PixelToVirtual(inputs[i]));
        if (!IsFinite(out) || !(Distance(out, inputs[i]) < kMaxDisplacementPixels) ||
            !(error <= kForwardTolerance)) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "point %zu (%.3f, %.3f) mapped to (%.3f, %.3f), whose forward image "
                          "is %.3f virtual units away",
                          i, static_cast<double>(inputs[i].x), static_cast<double>(inputs[i].y),
                          static_cast<double>(out.x), static_cast<double>(out.y), error);
            return text;
        }
    }
    return "";
}

void BM_ConvertToApplyWarpsForPoints(benchmark::State& state, Config config) {
    const std::unique_ptr<OXAWarpsCropTransform> record = MakeRecord(config);
    ScratchWarp scratch;
    if (!scratch.Ok()) {
        state.SkipWithError("AllocateTarnWarpsMemory failed");
        return;
    }
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    std::vector<TarnWarpGridCoord_t> inputs = zaniqbench::FramePoints(
        count, {0.0f, 0.0f, static_cast<float>(kDomainWidth), static_cast<float>(kDomainHeight)},
        0xBEEFu + count, false);
    // Null arrays are refused whatever the count, so a count 0 call still gets real ones.
    if (inputs.empty()) {
        inputs.push_back({2000.0f, 1500.0f});
    }
    // A sentinel that a count 0 call must leave alone.
    const TarnWarpGridCoord_t sentinel{-12345.0f, 54321.0f};
    std::vector<TarnWarpGridCoord_t> outputs(count > 0u ? count : 1u, sentinel);
    {
        zaniqbench::LogErrorWatch watch;
        const int32_t code = ZanIQUtils::ConvertToApplyWarpsForPoints(
            record.get(), count, inputs.data(), outputs.data(), scratch.Get());
        std::string failure;
        if (code != IQ_RESULT_SUCCESS) {
            failure = "ConvertToApplyWarpsForPoints returned " + std::to_string(code);
        } else if (count == 0u) {
            if (std::memcmp(&outputs[0], &sentinel, sizeof sentinel) != 0 ||
                !scratch.Warp().grid.enable || !IsVirtual(scratch.Warp().grid.transformDefinedOn)) {
                failure = "a call with no points wrote an output or left the warp unconverted";
            }
        } else {
            failure = CheckMapped(config, scratch.Warp(), inputs, outputs);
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
        const int32_t code = ZanIQUtils::ConvertToApplyWarpsForPoints(
            record.get(), count, inputs.data(), outputs.data(), scratch.Get());
        benchmark::DoNotOptimize(code);
        benchmark::ClobberMemory();
    }
    if (count > 0u) {
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
        state.counters["per_point"] = benchmark::Counter(
            static_cast<double>(count),
            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
}

void PointCounts(benchmark::internal::Benchmark* b) {
    for (int64_t count : {0, 1, 4, 100, 10000}) {
        b->Arg(count);
    }
    b->ArgName("points");
}

BENCHMARK_CAPTURE(BM_ConvertToApplyWarpsForPoints, grid67x51, Config{2u, 0u, 0u})
    ->Apply(PointCounts);
BENCHMARK_CAPTURE(BM_ConvertToApplyWarpsForPoints, grid67x51_matrix, Config{2u, 1u, 1u})
    ->Apply(PointCounts);
BENCHMARK_CAPTURE(BM_ConvertToApplyWarpsForPoints, grid67x51_tiles3x3, Config{2u, 3u, 3u})
    ->Apply(PointCounts);
BENCHMARK_CAPTURE(BM_ConvertToApplyWarpsForPoints, grid35x27_tiles3x3, Config{1u, 3u, 3u})
    ->Apply(PointCounts);

}  // namespace

BENCHMARK_MAIN();
