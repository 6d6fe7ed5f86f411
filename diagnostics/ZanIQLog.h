// Interface log channel: messages of the exported ZanIQUtils functions, written to the
// Android log and to the camera interface's log system. Every format is a literal at the
// call site; the level tag and location prefix are pasted onto it at compile time so the
// Android copy is one format checked against its arguments.
#pragma once

#include <cstdint>

#include "VexaPlatform.h"

namespace ZanIQLog {

constexpr uint32_t kUtilsGroupBit = 0x400u;
constexpr const char kGroupTag[] = "[UTILS  ]";
constexpr const char kAndroidTag[] = "ZANIQUTILS";

// Text after the last '/' of a source path, or the whole path.
const char* BaseName(const char* path);

inline bool LevelEnabled(ZanLogLevel level) {
    return (g_enableZnxLogs[level] & kUtilsGroupBit) != 0;
}

inline bool SystemLogEnabled() {
    return g_enableSystemLog == 1;
}

}  // namespace ZanIQLog

// Where a message says it comes from. A helper that logs on behalf of its caller takes the
// caller's site (ZANIQ_HERE), so that the message names the caller as if written there.
struct ZanIQLogSite {
    const char* file;
    const char* function;
    int line;
};
#define ZANIQ_HERE (ZanIQLogSite{__FILE__, __func__, __LINE__})

#define ZANIQ_LOG_EMIT_AT(site, level, levelTag, letter, priority, alwaysAndroid, fmt, ...)  \
    do {                                                                                     \
        if (ZanIQLog::LevelEnabled(level)) {                                                 \
            const ZanIQLogSite zaniqSite_ = (site);                                          \
            if ((alwaysAndroid) || ZanIQLog::SystemLogEnabled()) {                           \
                __android_log_print(priority, ZanIQLog::kAndroidTag,                         \
                                    levelTag "%s %s:%d %s() " fmt "\n", ZanIQLog::kGroupTag, \
                                    ZanIQLog::BaseName(zaniqSite_.file), zaniqSite_.line,    \
                                    zaniqSite_.function, ##__VA_ARGS__);                     \
            }                                                                                \
            ZanLog::LogSystem(levelTag, letter, ZanIQLog::kGroupTag,                         \
                              ZanIQLog::BaseName(zaniqSite_.file), zaniqSite_.function,      \
                              zaniqSite_.line, fmt, ##__VA_ARGS__);                          \
        }                                                                                    \
    } while (0)

#define ZANIQ_LOGE_AT(site, fmt, ...)                                                          \
    ZANIQ_LOG_EMIT_AT(site, ZAN_LOG_LEVEL_ERROR, "[ERROR]", "E", ANDROID_LOG_ERROR, true, fmt, \
                      ##__VA_ARGS__)
#define ZANIQ_LOGI_AT(site, fmt, ...)                                                         \
    ZANIQ_LOG_EMIT_AT(site, ZAN_LOG_LEVEL_INFO, "[ INFO]", "I", ANDROID_LOG_INFO, false, fmt, \
                      ##__VA_ARGS__)
#define ZANIQ_LOGV_AT(site, fmt, ...)                                                              \
    ZANIQ_LOG_EMIT_AT(site, ZAN_LOG_LEVEL_VERBOSE, "[VERBOSE]", "V", ANDROID_LOG_INFO, false, fmt, \
                      ##__VA_ARGS__)

#define ZANIQ_LOGE(fmt, ...) ZANIQ_LOGE_AT(ZANIQ_HERE, fmt, ##__VA_ARGS__)
#define ZANIQ_LOGI(fmt, ...) ZANIQ_LOGI_AT(ZANIQ_HERE, fmt, ##__VA_ARGS__)
#define ZANIQ_LOGV(fmt, ...) ZANIQ_LOGV_AT(ZANIQ_HERE, fmt, ##__VA_ARGS__)

// Pointer argument for %p / %pK.
#define ZANIQ_PTR(p) static_cast<const void*>(p)
