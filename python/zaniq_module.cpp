// The _zaniq extension: the exported interface and the platform stand-in's host control,
// for Python. Python objects become arrays and numbers in the zaniq package around it; the
// accept/refuse rules on those numbers are the tool's, called from here.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DefaultWarp.h"
#include "Demo.h"
#include "ToolSupport.h"
#include "VexaHostControl.h"
#include "WarpDescription.h"
#include "ZanIQUtils.h"

namespace py = pybind11;

namespace {

// Arrays above this size are mapped without the GIL so threads can map in parallel.
constexpr size_t kReleaseGilAbove = 1024;

PyObject* g_errorType = nullptr;
PyObject* g_memoryErrorType = nullptr;

[[noreturn]] void raise(int32_t code, const std::string& message) {
    PyObject* type = code == IQ_RESULT_NO_MEMORY ? g_memoryErrorType : g_errorType;
    py::object error = py::reinterpret_borrow<py::object>(type)(message);
    error.attr("code") = code;
    PyErr_SetObject(type, error.ptr());
    throw py::error_already_set();
}

[[noreturn]] void refuse(const std::string& message) {
    raise(IQ_RESULT_INVALID_ARG, message);
}

// Stand-in for the tool's record plausibility warnings, until they land in the toolkit.
std::vector<std::string> RecordWarnings(const OXAWarpsCropTransform&) {
    return {};
}

class Warp {
  public:
    explicit Warp(const OXAWarpsCropTransform& record) : record_(record) {
        int32_t code = ZanIQUtils::AllocateTarnWarpsMemory(1, &scratch_);
        if (code != IQ_RESULT_SUCCESS) {
            raise(code, "cannot allocate a scratch warp: " + zaniq::ResultText(code));
        }
    }
    ~Warp() { ZanIQUtils::DeAllocateTarnWarpsMemory(1, &scratch_); }
    Warp(const Warp&) = delete;
    Warp& operator=(const Warp&) = delete;

    static Warp* FromRecord(const py::bytes& bytes) {
        std::string data = bytes;
        OXAWarpsCropTransform record;
        std::string error;
        if (!zaniq::RecordFromBytes(data.data(), data.size(), &record, &error)) {
            refuse(error);
        }
        return new Warp(record);
    }

    // The text as bytes: the tool's parser judges the encoding, with the tool's message.
    static Warp* FromJsonText(const py::bytes& bytes) {
        std::string text = bytes;
        OXAWarpsCropTransform record;
        std::string error;
        if (!zaniq::ParseWarpDescription(text, &record, &error)) {
            refuse(error);
        }
        return new Warp(record);
    }

    static Warp* Default() {
        OXAWarpsCropTransform record;
        ZanIQBuildDefaultRecord(&record);
        return new Warp(record);
    }

    py::bytes ToRecord() const {
        return py::bytes(reinterpret_cast<const char*>(&record_), sizeof record_);
    }

    std::string ToJson() const { return zaniq::DescribeWarp(record_); }

    std::vector<std::string> Warnings() const { return RecordWarnings(record_); }

    py::tuple PointDomain() const {
        return py::make_tuple(record_.pointDomain.width, record_.pointDomain.height);
    }

    // points: C-contiguous float32 (N, 2), checked by the caller.
    py::array_t<float> MapPoints(py::array_t<float, py::array::c_style> points) {
        size_t n = static_cast<size_t>(points.shape(0));
        if (n > 0xFFFFFFFFu) {
            refuse("points: too many points for one call");
        }
        py::array_t<float> out({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(2)});
        if (n == 0) {
            return out;  // nothing to map; the library would refuse the empty pointer
        }
        const ZANPointF* in = reinterpret_cast<const ZANPointF*>(points.data());
        ZANPointF* result = reinterpret_cast<ZANPointF*>(out.mutable_data());
        int32_t code;
        if (n > kReleaseGilAbove) {
            py::gil_scoped_release release;
            code = ZanIQUtils::ConvertToApplyWarpsForPoints(&record_, static_cast<unsigned>(n), in,
                                                            result, scratch_);
        } else {
            code = ZanIQUtils::ConvertToApplyWarpsForPoints(&record_, static_cast<unsigned>(n), in,
                                                            result, scratch_);
        }
        if (code != IQ_RESULT_SUCCESS) {
            raise(code, "the library rejected the warp: " + zaniq::ResultText(code));
        }
        return out;
    }

