#include "CompareCases.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "TarnWarpInternal.h"

namespace zaniqcompare {

namespace {

// An inverse result must map back onto its point within this distance: the library stops
// refining once the forward image is within 0.5 virtual units (0.244 px in this frame);
// the rest is the rounding of the two pixel scalings and, with matrices, the inverse of the
// matrix step, which is not refined.
constexpr double kInverseResidualPx = 0.3;
// The tiled cases invert the matrices through a 16 x 16 assist grid, by linear
// interpolation only: a little more room.
constexpr double kTiledResidualPx = 1.0;
// Distance to the exact inverse of the lens: the grid's interpolation error comes on top.
constexpr double kExactInversePx = 1.0;
// A forward evaluation of the grid against the lens itself.
constexpr double kForwardPx = 0.25;

std::string format(const char* what, double value) {
    char text[160];
    std::snprintf(text, sizeof text, "%s %.4g", what, value);
    return text;
}

std::unique_ptr<OXAWarpsCropTransform> makeRecord(const LensProfile& lens, GridSize size,
                                                  Perspective perspective) {
    std::unique_ptr<OXAWarpsCropTransform> record(new OXAWarpsCropTransform);
    BuildRecord(lens, size, perspective, record.get());
    return record;
}

// ---- The library, through its exported interface -------------------------------------------

class LibraryCase final : public CompareCase {
  public:
    // With setupOnly the call passes a count of 0: the warp is still copied and converted
    // to the virtual domain, but no point is mapped. That is the fixed cost of a call.
    LibraryCase(const Scenario& scenario, GridSize size, Perspective perspective,
                bool setupOnly = false)
        : lens_(scenario.lens->lens),
          perspective_(perspective),
          setupOnly_(setupOnly),
          in_(scenario.points),
          out_(scenario.points.size()),
          record_(makeRecord(lens_, size, perspective)),
          forward_(*record_) {
        if (ZanIQUtils::AllocateTarnWarpsMemory(1u, &scratch_) != IQ_RESULT_SUCCESS) {
            scratch_ = nullptr;
        }
    }
    ~LibraryCase() override {
        if (scratch_ != nullptr) {
            ZanIQUtils::DeAllocateTarnWarpsMemory(1u, &scratch_);
        }
    }
    LibraryCase(const LibraryCase&) = delete;
    LibraryCase& operator=(const LibraryCase&) = delete;

    void Run() override {
        const unsigned count = setupOnly_ ? 0u : static_cast<unsigned>(in_.size());
        code_ = ZanIQUtils::ConvertToApplyWarpsForPoints(record_.get(), count, in_.data(),
                                                         out_.data(), scratch_);
    }

    CheckResult Check() const override {
        CheckResult result;
        if (code_ != IQ_RESULT_SUCCESS) {
            result.error = format("ConvertToApplyWarpsForPoints returned", code_);
            return result;
        }
        if (setupOnly_) {
            for (const ZANPointF& q : out_) {
                if (q.x != 0.0f || q.y != 0.0f) {
                    result.error = "a call with no points wrote an output";
                }
            }
            return result;
        }
        std::vector<ZANPointF> back(out_.size());
        if (!forward_.Apply(out_.data(), static_cast<unsigned>(out_.size()), back.data())) {
            result.error = "the forward warp of the check failed";
            return result;
        }
        const double limit =
            perspective_ == Perspective::kTiled3x3 ? kTiledResidualPx : kInverseResidualPx;
        float single[9];
        SingleMatrix(single);
        for (size_t k = 0; k < out_.size(); ++k) {
            const ZANPointF& q = out_[k];
            if (!std::isfinite(q.x) || !std::isfinite(q.y)) {
                result.error = format("unmapped point, index", static_cast<double>(k));
                return result;
            }
            if (!InsideFrame(q)) {
                // Beyond the output frame the library extrapolates from the border
                // triangles without refining: nothing to hold it to.
                ++result.outside;
                continue;
            }
            const double residual = Distance(back[k], in_[k].x, in_[k].y);
            result.maxErrorPx = std::fmax(result.maxErrorPx, residual);
            if (!(residual <= limit)) {
                result.error = format("forward image off its point by px", residual);
                return result;
            }
            if (perspective_ != Perspective::kTiled3x3) {
                double x;
                double y;
                ExactInverse(lens_, perspective_ == Perspective::kSingle ? single : nullptr, in_[k],
                             &x, &y);
                const double miss = Distance(q, x, y);
                if (!(miss <= kExactInversePx)) {
                    result.error = format("off the exact inverse of the lens by px", miss);
                    return result;
                }
            }
        }
        return result;
    }

