// Warp-library log channel: errors of the Tarn warp library, written to the platform log
// system and, when error tracing is on, copied into the trace as an empty slice named by
// the message. Formats are literals at the call site.
#pragma once

#include <cstdint>
#include <cstring>

#include "VexaPlatform.h"

namespace TarnLog {

constexpr uint64_t kGroup = 0x200000ULL;
constexpr uint64_t kTraceTags = 0xc00ULL;  // camera or HAL tag
constexpr size_t kTraceBufferSize = 512;

// True when an error must also be copied into the trace. The trace tags are read once
// here, so the slice's begin and end always come in pairs.
bool TraceEnabled();

}  // namespace TarnLog

#define TARN_LOG_STR2(x) #x
#define TARN_LOG_STR(x) TARN_LOG_STR2(x)

#define TARN_LOGE(fmt, ...)                                                                  \
    do {                                                                                     \
        Vexa::Log::LogSystem(TarnLog::kGroup, "E", 1,                                        \
                             "[ERROR]%s %s:" TARN_LOG_STR(__LINE__) " %s() Tarn " fmt,       \
                             Vexa::Log::GroupToString(TarnLog::kGroup),                      \
                             Vexa::Log::GetFileName(__FILE__), __func__, ##__VA_ARGS__);     \
        if (TarnLog::TraceEnabled()) {                                                       \
            char tarnTraceBuffer_[TarnLog::kTraceBufferSize];                                \
            std::memset(tarnTraceBuffer_, 0, sizeof tarnTraceBuffer_);                       \
            Vexa::OsUtils::SNPrintF(tarnTraceBuffer_, sizeof tarnTraceBuffer_,               \
                                    "[ERROR]Tarn " fmt, ##__VA_ARGS__);                      \
            atrace_begin_body(tarnTraceBuffer_);                                             \
            atrace_end_body();                                                               \
        }                                                                                    \
    } while (0)

// A failed assertion: logged with its expression text; the caller decides how to go on.
#define TARN_ASSERT_FAILED(expressionText)                                                   \
    TARN_LOGE("Assertion failed: %s, file %s, line %d", expressionText, __FILE__, __LINE__)

#define TARN_PTR(p) static_cast<const void*>(p)
