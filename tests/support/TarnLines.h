// The warp library's log lines read back from a capture. Each one reads
// "[ERROR][TARN   ] file:line function() Tarn body".
#pragma once

#include <string>
#include <vector>

#include "LogCapture.h"

struct TarnLine {
    std::string function;  // empty for a line that is not the warp library's
    std::string body;      // the whole text of such a line
};

// Every line of the warp-library sink, in order.
std::vector<TarnLine> tarnLines(const LogCapture& capture);
// Their bodies.
std::vector<std::string> tarnBodies(const LogCapture& capture);
// Each as "function() Tarn body".
std::vector<std::string> tarnMessages(const LogCapture& capture);