    const std::vector<ZANPointF>& Output() const override { return out_; }

  private:
    LensProfile lens_;
    Perspective perspective_;
    bool setupOnly_;
    std::vector<ZANPointF> in_;
    std::vector<ZANPointF> out_;
    std::unique_ptr<OXAWarpsCropTransform> record_;
    ForwardWarp forward_;
    void* scratch_ = nullptr;
    int32_t code_ = -1;
};

// A different call sequence for the same conversion, built from the warp library's public
// entries only: the grid is scaled straight from the record into the scratch warp (one pass,
// no block copy of the nodes first), then the points are warped as the interface does.
// Its results must equal the interface's bit for bit; it measures what a fused copy and
// conversion would save per call.
class FusedCopyCase final : public CompareCase {
  public:
    explicit FusedCopyCase(const Scenario& scenario)
        : in_(scenario.points),
          out_(scenario.points.size()),
          record_(makeRecord(scenario.lens->lens, GridSize::k67x51, Perspective::kNone)) {
        if (ZanIQUtils::AllocateTarnWarpsMemory(1u, &scratch_) != IQ_RESULT_SUCCESS) {
            scratch_ = nullptr;
        }
    }
    ~FusedCopyCase() override {
        if (scratch_ != nullptr) {
            ZanIQUtils::DeAllocateTarnWarpsMemory(1u, &scratch_);
        }
    }
    FusedCopyCase(const FusedCopyCase&) = delete;
    FusedCopyCase& operator=(const FusedCopyCase&) = delete;

    void Run() override {
        TarnWarp_t* warp = static_cast<TarnWarp_t*>(scratch_);
        // The record's nodes are only read: the conversion writes into the scratch warp.
        TarnWarp_t view{};
        view.grid.enable = true;
        view.grid.transformDefinedOn =
            TarnWarpDomain_t{record_->gridDefinedOn.width, record_->gridDefinedOn.height};
        view.grid.numRows = 51u;
        view.grid.numColumns = 67u;
        view.grid.grid = const_cast<ZANPointF*>(record_->gridNodes);
        view.grid.extrapolateType = EXTRAPOLATION_TYPE_OUTER_RING;
        view.direction = OUT_2_IN;
        const TarnFloat2_t size{static_cast<float>(record_->pointDomain.width),
                                static_cast<float>(record_->pointDomain.height)};
        code_ = TarnWarpConvertToVirtualDomain(&view, warp);
        if (code_ == TARN_WARP_OK) {
            code_ = TarnWarpPoints(in_.data(), static_cast<unsigned>(in_.size()), warp, &size,
                                   &size, out_.data());
        }
    }

    CheckResult Check() const override {
        CheckResult result;
        if (code_ != TARN_WARP_OK) {
            result.error = format("the fused sequence returned", static_cast<double>(code_));
            return result;
        }
        // A fresh scratch warp, so the interface's call cannot lean on what Run left there.
        void* scratch = nullptr;
        if (ZanIQUtils::AllocateTarnWarpsMemory(1u, &scratch) != IQ_RESULT_SUCCESS) {
            result.error = "no scratch warp for the reference";
            return result;
        }
        std::vector<ZANPointF> reference(in_.size());
        const int32_t code = ZanIQUtils::ConvertToApplyWarpsForPoints(
            record_.get(), static_cast<unsigned>(in_.size()), in_.data(), reference.data(),
            scratch);
        ZanIQUtils::DeAllocateTarnWarpsMemory(1u, &scratch);
        if (code != IQ_RESULT_SUCCESS ||
            std::memcmp(reference.data(), out_.data(), out_.size() * sizeof(ZANPointF)) != 0) {
            result.error = "the fused sequence differs from the interface's result";
        }
        return result;
    }

