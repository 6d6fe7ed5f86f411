// Reading and writing point and region lists as text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "ZanIQUtils.h"

namespace zaniq {

// One point per line, "x y" or "x,y"; blank lines and lines starting with '#' are skipped.
// False with a message naming the line when a line is not two finite numbers.
bool ReadFloatPoints(std::FILE* in, std::vector<ZANPointF>* points, std::string* error);
// Integer points "x y" / "x,y".
bool ReadIntPoints(std::FILE* in, std::vector<ZANPoint>* points, std::string* error);
// Regions "l t w h" / "l,t,w,h".
bool ReadRegions(std::FILE* in, std::vector<ZANRectangle>* regions, std::string* error);

// "l,t,w,h" and "WxH" arguments.
bool ParseRectangle(const std::string& text, ZANRectangle* rectangle);
bool ParseDimension(const std::string& text, ZANDimension* dimension);

// Shortest text that reads back as the same float ("nan" for NaN).
std::string FloatText(float value);

}  // namespace zaniq
