// Host control interface of the platform stand-in: what a device sets through its own
// configuration, a desk build sets here. Used by tests, the zaniq tool and the Python
// module; the library itself never calls it. Plain C so that any language can bind it.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_HOST_API __attribute__((visibility("default")))

// Which platform entry a log record went through.
enum VexaHostSink {
    VEXA_HOST_SINK_ANDROID_LOG = 0,  // __android_log_print: level = priority
    VEXA_HOST_SINK_ZAN_LOG = 1,      // ZanLog::LogSystem: tag = level tag
    VEXA_HOST_SINK_VEXA_LOG = 2,     // Vexa::Log::LogSystem: level = numeric level
    VEXA_HOST_SINK_TRACE_BEGIN = 3,  // atrace_begin_body: text = slice name
    VEXA_HOST_SINK_TRACE_END = 4,    // atrace_end_body
};

typedef struct VexaHostLogRecord {
    int32_t sink;          // enum VexaHostSink
    int32_t level;         // Android priority, or the platform's numeric level
    const char* tag;       // Android tag, level tag or level letter; "" when none
    const char* group;     // group tag or group name; "" when none
    const char* file;      // source base name; "" when none
    const char* function;  // emitting function; "" when none
    int32_t line;          // source line; 0 when none
    const char* text;      // the fully formatted text
} VexaHostLogRecord;

typedef void (*VexaHostLogSinkFn)(void* user, const VexaHostLogRecord* record);

// Every log and trace call reaches the sink (if set) after the platform's own filtering.
VEXA_HOST_API void VexaHostSetLogSink(VexaHostLogSinkFn sink, void* user);
// Readable lines on stderr for every record (off by default).
VEXA_HOST_API void VexaHostSetStderrLogging(int enabled);

// Camera interface switches: the group mask of one level (0 error .. 3 verbose) and the
// system-log switch. Defaults: errors of every group enabled, other levels off, 0.
VEXA_HOST_API void VexaHostSetZnxLogMask(uint32_t level, uint32_t mask);
VEXA_HOST_API void VexaHostSetSystemLog(int32_t value);
// Groups the platform log system lets through (default: all).
VEXA_HOST_API void VexaHostSetVexaLogGroups(uint64_t mask);
// Error tracing: the trace group mask, the error-trace switch and the enabled trace
// tags. Defaults: 0, 0, 0.
VEXA_HOST_API void VexaHostSetTrace(uint64_t groupMask, int32_t errorTrace, uint64_t tags);
// Enables every level of every channel; with `toStderr` also prints them.
VEXA_HOST_API void VexaHostEnableAllLogs(int toStderr);
// Back to the defaults above (sink removed).
VEXA_HOST_API void VexaHostResetLogs(void);

// Static settings, process-wide as on a device. None by default (ratio read as 0.0).
VEXA_HOST_API void VexaHostSetMinRegionRatio(float ratio);
VEXA_HOST_API void VexaHostClearStaticSettings(void);
// 0: the settings manager singleton is absent (GetInstance returns null).
VEXA_HOST_API void VexaHostSetSettingsManagerPresent(int present);

// Hardware interface: presence and the versions it reports.
VEXA_HOST_API void VexaHostSetHwInterface(int present, uint32_t ostraVersion, uint32_t hwVersion);

// Allocation failure injection over VexaCalloc and the tagged operator new together:
// the n-th allocation from now (1 = the next one) fails; 0 switches injection off.
VEXA_HOST_API void VexaHostFailAllocation(uint32_t n);
// Allocations (successful or not) and frees seen since start or the last reset.
VEXA_HOST_API uint64_t VexaHostAllocationCount(void);
VEXA_HOST_API uint64_t VexaHostFreeCount(void);
VEXA_HOST_API void VexaHostResetAllocationCounters(void);

#ifdef __cplusplus
}
#endif
