/*
 * Splits the texts of one log sink into function name and body around a fixed marker. tarnLines()
 * does the parsing and the other two reshape its result, so each call scans the capture afresh.
 */
#include "TarnLines.h"

#include "VexaHostControl.h"

namespace {

const std::string kMarker = "() Tarn ";

}  // namespace

std::vector<TarnLine> tarnLines(const LogCapture& capture) {
    std::vector<TarnLine> lines;
    for (const std::string& text : capture.texts(VEXA_HOST_SINK_VEXA_LOG)) {
        const size_t marker = text.find(kMarker);
        if (marker == std::string::npos) {
            lines.push_back(TarnLine{"", text});
            continue;
        }
        // The function name follows the last space before the marker.
        const size_t space = text.rfind(' ', marker);
        // For "a.cpp:7 f() Tarn x" the space is at 7 and the marker at 9, so the name is the one
        // character from 8, "f".
        const size_t start = space == std::string::npos ? 0 : space + 1;
        lines.push_back(
            TarnLine{text.substr(start, marker - start), text.substr(marker + kMarker.size())});
    }
    return lines;
}

std::vector<std::string> tarnBodies(const LogCapture& capture) {
    std::vector<std::string> bodies;
    for (const TarnLine& line : tarnLines(capture)) {
        bodies.push_back(line.body);
    }
    return bodies;
}

std::vector<std::string> tarnMessages(const LogCapture& capture) {
    std::vector<std::string> messages;
    for (const TarnLine& line : tarnLines(capture)) {
        messages.push_back(line.function.empty() ? line.body : line.function + kMarker + line.body);
    }
    return messages;
}
