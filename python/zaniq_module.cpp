// The _zaniq extension: the exported interface and the platform stand-in's host control,
// for Python. Array checks and conversions live in the zaniq package around it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstring>
#include <string>

#include "Demo.h"
#include "DefaultWarp.h"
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

std::string codeText(int32_t code) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "result code %d (0x%x)", static_cast<int>(code),
                  static_cast<unsigned>(code));
    return buffer;
}

class Warp {
public:
    explicit Warp(const OXAWarpsCropTransform& record) : record_(record) {
        int32_t code = ZanIQUtils::AllocateTarnWarpsMemory(1, &scratch_);
        if (code != IQ_RESULT_SUCCESS) {
            raise(code, "cannot allocate a scratch warp: " + codeText(code));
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
            raise(IQ_RESULT_INVALID_ARG, error);
        }
        return new Warp(record);
    }

    static Warp* FromJsonText(const std::string& text) {
        OXAWarpsCropTransform record;
        std::string error;
        if (!zaniq::ParseWarpDescription(text, &record, &error)) {
            raise(IQ_RESULT_INVALID_ARG, error);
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

    py::tuple PointDomain() const {
        return py::make_tuple(record_.pointDomain.width, record_.pointDomain.height);
    }

    // points: C-contiguous float32 (N, 2), checked by the caller.
    py::array_t<float> MapPoints(py::array_t<float, py::array::c_style> points) {
        size_t n = static_cast<size_t>(points.shape(0));
        if (n > 0xFFFFFFFFu) {
            raise(IQ_RESULT_INVALID_ARG, "too many points for one call");
        }
        py::array_t<float> out({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(2)});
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
            raise(code, "the library rejected the warp: " + codeText(code));
        }
        return out;
    }

private:
    OXAWarpsCropTransform record_;
    void* scratch_ = nullptr;
};

ZANRectangle toRectangle(const py::sequence& crop) {
    if (py::len(crop) != 4) {
        raise(IQ_RESULT_INVALID_ARG, "crop must be (left, top, width, height)");
    }
    return ZANRectangle{crop[0].cast<int32_t>(), crop[1].cast<int32_t>(),
                        crop[2].cast<int32_t>(), crop[3].cast<int32_t>()};
}

ZANDimension toDimension(const py::sequence& size) {
    if (py::len(size) != 2) {
        raise(IQ_RESULT_INVALID_ARG, "out_size must be (width, height)");
    }
    return ZANDimension{size[0].cast<uint32_t>(), size[1].cast<uint32_t>()};
}

py::array_t<int32_t> cropPoints(py::array_t<int32_t, py::array::c_style> points,
                                const py::sequence& crop, const py::sequence& outSize) {
    ZANRectangle rectangle = toRectangle(crop);
    ZANDimension dimension = toDimension(outSize);
    size_t n = static_cast<size_t>(points.shape(0));
    py::array_t<int32_t> out({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(2)});
    int32_t code = ZanIQUtils::ConvertToApplyCropForPoints(
        &rectangle, &dimension, static_cast<unsigned>(n),
        reinterpret_cast<const ZANPoint*>(points.data()),
        reinterpret_cast<ZANPoint*>(out.mutable_data()));
    if (code != IQ_RESULT_SUCCESS) {
        raise(code, "the library rejected the crop: " + codeText(code));
    }
    return out;
}

py::array_t<int32_t> cropRegions(py::array_t<int32_t, py::array::c_style> regions,
                                 const py::sequence& crop, const py::sequence& outSize) {
    ZANRectangle rectangle = toRectangle(crop);
    ZANDimension dimension = toDimension(outSize);
    size_t n = static_cast<size_t>(regions.shape(0));
    py::array_t<int32_t> out({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(4)});
    int32_t code = ZanIQUtils::ConvertToApplyCropForRegions(
        &rectangle, &dimension, static_cast<unsigned>(n),
        reinterpret_cast<const ZANRectangle*>(regions.data()),
        reinterpret_cast<ZANRectangle*>(out.mutable_data()));
    if (code != IQ_RESULT_SUCCESS) {
        raise(code, "the library rejected the crop: " + codeText(code));
    }
    return out;
}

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

void setLogCallback(py::object callback) {
    if (callback.is_none()) {
        VexaHostResetLogs();
        g_logCallback = py::object();
        return;
    }
    g_logCallback = std::move(callback);
    VexaHostEnableAllLogs(0);
    VexaHostSetLogSink(&onLogRecord, nullptr);
}

std::string demoReport(const std::string& svgPath) {
    std::string report;
    std::string error;
    if (!zaniq::RunDemo(svgPath, false, &report, &error)) {
        raise(IQ_RESULT_INVALID_ARG, error);
    }
    return report;
}

}  // namespace

PYBIND11_MODULE(_zaniq, m) {
    m.doc() = "Bindings of the ZanIQUtils interface; use the zaniq package.";
    g_errorType = PyErr_NewExceptionWithDoc(
        "zaniq.ZaniqError", "The library refused the input; .code holds its result code.",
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
        .def_property_readonly("point_domain", &Warp::PointDomain)
        .def("map_points", &Warp::MapPoints, py::arg("points"));

    m.def("crop_points", &cropPoints);
    m.def("crop_regions", &cropRegions);
    m.def("set_min_region_ratio", [](float ratio) { VexaHostSetMinRegionRatio(ratio); });
    m.def("clear_settings", []() { VexaHostClearStaticSettings(); });
    m.def("set_log_callback", &setLogCallback);
    m.def("demo_report", &demoReport, py::arg("svg_path"));
    m.def("fail_allocation", [](uint32_t n) { VexaHostFailAllocation(n); });
    m.attr("RECORD_BYTES") = sizeof(OXAWarpsCropTransform);
    // The interpreter outlives no callback of ours.
    m.add_object("_cleanup", py::capsule([]() {
                     VexaHostSetLogSink(nullptr, nullptr);
                     g_logCallback.release();
                 }));
}
