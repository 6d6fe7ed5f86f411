// The _zaniq extension: the exported interface and the platform stand-in's host control,
// for Python. Python objects become arrays and numbers in the zaniq package around it; the
// accept/refuse rules on those numbers are the tool's, called from here.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "CalibrationInput.h"
#include "CalibrationRequest.h"
#include "DefaultWarp.h"
#include "Demo.h"
#include "InputRules.h"
#include "Inspect.h"
#include "SensorMap.h"
#include "ToolSupport.h"
#include "VexaHostControl.h"
#include "WarpDescription.h"
#include "ZanIQUtils.h"

namespace py = pybind11;

namespace {

// Arrays above this size are mapped without the GIL so threads can map in parallel.
constexpr size_t kReleaseGilAbove = 1024;

// The platform's log switches and sink are process-wide. A mapping without the GIL reads
// them (the library logs through them); a region capture or a new callback changes them.
// Mappings share the lock; a change takes it alone. A change waiting closes the gate to
// new mappings, so that threads mapping back to back cannot starve it.
std::shared_mutex g_logState;
std::mutex g_logGate;

class LogStateRead {
  public:
    LogStateRead() {
        { std::lock_guard<std::mutex> gate(g_logGate); }
        lock_ = std::shared_lock<std::shared_mutex>(g_logState);
    }

  private:
    std::shared_lock<std::shared_mutex> lock_;
};

// Taken waiting without the GIL: a mapping thread may need the GIL for a log line to the
// callback before it lets go. Held with the GIL once taken.
class LogStateChange {
  public:
    LogStateChange() {
        py::gil_scoped_release release;
        gate_ = std::unique_lock<std::mutex>(g_logGate);
        lock_ = std::unique_lock<std::shared_mutex>(g_logState);
    }

