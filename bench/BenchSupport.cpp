/*
 * Builds repeatable benchmark inputs and captures log messages while a benchmark runs. Grid nodes
 * pass from lattice position through the radial distortion to the caller's units, and the matrix
 * filler writes a tiling into a caller-owned array. Both point generators seed their own
 * XorShift32, so equal arguments give equal points and no random state is shared between calls.
 * LogErrorWatch is the stateful part: it is the registered log sink from construction to
 * destruction, and Summary reports what arrived in between.
 */
#include "BenchSupport.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace zaniqbench {

TarnWarpGridCoord_t LensPosition(float x, float y) {
    // Ratio of squared radii, so no square root is needed. The corner (4096, 3072) gives exactly
    // 1, hence factor 1.03 and a node at about (4218.88, 3164.16).
    const float radial = (x * x + y * y) / kLensRadiusSquared;
    const float factor = 1.0f + kLensStrength * radial;
    return {x * factor, y * factor};
}

TarnWarpGridCoord_t OuterRingLatticePosition(uint32_t row, uint32_t column, float step) {
    // Converted before subtracting, because an unsigned 0 - 1 would wrap. Column 0 must land one
    // step outside the domain: at step 128 it lies at -4224, column 1 at -4096.
    const float c = static_cast<float>(column) - 1.0f;
    const float r = static_cast<float>(row) - 1.0f;
    return {-4096.0f + c * step, -3072.0f + r * step};
}

void FillOuterRingLensGrid(uint32_t columns, uint32_t rows, float scaleX, float scaleY,
                           TarnWarpGridCoord_t* nodes) {
    // The two lattices the warp block delivers: 67 x 51 at step 128, 35 x 27 at step 256.
    const float step = 8192.0f / static_cast<float>(columns - 3u);
    // The step comes from the columns alone, so rows must match it: 67 columns give 8192 / 64 =
    // 128, and 51 rows then span 48 * 128 = 6144.
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            const TarnWarpGridCoord_t lattice = OuterRingLatticePosition(r, c, step);
            const TarnWarpGridCoord_t lens = LensPosition(lattice.x, lattice.y);
            nodes[r * columns + c] = {lens.x * scaleX, lens.y * scaleY};
        }
    }
}

void FillNearIdentityMatrices(uint32_t columns, uint32_t rows, float halfWidth, float halfHeight,
                              float* matrices) {
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            // Tile offsets from the middle of the tiling, -1..1 for three tiles.
            const float u = static_cast<float>(c) - static_cast<float>(columns - 1u) / 2.0f;
            const float v = static_cast<float>(r) - static_cast<float>(rows - 1u) / 2.0f;
            // Nine floats per tile, tiles row by row; the caller provides 9 * columns * rows
            // floats.
            float* m = matrices + 9u * (r * columns + c);
            m[0] = 1.002f + 0.001f * u;
            m[1] = 0.0015f + 0.0005f * v;
            // Shifts grow with the domain: halfWidth 4096 and u = 0 give 4 units.
            m[2] = (2.0f + u) * halfWidth / 2048.0f;
            m[3] = -0.001f + 0.0005f * u;
            m[4] = 0.999f - 0.001f * v;
            m[5] = (-1.5f + v) * halfHeight / 1536.0f;
            // Perspective terms shrink as the domain grows, so m[6] * halfWidth stays the same,
            // about 0.002 at u = 0.
            m[6] = (0.5f + 0.25f * u) * 0.000001f * 4096.0f / halfWidth;
            m[7] = (-0.4f + 0.2f * v) * 0.000001f * 3072.0f / halfHeight;
            m[8] = 1.0f;
        }
    }
}

TarnWarpGridCoord_t ProjectReference(const float* m, double x, double y) {
    const double w =
        static_cast<double>(m[6]) * x + static_cast<double>(m[7]) * y + static_cast<double>(m[8]);
    const double px =
        static_cast<double>(m[0]) * x + static_cast<double>(m[1]) * y + static_cast<double>(m[2]);
    const double py =
        static_cast<double>(m[3]) * x + static_cast<double>(m[4]) * y + static_cast<double>(m[5]);
    return {static_cast<float>(px / w), static_cast<float>(py / w)};
}