    const std::vector<ZANPointF>& Output() const override { return out_; }

  private:
    std::vector<ZANPointF> in_;
    std::vector<ZANPointF> out_;
    std::unique_ptr<OXAWarpsCropTransform> record_;
    void* scratch_ = nullptr;
    uint32_t code_ = 0xFFFFFFFFu;
};

// ---- Forward evaluations of the same grid -----------------------------------------------

// Shared check: a forward evaluation must land on the lens's own distortion of the point.
CheckResult checkForward(const LensProfile& lens, const std::vector<ZANPointF>& in,
                         const std::vector<ZANPointF>& out) {
    CheckResult result;
    for (size_t k = 0; k < in.size(); ++k) {
        double x;
        double y;
        DistortCentred(lens, in[k].x - kFrameCenterX, in[k].y - kFrameCenterY, &x, &y);
        const double miss = Distance(out[k], x + kFrameCenterX, y + kFrameCenterY);
        result.maxErrorPx = std::fmax(result.maxErrorPx, miss);
        if (!(miss <= kForwardPx)) {
            result.error = format("forward evaluation off the lens by px", miss);
            return result;
        }
    }
    return result;
}

// The library's own forward kernel, gridTransform, over the points (with the same pixel
// scaling either side as the plain evaluation).
class GridTransformCase final : public CompareCase {
  public:
    GridTransformCase(const Scenario& scenario, GridSize size)
        : lens_(scenario.lens->lens),
          in_(scenario.points),
          out_(scenario.points.size()),
          record_(makeRecord(lens_, size, Perspective::kNone)) {
        const GridShape shape = ShapeOf(size);
        nodes_.assign(record_->gridNodes, record_->gridNodes + shape.columns * shape.rows);
        grid_.enable = true;
        grid_.transformDefinedOn = TarnWarpDomain_t{kFrameWidth, kFrameHeight};
        grid_.numRows = shape.rows;
        grid_.numColumns = shape.columns;
        grid_.grid = nodes_.data();
        grid_.extrapolateType = EXTRAPOLATION_TYPE_OUTER_RING;
        converted_ = TarnConvertGridToVirtualDomain(&grid_, &grid_) == TARN_WARP_OK;
    }

    void Run() override {
        const float sx = 8192.0f / static_cast<float>(kFrameWidth);
        const float sy = 6144.0f / static_cast<float>(kFrameHeight);
        const float kx = static_cast<float>(kFrameWidth) / 8192.0f;
        const float ky = static_cast<float>(kFrameHeight) / 6144.0f;
        for (size_t k = 0; k < in_.size(); ++k) {
            const ZANPointF v{in_[k].x * sx - 4096.0f, in_[k].y * sy - 3072.0f};
            ZANPointF o;
            gridTransform(v, &grid_, &o);
            out_[k] = ZANPointF{(o.x + 4096.0f) * kx, (o.y + 3072.0f) * ky};
        }
    }

    CheckResult Check() const override {
        if (!converted_) {
            CheckResult result;
            result.error = "the grid did not convert to the virtual domain";
            return result;
        }
        return checkForward(lens_, in_, out_);
    }

    const std::vector<ZANPointF>& Output() const override { return out_; }

  private:
    LensProfile lens_;
    std::vector<ZANPointF> in_;
    std::vector<ZANPointF> out_;
    std::unique_ptr<OXAWarpsCropTransform> record_;
    std::vector<ZANPointF> nodes_;
    TarnWarpGrid_t grid_{};
    bool converted_ = false;
};

class PlainForwardCase final : public CompareCase {
  public:
    PlainForwardCase(const Scenario& scenario, GridSize size)
        : lens_(scenario.lens->lens),
          in_(scenario.points),
          out_(scenario.points.size()),
          record_(makeRecord(lens_, size, Perspective::kNone)) {
        const GridShape shape = ShapeOf(size);
        grid_ = PlainGrid{record_->gridNodes, shape.columns, shape.rows,
                          static_cast<float>(shape.step)};
    }

    void Run() override {
        PlainForward(grid_, in_.data(), static_cast<unsigned>(in_.size()), out_.data());
    }

    CheckResult Check() const override { return checkForward(lens_, in_, out_); }