  private:
    std::unique_lock<std::mutex> gate_;
    std::unique_lock<std::shared_mutex> lock_;
};

PyObject* g_errorType = nullptr;
PyObject* g_memoryErrorType = nullptr;

[[noreturn]] void raise(int32_t code, const std::string& message) {
    PyObject* type = code == IQ_RESULT_NO_MEMORY ? g_memoryErrorType : g_errorType;
    // The tool's text, decoded: valid UTF-8 shows as it is, and each byte that is not (a
    // quoted input byte, a path's own bytes) shows as a \xNN escape (backslashreplace).
    py::object text = py::reinterpret_steal<py::object>(PyUnicode_DecodeUTF8(
        message.data(), static_cast<py::ssize_t>(message.size()), "backslashreplace"));
    if (!text) {
        throw py::error_already_set();
    }
    py::object error = py::reinterpret_borrow<py::object>(type)(text);
    error.attr("code") = code;
    PyErr_SetObject(type, error.ptr());
    throw py::error_already_set();
}

[[noreturn]] void refuse(const std::string& message) {
    raise(IQ_RESULT_INVALID_ARG, message);
}

// "points[3, 1]": where in an argument the refused value sits.
std::string at(const char* name, size_t row, size_t column) {
    return std::string(name) + "[" + std::to_string(row) + ", " + std::to_string(column) + "]";
}

// Float point coordinates by the tool's rule (a NaN is taken: the library maps it to NaN).
// T is float or double: the caller hands either, C-ordered (N, 2).
template <typename T>
std::vector<ZANPointF> coordinates(const py::array& array) {
    size_t n = static_cast<size_t>(array.shape(0));
    const T* values = static_cast<const T*>(array.data());
    std::vector<ZANPointF> points(n);
    std::string message;
    for (size_t i = 0; i < n; ++i) {
        float* xy[2] = {&points[i].x, &points[i].y};
        for (size_t j = 0; j < 2; ++j) {
            if (!zaniq::AcceptCoordinate(static_cast<double>(values[2 * i + j]), xy[j], &message)) {
                refuse(at("points", i, j) + ": " + message);
            }
        }
    }
    return points;
}

py::dict reportDict(const zaniq::CalibrationWarp& built) {
    py::dict d;
    d["model"] = zaniq::LensModelName(built.request.calibration.model);
    d["output_camera"] = zaniq::OutputCameraName(built.request.outputCamera);
    d["output_fx"] = built.report.outputFx;
    d["output_fy"] = built.report.outputFy;
    d["output_cx"] = built.report.outputCx;
    d["output_cy"] = built.report.outputCy;
    d["output_skew"] = built.report.outputSkew;
    d["tiling_error_px"] = built.report.tilingErrorPx;
    // Android's arrays as the metadata holds them (left, top, width, height): positions
    // an application reports are in the active array, offset inside the pre-correction
    // array the calibration is over.
    auto rectangle = [](const ZANRectangle& r) {
        return py::make_tuple(r.left, r.top, r.width, r.height);
    };
    if (built.arrays.given) {
        d["pre_correction_array"] = rectangle(built.arrays.preCorrection);
    }
    if (built.arrays.activeGiven) {
        d["active_array"] = rectangle(built.arrays.active);
    }
    return d;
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

    // A JSON file read as the tool reads it: size checked first, errors naming the path.
    // The path comes as bytes (os.fsencode), so a name that is not UTF-8 reaches the file.
    static Warp* FromJsonFile(const py::bytes& bytes) {
        std::string path = bytes;
        std::string text;
        try {
            text = zaniq::ReadWholeFile(path, zaniq::kMaxJsonBytes);
        } catch (const zaniq::UsageError& e) {
            refuse(e.message);
        }
        OXAWarpsCropTransform record;
        std::string error;
        if (!zaniq::ParseWarpDescription(text, &record, &error)) {
            refuse(path + ": " + error);
        }
        return new Warp(record);
    }

    // The arguments judged by make-warp's rules, named as the module names them.
    static Warp* FromCalibration(const zaniq::CalibrationArguments& arguments) {
        zaniq::CalibrationWarp built;
        std::string error;
        if (zaniq::BuildWarpFromArguments(arguments, zaniq::kModuleArgumentNames, &built, &error) !=
            zaniq::CalibrationVerdict::kBuilt) {
            refuse(error);
        }
        auto* warp = new Warp(built.record);
        warp->report_ = reportDict(built);
        return warp;
    }

    static Warp* Default() {
        OXAWarpsCropTransform record;
        ZanIQBuildDefaultRecord(&record);
        return new Warp(record);
    }

    py::bytes ToRecord() const {
        return py::bytes(reinterpret_cast<const char*>(&record_), sizeof record_);
    }

    // Only a record whose description reads back to the same record, as the tool writes.
    std::string ToJson() const {
        std::string error;
        if (!zaniq::CheckDescribable(record_, &error)) {
            refuse("the record cannot be described in JSON: " + error);
        }
        return zaniq::DescribeWarp(record_);
    }

    std::vector<std::string> Warnings() const { return zaniq::RecordWarnings(record_); }

    py::tuple PointDomain() const {
        return py::make_tuple(record_.pointDomain.width, record_.pointDomain.height);
    }

    // None unless the warp was built from a calibration.
    py::object BuildReport() const { return report_ ? py::object(*report_) : py::none(); }

    // points: C-ordered float32 or float64 (N, 2), shape checked by the caller. Reverse:
    // output positions to the sensor, through the warp library's own point warping.
    py::array_t<float> MapPoints(const py::array& points, bool reverse) {
        size_t n = static_cast<size_t>(points.shape(0));
        if (n > 0xFFFFFFFFu) {
            refuse("points: too many points for one call");
        }
        std::vector<ZANPointF> in = py::isinstance<py::array_t<float>>(points)
                                        ? coordinates<float>(points)
                                        : coordinates<double>(points);
        py::array_t<float> out({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(2)});
        // No points: the library still judges the warp, given buffers it will not touch.
        ZANPointF spare[1] = {};
        if (n == 0) {
            in.push_back(spare[0]);
        }
        ZANPointF* result = n == 0 ? spare : reinterpret_cast<ZANPointF*>(out.mutable_data());
        // One scratch warp: calls on the same Warp from several threads take turns. Waiting
        // happens without the GIL, which the holder may need for a log line.
        std::unique_lock<std::mutex> turn(scratchTurn_, std::try_to_lock);
        if (!turn.owns_lock()) {
            py::gil_scoped_release release;
            turn.lock();
        }
        if (reverse && !sensorMapper_) {
            sensorMapper_ = std::make_unique<zaniq::SensorMapper>();
        }
        auto map = [&]() {
            if (reverse) {
                return sensorMapper_->Map(record_, in.data(), n, result);
            }
            return ZanIQUtils::ConvertToApplyWarpsForPoints(&record_, static_cast<unsigned>(n),
                                                            in.data(), result, scratch_);
        };
        int32_t code;
        if (n > kReleaseGilAbove) {
            py::gil_scoped_release release;
            LogStateRead logs;
            code = map();
        } else {
            code = map();
        }
        if (code == IQ_RESULT_NO_MEMORY) {
            raise(code, "cannot allocate a scratch warp: " + zaniq::ResultText(code));
        }
        if (code != IQ_RESULT_SUCCESS) {
            raise(code, "the library refused the warp: " + zaniq::ResultText(code));
        }
        return out;
    }

    // The inspector's figures, in their order, under the names the tool prints.
    py::dict Inspect() const {
        std::vector<zaniq::InspectFigure> figures;
        std::string error;
        bool ok;
        {
            py::gil_scoped_release release;
            LogStateRead logs;
            ok = zaniq::InspectWarp(record_, zaniq::InspectOptions(), &figures, &error);
        }
        if (!ok) {
            refuse(error);
        }
        py::dict d;
        for (const auto& [name, value] : figures) {
            d[py::str(name)] = value;
        }
        return d;
    }

    void InspectSvg(const py::bytes& pathBytes) const {
        std::string path = pathBytes;
        std::string error;
        bool ok;
        {
            py::gil_scoped_release release;
            LogStateRead logs;
            ok = zaniq::WriteInspectSvg(record_, zaniq::InspectOptions(), path, &error);
        }
        if (!ok) {
            refuse(error);
        }
    }

  private:
    OXAWarpsCropTransform record_;
    void* scratch_ = nullptr;
    std::mutex scratchTurn_;
    std::unique_ptr<zaniq::SensorMapper> sensorMapper_;  // made on the first reverse call
    std::optional<py::dict> report_;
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
    LogStateChange change;
    g_logCallback = callback.is_none() ? py::object() : std::move(callback);
    routeLogs();
}

// Which regions the library kept, told by its own lines as the tool reads them. The lines
// still reach the user's callback when logging is on.
class RegionCapture {
  public:
    RegionCapture() {
        VexaHostEnableAllLogs(0);
        VexaHostSetLogSink(&RegionCapture::onRecord, this);
    }
    ~RegionCapture() { routeLogs(); }
    RegionCapture(const RegionCapture&) = delete;
    RegionCapture& operator=(const RegionCapture&) = delete;

