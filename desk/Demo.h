// The demo: points and a face box through the embedded default warp, then through a crop.
#pragma once

#include <string>

namespace zaniq {

// Appends the demo's table to `report` and writes its picture to `svgPath`. With `showLog`
// the library's log lines go to stderr. False with `error` set when a call fails.
bool RunDemo(const std::string& svgPath, bool showLog, std::string* report, std::string* error);

}  // namespace zaniq
