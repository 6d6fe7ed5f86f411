// Host stand-in for the camera platform services the library uses: memory, the
// hardware-interface singleton, static settings, logging and tracing. On a device the
// platform's own libraries provide these names; this header declares only what the
// library calls, in the shapes it calls them.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define VEXA_PRINTF_FORMAT(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))
#else
#define VEXA_PRINTF_FORMAT(fmtIndex, firstArg)
#endif

#define VEXA_PLATFORM_API __attribute__((visibility("default")))

// ---- Memory ---------------------------------------------------------------------------

// Zero-filled block of `size` bytes, or null. The two integers and the source location
// are bookkeeping tags of the platform allocator.
VEXA_PLATFORM_API void* VexaCalloc(size_t size, int count, int tag, const char* file, int line);
VEXA_PLATFORM_API void VexaFree(void* pointer, int tag, const char* file, int line);

// Tagged allocation operator. Never throws: returns null when the allocation fails.
// Storage comes from the ordinary allocator, so plain `delete` releases it.
VEXA_PLATFORM_API void* operator new(size_t size, int tag, int flags, const char* file,
                                     int line) noexcept;
VEXA_PLATFORM_API void operator delete(void* pointer, int tag, int flags, const char* file,
                                       int line) noexcept;

namespace Vexa {

// ---- Hardware interface ---------------------------------------------------------------

class VEXA_PLATFORM_API HwInterface {
public:
    // Null when the platform has no hardware interface.
    static HwInterface* GetInstance();
    uint32_t GetOstraVersion() const;
    uint32_t GetHwVersion() const;
};

// ---- Settings -------------------------------------------------------------------------

struct StaticSettings {
    float minRegionRatio;  // share of a region's side that must survive a crop
};

class VEXA_PLATFORM_API SettingsManager {
public:
    // The process-wide manager; `name` is a platform lookup key, null for the default.
    static SettingsManager* GetInstance(const char* name);
    // Null when the platform holds no static settings.
    const StaticSettings* GetStaticSettings() const;
};

// ---- Logging and tracing --------------------------------------------------------------

struct TraceInfo {
    uint64_t groupMask;  // log groups whose errors are copied into the trace
    int32_t errorTrace;  // 1: copy errors into the trace
};
VEXA_PLATFORM_API extern TraceInfo g_traceInfo;

namespace Log {
VEXA_PLATFORM_API void LogSystem(uint64_t group, const char* levelLetter, int32_t level,
                                 const char* format, ...) VEXA_PRINTF_FORMAT(4, 5);
// Printable name of a log group; never null.
VEXA_PLATFORM_API const char* GroupToString(uint64_t group);
// Base name of a source path; never null.
VEXA_PLATFORM_API const char* GetFileName(const char* path);
}  // namespace Log

namespace OsUtils {
// vsnprintf with the arguments passed on unchanged; returns what vsnprintf returns.
VEXA_PLATFORM_API int SNPrintF(char* buffer, size_t size, const char* format, ...)
    VEXA_PRINTF_FORMAT(3, 4);
}  // namespace OsUtils

}  // namespace Vexa

// ---- Camera interface log -------------------------------------------------------------

// Per-level group masks of the camera interface's log system, indexed by ZanLogLevel.
enum ZanLogLevel : uint32_t {
    ZAN_LOG_LEVEL_ERROR = 0,
    ZAN_LOG_LEVEL_WARNING = 1,
    ZAN_LOG_LEVEL_INFO = 2,
    ZAN_LOG_LEVEL_VERBOSE = 3,
    ZAN_LOG_LEVEL_COUNT = 4,
};
VEXA_PLATFORM_API extern uint32_t g_enableZnxLogs[ZAN_LOG_LEVEL_COUNT];
// 1: info and verbose messages are copied to the Android log too.
VEXA_PLATFORM_API extern int32_t g_enableSystemLog;

namespace ZanLog {
VEXA_PLATFORM_API void LogSystem(const char* levelTag, const char* levelLetter,
                                 const char* groupTag, const char* fileName,
                                 const char* functionName, int32_t line, const char* format,
                                 ...) VEXA_PRINTF_FORMAT(7, 8);
}  // namespace ZanLog

// ---- Android log and trace ------------------------------------------------------------

extern "C" {
enum { ANDROID_LOG_INFO = 4, ANDROID_LOG_ERROR = 6 };
VEXA_PLATFORM_API int __android_log_print(int priority, const char* tag, const char* format, ...)
    VEXA_PRINTF_FORMAT(3, 4);
VEXA_PLATFORM_API uint64_t atrace_get_enabled_tags(void);
VEXA_PLATFORM_API void atrace_begin_body(const char* name);
VEXA_PLATFORM_API void atrace_end_body(void);
}

#define ATRACE_TAG_CAMERA (1ULL << 10)
#define ATRACE_TAG_HAL (1ULL << 11)
