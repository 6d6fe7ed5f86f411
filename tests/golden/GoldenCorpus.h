// Shared pieces of the determinism digest: the FNV-1a digest over result bit patterns,
// the section table, and the corpus models (lens-like grids, near-identity matrices).
//
// Every model value is computed with + - * / only, under the library's numeric flags
// (no contraction), so the corpus itself is identical on every build: only the library
// under test can make two builds print different digests. For the same reason two draws
// from the generator never sit in the arguments of one call (their order is unspecified
// and differs between compilers); braced lists and separate statements fix it.
#pragma once

#include <cstdint>
#include <vector>

#include "TarnWarp.h"
#include "TestRandom.h"

namespace golden {

// FNV-1a (64 bit) over little-endian bytes, whatever the host's byte order.
class Digest {
  public:
    void addByte(uint8_t byte) {
        state_ ^= byte;
        state_ *= 0x100000001b3ull;
    }
    void add(uint32_t word) {
        for (int shift = 0; shift < 32; shift += 8) {
            addByte(static_cast<uint8_t>(word >> shift));
        }
    }
    void add(uint64_t word) {
        add(static_cast<uint32_t>(word));
        add(static_cast<uint32_t>(word >> 32));
    }
    void add(int32_t value) { add(static_cast<uint32_t>(value)); }
    void add(bool value) { add(static_cast<uint32_t>(value ? 1u : 0u)); }
    // Exact bit patterns, so -0.0 and +0.0 differ. A NaN counts as one value: its sign and
    // payload come from the processor (x86-64 and AArch64 make different default NaNs).
    void add(float value);
    void add(double value);
    void add(const TarnWarpGridCoord_t& point) {
        add(point.x);
        add(point.y);
    }
    void add(const TarnWarpGridCoord_t* points, uint64_t count) {
        for (uint64_t i = 0; i < count; ++i) {
            add(points[i]);
        }
    }
    uint64_t value() const { return state_; }

  private:
    uint64_t state_ = 0xcbf29ce484222325ull;
};

struct Section {
    const char* name;
    void (*run)(Digest& digest);
};

// Sections of the warp library (GoldenTarnSections.cpp, GoldenInverseSections.cpp) and of
// the exported interface (GoldenInterfaceSections.cpp), in the order they are printed.
void SectionVirtualDomain(Digest& digest);
void SectionPerspective(Digest& digest);
void SectionRegularMatrices(Digest& digest);
void SectionMatrixInverse(Digest& digest);
void SectionGridFourCorners(Digest& digest);
void SectionGridOuterRing(Digest& digest);
void SectionExtrapolationPoints(Digest& digest);
void SectionBicubic(Digest& digest);
void SectionAtan2(Digest& digest);
void SectionAssistGrid(Digest& digest);
void SectionBarycentric(Digest& digest);
void SectionInverseGrid(Digest& digest);
void SectionWarpPointsForward(Digest& digest);
void SectionWarpPointsInterface(Digest& digest);
void SectionCropPoints(Digest& digest);
void SectionCropRegions(Digest& digest);
// The desk library's calibration records (GoldenDeskSections.cpp): a line of its own after
// the total.
void SectionDeskRecords(Digest& digest);

// ---- Corpus models ------------------------------------------------------------------------

// A lens-like forward mapping in centred virtual coordinates: radial distortion
// r (1 + k1 r^2/R^2 + k2 r^4/R^4) with R the half diagonal (5120), a small rotation, then
// a homography near the identity. Evaluated in double, rounded to float once.
struct Lens {
    double k1, k2;
    double cosine, sine;
    double h[8];  // h0..h7 of a homography with h8 = 1
};

// |k1| up to `strength`, |k2| up to a quarter of it. A few percent (0.04) is a mild lens,
// whose grids the first inverse estimate already meets within half a unit; 0.15 is a
// wide-angle lens, still monotonic over the outer ring, on which the refinement iterates.
constexpr double kMildLens = 0.04;
constexpr double kStrongLens = 0.15;
Lens RandomLens(TestRandom& random, double strength);
TarnWarpGridCoord_t LensMap(const Lens& lens, double x, double y);

// Nodes of a columns x rows grid whose node (r, c) is lens(origin + (c, r) * step), each
// component then multiplied by its scale (grids defined on a non-virtual domain).
void FillLensGrid(const Lens& lens, uint32_t columns, uint32_t rows, float originX, float originY,
                  float step, double scaleX, double scaleY, TarnWarpGridCoord_t* nodes);

// Lattice origin and step of a grid of the given type and size, as gridTransform sees it.
struct Lattice {
    float originX, originY, step;
};
Lattice GridLattice(TarnWarpExtrapolationType_t type, uint32_t columns, uint32_t rows);

// A homography near the identity for a centred domain of width x height: a few percent of
// shear and scale, shifts up to 3 % of the domain, perspective terms up to 5 % over it.
void NearIdentityMatrix(TestRandom& random, float width, float height, float* m);
// Nine elements anywhere, with the worst cases TestRandom::withSpecials mixes in.
void WildMatrix(TestRandom& random, float* m);

struct Tiling {
    uint32_t rows, columns;
};
// Nine tiles varying a little around one near-identity matrix, as a lens correction split
// into tiles does: the blended mapping stays smooth and invertible.
void SmoothTiling(TestRandom& random, float width, float height, float* matrices);

// Image sizes a camera pipeline uses, and a few odd ones.
TarnWarpDomain_t RandomDomain(TestRandom& random);

// One coordinate of a point: mostly inside [low, high], sometimes on a bound, far outside,
// huge, infinite or NaN.
float RandomCoordinate(TestRandom& random, float low, float high);

}  // namespace golden