uint32_t XorShift32::Next() {
    // Zero would map to itself forever; the constructor replaces a zero seed, and these steps
    // never turn a nonzero state into zero.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
}

float XorShift32::Unit() {
    // 24 bits convert to float exactly, so the largest result is 16777215 / 16777216; converting
    // all 32 could round up to 1.
    return static_cast<float>(Next() >> 8) * (1.0f / 16777216.0f);
}

std::vector<TarnWarpGridCoord_t> FramePoints(uint32_t count, Frame frame, uint32_t seed,
                                             bool shuffled) {
    uint32_t side = 1u;
    // Smallest square raster holding count points. A count of 10 gives side 4, and filling stops
    // two points into the third row.
    while (side * side < count) {
        ++side;
    }
    XorShift32 random(seed);
    const float cellWidth = frame.width / static_cast<float>(side);
    const float cellHeight = frame.height / static_cast<float>(side);
    std::vector<TarnWarpGridCoord_t> points;
    points.reserve(count);
    for (uint32_t r = 0; r < side && points.size() < count; ++r) {
        for (uint32_t c = 0; c < side && points.size() < count; ++c) {
            // Jitter lies in [-0.4, 0.4), which keeps a point between 0.1 and 0.9 of its cell.
            // Drawing x before y is part of the sequence.
            const float jitterX = 0.8f * (random.Unit() - 0.5f);
            const float jitterY = 0.8f * (random.Unit() - 0.5f);
            points.push_back({frame.x0 + (static_cast<float>(c) + 0.5f + jitterX) * cellWidth,
                              frame.y0 + (static_cast<float>(r) + 0.5f + jitterY) * cellHeight});
        }
    }
    if (shuffled) {
        // Fisher-Yates from the back, drawing after all the jitter, so the set of points matches
        // the unshuffled one.
        for (size_t i = points.size(); i > 1; --i) {
            const size_t j = random.Next() % i;
            std::swap(points[i - 1], points[j]);
        }
    }
    return points;
}

std::vector<TarnWarpGridCoord_t> RandomPoints(uint32_t count, Frame frame, uint32_t seed) {
    XorShift32 random(seed);
    std::vector<TarnWarpGridCoord_t> points(count);
    for (TarnWarpGridCoord_t& p : points) {
        p.x = frame.x0 + random.Unit() * frame.width;
        p.y = frame.y0 + random.Unit() * frame.height;
    }
    return points;
}

double Distance(TarnWarpGridCoord_t a, TarnWarpGridCoord_t b) {
    const double dx = static_cast<double>(a.x) - static_cast<double>(b.x);
    const double dy = static_cast<double>(a.y) - static_cast<double>(b.y);
    return std::sqrt(dx * dx + dy * dy);
}

bool IsFinite(TarnWarpGridCoord_t p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

LogErrorWatch::LogErrorWatch() {
    VexaHostSetLogSink(&LogErrorWatch::OnRecord, this);
}

LogErrorWatch::~LogErrorWatch() {
    // Unregisters so that no later record reaches a destroyed object.
    VexaHostSetLogSink(nullptr, nullptr);
}

void LogErrorWatch::OnRecord(void* user, const VexaHostLogRecord* record) {
    // Trace slices copy messages that already came through a log sink.
    if (record->sink == VEXA_HOST_SINK_TRACE_BEGIN || record->sink == VEXA_HOST_SINK_TRACE_END) {
        return;
    }
    LogErrorWatch* watch = static_cast<LogErrorWatch*>(user);
    // Keeps its own copy of the first text only; later messages just raise the count.
    if (watch->count_ == 0u) {
        watch->first_ = record->text;
    }
    ++watch->count_;
}

std::string LogErrorWatch::Summary() const {
    if (count_ == 0u) {
        return "";
    }
    char head[64];
    // The buffer holds just the count and fixed words; the message is appended as a string, so its
    // length doesn't matter.
    std::snprintf(head, sizeof head,
                  "%u library message(s), first: ", static_cast<unsigned>(count_));
    return head + first_;
}

}  // namespace zaniqbench