  private:
    OXAWarpsCropTransform record_;
    void* scratch_ = nullptr;
};

// Library log lines to a Python callable (level, text), with the GIL taken here because
// the library may log from a call that released it.
py::object g_logCallback;

void onLogRecord(void*, const VexaHostLogRecord* record) {
    if (record->sink != VEXA_HOST_SINK_ZAN_LOG && record->sink != VEXA_HOST_SINK_VEXA_LOG) {
        return;  // the Android copy repeats the interface line; trace slices repeat errors
    }
    py::gil_scoped_acquire gil;
    if (!g_logCallback) {
        return;
    }
    std::string tag = record->tag;
    const char* level = "error";
    if (record->sink == VEXA_HOST_SINK_ZAN_LOG) {
        level = tag == "[ INFO]" ? "info" : tag == "[VERBOSE]" ? "verbose" : "error";
    }
    std::string text = record->sink == VEXA_HOST_SINK_ZAN_LOG
                           ? std::string(record->function) + "() " + record->text
                           : std::string(record->text);
    try {
        g_logCallback(level, text);
    } catch (py::error_already_set& e) {
        e.discard_as_unraisable(__func__);
    }
}

// The log routing the user asked for (set_log_callback), restored after a capture.
void routeLogs() {
    if (g_logCallback) {
        VexaHostEnableAllLogs(0);
        VexaHostSetLogSink(&onLogRecord, nullptr);
    } else {
        VexaHostResetLogs();
    }
}

void setLogCallback(py::object callback) {
    g_logCallback = callback.is_none() ? py::object() : std::move(callback);
    routeLogs();
}

// Which regions the library kept, told by its own lines: every region of a call ends in
// either its drop line or its "Region In" line, in order. The lines still reach the user's
// callback when logging is on.
class RegionOutcomes {
  public:
    explicit RegionOutcomes(size_t count) : kept_(count, false) {
        VexaHostEnableAllLogs(0);
        VexaHostSetLogSink(&RegionOutcomes::onRecord, this);
    }
    ~RegionOutcomes() { routeLogs(); }
    RegionOutcomes(const RegionOutcomes&) = delete;
    RegionOutcomes& operator=(const RegionOutcomes&) = delete;

    // True when every region was accounted for exactly once, in order.
    bool Complete() const { return consistent_ && next_ == kept_.size(); }
    const std::vector<bool>& Kept() const { return kept_; }

  private:
    static void onRecord(void* user, const VexaHostLogRecord* record) {
        auto* self = static_cast<RegionOutcomes*>(user);
        if (record->sink == VEXA_HOST_SINK_ZAN_LOG) {
            self->read(record->text);
        }
        if (g_logCallback) {
            onLogRecord(nullptr, record);
        }
    }

    void read(const char* text) {
        unsigned index = 0;
        int matched = 0;  // set only when the whole literal matched, not just the index
        if (std::strncmp(text, "Drop region ", 12) == 0) {
            take(next_, false);
        } else if (std::sscanf(text, "CropDEBUG: region idx - %u Region In%n", &index, &matched) ==
                       1 &&
                   matched > 0) {
            take(index, true);
        }
    }

    void take(size_t index, bool kept) {
        if (index != next_ || index >= kept_.size()) {
            consistent_ = false;
            return;
        }
        kept_[index] = kept;
        ++next_;
    }

