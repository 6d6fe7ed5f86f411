// The peer library's point mappings over the same points: its iterative undistortion with
// a 5-coefficient model fitted to the same lens, and its perspective transform for the
// single-matrix case. The arrays are wrapped, not copied, so a call does what a caller of
// that library would do with its own point buffers.
#include <cmath>
#include <cstdio>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include "CompareCases.h"

namespace zaniqcompare {

namespace {

// The criteria that stop once the peer's own reprojection error (in pixels) is below
// 0.25 px, about what the library's stop rule allows (0.5 virtual units, 0.244 px here).
constexpr double kPeerEpsilonPx = 0.25;
constexpr int kPeerMaxIterations = 100;
// Its default criteria run five iterations whatever the error; a result further off than
// this from what the model says is broken rather than merely unconverged.
constexpr double kPeerGrossPx = 20.0;
constexpr double kPerspectivePx = 1e-3;

std::string format(const char* what, double value) {
    char text[160];
    std::snprintf(text, sizeof text, "%s %.4g", what, value);
    return text;
}

// The camera matrix with focal length f: f = the lens unit times the fit's scale for the
// distorted image, the lens unit itself for the undistorted output.
cv::Mat cameraMatrix(double focal) {
    return (cv::Mat_<double>(3, 3) << focal, 0.0, kFrameCenterX, 0.0, focal, kFrameCenterY, 0.0,
            0.0, 1.0);
}

cv::Mat distortionCoefficients(const RadialPolynomial& fit) {
    return (cv::Mat_<double>(1, 5) << fit.k1, fit.k2, 0.0, 0.0, fit.k3);
}

// Where the peer's model sends an undistorted pixel position.
void distortWithFit(const RadialPolynomial& fit, const ZANPointF& q, double* x, double* y) {
    const double nx = (q.x - kFrameCenterX) / kLensUnitPixels;
    const double ny = (q.y - kFrameCenterY) / kLensUnitPixels;
    const double r = std::hypot(nx, ny);
    const double scale = r > 0.0 ? fit.DistortRadius(r) / r : fit.scale;
    *x = nx * scale * kLensUnitPixels + kFrameCenterX;
    *y = ny * scale * kLensUnitPixels + kFrameCenterY;
}

enum class Criteria { kDefault, kEpsilon };

class UndistortCase final : public CompareCase {
  public:
    UndistortCase(const Scenario& scenario, Criteria criteria, bool withMatrix)
        : setup_(*scenario.lens),
          criteria_(criteria),
          withMatrix_(withMatrix),
          in_(scenario.points),
          middle_(scenario.points.size()),
          out_(scenario.points.size()),
          camera_(cameraMatrix(kLensUnitPixels * scenario.lens->fit.scale)),
          output_(cameraMatrix(kLensUnitPixels)),
          coefficients_(distortionCoefficients(scenario.lens->fit)) {
        const int n = static_cast<int>(in_.size());
        src_ = cv::Mat(n, 1, CV_32FC2, in_.data());
        mid_ = cv::Mat(n, 1, CV_32FC2, middle_.data());
        dst_ = cv::Mat(n, 1, CV_32FC2, out_.data());
        SingleMatrix(single_);
        double inverse[9];
        InversePixelMatrix(single_, inverse);
        inverse_ = cv::Mat(3, 3, CV_64F, inverse).clone();
    }

    void Run() override {
        const cv::Mat& source = withMatrix_ ? mid_ : src_;
        if (withMatrix_) {
            cv::perspectiveTransform(src_, mid_, inverse_);
        }
        if (criteria_ == Criteria::kDefault) {
            cv::undistortPoints(source, dst_, camera_, coefficients_, cv::noArray(), output_);
        } else {
            cv::undistortPoints(source, dst_, camera_, coefficients_, cv::noArray(), output_,
                                cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS,
                                                 kPeerMaxIterations, kPeerEpsilonPx));
        }
    }

