#include "DefaultWarp.h"

#include <cstring>

namespace {

constexpr uint32_t kFrameWidth = 4000u;
constexpr uint32_t kFrameHeight = 3000u;

// 67 x 51 nodes with an outer ring: the lattice steps 8192 / 64 = 128 virtual units, that
// is 62.5 pixels of the 4000 x 3000 grid domain, and starts one step outside the frame.
constexpr uint32_t kGridColumns = 67u;
constexpr uint32_t kGridRows = 51u;
constexpr float kLatticeStep = 62.5f;
constexpr float kHalfWidth = 2000.0f;
constexpr float kHalfHeight = 1500.0f;

// Barrel distortion of the lens: an undistorted output position p samples the input at
// p * (1 + k * rho^2), rho measured in half diagonals (2500 pixels). k = -0.0234375 pulls
// the frame corners 2.3 % towards the centre.
constexpr float kRadialK = -0x1.8p-6f;
constexpr float kHalfDiagonalSquared = 6250000.0f;

// Stabilisation: every tile rotates by 0.0015 rad about the frame centre and shifts by a
// few pixels; neighbouring tiles differ by about a pixel so the blend stays smooth.
constexpr float kCos = 0x1.ffffdap-1f;
constexpr float kSin = 0x1.893742p-10f;
constexpr float kShiftX[3] = {-0x1p+0f, 0x0p+0f, 0x1.4p+0f};  // -1, 0, 1.25
constexpr float kShiftY[3] = {0x1.8p-1f, 0x0p+0f, -0x1p-1f};  // 0.75, 0, -0.5
constexpr float kShiftXPerRow = 0x1p-2f;                      // 0.25 more per row

void buildGrid(OXAWarpsCropTransform* record) {
    record->gridEnable = 1u;
    record->geometry = 2u;
    record->gridDefinedOn = ZANDimension{kFrameWidth, kFrameHeight};
    for (uint32_t r = 0; r < kGridRows; ++r) {
        // Centred grid-domain coordinates: the virtual conversion only scales node values.
        const float y = static_cast<float>(r) * kLatticeStep - (kHalfHeight + kLatticeStep);
        for (uint32_t c = 0; c < kGridColumns; ++c) {
            const float x = static_cast<float>(c) * kLatticeStep - (kHalfWidth + kLatticeStep);
            const float rho2 = (x * x + y * y) / kHalfDiagonalSquared;
            const float factor = 1.0f + kRadialK * rho2;
            record->gridNodes[r * kGridColumns + c] = ZANPointF{x * factor, y * factor};
        }
    }
}

void buildMatrices(OXAWarpsCropTransform* record) {
    record->perspectiveEnable = 1u;
    record->perspectiveColumns = 3u;
    record->perspectiveRows = 3u;
    record->perspectiveWeight = 256u;
    record->perspectiveDefinedOn = ZANDimension{kFrameWidth, kFrameHeight};
    for (uint32_t r = 0; r < 3u; ++r) {
        for (uint32_t c = 0; c < 3u; ++c) {
            float* m = record->perspectiveMatrices[r * 3u + c];
            m[0] = kCos;
            m[1] = -kSin;
            m[2] = kShiftX[c] + static_cast<float>(r) * kShiftXPerRow;
            m[3] = kSin;
            m[4] = kCos;
            m[5] = kShiftY[r];
            m[6] = 0.0f;
            m[7] = 0.0f;
            m[8] = 1.0f;
        }
    }
}

}  // namespace

void ZanIQBuildDefaultRecord(OXAWarpsCropTransform* record) {
    std::memset(record, 0, sizeof *record);
    buildGrid(record);
    buildMatrices(record);
    record->pointDomain = ZANDimension{kFrameWidth, kFrameHeight};
}