    bool Kept(unsigned index) const { return log_.RegionKept(index); }

  private:
    static void onRecord(void* user, const VexaHostLogRecord* record) {
        auto* self = static_cast<RegionCapture*>(user);
        if (record->sink == VEXA_HOST_SINK_ZAN_LOG) {
            self->log_.Feed(record->text);
        }
        if (g_logCallback) {
            onLogRecord(nullptr, record);
        }
    }

    LogStateChange change_;  // first: taken before the sink is set, let go after restoring
    zaniq::CropLog log_;
};

using Doubles = py::array_t<double, py::array::c_style>;

ZANRectangle toRectangle(const std::vector<double>& v) {
    ZANRectangle r{};
    std::string message;
    if (v.size() != 4) {
        refuse("crop: must be (left, top, width, height)");
    }
    if (!zaniq::AcceptCropRectangle(v[0], v[1], v[2], v[3], &r, &message)) {
        refuse("crop: " + message);
    }
    return r;
}

ZANDimension toDimension(const std::vector<double>& v) {
    ZANDimension d{};
    std::string message;
    if (v.size() != 2) {
        refuse("out_size: must be (width, height)");
    }
    if (!zaniq::AcceptOutputSize(v[0], v[1], &d, &message)) {
        refuse("out_size: " + message);
    }
    return d;
}

// points: float64 (N, 2), rounded to integers by the tool's rule.
py::array_t<int32_t> cropPoints(const Doubles& points, const std::vector<double>& crop,
                                const std::vector<double>& outSize) {
    ZANRectangle rectangle = toRectangle(crop);
    ZANDimension dimension = toDimension(outSize);
    size_t n = static_cast<size_t>(points.shape(0));
    const double* v = points.data();
    std::vector<ZANPoint> in(n);
    std::string message;
    for (size_t i = 0; i < n; ++i) {
        if (!zaniq::AcceptCropPoint(v[2 * i], v[2 * i + 1], &in[i], &message)) {
            refuse("points[" + std::to_string(i) + "]: " + message);
        }
    }
    py::array_t<int32_t> out({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(2)});
    // No points: the library still judges the crop, given buffers it will not touch.
    ZANPoint spare[1] = {};
    in.resize(n == 0 ? 1 : n);
    int32_t code = ZanIQUtils::ConvertToApplyCropForPoints(
        &rectangle, &dimension, static_cast<unsigned>(n), in.data(),
        n == 0 ? spare : reinterpret_cast<ZANPoint*>(out.mutable_data()));
    if (code != IQ_RESULT_SUCCESS) {
        raise(code, "the library refused the crop: " + zaniq::ResultText(code));
    }
    return out;
}

// regions: float64 (N, 4); returns (int32 (N, 4), kept bool (N,)).
py::tuple cropRegions(const Doubles& regions, const std::vector<double>& crop,
                      const std::vector<double>& outSize) {
    ZANRectangle rectangle = toRectangle(crop);
    ZANDimension dimension = toDimension(outSize);
    size_t n = static_cast<size_t>(regions.shape(0));
    const double* v = regions.data();
    std::vector<ZANRectangle> in(n);
    std::string message;
    for (size_t i = 0; i < n; ++i) {
        const double* f = v + 4 * i;
        if (!zaniq::AcceptRegion(f[0], f[1], f[2], f[3], &in[i], &message)) {
            refuse("regions[" + std::to_string(i) + "]: " + message);
        }
    }
    py::array_t<int32_t> out({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(4)});
    py::array_t<bool> kept(static_cast<py::ssize_t>(n));
    // No regions: the library still judges the crop, given buffers it will not touch.
    ZANRectangle spare[1] = {};
    in.resize(n == 0 ? 1 : n);
    int32_t code;
    {
        RegionCapture capture;
        code = ZanIQUtils::ConvertToApplyCropForRegions(
            &rectangle, &dimension, static_cast<unsigned>(n), in.data(),
            n == 0 ? spare : reinterpret_cast<ZANRectangle*>(out.mutable_data()));
        bool* flags = kept.mutable_data();
        for (size_t i = 0; i < n; ++i) {
            flags[i] = capture.Kept(static_cast<unsigned>(i));
        }
    }
    if (code != IQ_RESULT_SUCCESS) {
        raise(code, "the library refused the crop: " + zaniq::ResultText(code));
    }
    return py::make_tuple(out, kept);
}

// "" or the warning the setting deserves.
std::string setMinRegionRatio(double value) {
    float ratio = 0.0f;
    std::string message;
    std::string warning;
    if (!zaniq::AcceptMinRegionRatio(value, &ratio, &message, &warning)) {
        refuse("ratio: " + message);
    }
    VexaHostSetMinRegionRatio(ratio);
    return warning;  // it names the setting itself
}

std::string demoReport(const py::bytes& svgPathBytes) {
    std::string svgPath = svgPathBytes;
    std::string report;
    std::string error;
    bool ok;
    {
        LogStateChange change;  // the demo reads the library's lines through its own sink
        ok = zaniq::RunDemo(svgPath, false, &report, &error);
        routeLogs();
    }
    if (!ok) {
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

    using zaniq::CalibrationArguments;
    py::class_<CalibrationArguments>(m, "CalibrationArguments")
        .def(py::init<>())
        .def_readwrite("model", &CalibrationArguments::model)
        .def_readwrite("camera", &CalibrationArguments::camera)
        .def_readwrite("coefficients", &CalibrationArguments::coefficients)
        .def_readwrite("calibration_path", &CalibrationArguments::calibrationPath)
        .def_readwrite("calibration_text", &CalibrationArguments::calibrationText)
        .def_readwrite("calibration_size", &CalibrationArguments::calibrationSize)
        .def_readwrite("frame", &CalibrationArguments::frame)
        .def_readwrite("geometry", &CalibrationArguments::geometry)
        .def_readwrite("output_camera", &CalibrationArguments::outputCamera)
        .def_readwrite("rotations", &CalibrationArguments::rotations)
        .def_readwrite("tiles", &CalibrationArguments::tiles)
        .def_readwrite("fold_rotation", &CalibrationArguments::foldRotation);

    py::class_<Warp>(m, "Warp")
        .def_static("from_record", &Warp::FromRecord, py::arg("data"))
        .def_static("from_json_text", &Warp::FromJsonText, py::arg("text"))
        .def_static("from_json_file", &Warp::FromJsonFile, py::arg("path"))
        .def_static("from_calibration", &Warp::FromCalibration, py::arg("arguments"))
        .def_static("default", &Warp::Default)
        .def("to_record", &Warp::ToRecord)
        .def("to_json", &Warp::ToJson)
        .def("warnings", &Warp::Warnings)
        .def_property_readonly("point_domain", &Warp::PointDomain)
        .def_property_readonly("build_report", &Warp::BuildReport)
        .def("map_points", &Warp::MapPoints, py::arg("points"), py::arg("reverse"))
        .def("inspect", &Warp::Inspect)
        .def("inspect_svg", &Warp::InspectSvg, py::arg("path"));

    m.def("crop_points", &cropPoints);
    m.def("crop_regions", &cropRegions);
    m.def("set_min_region_ratio", &setMinRegionRatio);
    m.attr("BOOLEAN_REFUSED") = zaniq::BooleanRefused();
    m.attr("MAX_JSON_BYTES") = zaniq::kMaxJsonBytes;
    m.def("clear_settings", []() { VexaHostClearStaticSettings(); });
    m.def("set_log_callback", &setLogCallback);
    m.def("demo_report", &demoReport, py::arg("svg_path"));
    m.def("fail_allocation", [](uint32_t n) { VexaHostFailAllocation(n); });
    // Which of OpenCV's calibration forms this build reads (each needs its own library).
    m.attr("OPENCV_YAML") = zaniq::OpenCvYamlSupported();
    m.attr("OPENCV_XML") = zaniq::OpenCvXmlSupported();
    m.attr("RECORD_BYTES") = sizeof(OXAWarpsCropTransform);
    m.attr("VERSION") = ZANIQUTILS_VERSION_STRING;
    m.attr("TARN_VERSION") = TARN_VERSION_STRING;
    // The interpreter outlives no callback of ours.
    m.add_object("_cleanup", py::capsule([]() {
                     VexaHostSetLogSink(nullptr, nullptr);
                     g_logCallback.release();
                 }));
}
