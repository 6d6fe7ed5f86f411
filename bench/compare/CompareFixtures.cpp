/*
 * Builds the inputs and the reference calculations of the comparison: lens grids with their
 * matrices, repeatable point sets, and two ways of mapping points forward. A lens profile is
 * sampled in double at the lattice nodes and stored as float pixels counted from the frame centre,
 * the same coordinates the matrices work in. PlainForward reads such nodes directly, while
 * ForwardWarp converts a finished record into library structures once and then maps points through
 * them. Frame pixels, centred pixels and virtual units (8192 x 6144 for the frame) all occur here,
 * so check which one a value is in before changing it.
 */
#include "CompareFixtures.h"

#include <cmath>
#include <cstring>

namespace zaniqcompare {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Pixels per virtual unit: 4000 / 8192 = 3000 / 6144, the same on both axes.
constexpr double kPixelsPerVirtual = 4000.0 / 8192.0;

constexpr uint32_t kRandomPoints = 10000u;
// Must not be zero: the shifts and exclusive-ors of nextRandom would keep a zero state at zero.
constexpr uint32_t kRandomSeed = 0x2545F491u;

// Xorshift step: each of the three mixing lines can be undone, so a non-zero state never becomes
// zero. The new state is also the number returned, so equal seeds give equal sequences.
uint32_t nextRandom(uint32_t* state) {
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    return x;
}

// Uniform in [0, 1) from 24 random bits.
double unitRandom(uint32_t* state) {
    // Dropping the low 8 bits leaves 0 to 16777215, which a double holds exactly; the largest
    // result is 16777215 / 16777216, just under 1.
    return static_cast<double>(nextRandom(state) >> 8) * 0x1p-24;
}

// Takes the rounded square root as nx and rounds ny up, so the cells can outnumber the points: 10
// gives 3 x 4 = 12, and MakePoints leaves out the last two. The general rule would turn 1000 into
// 32 x 32, hence its own case.
void rasterShape(uint32_t count, uint32_t* nx, uint32_t* ny) {
    switch (count) {
        case 1000u:
            *nx = 40u;
            *ny = 25u;
            return;
        default: {
            uint32_t side =
                static_cast<uint32_t>(std::lround(std::sqrt(static_cast<double>(count))));
            // A count of 0 gives side 0; raising it to 1 avoids a division by zero, and ny still
            // comes out as 0.
            if (side == 0u) {
                side = 1u;
            }
            *nx = side;
            *ny = (count + side - 1u) / side;
            return;
        }
    }
}

// A centred homography: rotation by degrees, zoom, shift and keystone.
void homography(double degrees, double zoom, double tx, double ty, double g, double h, float m[9]) {
    const double a = degrees * kPi / 180.0;
    const double c = zoom * std::cos(a);
    const double s = zoom * std::sin(a);
    const double values[9] = {c, -s, tx, s, c, ty, g, h, 1.0};
    for (int k = 0; k < 9; ++k) {
        m[k] = static_cast<float>(values[k]);
    }
}

// Divides the adjugate by the determinant, which must not be zero. The cofactors c0 to c2 of the
// first row serve twice: for the determinant and as the first column of the inverse.
void invert3x3(const double m[9], double out[9]) {
    const double c0 = m[4] * m[8] - m[5] * m[7];
    const double c1 = m[5] * m[6] - m[3] * m[8];
    const double c2 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c0 + m[1] * c1 + m[2] * c2;
    const double q = 1.0 / det;
    out[0] = c0 * q;
    out[1] = (m[2] * m[7] - m[1] * m[8]) * q;
    out[2] = (m[1] * m[5] - m[2] * m[4]) * q;
    out[3] = c1 * q;
    out[4] = (m[0] * m[8] - m[2] * m[6]) * q;
    out[5] = (m[2] * m[3] - m[0] * m[5]) * q;
    out[6] = c2 * q;
    out[7] = (m[1] * m[6] - m[0] * m[7]) * q;
    out[8] = (m[0] * m[4] - m[1] * m[3]) * q;
}

// Catmull-Rom weights of the taps at -1, 0, +1, +2 for a fraction t in [0, 1).
inline void catmullRomWeights(float t, float w[4]) {
    // The weights sum to 1 for every t. For example, t = 0 gives 0, 1, 0, 0 and t = 0.5 gives
    // -0.0625, 0.5625, 0.5625, -0.0625.
    const float t2 = t * t;
    const float t3 = t2 * t;
    w[0] = 0.5f * (2.0f * t2 - t3 - t);
    w[1] = 0.5f * (3.0f * t3 - 5.0f * t2 + 2.0f);
    w[2] = 0.5f * (4.0f * t2 - 3.0f * t3 + t);
    w[3] = 0.5f * (t3 - t2);
}

// The cell of a lattice coordinate, clamped so that its 4 x 4 taps stay inside the grid.
inline int32_t clampedCell(float u, uint32_t count, float* fraction) {
    float cell = std::floor(u);
    const float last = static_cast<float>(count - 3u);
    // Written as a negated comparison so that NaN also lands in cell 1; the index stays valid and
    // only the fraction carries the NaN on.
    if (!(cell >= 1.0f)) {
        cell = 1.0f;
    } else if (cell > last) {
        // The fraction may reach 1 here: on the 67-column grid x = 4000 gives u = 65, the cell is
        // held at 64, and t = 1 puts all the weight on node 65.
        cell = last;
    }
    *fraction = u - cell;
    return static_cast<int32_t>(cell);
}

}  // namespace