    CheckResult Check() const override {
        CheckResult result;
        if (dst_.data != reinterpret_cast<const uchar*>(out_.data())) {
            result.error = "the peer reallocated its output";
            return result;
        }
        for (size_t k = 0; k < in_.size(); ++k) {
            const ZANPointF& q = out_[k];
            if (!std::isfinite(q.x) || !std::isfinite(q.y)) {
                result.error = format("unmapped point, index", static_cast<double>(k));
                return result;
            }
            double ex;
            double ey;
            ExactInverse(setup_.lens, withMatrix_ ? single_ : nullptr, in_[k], &ex, &ey);
            if (!(ex >= 0.0 && ex <= kFrameWidth && ey >= 0.0 && ey <= kFrameHeight)) {
                ++result.outside;
                continue;
            }
            // The reprojection error in the peer's own model: what its criteria act on.
            const ZANPointF& target = withMatrix_ ? middle_[k] : in_[k];
            double x;
            double y;
            distortWithFit(setup_.fit, q, &x, &y);
            const double residual = std::hypot(x - target.x, y - target.y);
            result.maxErrorPx = std::fmax(result.maxErrorPx, residual);
            const double limit = criteria_ == Criteria::kEpsilon ? kPeerEpsilonPx : kPeerGrossPx;
            if (!(residual <= limit)) {
                result.error = format("reprojection error px", residual);
                return result;
            }
        }
        return result;
    }

    const std::vector<ZANPointF>& Output() const override { return out_; }

  private:
    const LensSetup& setup_;
    Criteria criteria_;
    bool withMatrix_;
    std::vector<ZANPointF> in_;
    std::vector<ZANPointF> middle_;
    std::vector<ZANPointF> out_;
    cv::Mat camera_;
    cv::Mat output_;
    cv::Mat coefficients_;
    cv::Mat src_;
    cv::Mat mid_;
    cv::Mat dst_;
    cv::Mat inverse_;
    float single_[9];
};

// The inverse of the single matrix alone, as the peer applies it.
class PerspectiveCase final : public CompareCase {
  public:
    explicit PerspectiveCase(const Scenario& scenario)
        : in_(scenario.points), out_(scenario.points.size()) {
        const int n = static_cast<int>(in_.size());
        src_ = cv::Mat(n, 1, CV_32FC2, in_.data());
        dst_ = cv::Mat(n, 1, CV_32FC2, out_.data());
        SingleMatrix(single_);
        InversePixelMatrix(single_, inverse_);
        matrix_ = cv::Mat(3, 3, CV_64F, inverse_).clone();
    }

    void Run() override { cv::perspectiveTransform(src_, dst_, matrix_); }

    CheckResult Check() const override {
        CheckResult result;
        for (size_t k = 0; k < in_.size(); ++k) {
            // Back through the forward matrix onto the point.
            double x;
            double y;
            ProjectPixel(single_, out_[k].x, out_[k].y, &x, &y);
            const double miss = std::hypot(x - in_[k].x, y - in_[k].y);
            result.maxErrorPx = std::fmax(result.maxErrorPx, miss);
            if (!(miss <= kPerspectivePx)) {
                result.error = format("perspective result off by px", miss);
                return result;
            }
        }
        return result;
    }

    const std::vector<ZANPointF>& Output() const override { return out_; }

  private:
    std::vector<ZANPointF> in_;
    std::vector<ZANPointF> out_;
    cv::Mat src_;
    cv::Mat dst_;
    cv::Mat matrix_;
    float single_[9];
    double inverse_[9];
};

}  // namespace

void AddPeerCases(std::vector<CaseKind>* kinds) {
    // Single-threaded like the library; the peer's thread pool would only blur the counts.
    cv::setNumThreads(1);
    kinds->push_back({"cv_undistort_default",
                      "peer undistortPoints, 5-coefficient fit, default criteria (5 iterations)",
                      [](const Scenario& s) -> std::unique_ptr<CompareCase> {
                          return std::make_unique<UndistortCase>(s, Criteria::kDefault, false);
                      }});
    kinds->push_back({"cv_undistort_eps025",
                      "peer undistortPoints, criteria: reprojection error below 0.25 px",
                      [](const Scenario& s) -> std::unique_ptr<CompareCase> {
                          return std::make_unique<UndistortCase>(s, Criteria::kEpsilon, false);
                      }});
    kinds->push_back({"cv_persp_undistort",
                      "peer perspectiveTransform (inverse matrix) then undistortPoints (default)",
                      [](const Scenario& s) -> std::unique_ptr<CompareCase> {
                          return std::make_unique<UndistortCase>(s, Criteria::kDefault, true);
                      }});
    kinds->push_back({"cv_perspectiveTransform", "peer perspectiveTransform of the inverse matrix",
                      [](const Scenario& s) -> std::unique_ptr<CompareCase> {
                          return std::make_unique<PerspectiveCase>(s);
                      }});
}

std::string PeerVersion() {
    return std::string("OpenCV ") + CV_VERSION;
}

}  // namespace zaniqcompare
