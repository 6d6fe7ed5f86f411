#include "Stabilisation.h"

#include <cmath>
#include <cstdio>

#include "CalibrationModel.h"
#include "DeskMath.h"

namespace zaniq {

namespace {

constexpr double kVirtualWidth = 8192.0;
constexpr double kVirtualHeight = 6144.0;
// The lattice of the frame the tiling is measured on.
constexpr int kErrorColumns = 64;
constexpr int kErrorRows = 48;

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

Between TileBlend(double position, uint32_t n, uint32_t extent) {
    if (n == 1) {
        return Between{0, 0, 0.0};
    }
    const double size = static_cast<double>((extent + n - 1) / n);
    const double half = static_cast<double>(extent) / 2.0 + 0.5;
    auto centre = [&](uint32_t k) { return size * (static_cast<double>(k) + 0.5) - half; };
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

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

}  // namespace

Matrix3 IdentityMatrix() {
    return Matrix3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
}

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
    if (!(z > 0.0)) {
        return false;
    }
    const double rx = m[0] * *x + m[1] * *y + m[2];
    const double ry = m[3] * *x + m[4] * *y + m[5];
    *x = rx / z;
    *y = ry / z;
    return true;
}

bool BuildTiles(const CalibrationModel& model, const lens::Camera& output,
                const WarpRequest& request, OXAWarpsCropTransform* record, double* errorPx,
                std::string* error) {
    const double width = model.width();
    const double height = model.height();
    // The sensor camera in centred pixels of the frame, and its inverse.
    const lens::Camera& k = model.sensor();
    const double cx = k.cx - width / 2.0;
    const double cy = k.cy - height / 2.0;
    const Matrix3 camera{{k.fx, k.skew, cx, 0, k.fy, cy, 0, 0, 1}};
    const Matrix3 inverse{{1.0 / k.fx, -k.skew / (k.fx * k.fy),
                           (k.skew * cy - cx * k.fy) / (k.fx * k.fy), 0, 1.0 / k.fy, -cy / k.fy, 0,
                           0, 1}};
    const uint32_t rows = request.tileRows;
    const uint32_t columns = request.tileColumns;
    for (uint32_t r = 0; r < rows; ++r) {
        const Rotation& rotation = request.rotations[request.rotations.size() == 1 ? 0 : r];
        Matrix3 h = Multiply(Multiply(camera, RotationMatrix(rotation)), inverse);
        const double scale = h.m[8];
        for (uint32_t c = 0; c < columns; ++c) {
            float* tile = record->perspectiveMatrices[r * columns + c];
            for (int e = 0; e < 9; ++e) {
                tile[e] = static_cast<float>(h.m[e] / scale);
            }
        }
    }
    record->perspectiveEnable = 1u;
    record->perspectiveColumns = columns;
    record->perspectiveRows = static_cast<uint8_t>(rows);
    record->perspectiveWeight = 256u;
    record->perspectiveDefinedOn = ZANDimension{request.frameWidth, request.frameHeight};

    // The tiling against the exact model: the grid's closed form, then the blended tiles,
    // against the rotation turning the ray before the distortion (for one rotation per
    // tile row, its angles blended between the row centres as the tiles are).
    double largest = 0.0;
    for (int j = 0; j <= kErrorRows; ++j) {
        const double v = static_cast<double>(j) * height / kErrorRows;
        for (int i = 0; i <= kErrorColumns; ++i) {
            const double u = static_cast<double>(i) * width / kErrorColumns;
            double gu = 0.0;
            double gv = 0.0;
            if (!model.OutputToSensor(output, IdentityMatrix(), u, v, &gu, &gv)) {
                *error = "output position (" + Number(u) + ", " + Number(v) +
                         "): " + model.FailureText();
                return false;
            }
            const double px = gu - width / 2.0;
            const double py = gv - height / 2.0;
            const Between across = TileBlend(px * (kVirtualWidth / width), columns, 8192u);
            const Between down = TileBlend(py * (kVirtualHeight / height), rows, 6144u);
            double tx = 0.0;
            double ty = 0.0;
            const uint32_t rowOf[2] = {down.first, down.second};
            const double rowWeight[2] = {1.0 - down.weight, down.weight};
            const uint32_t columnOf[2] = {across.first, across.second};
            const double columnWeight[2] = {1.0 - across.weight, across.weight};
            for (int a = 0; a < 2; ++a) {
                for (int b = 0; b < 2; ++b) {
                    double mx = 0.0;
                    double my = 0.0;
                    ApplyTile(record->perspectiveMatrices[rowOf[a] * columns + columnOf[b]], px, py,
                              &mx, &my);
                    tx += rowWeight[a] * columnWeight[b] * mx;
                    ty += rowWeight[a] * columnWeight[b] * my;
                }
            }
            Rotation exact = request.rotations[0];
            if (request.rotations.size() > 1) {
                const Rotation& first = request.rotations[down.first];
                const Rotation& second = request.rotations[down.second];
                exact.rollDegrees = Lerp(first.rollDegrees, second.rollDegrees, down.weight);
                exact.pitchDegrees = Lerp(first.pitchDegrees, second.pitchDegrees, down.weight);
                exact.yawDegrees = Lerp(first.yawDegrees, second.yawDegrees, down.weight);
            }
            double eu = 0.0;
            double ev = 0.0;
            if (!model.OutputToSensor(output, RotationMatrix(exact), u, v, &eu, &ev)) {
                *error = "rotations: turn output position (" + Number(u) + ", " + Number(v) + ") " +
                         model.FailureText();
                return false;
            }
            const double dx = tx - (eu - width / 2.0);
            const double dy = ty - (ev - height / 2.0);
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