GridShape ShapeOf(GridSize size) {
    if (size == GridSize::k67x51) {
        // The ring adds one step on each side: 66 intervals of 128 make 8448 = 8192 + 2 * 128, and
        // 50 make 6400 = 6144 + 2 * 128.
        return GridShape{67u, 51u, 128u, 2u};
    }
    return GridShape{35u, 27u, 256u, 1u};
}

void DistortCentred(const LensProfile& lens, double x, double y, double* dx, double* dy) {
    const double r = std::hypot(x, y) / kLensUnitPixels;
    // At the centre r is 0 and the ratio would be 0 / 0; any finite scale works there because x
    // and y are zero too.
    const double scale = r > 0.0 ? lens.DistortRadius(r) / r : 1.0;
    *dx = x * scale;
    *dy = y * scale;
}

void UndistortCentred(const LensProfile& lens, double x, double y, double* ux, double* uy) {
    const double r = std::hypot(x, y) / kLensUnitPixels;
    // When UndistortRadius does not converge, its NaN passes through the scale into both outputs.
    const double scale = r > 0.0 ? lens.UndistortRadius(r) / r : 1.0;
    *ux = x * scale;
    *uy = y * scale;
}

double LatticeReachUnits(GridSize size) {
    const double step = ShapeOf(size).step;
    // Measures to the corner node, one step beyond the frame corner on both axes. For step 128
    // that is hypot(4224, 3200) virtual units, about 2587.5 pixels or 1.725 lens units; the frame
    // corner itself is at 1.667.
    return std::hypot(4096.0 + step, 3072.0 + step) * kPixelsPerVirtual / kLensUnitPixels;
}

void SingleMatrix(float m[9]) {
    homography(0.6, 1.012, 9.5, -6.25, 1.5e-6, -1.0e-6, m);
}

void TiledMatrices(float m[9][9]) {
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const double dr = row - 1;
            const double dc = column - 1;
            // The middle tile equals SingleMatrix. Rows change rotation and shift, columns only
            // the keystone: the top row has 0.35 degrees and shift (4.5, -8.25), the bottom row
            // 0.85 degrees and (14.5, -4.25).
            homography(0.6 + 0.25 * dr, 1.012, 9.5 + 5.0 * dr, -6.25 + 2.0 * dr,
                       1.5e-6 + 0.5e-6 * dc, -1.0e-6, m[row * 3 + column]);
        }
    }
}

void ProjectPixel(const float m[9], double x, double y, double* px, double* py) {
    // The matrix expects coordinates relative to the centre, so the shift is taken off first and
    // added back after the division. The frame centre goes through SingleMatrix to (2009.5,
    // 1493.75).
    const double cx = x - kFrameCenterX;
    const double cy = y - kFrameCenterY;
    const double w = m[6] * cx + m[7] * cy + m[8];
    *px = (m[0] * cx + m[1] * cy + m[2]) / w + kFrameCenterX;
    *py = (m[3] * cx + m[4] * cy + m[5]) / w + kFrameCenterY;
}

void InversePixelMatrix(const float m[9], double out[9]) {
    // H_pixel = T H T^-1 with T the shift by the frame centre.
    const double tx = kFrameCenterX;
    const double ty = kFrameCenterY;
    double h[9];
    for (int k = 0; k < 9; ++k) {
        h[k] = m[k];
    }
    // H T^-1: column 2 becomes h2 - h0 tx - h1 ty (and likewise for each row).
    double a[9] = {h[0], h[1], h[2] - h[0] * tx - h[1] * ty,
                   h[3], h[4], h[5] - h[3] * tx - h[4] * ty,
                   h[6], h[7], h[8] - h[6] * tx - h[7] * ty};
    // T (H T^-1): rows 0 and 1 gain tx (ty) times row 2.
    for (int col = 0; col < 3; ++col) {
        // Row 2 is only read in this loop, so rows 0 and 1 can be updated in place.
        a[col] += tx * a[6 + col];
        a[3 + col] += ty * a[6 + col];
    }
    invert3x3(a, out);
}