    std::vector<bool> kept_;
    size_t next_ = 0;
    bool consistent_ = true;
};

// Stand-ins for the tool's shared input rules, until they land in the toolkit.
// Doubles from here on round to infinity as floats (half an ulp above the largest float).
constexpr double kFloatOverflow = 0x1.ffffffp127;

bool integerValue(double v, int32_t* out, std::string* reason) {
    if (!std::isfinite(v) || v != std::floor(v)) {
        *reason = "must be an integer";
        return false;
    }
    if (v < -2147483648.0 || v > 2147483647.0) {
        *reason = "must fit in 32 bits";
        return false;
    }
    *out = static_cast<int32_t>(v);
    return true;
}

bool CheckCropRectangle(const std::vector<double>& v, const std::string& name, ZANRectangle* r,
                        std::string* error) {
    std::string reason;
    int32_t f[4];
    if (v.size() != 4) {
        *error = name + " must be l,t,w,h";
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        if (!integerValue(v[i], &f[i], &reason)) {
            *error = name + " must be l,t,w,h (integers): " + reason;
            return false;
        }
    }
    *r = ZANRectangle{f[0], f[1], f[2], f[3]};
    return true;
}

bool CheckOutSize(const std::vector<double>& v, const std::string& name, ZANDimension* d,
                  std::string* error) {
    std::string reason;
    int32_t f[2];
    if (v.size() != 2) {
        *error = name + " must be WxH";
        return false;
    }
    for (int i = 0; i < 2; ++i) {
        if (!integerValue(v[i], &f[i], &reason) || f[i] < 0) {
            *error = name + " must be WxH (non-negative integers)";
            return false;
        }
    }
    *d = ZANDimension{static_cast<uint32_t>(f[0]), static_cast<uint32_t>(f[1])};
    return true;
}

bool CheckMinRegionRatio(double v, const std::string& name, float* out, std::string* error,
                         std::string* warning) {
    if (!std::isfinite(v) || std::fabs(v) >= kFloatOverflow) {
        *error = name + " must be a finite number";
        return false;
    }
    *out = static_cast<float>(v);
    warning->clear();
    if (!(v >= 0.0 && v <= 1.0)) {
        *warning = name + " outside 0..1: every region is kept or every region dropped";
    }
    return true;
}

// "" when a value is accepted as a float point coordinate, else why not.
std::string FloatValueProblem(double v) {
    if (std::isfinite(v) && std::fabs(v) >= kFloatOverflow) {
        return "beyond float range";
    }
    return "";
}

// "" when a value is accepted as an integer point or region field, else why not.
std::string IntValueProblem(double v) {
    int32_t unused;
    std::string reason;
    return integerValue(v, &unused, &reason) ? "" : reason;
}

ZANRectangle toRectangle(const std::vector<double>& crop) {
    ZANRectangle r{};
    std::string error;
    if (!CheckCropRectangle(crop, "crop", &r, &error)) {
        refuse(error);
    }
    return r;
}

ZANDimension toDimension(const std::vector<double>& size) {
    ZANDimension d{};
    std::string error;
    if (!CheckOutSize(size, "out_size", &d, &error)) {
        refuse(error);
    }
    return d;
}

py::array_t<int32_t> cropPoints(py::array_t<int32_t, py::array::c_style> points,
                                const std::vector<double>& crop,
                                const std::vector<double>& outSize) {
    ZANRectangle rectangle = toRectangle(crop);
    ZANDimension dimension = toDimension(outSize);
    size_t n = static_cast<size_t>(points.shape(0));
    py::array_t<int32_t> out({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(2)});
    int32_t code =
        ZanIQUtils::ConvertToApplyCropForPoints(&rectangle, &dimension, static_cast<unsigned>(n),
                                                reinterpret_cast<const ZANPoint*>(points.data()),
                                                reinterpret_cast<ZANPoint*>(out.mutable_data()));
    if (code != IQ_RESULT_SUCCESS) {
        raise(code, "the library rejected the crop: " + zaniq::ResultText(code));
    }
    return out;
}

py::tuple cropRegions(py::array_t<int32_t, py::array::c_style> regions,
                      const std::vector<double>& crop, const std::vector<double>& outSize) {
    ZANRectangle rectangle = toRectangle(crop);
    ZANDimension dimension = toDimension(outSize);
    size_t n = static_cast<size_t>(regions.shape(0));
    py::array_t<int32_t> out({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(4)});
    py::array_t<bool> kept(static_cast<py::ssize_t>(n));
    int32_t code;
    {
        RegionOutcomes outcomes(n);
        code = ZanIQUtils::ConvertToApplyCropForRegions(
            &rectangle, &dimension, static_cast<unsigned>(n),
            reinterpret_cast<const ZANRectangle*>(regions.data()),
            reinterpret_cast<ZANRectangle*>(out.mutable_data()));
        if (code == IQ_RESULT_SUCCESS && !outcomes.Complete()) {
            refuse("the library's log lines do not tell which regions it kept");
        }
        bool* flags = kept.mutable_data();
        for (size_t i = 0; i < n; ++i) {
            flags[i] = outcomes.Kept()[i];
        }
    }
    if (code != IQ_RESULT_SUCCESS) {
        raise(code, "the library rejected the crop: " + zaniq::ResultText(code));
    }
    return py::make_tuple(out, kept);
}

// "" or the warning the setting deserves.
std::string setMinRegionRatio(double ratio) {
    float value = 0.0f;
    std::string error;
    std::string warning;
    if (!CheckMinRegionRatio(ratio, "ratio", &value, &error, &warning)) {
        refuse(error);
    }
    VexaHostSetMinRegionRatio(value);
    return warning;
}

std::string demoReport(const std::string& svgPath) {
    std::string report;
    std::string error;
    if (!zaniq::RunDemo(svgPath, false, &report, &error)) {
        refuse(error);
    }
    return report;
}

}  // namespace

