// The two log channels: gating by the platform switches, exact line formats, the trace
// copy and the assertion form.
#include <gtest/gtest.h>

#include <string>

#include "LogCapture.h"
#include "TarnLog.h"
#include "ZanIQLog.h"

namespace {

// Checks log output by calling a macro through a small helper and reading back what reached each
// host sink. A test opens its LogCapture first, then sets any masks or switches, then emits,
// because the records are judged as the result of that one emission. The helpers are separate
// functions because the macros print the enclosing function's name, so renaming a helper or this
// file breaks the expected strings. The gate tests run one body over a table of switch settings,
// while the other tests pin exact text, path trimming and truncation.
void emitInterfaceMessage(ZanLogLevel level) {
    switch (level) {
        case ZAN_LOG_LEVEL_ERROR:
            ZANIQ_LOGE("value %d", 7);
            break;
        case ZAN_LOG_LEVEL_INFO:
            ZANIQ_LOGI("value %d", 7);
            break;
        default:
            ZANIQ_LOGV("value %d", 7);
            break;
    }
}

void emitTarnError(const char* text) { TARN_LOGE("message %s", text); }

// groupBit false sets all bits except 0x400, so a row expecting silence also proves that no other
// bit opens the gate. The priority and levelTag of such a row are never compared.
struct InterfaceGateCase {
    ZanLogLevel level;
    bool groupBit;
    int32_t systemLog;
    bool expectAndroid;
    bool expectZanLog;
    int priority;
    const char* levelTag;
};

class InterfaceGate : public ::testing::TestWithParam<InterfaceGateCase> {};

// The mask gates both sinks, and the system log switch then matters only below error level. With
// the bit set and the switch at 0, an error reaches both sinks but an info message reaches only
// the ZAN log.
TEST_P(InterfaceGate, FollowsMaskBitAndSystemLogSwitch) {
    const InterfaceGateCase& c = GetParam();
    LogCapture capture(false);
    // Only the utilities group bit decides: every other bit is set either way.
    VexaHostSetZnxLogMask(c.level, c.groupBit ? 0x400u : ~0x400u);
    VexaHostSetSystemLog(c.systemLog);
    emitInterfaceMessage(c.level);

    auto android = capture.records(VEXA_HOST_SINK_ANDROID_LOG);
    auto zanLog = capture.records(VEXA_HOST_SINK_ZAN_LOG);
    // These size checks must be fatal, since the code below indexes element 0.
    ASSERT_EQ(android.size(), c.expectAndroid ? 1u : 0u);
    ASSERT_EQ(zanLog.size(), c.expectZanLog ? 1u : 0u);
    if (c.expectAndroid) {
        EXPECT_EQ(android[0].level, c.priority);
        EXPECT_EQ(android[0].tag, "ZANIQUTILS");
        // The prefix stops at the colon because the line number after it moves with edits. rfind
        // with position 0 serves as a starts-with test.
        std::string prefix = std::string(c.levelTag) + "[UTILS  ] log_channels_test.cpp:";
        EXPECT_EQ(android[0].text.rfind(prefix, 0), 0u) << android[0].text;
        EXPECT_NE(android[0].text.find(" emitInterfaceMessage() value 7\n"), std::string::npos)
            << android[0].text;
    }
    if (c.expectZanLog) {
        EXPECT_EQ(zanLog[0].tag, c.levelTag);
        EXPECT_EQ(zanLog[0].group, "[UTILS  ]");
        EXPECT_EQ(zanLog[0].file, "log_channels_test.cpp");
        EXPECT_EQ(zanLog[0].function, "emitInterfaceMessage");
        EXPECT_GT(zanLog[0].line, 0);
        // This sink receives level, group, file and function as separate fields, so its text is
        // the bare message without the newline seen in the Android text.
        EXPECT_EQ(zanLog[0].text, "value 7");
    }
}

// The INFO row with system log 2 shows that the switch must equal 1, not merely be nonzero.
// Verbose rows expect priority 4, the same as info.
INSTANTIATE_TEST_SUITE_P(
    Levels, InterfaceGate,
    ::testing::Values(
        // level, group bit, system log, android?, zanlog?, priority, tag
        InterfaceGateCase{ZAN_LOG_LEVEL_ERROR, true, 0, true, true, 6, "[ERROR]"},
        InterfaceGateCase{ZAN_LOG_LEVEL_ERROR, true, 1, true, true, 6, "[ERROR]"},
        InterfaceGateCase{ZAN_LOG_LEVEL_ERROR, false, 1, false, false, 6, "[ERROR]"},
        InterfaceGateCase{ZAN_LOG_LEVEL_INFO, true, 0, false, true, 4, "[ INFO]"},
        InterfaceGateCase{ZAN_LOG_LEVEL_INFO, true, 1, true, true, 4, "[ INFO]"},
        InterfaceGateCase{ZAN_LOG_LEVEL_INFO, true, 2, false, true, 4, "[ INFO]"},
        InterfaceGateCase{ZAN_LOG_LEVEL_INFO, false, 1, false, false, 4, "[ INFO]"},
        InterfaceGateCase{ZAN_LOG_LEVEL_VERBOSE, true, 0, false, true, 4, "[VERBOSE]"},
        InterfaceGateCase{ZAN_LOG_LEVEL_VERBOSE, true, 1, true, true, 4, "[VERBOSE]"},
        InterfaceGateCase{ZAN_LOG_LEVEL_VERBOSE, false, 1, false, false, 4, "[VERBOSE]"}));

// The mask is kept per level: clearing the verbose one second must leave the info one set. The
// unfiltered records() call proves silence on every sink.
TEST(InterfaceLog, LevelsAreGatedIndependently) {
    LogCapture capture(false);
    VexaHostSetZnxLogMask(ZAN_LOG_LEVEL_INFO, 0x400u);
    VexaHostSetZnxLogMask(ZAN_LOG_LEVEL_VERBOSE, 0u);
    emitInterfaceMessage(ZAN_LOG_LEVEL_VERBOSE);
    EXPECT_TRUE(capture.records().empty());
    emitInterfaceMessage(ZAN_LOG_LEVEL_INFO);
    EXPECT_EQ(capture.records(VEXA_HOST_SINK_ZAN_LOG).size(), 1u);
}

// The K is literal text after a plain %p conversion. The address varies by run, so snprintf builds
// the expected string, while the null form is spelled out as "(nil)K".
TEST(InterfaceLog, PointersPrintWithTheKSuffix) {
    LogCapture capture;
    int object = 0;
    ZANIQ_LOGE("a:%pK b:%pK", ZANIQ_PTR(nullptr), ZANIQ_PTR(&object));
    auto texts = capture.texts(VEXA_HOST_SINK_ZAN_LOG);
    ASSERT_EQ(texts.size(), 1u);
    char expected[64];
    std::snprintf(expected, sizeof expected, "a:(nil)K b:%pK", static_cast<void*>(&object));
    EXPECT_EQ(texts[0], expected);
}

// Both base name functions must agree on this table, including the empty result for a path ending
// in a slash. Null is tried only on GetFileName.
TEST(BaseName, IsTheTextAfterTheLastSlash) {
    struct {
        const char* path;
        const char* base;
    } cases[] = {
        {"/a/b/file.cpp", "file.cpp"}, {"file.cpp", "file.cpp"}, {"dir/", ""}, {"/x", "x"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(ZanIQLog::BaseName(c.path), c.base) << c.path;
        EXPECT_STREQ(Vexa::Log::GetFileName(c.path), c.base) << c.path;
    }
    EXPECT_STREQ(Vexa::Log::GetFileName(nullptr), "");
    EXPECT_STREQ(Vexa::Log::GroupToString(0x200000), "[TARN   ]");
    EXPECT_NE(Vexa::Log::GroupToString(1), nullptr);
}

TEST(TarnLog, ErrorLineFormat) {
    LogCapture capture;
    emitTarnError("abc");
    auto records = capture.records(VEXA_HOST_SINK_VEXA_LOG);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, 1);
    EXPECT_EQ(records[0].tag, "E");
    const std::string& text = records[0].text;
    EXPECT_EQ(text.rfind("[ERROR][TARN   ] log_channels_test.cpp:", 0), 0u) << text;
    EXPECT_NE(text.find(" emitTarnError() Tarn message abc"), std::string::npos) << text;
    // Tracing is off by default.
    EXPECT_TRUE(capture.records(VEXA_HOST_SINK_TRACE_BEGIN).empty());
}

// A slice needs errorTrace exactly 1, bit 0x200000 in groupMask, and at least one of 0x400 or
// 0x800 in tags.
struct TraceGateCase {
    int32_t errorTrace;
    uint64_t groupMask;
    uint64_t tags;
    bool expectSlice;
};

class TraceGate : public ::testing::TestWithParam<TraceGateCase> {};

TEST_P(TraceGate, NeedsSwitchGroupBitAndCameraOrHalTag) {
    const TraceGateCase& c = GetParam();
    LogCapture capture;
    VexaHostSetTrace(c.groupMask, c.errorTrace, c.tags);
    emitTarnError("traced");
    // The platform log sees the message whatever the trace switches say.
    EXPECT_EQ(capture.records(VEXA_HOST_SINK_VEXA_LOG).size(), 1u);
    auto begins = capture.texts(VEXA_HOST_SINK_TRACE_BEGIN);
    auto ends = capture.records(VEXA_HOST_SINK_TRACE_END);
    ASSERT_EQ(begins.size(), c.expectSlice ? 1u : 0u);
    ASSERT_EQ(ends.size(), begins.size());
    if (c.expectSlice) {
        // The trace copy carries the level tag but no group, file, line or function.
        EXPECT_EQ(begins[0], "[ERROR]Tarn message traced");
        // An empty slice: begin immediately followed by end.
        auto all = capture.records();
        // The minimum is the platform line plus begin and end. It also keeps the size() - 2 index
        // valid.
        ASSERT_GE(all.size(), 3u);
        EXPECT_EQ(all[all.size() - 2].sink, VEXA_HOST_SINK_TRACE_BEGIN);
        EXPECT_EQ(all.back().sink, VEXA_HOST_SINK_TRACE_END);
    }
}

// The rejected rows each break one condition: switch 0 or 2, the wrong group bit, or tags holding
// neither accepted bit.
INSTANTIATE_TEST_SUITE_P(
    Switches, TraceGate,
    ::testing::Values(TraceGateCase{1, 0x200000u, 0x400u, true},  // camera tag
                      TraceGateCase{1, 0x200000u, 0x800u, true},  // HAL tag
                      TraceGateCase{1, ~0ULL, 0xc00u, true},
                      TraceGateCase{0, 0x200000u, 0xc00u, false},
                      TraceGateCase{2, 0x200000u, 0xc00u, false},
                      TraceGateCase{1, 0x100000u, 0xc00u, false},
                      TraceGateCase{1, 0x200000u, 0x1000u, false},
                      TraceGateCase{1, 0x200000u, 0u, false}));

// "[ERROR]Tarn message " takes 20 characters, so 491 of the 600 x's survive the cut.
TEST(TarnLog, TraceCopyIsCutAt511Characters) {
    LogCapture capture;
    VexaHostSetTrace(0x200000u, 1, 0xc00u);
    std::string longText(600, 'x');
    emitTarnError(longText.c_str());
    auto begins = capture.texts(VEXA_HOST_SINK_TRACE_BEGIN);
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(begins[0].size(), 511u);
    EXPECT_EQ(begins[0], ("[ERROR]Tarn message " + longText).substr(0, 511));
    // The platform log keeps the whole message.
    EXPECT_NE(capture.texts(VEXA_HOST_SINK_VEXA_LOG)[0].find(longText), std::string::npos);
}

// The expression is passed as a string, so nothing is evaluated here and the report is
// unconditional.
void failAssertion() { TARN_ASSERT_FAILED("numRows > 1"); }

// Reading the capture after the call relies on the assertion macro returning to its caller. The
// expected text holds __FILE__ unshortened, unlike the base name in the line prefix, and stops
// before the line number.
TEST(TarnLog, AssertionIsLoggedWithExpressionFileAndLine) {
    LogCapture capture;
    failAssertion();
    auto texts = capture.texts(VEXA_HOST_SINK_VEXA_LOG);
    ASSERT_EQ(texts.size(), 1u);
    std::string expected = std::string(" failAssertion() Tarn Assertion failed: numRows > 1, file ") +
                           __FILE__ + ", line ";
    EXPECT_NE(texts[0].find(expected), std::string::npos) << texts[0];
}

}  // namespace