void BuildRecord(const LensProfile& lens, GridSize size, Perspective perspective,
                 OXAWarpsCropTransform* record) {
    // Fields not set below rely on this zero fill: the perspective switch for kNone, and matrices
    // 1 to 8 for kSingle.
    std::memset(record, 0, sizeof *record);
    const GridShape shape = ShapeOf(size);
    record->gridEnable = 1u;
    record->geometry = shape.geometry;
    record->gridDefinedOn = ZANDimension{kFrameWidth, kFrameHeight};
    for (uint32_t r = 0; r < shape.rows; ++r) {
        for (uint32_t c = 0; c < shape.columns; ++c) {
            // Outer-ring lattice position of node (r, c) in virtual units, then in centred
            // pixels of the frame.
            const double vx = -4096.0 + (static_cast<double>(c) - 1.0) * shape.step;
            // Node 1 lies on the frame edge and node 0 one step outside it. With step 128, column
            // 1 is at -4096 (-2000 pixels) and column 65 at 4096 (+2000 pixels).
            const double vy = -3072.0 + (static_cast<double>(r) - 1.0) * shape.step;
            double dx;
            double dy;
            DistortCentred(lens, vx * kPixelsPerVirtual, vy * kPixelsPerVirtual, &dx, &dy);
            // Nodes are stored row by row and stay relative to the centre, which is why
            // PlainForward adds the centre at the end.
            record->gridNodes[r * shape.columns + c] =
                ZANPointF{static_cast<float>(dx), static_cast<float>(dy)};
        }
    }
    record->pointDomain = ZANDimension{kFrameWidth, kFrameHeight};
    if (perspective == Perspective::kNone) {
        return;
    }
    record->perspectiveEnable = 1u;
    record->perspectiveWeight = 256u;
    record->perspectiveDefinedOn = ZANDimension{kFrameWidth, kFrameHeight};
    if (perspective == Perspective::kSingle) {
        record->perspectiveColumns = 1u;
        record->perspectiveRows = 1u;
        SingleMatrix(record->perspectiveMatrices[0]);
    } else {
        record->perspectiveColumns = 3u;
        record->perspectiveRows = 3u;
        TiledMatrices(record->perspectiveMatrices);
    }
}

const char* PointSetName(PointSet set) {
    switch (set) {
        case PointSet::kRaster:
            return "raster";
        case PointSet::kRandom:
            return "random";
        case PointSet::kFaceBox:
            return "facebox";
    }
    return "?";
}

std::vector<ZANPointF> MakePoints(PointSet set, uint32_t count) {
    std::vector<ZANPointF> points;
    if (set == PointSet::kFaceBox) {
        const float left = 2500.0f, top = 700.0f, side = 400.0f;
        points = {{left, top}, {left + side, top}, {left + side, top + side}, {left, top + side}};
        return points;
    }
    if (set == PointSet::kRaster) {
        uint32_t nx;
        uint32_t ny;
        rasterShape(count, &nx, &ny);
        // Both loops also test the size, because rasterShape may return more cells than count.
        for (uint32_t j = 0; j < ny && points.size() < count; ++j) {
            for (uint32_t i = 0; i < nx && points.size() < count; ++i) {
                points.push_back(ZANPointF{static_cast<float>((i + 0.5) * kFrameWidth / nx),
                                           static_cast<float>((j + 0.5) * kFrameHeight / ny)});
            }
        }
        return points;
    }
    // The state is local and restarts from the seed, so a smaller set is a prefix of a larger one.
    // A count above 10,000 still yields 10,000 points.
    uint32_t state = kRandomSeed;
    for (uint32_t k = 0; k < kRandomPoints; ++k) {
        const double x = unitRandom(&state) * kFrameWidth;
        const double y = unitRandom(&state) * kFrameHeight;
        if (k < count) {
            points.push_back(ZANPointF{static_cast<float>(x), static_cast<float>(y)});
        }
    }
    return points;
}

