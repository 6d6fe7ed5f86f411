/*
 * Turns roll, pitch and yaw into a rotation matrix, and fits a small tiling of homographies that
 * reproduces such rotations after the warp grid. BuildTiles samples the output frame on a lattice,
 * asking the calibration model where a position lands without rotation and with each tile row's
 * rotation. From those samples it solves one weighted least-squares fit per tile and stores the
 * matrices as floats. It then runs the stored floats over the same lattice to find the largest
 * distance from the exact model. The fit and the measurement share TileBlend, so they agree on
 * which tiles cover a position.
 */
#include "Stabilisation.h"

#include <cmath>
#include <vector>

#include "CalibrationModel.h"
#include "DeskMath.h"

namespace zaniq {

namespace {

// The extent on which TileBlend lays out the tile centres. BuildTiles scales centred frame pixels
// to it and passes the same sizes again as the integers 8192u and 6144u, so the constants and
// those arguments have to change together.
constexpr double kVirtualWidth = 8192.0;
constexpr double kVirtualHeight = 6144.0;
// The lattice of the output frame the tiles are fitted on and the tiling is measured on.
constexpr int kLatticeColumns = 64;
constexpr int kLatticeRows = 48;

// The product a b: applied to a column vector, b acts first and a second. RotationMatrix and the K
// R K^-1 fallback both depend on that order.
Matrix3 Multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 p{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            p.m[r * 3 + c] =
                a.m[r * 3] * b.m[c] + a.m[r * 3 + 1] * b.m[3 + c] + a.m[r * 3 + 2] * b.m[6 + c];
        }
    }
    return p;
}

// Where a position lies between the tile centres along one axis of n tiles over the
// virtual extent: the tiles on either side and the weight of the second. Beyond the
// outermost centres the edge tile applies alone.
struct Between {
    uint32_t first;
    uint32_t second;
    double weight;
};

// The position is measured from the centre of the extent, and n must be at least 1. For n = 3 and
// extent 8192 the integer division gives a size of 2731 and the centres lie at -2731, 0 and 2731,
// so position 1000 falls between tiles 1 and 2 with weight 1000 / 2731, about 0.37, for the
// second.
Between TileBlend(double position, uint32_t n, uint32_t extent) {
    if (n == 1) {
        return Between{0, 0, 0.0};
    }
    const double size = static_cast<double>((extent + n - 1) / n);
    const double half = static_cast<double>(extent) / 2.0 + 0.5;
    auto centre = [&](uint32_t k) { return size * (static_cast<double>(k) + 0.5) - half; };
    // Both ends are settled before the search below, which is what keeps j within n - 1 there.
    if (position <= centre(0)) {
        return Between{0, 0, 0.0};
    }
    if (position >= centre(n - 1)) {
        return Between{n - 1, n - 1, 0.0};
    }
    uint32_t j = 1;
    while (position >= centre(j)) {
        ++j;
    }
    return Between{j - 1, j, (position - centre(j - 1)) / (centre(j) - centre(j - 1))};
}

// Projects (x, y, 1) through a row-major 3 x 3 tile and divides by the third component; a zero w
// gives infinities or NaN, passed on as they are. The entries are the stored floats, so the
// measured error includes their rounding.
void ApplyTile(const float* m, double x, double y, double* px, double* py) {
    const double w =
        static_cast<double>(m[6]) * x + static_cast<double>(m[7]) * y + static_cast<double>(m[8]);
    *px = (static_cast<double>(m[0]) * x + static_cast<double>(m[1]) * y +
           static_cast<double>(m[2])) /
          w;
    *py = (static_cast<double>(m[3]) * x + static_cast<double>(m[4]) * y +
           static_cast<double>(m[5])) /
          w;
}

double Lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

// The weight tile k has at a position between the centres (its share of the blend).
double TileWeight(const Between& between, uint32_t k) {
    // One tile applies alone, at an edge or with n = 1, and takes the whole share. Otherwise the
    // two shares add up to 1 and a third tile gets 0.
    if (between.first == between.second) {
        return between.first == k ? 1.0 : 0.0;
    }
    if (between.first == k) {
        return 1.0 - between.weight;
    }
    return between.second == k ? between.weight : 0.0;
}

