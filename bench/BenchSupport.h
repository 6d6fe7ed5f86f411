// Shared fixtures of the benchmark programs: lens-like grids, near-identity matrix tilings,
// point sets spread over a frame, and a watch that turns any library error message into a
// failed benchmark. Every value is built with + - * / only, so the fixtures are the same on
// every build and the timed work does not depend on the compiler.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TarnWarp.h"
#include "VexaHostControl.h"

namespace zaniqbench {

// Radial distortion of the lens fixtures: a node at radius r lies at r * (1 + k r^2 / R^2),
// R the half diagonal of the virtual domain (5120). k = 3 % moves the domain corners
// outwards by about 154 virtual units.
constexpr float kLensStrength = 0.03f;
constexpr float kLensRadiusSquared = 26214400.0f;  // 4096^2 + 3072^2, exact in float

// Where the lens fixture puts the lattice position (x, y) (centred virtual coordinates).
TarnWarpGridCoord_t LensPosition(float x, float y);

// Lattice position of node (row, column) of an outer-ring grid with the given step:
// (-4096 + (column - 1) * step, -3072 + (row - 1) * step).
TarnWarpGridCoord_t OuterRingLatticePosition(uint32_t row, uint32_t column, float step);

// Fills columns x rows nodes of an outer-ring lens grid (67 x 51: step 128, 35 x 27: step
// 256). Each node is LensPosition of its lattice position multiplied by (scaleX, scaleY),
// which expresses it in the units of another domain (1 for the virtual domain).
void FillOuterRingLensGrid(uint32_t columns, uint32_t rows, float scaleX, float scaleY,
                           TarnWarpGridCoord_t* nodes);

// A near-identity tiling of columns x rows matrices for centred coordinates of a domain
// halfWidth x halfHeight from its centre: each tile scales by a few parts per thousand,
// shears slightly, shifts by a few units and carries a small perspective term; the tiles
// differ a little from each other so that the tile blend has work to do.
void FillNearIdentityMatrices(uint32_t columns, uint32_t rows, float halfWidth, float halfHeight,
                              float* matrices);

// Projects (x, y) through one matrix in double precision (the reference for checks).
TarnWarpGridCoord_t ProjectReference(const float* m, double x, double y);

// Seeded xorshift32: the same sequence on every platform.
class XorShift32 {
  public:
    explicit XorShift32(uint32_t seed) : state_(seed != 0u ? seed : 0x9E3779B9u) {}
    uint32_t Next();
    // Uniform in [0, 1), 24 random bits.
    float Unit();

  private:
    uint32_t state_;
};

// A rectangle points are spread over.
struct Frame {
    float x0;
    float y0;
    float width;
    float height;
};

constexpr Frame kVirtualFrame{-4096.0f, -3072.0f, 8192.0f, 6144.0f};

// count points (a perfect square: 1, 4, 100, 10000, ...) on a jittered raster of the frame,
// one per cell, each moved from its cell centre by up to 40 % of the cell. Raster order
// runs row by row; shuffled gives the same points in a seeded random order.
std::vector<TarnWarpGridCoord_t> FramePoints(uint32_t count, Frame frame, uint32_t seed,
                                             bool shuffled);

// count uniformly random points inside the frame.
std::vector<TarnWarpGridCoord_t> RandomPoints(uint32_t count, Frame frame, uint32_t seed);

// Euclidean distance in double precision.
double Distance(TarnWarpGridCoord_t a, TarnWarpGridCoord_t b);
bool IsFinite(TarnWarpGridCoord_t p);

// While alive, collects every message of the log channels. With the default switches only
// errors get through, so a benchmark whose verification pass logs anything has met an error.
class LogErrorWatch {
  public:
    LogErrorWatch();
    ~LogErrorWatch();
    LogErrorWatch(const LogErrorWatch&) = delete;
    LogErrorWatch& operator=(const LogErrorWatch&) = delete;

    bool Clean() const { return count_ == 0u; }
    // "" when clean; otherwise the first message and how many there were.
    std::string Summary() const;

  private:
    static void OnRecord(void* user, const VexaHostLogRecord* record);
    uint32_t count_ = 0u;
    std::string first_;
};

}  // namespace zaniqbench
