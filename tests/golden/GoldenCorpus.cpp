/*
 * Produces the repeatable inputs that the digest sections feed to the library, and reduces
 * floating-point results to bits for the digest. RandomLens draws a lens, GridLattice gives the
 * positions of a grid's nodes, and FillLensGrid runs each position through LensMap. The other
 * functions draw matrices, image sizes and point coordinates. All random values come from the
 * caller's generator, so adding, dropping or reordering a draw changes every value drawn after it
 * and with it the digest.
 */
#include "GoldenCorpus.h"

#include <cfloat>
#include <cstring>
#include <limits>

#include "FloatBits.h"

namespace golden {

void Digest::add(float value) {
    add(canonicalBits(value));
}

void Digest::add(double value) {
    add(canonicalBits(value));
}

namespace {

// Small rotations (0.5, -0.75, 1.5 and -2 degrees) as exact constants: a libm cos/sin
// may differ in its last bit between C libraries.
struct Rotation {
    double cosine, sine;
};
// The last entry is no rotation at all. RandomLens draws its index with a literal 5, which has to
// follow the size of this table.
constexpr Rotation kRotations[] = {
    {0x1.fffb02599c9cdp-1, 0x1.1df37c4954c21p-7},
    {0x1.fff4c54f76e1cp-1, -0x1.aceb7c72ca0a9p-7},
    {0x1.ffd315bbf4275p-1, 0x1.ace214390ca91p-6},
    {0x1.ffb0278bf0567p-1, -0x1.1de58c9f7dc27p-5},
    {1.0, 0.0},
};

// Dividing by this makes rr exactly 1 at the corner (4096, 3072), so the radial factor there is 1
// + k1 + k2.
constexpr double kHalfDiagonalSquared = 26214400.0;  // 4096^2 + 3072^2

}  // namespace

Lens RandomLens(TestRandom& random, double strength) {
    Lens lens{};
    lens.k1 = random.uniform(-strength, strength);
    lens.k2 = random.uniform(-0.25 * strength, 0.25 * strength);
    const Rotation& rotation = kRotations[random.below(5)];
    lens.cosine = rotation.cosine;
    lens.sine = rotation.sine;
    lens.h[0] = 1.0 + random.uniform(-0.01, 0.01);
    lens.h[1] = random.uniform(-0.01, 0.01);
    lens.h[2] = random.uniform(-40.0, 40.0);
    lens.h[3] = random.uniform(-0.01, 0.01);
    lens.h[4] = 1.0 + random.uniform(-0.01, 0.01);
    lens.h[5] = random.uniform(-40.0, 40.0);
    // The perspective terms are this small because they multiply coordinates in the thousands: at
    // the corner they move the divisor w by less than 0.02, so it stays well away from zero.
    lens.h[6] = random.uniform(-2e-6, 2e-6);
    lens.h[7] = random.uniform(-2e-6, 2e-6);
    return lens;
}

// Applies the radial factor first, then the rotation, then the homography; the order matters. With
// k1 = -0.04 and k2 = 0.01 the corner (4096, 3072) has the factor 0.97 and moves to (3973.12,
// 2979.84) before the rotation.
TarnWarpGridCoord_t LensMap(const Lens& lens, double x, double y) {
    double rr = (x * x + y * y) / kHalfDiagonalSquared;
    double radial = 1.0 + lens.k1 * rr + lens.k2 * (rr * rr);
    double px = x * radial;
    double py = y * radial;
    double rx = lens.cosine * px - lens.sine * py;
    double ry = lens.sine * px + lens.cosine * py;
    const double* h = lens.h;
    double w = h[6] * rx + h[7] * ry + 1.0;
    return TarnWarpGridCoord_t{static_cast<float>((h[0] * rx + h[1] * ry + h[2]) / w),
                               static_cast<float>((h[3] * rx + h[4] * ry + h[5]) / w)};
}

void FillLensGrid(const Lens& lens, uint32_t columns, uint32_t rows, float originX, float originY,
                  float step, double scaleX, double scaleY, TarnWarpGridCoord_t* nodes) {
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            // Each position is computed from its index, not by adding up steps, so rounding errors
            // do not build up across the grid.
            double x = static_cast<double>(originX) + static_cast<double>(c) * step;
            double y = static_cast<double>(originY) + static_cast<double>(r) * step;
            TarnWarpGridCoord_t value = LensMap(lens, x, y);
            nodes[r * columns + c] =
                TarnWarpGridCoord_t{static_cast<float>(static_cast<double>(value.x) * scaleX),
                                    static_cast<float>(static_cast<double>(value.y) * scaleY)};
        }
    }
}