// Solves the 8 x 8 system a x = b in place by Gaussian elimination with partial pivoting;
// false when a pivot vanishes.
bool Solve(double (&a)[8][8], double (&b)[8], double (&x)[8]) {
    constexpr int n = 8;
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int r = col + 1; r < n; ++r) {
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) {
                pivot = r;
            }
        }
        // The negated comparison refuses a NaN pivot as well. A tile that no sample reached has an
        // all-zero system and ends here at the first column.
        if (!(std::fabs(a[pivot][col]) > 1e-300)) {
            return false;
        }
        if (pivot != col) {
            for (int c = 0; c < n; ++c) {
                const double t = a[col][c];
                a[col][c] = a[pivot][c];
                a[pivot][c] = t;
            }
            const double t = b[col];
            b[col] = b[pivot];
            b[pivot] = t;
        }
        for (int r = col + 1; r < n; ++r) {
            const double f = a[r][col] / a[col][col];
            for (int c = col; c < n; ++c) {
                a[r][c] -= f * a[col][c];
            }
            b[r] -= f * b[col];
        }
    }
    for (int r = n - 1; r >= 0; --r) {
        double sum = b[r];
        for (int c = r + 1; c < n; ++c) {
            sum -= a[r][c] * x[c];
        }
        x[r] = sum / a[r][r];
    }
    for (double value : x) {
        if (!std::isfinite(value)) {
            return false;
        }
    }
    return true;
}

// One lattice position of the output frame: where the grid sends it (centred sensor
// pixels) and where each tile row's rotation sends it in the exact model.
struct Sample {
    double px, py;
    // One entry per tile row, which limits a tiling to three rows; entries past the request's rows
    // stay 0.
    double ex[3], ey[3];
};

}  // namespace

Matrix3 IdentityMatrix() {
    return Matrix3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
}

// Multiplied so that yaw acts on the ray first, then pitch, then roll. With a yaw of 30 degrees
// alone the forward ray (0, 0, 1) becomes (0.5, 0, 0.866), which is x = 0.577 once brought back to
// z = 1.
Matrix3 RotationMatrix(const Rotation& rotation) {
    const double cr = math::CosDegrees(rotation.rollDegrees);
    const double sr = math::SinDegrees(rotation.rollDegrees);
    const double cp = math::CosDegrees(rotation.pitchDegrees);
    const double sp = math::SinDegrees(rotation.pitchDegrees);
    const double cy = math::CosDegrees(rotation.yawDegrees);
    const double sy = math::SinDegrees(rotation.yawDegrees);
    const Matrix3 roll{{cr, -sr, 0, sr, cr, 0, 0, 0, 1}};
    const Matrix3 pitch{{1, 0, 0, 0, cp, -sp, 0, sp, cp}};
    const Matrix3 yaw{{cy, 0, sy, 0, 1, 0, -sy, 0, cy}};
    return Multiply(Multiply(roll, pitch), yaw);
}

bool RotateRay(const Matrix3& rotation, double* x, double* y) {
    const double* m = rotation.m;
    const double z = m[6] * *x + m[7] * *y + m[8];
    // Taken for a NaN z too. The caller's ray is still unchanged at this point.
    if (!(z > 0.0)) {
        return false;
    }
    // Both results are computed before either is stored, because the second still needs the old x.
    const double rx = m[0] * *x + m[1] * *y + m[2];
    const double ry = m[3] * *x + m[4] * *y + m[5];
    *x = rx / z;
    *y = ry / z;
    return true;
}

