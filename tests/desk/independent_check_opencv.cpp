// OpenCV's own projection and undistortion of the calibrations it defines: the pinhole
// model (Android's five terms are its k1, k2, p1, p2, k3 in another order) and the fisheye
// model. OpenCV's pinhole functions have no skew, and it has no lens-database profiles.
#include <cmath>
#include <limits>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "independent_check_models.h"

namespace check {

namespace {

cv::Matx33d cameraMatrix(const CameraMatrix& k) {
    return cv::Matx33d(k.fx, k.skew, k.cx, 0.0, k.fy, k.cy, 0.0, 0.0, 1.0);
}

// The coefficients in OpenCV's order.
std::vector<double> distortion(const FrameLens& lens) {
    if (lens.model == zaniq::LensModel::kAndroid) {
        const std::vector<double>& kappa = lens.coefficients;
        return {kappa[0], kappa[1], kappa[3], kappa[4], kappa[2]};
    }
    return lens.coefficients;
}

std::vector<cv::Point2d> toCv(const std::vector<Point2>& points) {
    std::vector<cv::Point2d> out;
    out.reserve(points.size());
    for (const Point2& p : points) {
        out.emplace_back(p.x, p.y);
    }
    return out;
}

std::vector<Point2> fromCv(const std::vector<cv::Point2d>& points) {
    std::vector<Point2> out;
    out.reserve(points.size());
    for (const cv::Point2d& p : points) {
        out.push_back(Point2{p.x, p.y});
    }
    return out;
}

class OpenCvReference final : public LensReference {
  public:
    const char* Name() const override { return "OpenCV"; }
    double UndistortStopPx() const override { return kUndistortStopPx; }

    bool Covers(const FrameLens& lens) const override {
        switch (lens.model) {
            case zaniq::LensModel::kPinhole:
            case zaniq::LensModel::kAndroid:
                return lens.sensor.skew == 0.0;
            case zaniq::LensModel::kFisheye:
                return true;
            default:
                return false;
        }
    }

    std::vector<Point2> Distort(const FrameLens& lens,
                                const std::vector<Point2>& normalised) const override {
        std::vector<cv::Point3d> rays;
        rays.reserve(normalised.size());
        for (const Point2& n : normalised) {
            rays.emplace_back(n.x, n.y, 1.0);
        }
        const cv::Vec3d rotation(lens.rotation[0], lens.rotation[1], lens.rotation[2]);
        std::vector<cv::Point2d> image;
        if (lens.model == zaniq::LensModel::kFisheye) {
            // The skew enters as alpha, a fraction of fx.
            cv::fisheye::projectPoints(rays, image, rotation, cv::Vec3d(0, 0, 0),
                                       cameraMatrix(lens.sensor), distortion(lens),
                                       lens.sensor.skew / lens.sensor.fx);
        } else {
            cv::projectPoints(rays, rotation, cv::Vec3d(0, 0, 0), cameraMatrix(lens.sensor),
                              distortion(lens), image);
        }
        return fromCv(image);
    }

    std::vector<Point2> Undistort(const FrameLens& lens, const std::vector<Point2>& sensor,
                                  const CameraMatrix& output) const override {
        std::vector<cv::Point2d> ideal;
        const cv::Matx33d p = cameraMatrix(output);
        // The undistorted ray is turned back before the output camera.
        cv::Matx33d turnBack;
        cv::Rodrigues(cv::Vec3d(-lens.rotation[0], -lens.rotation[1], -lens.rotation[2]), turnBack);
        if (lens.model == zaniq::LensModel::kFisheye) {
            // Its stopping rule is on the angle, not on pixels: run it far past 0.002 px.
            cv::fisheye::undistortPoints(
                toCv(sensor), ideal, cameraMatrix(lens.sensor), distortion(lens), turnBack, p,
                cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 200, 1e-12));
        } else {
            cv::undistortPoints(toCv(sensor), ideal, cameraMatrix(lens.sensor), distortion(lens),
                                turnBack, p,
                                cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS,
                                                 1000, kUndistortStopPx));
        }
        std::vector<Point2> out = fromCv(ideal);
        // Keep only answers that project back onto their point: the fixed-point iteration
        // of the pinhole undistortion can stall or diverge on a strong lens.
        std::vector<Point2> normalised;
        normalised.reserve(out.size());
        for (const Point2& q : out) {
            const double y = (q.y - output.cy) / output.fy;
            normalised.push_back(Point2{(q.x - output.cx - output.skew * y) / output.fx, y});
        }
        const std::vector<Point2> back = Distort(lens, normalised);
        for (size_t i = 0; i < out.size(); ++i) {
            if (!(std::hypot(back[i].x - sensor[i].x, back[i].y - sensor[i].y) <=
                  kUndistortStopPx)) {
                out[i] = Point2{std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::quiet_NaN()};
            }
        }
        return out;
    }
};

}  // namespace

std::unique_ptr<LensReference> MakeOpenCvReference() {
    return std::make_unique<OpenCvReference>();
}

}  // namespace check
