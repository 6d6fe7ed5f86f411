/*
 * Gives the commands their common parts: option parsing, facts picked out of the library's log,
 * file access, mapping of points in chunks and names for result codes. Bad arguments and files
 * that cannot be opened are thrown as UsageError, while library failures come back as codes that
 * ResultText() can word. A LogRouter has to exist before the library call whose log lines it
 * should collect.
 */
#include "ToolSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "VexaHostControl.h"

namespace zaniq {

// Reads from index `first` on and stops at the first bad argument by throwing. When an option is
// repeated, the last value wins.
Arguments::Arguments(int argc, char** argv, int first, const std::vector<std::string>& valued,
                     const std::vector<std::string>& flags) {
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0) {
            throw UsageError{"unexpected argument '" + arg + "'"};
        }
        std::string name = arg.substr(2);
        std::string value;
        // Splits at the first '=', so "--title=a=b" gives the name "title" and the value "a=b".
        size_t eq = name.find('=');
        bool inlineValue = eq != std::string::npos;
        if (inlineValue) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
            if (inlineValue) {
                throw UsageError{"option --" + name + " takes no value"};
            }
            // The "1" only makes the entry exist, which is what Has() tests.
            values_[name] = "1";
        } else if (std::find(valued.begin(), valued.end(), name) != valued.end()) {
            if (!inlineValue) {
                if (i + 1 >= argc) {
                    throw UsageError{"option --" + name + " needs a value"};
                }
                // Takes the next argument whatever it looks like, even with leading dashes, and
                // moves i past it.
                value = argv[++i];
            }
            values_[name] = value;
        } else {
            throw UsageError{"unknown option --" + name};
        }
    }
}

std::string Arguments::Get(const std::string& name, const std::string& fallback) const {
    auto it = values_.find(name);
    return it == values_.end() ? fallback : it->second;
}

LogRouter::LogRouter(bool show) {
    VexaHostEnableAllLogs(show ? 1 : 0);
    // The sink gets this object's address and onRecord() casts it back, so the object must stay in
    // place while the sink is set.
    VexaHostSetLogSink(&LogRouter::onRecord, this);
}

LogRouter::~LogRouter() {
    VexaHostResetLogs();
}

void LogRouter::onRecord(void* user, const VexaHostLogRecord* record) {
    auto* self = static_cast<LogRouter*>(user);
    if (record->sink != VEXA_HOST_SINK_ZAN_LOG) {
        return;
    }
    const char* adjusted = std::strstr(record->text, "adjusted apply crop [");
    ZANRectangle r;
    // Reads into a local first, so a line with fewer than four numbers leaves the earlier crop
    // untouched. Of several complete lines the last one counts.
    if (adjusted != nullptr && std::sscanf(adjusted, "adjusted apply crop [%d %d %d %d]", &r.left,
                                           &r.top, &r.width, &r.height) == 4) {
        self->adjusted_ = r;
        self->haveAdjusted_ = true;
    }
    unsigned index = 0;
    // Unlike the search above, this must match from the start of the text.
    if (std::sscanf(record->text, "CropDEBUG: region idx - %u Region In", &index) == 1) {
        self->keptRegions_.push_back(index);
    }
}

// Indices pile up until ForgetRegions() is called; without that, an index kept in an earlier run
// still counts as kept.
bool LogRouter::RegionKept(unsigned index) const {
    return std::find(keptRegions_.begin(), keptRegions_.end(), index) != keptRegions_.end();
}

// The caller gets either the shared stdin or a newly opened file that it has to close.
std::FILE* OpenInput(const std::string& path) {
    if (path.empty() || path == "-") {
        return stdin;
    }
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) {
        throw UsageError{"cannot open '" + path + "': " + std::strerror(errno)};
    }
    return f;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw UsageError{"cannot open '" + path + "': " + std::strerror(errno)};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteWholeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) {
        throw UsageError{"cannot write '" + path + "'"};
    }
}

int32_t MapPoints(const OXAWarpsCropTransform& record, const std::vector<ZANPointF>& in,
                  std::vector<ZANPointF>* out) {
    constexpr size_t kChunk = 100000;
    void* warp = nullptr;
    int32_t code = ZanIQUtils::AllocateTarnWarpsMemory(1, &warp);
    if (code != IQ_RESULT_SUCCESS) {
        return code;
    }
    // Sized before the loop, so the library can write straight into it. After a failure the chunks
    // not reached still hold 0,0.
    out->assign(in.size(), ZANPointF{0.0f, 0.0f});
    bool progress = in.size() > kChunk;
    // The test for start == 0 lets an empty input make one call with zero points, so the library's
    // own verdict is returned. 250000 points go in chunks of 100000, 100000 and 50000.
    for (size_t start = 0; start == 0 || start < in.size(); start += kChunk) {
        size_t n = std::min(kChunk, in.size() - start);
        code = ZanIQUtils::ConvertToApplyWarpsForPoints(
            &record, static_cast<unsigned>(n), in.data() + start, out->data() + start, warp);
        if (code != IQ_RESULT_SUCCESS) {
            // Leaves the loop instead of returning, so the warp memory is still released below.
            break;
        }
        if (progress) {
            std::fprintf(stderr, "\rmapped %zu of %zu points", start + n, in.size());
        }
        if (in.empty()) {
            break;
        }
    }
    if (progress) {
        std::fprintf(stderr, "\n");
    }
    ZanIQUtils::DeAllocateTarnWarpsMemory(1, &warp);
    return code;
}

// Codes without a case, success included, come out as a plain decimal number.
std::string ResultText(int32_t code) {
    char buffer[64];
    switch (code) {
        case IQ_RESULT_INVALID_ARG:
            return "invalid argument (4)";
        case IQ_RESULT_INVALID_POINTER:
            return "invalid pointer (5)";
        case IQ_RESULT_NO_MEMORY:
            return "out of memory (8)";
        case 0x4000001:
            return "transform failed (0x4000001)";
        case 0x4000002:
            return "invalid warp input (0x4000002)";
        default:
            std::snprintf(buffer, sizeof buffer, "code %d", static_cast<int>(code));
            return buffer;
    }
}

}  // namespace zaniq
