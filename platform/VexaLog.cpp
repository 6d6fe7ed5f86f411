// Logging and tracing stand-in: every platform log entry formats its text with the C
// library's vsnprintf and hands one record to the host sink, and to stderr when asked.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "VexaHostControl.h"
#include "VexaPlatform.h"

// Platform-owned switches, read by the library on every message.
uint32_t g_enableZnxLogs[ZAN_LOG_LEVEL_COUNT] = {0xFFFFFFFFu, 0u, 0u, 0u};
// A plain integer, like the level masks, so change it only while no other thread is logging.
int32_t g_enableSystemLog = 0;

namespace Vexa {
// Zero masks keep errors out of the trace until VexaHostSetTrace changes them.
TraceInfo g_traceInfo = {0u, 0};
}  // namespace Vexa

namespace {

// Longer messages are cut to 4095 characters plus the terminator.
constexpr size_t kLineCapacity = 4096;

std::atomic<VexaHostLogSinkFn> g_sink{nullptr};
std::atomic<void*> g_sinkUser{nullptr};
std::atomic<bool> g_stderr{false};
// All bits set lets every group through, except a message whose group is 0, which matches no mask.
std::atomic<uint64_t> g_vexaLogGroups{~0ULL};
std::atomic<uint64_t> g_traceTags{0};

// Any value outside the first four sinks is printed as a trace end.
const char* sinkName(int32_t sink) {
    switch (sink) {
        case VEXA_HOST_SINK_ANDROID_LOG:
            return "android";
        case VEXA_HOST_SINK_ZAN_LOG:
            return "zanlog";
        case VEXA_HOST_SINK_VEXA_LOG:
            return "vexalog";
        case VEXA_HOST_SINK_TRACE_BEGIN:
            return "trace-begin";
        default:
            return "trace-end";
    }
}

// Runs the sink on the logging thread before returning. The record and its formatted text usually
// sit on the caller's stack, so a sink must copy what it wants to keep.
void deliver(const VexaHostLogRecord& record) {
    VexaHostLogSinkFn sink = g_sink.load(std::memory_order_acquire);
    if (sink != nullptr) {
        sink(g_sinkUser.load(std::memory_order_acquire), &record);
    }
    if (g_stderr.load(std::memory_order_relaxed)) {
        size_t len = std::strlen(record.text);
        // Adds a newline only where the text lacks one. The length test keeps an empty text from
        // being indexed before its start.
        const char* end = (len > 0 && record.text[len - 1] == '\n') ? "" : "\n";
        std::fprintf(stderr, "[%s] %s%s", sinkName(record.sink), record.text, end);
    }
}

}  // namespace