// Needs 1 to 3 tile rows, at least one column, and either a single rotation or one per tile row. A
// failure while sampling leaves the record unchanged, but one during the final measurement comes
// after the tiles were written. In both cases *error names the position and *errorPx is not set.
bool BuildTiles(const CalibrationModel& model, const lens::Camera& output,
                const WarpRequest& request, OXAWarpsCropTransform* record, double* errorPx,
                std::string* error) {
    const double width = model.width();
    const double height = model.height();
    const uint32_t rows = request.tileRows;
    const uint32_t columns = request.tileColumns;
    const size_t rotations = request.rotations.size();
    auto rotationIndex = [&](uint32_t r) { return rotations == 1 ? 0u : r; };

    // The lattice: the grid's closed form and the exact model of each tile row's rotation.
    std::vector<Sample> samples;
    samples.reserve((kLatticeColumns + 1) * (kLatticeRows + 1));
    Matrix3 turn[3];
    for (uint32_t r = 0; r < rows; ++r) {
        turn[r] = RotationMatrix(request.rotations[rotationIndex(r)]);
    }
    for (int j = 0; j <= kLatticeRows; ++j) {
        const double v = static_cast<double>(j) * height / kLatticeRows;
        for (int i = 0; i <= kLatticeColumns; ++i) {
            const double u = static_cast<double>(i) * width / kLatticeColumns;
            Sample sample{};
            double gu = 0.0;
            double gv = 0.0;
            if (!model.OutputToSensor(output, IdentityMatrix(), u, v, &gu, &gv)) {
                *error = "output position (" + NumberText(u) + ", " + NumberText(v) +
                         "): " + model.FailureText();
                return false;
            }
            sample.px = gu - width / 2.0;
            sample.py = gv - height / 2.0;
            for (uint32_t r = 0; r < rows; ++r) {
                double eu = 0.0;
                double ev = 0.0;
                if (!model.OutputToSensor(output, turn[r], u, v, &eu, &ev)) {
                    *error = "rotations[" + std::to_string(rotationIndex(r)) +
                             "]: turns output position (" + NumberText(u) + ", " + NumberText(v) +
                             ") " + model.FailureText();
                    return false;
                }
                sample.ex[r] = eu - width / 2.0;
                sample.ey[r] = ev - height / 2.0;
            }
            samples.push_back(sample);
        }
    }

    // Each tile: the homography that best maps the grid's positions to the exact model's
    // (linear least squares, weighted by the tile's share of the blend, on positions scaled
    // to about unity); K R K^-1 of the sensor camera if the fit is singular.
    const double scale = (width > height ? width : height) / 2.0;
    // The sensor camera, with its principal point moved to the same centred pixels as the samples,
    // and its inverse written out. Both serve only the fallback for a singular fit.
    const lens::Camera& k = model.sensor();
    const double kcx = k.cx - width / 2.0;
    const double kcy = k.cy - height / 2.0;
    const Matrix3 camera{{k.fx, k.skew, kcx, 0, k.fy, kcy, 0, 0, 1}};
    const Matrix3 inverse{{1.0 / k.fx, -k.skew / (k.fx * k.fy),
                           (k.skew * kcy - kcx * k.fy) / (k.fx * k.fy), 0, 1.0 / k.fy, -kcy / k.fy,
                           0, 0, 1}};
    for (uint32_t tr = 0; tr < rows; ++tr) {
        for (uint32_t tc = 0; tc < columns; ++tc) {
            double a[8][8] = {};
            double b[8] = {};
            for (const Sample& sample : samples) {
                // The shares follow from where the grid puts the sample, before a tile moves it.
                // On a frame 4000 pixels wide, px = 1000 becomes 2048 on the virtual extent.
                const Between across =
                    TileBlend(sample.px * (kVirtualWidth / width), columns, 8192u);
                const Between down = TileBlend(sample.py * (kVirtualHeight / height), rows, 6144u);
                const double w = TileWeight(across, tc) * TileWeight(down, tr);
                if (w == 0.0) {
                    continue;
                }
                const double x = sample.px / scale;
                const double y = sample.py / scale;
                const double tx = sample.ex[tr] / scale;
                const double ty = sample.ey[tr] / scale;
                // Multiplying out tx = (h0 x + h1 y + h2) / (h6 x + h7 y + 1) gives an equation
                // that is linear in the eight unknowns, with the ninth element fixed at 1. rowY is
                // the same for ty.
                const double rowX[8] = {x, y, 1.0, 0.0, 0.0, 0.0, -x * tx, -y * tx};
                const double rowY[8] = {0.0, 0.0, 0.0, x, y, 1.0, -x * ty, -y * ty};
                for (int m = 0; m < 8; ++m) {
                    for (int n = 0; n < 8; ++n) {
                        // Sums the normal equations, so an 8 x 8 system is left to solve however
                        // many samples took part.
                        a[m][n] += w * (rowX[m] * rowX[n] + rowY[m] * rowY[n]);
                    }
                    b[m] += w * (rowX[m] * tx + rowY[m] * ty);
                }
            }
            double h[8] = {};
            Matrix3 tile{};
            if (Solve(a, b, h)) {
                // Back to pixels: H = diag(s, s, 1) Hn diag(1/s, 1/s, 1).
                tile = Matrix3{{h[0], h[1], h[2] * scale, h[3], h[4], h[5] * scale, h[6] / scale,
                                h[7] / scale, 1.0}};
            } else {
                tile = Multiply(Multiply(camera, turn[tr]), inverse);
            }
            float* m = record->perspectiveMatrices[tr * columns + tc];
            for (int e = 0; e < 9; ++e) {
                // Brings the last element to 1, which the fitted form has already and the fallback
                // need not have.
                m[e] = static_cast<float>(tile.m[e] / tile.m[8]);
            }
        }
    }
    record->perspectiveEnable = 1u;
    record->perspectiveColumns = columns;
    record->perspectiveRows = static_cast<uint8_t>(rows);
    record->perspectiveWeight = 256u;
    record->perspectiveDefinedOn = ZANDimension{request.frameWidth, request.frameHeight};

    // The tiling (its float matrices, blended as the block blends them) against the exact
    // model; with one rotation per tile row the exact rotation's angles are blended between
    // the row centres as the tiles are.
    double largest = 0.0;
    // Runs over the lattice in the order in which the samples were pushed, so index picks the
    // matching one.
    size_t index = 0;
    for (int j = 0; j <= kLatticeRows; ++j) {
        const double v = static_cast<double>(j) * height / kLatticeRows;
        for (int i = 0; i <= kLatticeColumns; ++i, ++index) {
            const double u = static_cast<double>(i) * width / kLatticeColumns;
            const Sample& sample = samples[index];
            const Between across = TileBlend(sample.px * (kVirtualWidth / width), columns, 8192u);
            const Between down = TileBlend(sample.py * (kVirtualHeight / height), rows, 6144u);
            double tx = 0.0;
            double ty = 0.0;
            // Up to four tiles share the position. At an edge both entries name the same tile with
            // weights 1 and 0, so it counts once.
            const uint32_t rowOf[2] = {down.first, down.second};
            const double rowWeight[2] = {1.0 - down.weight, down.weight};
            const uint32_t columnOf[2] = {across.first, across.second};
            const double columnWeight[2] = {1.0 - across.weight, across.weight};
            for (int a = 0; a < 2; ++a) {
                for (int b = 0; b < 2; ++b) {
                    double mx = 0.0;
                    double my = 0.0;
                    ApplyTile(record->perspectiveMatrices[rowOf[a] * columns + columnOf[b]],
                              sample.px, sample.py, &mx, &my);
                    tx += rowWeight[a] * columnWeight[b] * mx;
                    ty += rowWeight[a] * columnWeight[b] * my;
                }
            }
            double ex = sample.ex[down.first];
            double ey = sample.ey[down.first];
            // Between two rows the reference is the exact model of the interpolated angles, which
            // has to be evaluated anew: pitches of 1 and 3 degrees with weight 0.25 give 1.5.
            if (rotations > 1 && down.first != down.second) {
                const Rotation& first = request.rotations[down.first];
                const Rotation& second = request.rotations[down.second];
                Rotation blended;
                blended.rollDegrees = Lerp(first.rollDegrees, second.rollDegrees, down.weight);
                blended.pitchDegrees = Lerp(first.pitchDegrees, second.pitchDegrees, down.weight);
                blended.yawDegrees = Lerp(first.yawDegrees, second.yawDegrees, down.weight);
                double eu = 0.0;
                double ev = 0.0;
                if (!model.OutputToSensor(output, RotationMatrix(blended), u, v, &eu, &ev)) {
                    *error = "rotations: turn output position (" + NumberText(u) + ", " +
                             NumberText(v) + ") " + model.FailureText();
                    return false;
                }
                ex = eu - width / 2.0;
                ey = ev - height / 2.0;
            }
            const double dx = tx - ex;
            const double dy = ty - ey;
            const double distance = std::sqrt(dx * dx + dy * dy);
            if (distance > largest) {
                largest = distance;
            }
        }
    }
    *errorPx = largest;
    return true;
}

}  // namespace zaniq