void PlainForward(const PlainGrid& grid, const ZANPointF* in, unsigned int count, ZANPointF* out) {
    // Lattice coordinate of a pixel: node column c stands for virtual x = -4096 + (c - 1) s.
    const float ux = 8192.0f / (static_cast<float>(kFrameWidth) * grid.step);
    const float uy = 6144.0f / (static_cast<float>(kFrameHeight) * grid.step);
    const float cx = static_cast<float>(kFrameCenterX);
    const float cy = static_cast<float>(kFrameCenterY);
    for (unsigned int k = 0; k < count; ++k) {
        float tx;
        float ty;
        const int32_t i = clampedCell(in[k].x * ux + 1.0f, grid.columns, &tx);
        const int32_t j = clampedCell(in[k].y * uy + 1.0f, grid.rows, &ty);
        float wx[4];
        float wy[4];
        catmullRomWeights(tx, wx);
        catmullRomWeights(ty, wy);
        float sx = 0.0f;
        float sy = 0.0f;
        // Points at the tap one row up and one column left of the cell; clampedCell keeps i and j
        // at 1 or more, so neither index goes negative.
        const ZANPointF* row = grid.nodes + static_cast<size_t>(j - 1) * grid.columns + (i - 1);
        for (int r = 0; r < 4; ++r) {
            float rx = 0.0f;
            float ry = 0.0f;
            for (int c = 0; c < 4; ++c) {
                rx += wx[c] * row[c].x;
                ry += wx[c] * row[c].y;
            }
            // The weights are separable: each row is first blended along x, then the four row
            // results along y.
            sx += wy[r] * rx;
            sy += wy[r] * ry;
            row += grid.columns;
        }
        // Written only after in[k] has been used, so in and out may be the same array.
        out[k] = ZANPointF{sx + cx, sy + cy};
    }
}

ForwardWarp::ForwardWarp(const OXAWarpsCropTransform& record) {
    // Must agree with the geometry codes and sizes ShapeOf gives; any code other than 2 is read as
    // 35 x 27.
    const bool fine = record.geometry == 2u;
    const uint32_t columns = fine ? 67u : 35u;
    const uint32_t rows = fine ? 51u : 27u;
    // The warp below keeps raw pointers into these two vectors, so they must not be resized once
    // it is set up. Copying also lets the record go away after construction.
    nodes_.assign(record.gridNodes, record.gridNodes + columns * rows);
    matrices_.assign(&record.perspectiveMatrices[0][0], &record.perspectiveMatrices[0][0] + 81);

    warp_.grid.enable = record.gridEnable == 1u;
    warp_.grid.transformDefinedOn =
        TarnWarpDomain_t{record.gridDefinedOn.width, record.gridDefinedOn.height};
    warp_.grid.numRows = rows;
    warp_.grid.numColumns = columns;
    warp_.grid.grid = nodes_.data();
    warp_.grid.extrapolateType = EXTRAPOLATION_TYPE_OUTER_RING;

    warp_.matrices.enable = record.perspectiveEnable == 1u;
    warp_.matrices.transformDefinedOn =
        TarnWarpDomain_t{record.perspectiveDefinedOn.width, record.perspectiveDefinedOn.height};
    warp_.matrices.centerType = CENTERED;
    warp_.matrices.weight = record.perspectiveWeight;
    warp_.matrices.numRows = record.perspectiveRows;
    warp_.matrices.numColumns = record.perspectiveColumns;
    warp_.matrices.perspMatrices = matrices_.data();

    warp_.direction = OUT_2_IN;
    // Converts in place, so every field above must be filled first. On failure both stages are
    // switched off, and the cleared grid switch makes Apply return false.
    if (TarnWarpConvertToVirtualDomain(&warp_, &warp_) != TARN_WARP_OK) {
        warp_.grid.enable = false;
        warp_.matrices.enable = false;
    }
    // Forward: the block's own direction, grid first, then the matrices.
    warp_.direction = IN_2_OUT;
    size_ = TarnFloat2_t{static_cast<float>(record.pointDomain.width),
                         static_cast<float>(record.pointDomain.height)};
}

// Refuses unless the grid is enabled, so a record with matrices alone also gives false. The same
// size is passed for input and output.
bool ForwardWarp::Apply(const ZANPointF* in, unsigned int count, ZANPointF* out) const {
    if (!warp_.grid.enable) {
        return false;
    }
    return TarnWarpPoints(in, count, &warp_, &size_, &size_, out) == TARN_WARP_OK;
}

bool InsideFrame(const ZANPointF& p) {
    // Both edges count as inside, so x = 4000 passes; NaN fails every comparison and is outside.
    return p.x >= 0.0f && p.x <= static_cast<float>(kFrameWidth) && p.y >= 0.0f &&
           p.y <= static_cast<float>(kFrameHeight);
}

double Distance(const ZANPointF& a, double x, double y) {
    return std::hypot(static_cast<double>(a.x) - x, static_cast<double>(a.y) - y);
}

}  // namespace zaniqcompare