namespace Vexa {
namespace Log {

void LogSystem(uint64_t group, const char* levelLetter, int32_t level, const char* format,
               ...) {
    // One shared bit is enough to pass, and the test comes before formatting so that a dropped
    // message costs little.
    if ((g_vexaLogGroups.load(std::memory_order_relaxed) & group) == 0) {
        return;
    }
    char text[kLineCapacity];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Fields without a value are empty strings, not null, so a sink can build strings from them
    // directly.
    VexaHostLogRecord record{VEXA_HOST_SINK_VEXA_LOG, level, levelLetter, GroupToString(group),
                             "", "", 0, text};
    deliver(record);
}

const char* GroupToString(uint64_t group) {
    // Matches the whole value, not a bit: 0x200001 prints as unknown although it contains the
    // known group.
    switch (group) {
        case 0x200000ULL:
            return "[TARN   ]";
        default:
            return "[UNKNOWN]";
    }
}

const char* GetFileName(const char* path) {
    if (path == nullptr) {
        return "";
    }
    // The result points into the given path and lives only as long as it does. "a/b.cpp" gives
    // "b.cpp", and a path ending in a slash gives an empty name.
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

}  // namespace Log

namespace OsUtils {

int SNPrintF(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The result is the length the full text needs: ten characters into a buffer of 8 store seven
    // and return 10.
    int written = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    return written;
}

}  // namespace OsUtils
}  // namespace Vexa

namespace ZanLog {

// Applies no mask of its own. The numeric level stays 0, so a sink tells levels apart by the tag.
void LogSystem(const char* levelTag, const char* levelLetter, const char* groupTag,
               const char* fileName, const char* functionName, int32_t line, const char* format,
               ...) {
    char body[kLineCapacity];
    va_list args;
    va_start(args, format);
    std::vsnprintf(body, sizeof body, format, args);
    va_end(args);
    (void)levelLetter;
    VexaHostLogRecord record{VEXA_HOST_SINK_ZAN_LOG, 0, levelTag, groupTag,
                             fileName, functionName, line, body};
    deliver(record);
}

}  // namespace ZanLog

extern "C" {

int __android_log_print(int priority, const char* tag, const char* format, ...) {
    char text[kLineCapacity];
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    VexaHostLogRecord record{VEXA_HOST_SINK_ANDROID_LOG, priority, tag, "", "", "", 0, text};
    deliver(record);
    // This is the untruncated length, so it can exceed what the record's text holds.
    return written;
}

uint64_t atrace_get_enabled_tags(void) { return g_traceTags.load(std::memory_order_relaxed); }

void atrace_begin_body(const char* name) {
    // The name is passed on unformatted, so a percent sign in it stays literal.
    VexaHostLogRecord record{VEXA_HOST_SINK_TRACE_BEGIN, 0, "", "", "", "", 0, name};
    deliver(record);
}

void atrace_end_body(void) {
    // An end carries no name; a sink has to match it to the latest open begin on the same thread.
    VexaHostLogRecord record{VEXA_HOST_SINK_TRACE_END, 0, "", "", "", "", 0, ""};
    deliver(record);
}

void VexaHostSetLogSink(VexaHostLogSinkFn sink, void* user) {
    // The user pointer goes in before the sink, so a thread that sees a newly installed sink also
    // sees its pointer. Replacing a live sink takes two steps, so do it while nothing logs.
    g_sinkUser.store(user, std::memory_order_release);
    g_sink.store(sink, std::memory_order_release);
}

void VexaHostSetStderrLogging(int enabled) { g_stderr.store(enabled != 0); }

void VexaHostSetZnxLogMask(uint32_t level, uint32_t mask) {
    // A level of 4 or more is ignored, which keeps the write inside the array.
    if (level < ZAN_LOG_LEVEL_COUNT) {
        g_enableZnxLogs[level] = mask;
    }
}

void VexaHostSetSystemLog(int32_t value) { g_enableSystemLog = value; }

void VexaHostSetVexaLogGroups(uint64_t mask) { g_vexaLogGroups.store(mask); }

void VexaHostSetTrace(uint64_t groupMask, int32_t errorTrace, uint64_t tags) {
    Vexa::g_traceInfo.groupMask = groupMask;
    Vexa::g_traceInfo.errorTrace = errorTrace;
    g_traceTags.store(tags);
}

// Leaves the sink and the trace settings as they are. Passing 0 also turns off stderr output
// enabled earlier.
void VexaHostEnableAllLogs(int toStderr) {
    for (uint32_t level = 0; level < ZAN_LOG_LEVEL_COUNT; ++level) {
        g_enableZnxLogs[level] = 0xFFFFFFFFu;
    }
    g_enableSystemLog = 1;
    g_vexaLogGroups.store(~0ULL);
    g_stderr.store(toStderr != 0);
}

void VexaHostResetLogs(void) {
    g_enableZnxLogs[ZAN_LOG_LEVEL_ERROR] = 0xFFFFFFFFu;
    // Starts at 1 because errors, level 0, stay enabled by default.
    for (uint32_t level = 1; level < ZAN_LOG_LEVEL_COUNT; ++level) {
        g_enableZnxLogs[level] = 0u;
    }
    g_enableSystemLog = 0;
    g_vexaLogGroups.store(~0ULL);
    VexaHostSetTrace(0u, 0, 0u);
    VexaHostSetLogSink(nullptr, nullptr);
    g_stderr.store(false);
}

}  // extern "C"