    const std::vector<ZANPointF>& Output() const override { return out_; }

  private:
    LensProfile lens_;
    std::vector<ZANPointF> in_;
    std::vector<ZANPointF> out_;
    std::unique_ptr<OXAWarpsCropTransform> record_;
    PlainGrid grid_{};
};

}  // namespace

LensSetup MakeLensSetup(LensProfile lens) {
    LensSetup setup;
    // The fit covers the undistorted radii the grids cover (their outer-ring lattices):
    // where both implementations have a model of the lens.
    setup.fitRadius = LatticeReachUnits(GridSize::k35x27);
    setup.fit = FitRadialPolynomial(lens, setup.fitRadius);
    setup.lens = std::move(lens);
    return setup;
}

void ExactInverse(const LensProfile& lens, const float* singleMatrix, const ZANPointF& p, double* x,
                  double* y) {
    double px = p.x;
    double py = p.y;
    if (singleMatrix != nullptr) {
        double inverse[9];
        InversePixelMatrix(singleMatrix, inverse);
        const double w = inverse[6] * px + inverse[7] * py + inverse[8];
        const double ix = (inverse[0] * px + inverse[1] * py + inverse[2]) / w;
        const double iy = (inverse[3] * px + inverse[4] * py + inverse[5]) / w;
        px = ix;
        py = iy;
    }
    double ux;
    double uy;
    UndistortCentred(lens, px - kFrameCenterX, py - kFrameCenterY, &ux, &uy);
    *x = ux + kFrameCenterX;
    *y = uy + kFrameCenterY;
}

void AddLibraryCases(std::vector<CaseKind>* kinds) {
    kinds->push_back({"lib_a_67x51", "library, 67 x 51 grid only",
                      [](const Scenario& s) -> std::unique_ptr<CompareCase> {
                          return std::make_unique<LibraryCase>(s, GridSize::k67x51,
                                                               Perspective::kNone);
                      }});
    kinds->push_back({"lib_b_67x51_1m", "library, 67 x 51 grid and one matrix",
                      [](const Scenario& s) -> std::unique_ptr<CompareCase> {
                          return std::make_unique<LibraryCase>(s, GridSize::k67x51,
                                                               Perspective::kSingle);
                      }});
    kinds->push_back({"lib_c_67x51_3x3", "library, 67 x 51 grid and a 3 x 3 tiling",
                      [](const Scenario& s) -> std::unique_ptr<CompareCase> {
                          return std::make_unique<LibraryCase>(s, GridSize::k67x51,
                                                               Perspective::kTiled3x3);
                      }});
    kinds->push_back({"lib_d_35x27_3x3", "library, 35 x 27 grid and a 3 x 3 tiling",
                      [](const Scenario& s) -> std::unique_ptr<CompareCase> {
                          return std::make_unique<LibraryCase>(s, GridSize::k35x27,
                                                               Perspective::kTiled3x3);
                      }});
    kinds->push_back({"lib_a_67x51_count0",
                      "library, 67 x 51 grid, count 0: the per-call copy and conversion only",
                      [](const Scenario& s) -> std::unique_ptr<CompareCase> {
                          return std::make_unique<LibraryCase>(s, GridSize::k67x51,
                                                               Perspective::kNone, true);
                      },
                      true});
    kinds->push_back({"proto_fused_copy_67x51",
                      "harness: (a) with the nodes scaled straight from the record (same bits)",
                      [](const Scenario& s) -> std::unique_ptr<CompareCase> {
                          return std::make_unique<FusedCopyCase>(s);
                      }});
    kinds->push_back({"lib_gridTransform_67x51",
                      "library's forward kernel gridTransform over the points, 67 x 51",
                      [](const Scenario& s) -> std::unique_ptr<CompareCase> {
                          return std::make_unique<GridTransformCase>(s, GridSize::k67x51);
                      }});
    kinds->push_back({"plain_fwd_67x51",
                      "plain Catmull-Rom forward evaluation, weights per point, 67 x 51",
                      [](const Scenario& s) -> std::unique_ptr<CompareCase> {
                          return std::make_unique<PlainForwardCase>(s, GridSize::k67x51);
                      }});
}

}  // namespace zaniqcompare