// An outer ring has one extra node beyond each edge, hence three fewer spans than columns instead
// of one. 67 columns with a ring and 65 without both give 64 spans and a step of 128, but the
// ring's origin lies one step further out, at (-4224, -3200). The step is the same both ways, so
// the rows play no part. A ring needs at least three columns.
Lattice GridLattice(TarnWarpExtrapolationType_t type, uint32_t columns, uint32_t rows) {
    (void)rows;
    bool ring = type == EXTRAPOLATION_TYPE_OUTER_RING;
    uint32_t spans = columns - (ring ? 3u : 1u);
    float step = spans == 0 ? 0.0f : static_cast<float>(8192u / spans);
    float border = ring ? step : 0.0f;
    return Lattice{-4096.0f - border, -3072.0f - border, step};
}

void NearIdentityMatrix(TestRandom& random, float width, float height, float* m) {
    m[0] = 1.0f + random.uniform(-0.05f, 0.05f);
    m[1] = random.uniform(-0.05f, 0.05f);
    m[2] = random.uniform(-0.03f, 0.03f) * width;
    m[3] = random.uniform(-0.05f, 0.05f);
    m[4] = 1.0f + random.uniform(-0.05f, 0.05f);
    m[5] = random.uniform(-0.03f, 0.03f) * height;
    m[6] = random.uniform(-0.05f, 0.05f) / width;
    m[7] = random.uniform(-0.05f, 0.05f) / height;
    m[8] = 1.0f + random.uniform(-0.01f, 0.01f);
}

void WildMatrix(TestRandom& random, float* m) {
    for (int i = 0; i < 9; ++i) {
        m[i] = random.withSpecials(-4.0f, 4.0f);
    }
}

void SmoothTiling(TestRandom& random, float width, float height, float* matrices) {
    float base[9];
    NearIdentityMatrix(random, width, height, base);
    for (int tile = 0; tile < 9; ++tile) {
        float variation[9];
        NearIdentityMatrix(random, width, height, variation);
        for (int k = 0; k < 9; ++k) {
            float identity = (k == 0 || k == 4 || k == 8) ? 1.0f : 0.0f;
            // Only a quarter of the tile's departure from the identity is added: a variation of
            // 1.04 on the diagonal raises the base by 0.01. Without subtracting the identity, each
            // diagonal element would grow by a further 0.25.
            matrices[9 * tile + k] = base[k] + 0.25f * (variation[k] - identity);
        }
    }
}

TarnWarpDomain_t RandomDomain(TestRandom& random) {
    static const TarnWarpDomain_t kCommon[] = {
        {4000u, 3000u}, {1920u, 1080u}, {8192u, 6144u}, {4096u, 3072u}, {8192u, 3072u},
        {4032u, 3024u}, {640u, 480u},   {3840u, 2160u}, {1u, 1u},       {12345u, 777u},
    };
    if (random.below(4) == 0) {
        return TarnWarpDomain_t{1u + random.below(20000u), 1u + random.below(20000u)};
    }
    return kCommon[random.below(10)];
}

float RandomCoordinate(TestRandom& random, float low, float high) {
    switch (random.below(24)) {
        case 0:
            return low;
        case 1:
            return high;
        case 2:
            return random.uniform(-1e6f, 1e6f);
        // These values lie beyond the range of a signed 32-bit integer.
        case 3:
            return random.below(2) != 0 ? 3e9f : -3e9f;
        case 4:
            return random.withSpecials(low, high);
        case 5:
            return std::numeric_limits<float>::quiet_NaN();
        case 6:
            // Stretches the range by a quarter, so some points fall just outside it: for -4096 to
            // 4096 they reach 5120 either way.
            return random.uniform(low, high) * 1.25f;
        default:
            return random.uniform(low, high);
    }
}

}  // namespace golden
