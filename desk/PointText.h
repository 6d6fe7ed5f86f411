// Reading point and region lists as text, and writing numbers as text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "ZanIQUtils.h"

namespace zaniq {

// Lines of a text input: fields separated by blanks or commas; '#' starts a comment that
// runs to the end of the line; blank lines and comment lines are skipped. A NUL byte is refused
// with its line number; a line longer than kMaxLineBytes is refused. Problems throw UsageError
// "NAME: line N: ...".
class LineReader {
  public:
    static constexpr size_t kMaxLineBytes = 4096;

    LineReader(std::FILE* in, std::string name) : in_(in), name_(std::move(name)) {}
    // The next line with fields; false at the end of the input (read errors throw).
    bool Next(std::vector<std::string>* fields);
    // Throws UsageError for the current line: "NAME: line N: MESSAGE: 'LINE'".
    [[noreturn]] void Fail(const std::string& message) const;

  private:
    std::FILE* in_;
    std::string name_;
    std::string line_;
    size_t number_ = 0;
};

// Up to `limit` points "x y" / "x,y" (appended); returns how many were read, 0 at the end.
size_t ReadFloatPoints(LineReader& reader, size_t limit, std::vector<ZANPointF>* points);

// Points for the crop, read in chunks: "x y" lines, or a csv table with a header line
// naming x,y or out_x,out_y columns (the output of `zaniq points --format csv`): the
// out_x,out_y columns are read when present; a header naming only one of them is refused.
// Fractional values are rounded as the rules say (AcceptCropPoint).
class CropPointReader {
  public:
    explicit CropPointReader(LineReader& reader) : reader_(reader) {}
    // Up to `limit` points (appended); returns how many were read, 0 at the end.
    size_t Read(size_t limit, std::vector<ZANPoint>* points);

  private:
    LineReader& reader_;
    size_t columns_ = 2;
    size_t xColumn_ = 0;
    bool first_ = true;
};
// Up to `limit` regions "l t w h" / "l,t,w,h" (appended); returns how many were read.
size_t ReadRegions(LineReader& reader, size_t limit, std::vector<ZANRectangle>* regions);

// "l,t,w,h" and "WxH" arguments; false with `message` set.
bool ParseCropArgument(const std::string& text, ZANRectangle* rectangle, std::string* message);
bool ParseOutputSizeArgument(const std::string& text, ZANDimension* size, std::string* message);

// Shortest text that reads back as the same float ("nan" for NaN).
std::string FloatText(float value);

}  // namespace zaniq