PYBIND11_MODULE(_zaniq, m) {
    m.doc() = "Bindings of the ZanIQUtils interface; use the zaniq package.";
    g_errorType = PyErr_NewExceptionWithDoc(
        "zaniq.ZaniqError",
        "The input was refused, by the module's checks or by the library; the message names "
        "the argument and .code holds the result code (4: invalid argument).",
        PyExc_ValueError, nullptr);
    g_memoryErrorType = PyErr_NewExceptionWithDoc(
        "zaniq.ZaniqMemoryError", "A scratch warp could not be allocated; .code is 8.",
        PyExc_MemoryError, nullptr);
    m.add_object("ZaniqError", py::handle(g_errorType));
    m.add_object("ZaniqMemoryError", py::handle(g_memoryErrorType));

    py::class_<Warp>(m, "Warp")
        .def_static("from_record", &Warp::FromRecord, py::arg("data"))
        .def_static("from_json_text", &Warp::FromJsonText, py::arg("text"))
        .def_static("default", &Warp::Default)
        .def("to_record", &Warp::ToRecord)
        .def("to_json", &Warp::ToJson)
        .def("warnings", &Warp::Warnings)
        .def_property_readonly("point_domain", &Warp::PointDomain)
        .def("map_points", &Warp::MapPoints, py::arg("points"));

    m.def("crop_points", &cropPoints);
    m.def("crop_regions", &cropRegions);
    m.def("set_min_region_ratio", &setMinRegionRatio);
    m.def("float_value_problem", &FloatValueProblem);
    m.def("int_value_problem", &IntValueProblem);
    m.def("clear_settings", []() { VexaHostClearStaticSettings(); });
    m.def("set_log_callback", &setLogCallback);
    m.def("demo_report", &demoReport, py::arg("svg_path"));
    m.def("fail_allocation", [](uint32_t n) { VexaHostFailAllocation(n); });
    m.attr("RECORD_BYTES") = sizeof(OXAWarpsCropTransform);
    m.attr("VERSION") = ZANIQUTILS_VERSION_STRING;
    m.attr("TARN_VERSION") = TARN_VERSION_STRING;
    // The interpreter outlives no callback of ours.
    m.add_object("_cleanup", py::capsule([]() {
                     VexaHostSetLogSink(nullptr, nullptr);
                     g_logCallback.release();
                 }));
}
