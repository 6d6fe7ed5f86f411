/*
 * Turns text lines and command arguments into points, regions and sizes, and floats back into
 * text. LineReader::Next hands out the fields of one line at a time; the chunked readers check
 * their count, convert them and append to the caller's vector until the limit or the end of the
 * input. A line they cannot use ends in an exception through Fail, which quotes the line Next
 * stored last, and items appended before it stay in the vector. The argument parsers take one
 * string and report by a false return and a message instead.
 */
#include "PointText.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "InputRules.h"
#include "ToolSupport.h"

namespace zaniq {
namespace {

// Splits a line into fields separated by blanks or commas.
std::vector<std::string> splitFields(const std::string& line) {
    // A run of separators counts as one, so "1, 2" and "1,,2" both give two fields and no field is
    // ever empty.
    std::vector<std::string> fields;
    std::string current;
    for (char ch : line) {
        if (ch == ' ' || ch == '\t' || ch == ',' || ch == '\r' || ch == '\n') {
            if (!current.empty()) {
                fields.push_back(current);
                current.clear();
            }
        } else {
            current += ch;
        }
    }
    if (!current.empty()) {
        fields.push_back(current);
    }
    return fields;
}

// Serves only to tell a header from data, so the reason for a failure is dropped.
bool number(const std::string& field, double* value) {
    std::string ignored;
    return ParseNumber(field, value, &ignored);
}

}  // namespace

bool LineReader::Next(std::vector<std::string>* fields) {
    for (;;) {
        line_.clear();
        int ch;
        bool any = false;
        bool tooLong = false;
        // getc_unlocked takes no lock on the stream: no other thread may use in_ during this loop.
        while ((ch = getc_unlocked(in_)) != EOF) {
            any = true;
            if (ch == '\n') {
                break;
            }
            if (line_.size() < kMaxLineBytes) {
                line_ += static_cast<char>(ch);
            } else {
                // The rest of an overlong line is read but not stored, so memory stays bounded and
                // the whole line is consumed.
                tooLong = true;
            }
        }
        // EOF stands for both the end and a read error; testing the error first keeps a half-read
        // line from being handed out.
        if (std::ferror(in_)) {
            throw UsageError{name_ + ": " + std::strerror(errno)};
        }
        // An empty line still read its '\n', and a last line without one still read characters, so
        // only the true end gets here.
        if (!any) {
            return false;
        }
        // Skipped lines count too, so that messages give the line's place in the input.
        ++number_;
        std::string message;
        if (!CheckTextLine(line_, &message)) {
            throw UsageError{name_ + ": " + AtLine(number_, message)};
        }
        if (tooLong) {
            Fail("longer than " + std::to_string(kMaxLineBytes) + " bytes");
        }
        *fields = splitFields(line_.substr(0, line_.find('#')));
        // Never returning an empty list lets callers use the first field unchecked.
        if (!fields->empty()) {
            return true;
        }
    }
}

void LineReader::Fail(const std::string& message) const {
    throw UsageError{name_ + ": " + AtLine(number_, message + ": " + QuoteLine(line_))};
}

size_t ReadFloatPoints(LineReader& reader, size_t limit, std::vector<ZANPointF>* points) {
    std::vector<std::string> f;
    size_t read = 0;
    // The limit is tested before Next, so a full chunk consumes no further line and the next call
    // carries on there.
    while (read < limit && reader.Next(&f)) {
        if (f.size() != 2) {
            reader.Fail("expected two numbers 'x y'");
        }
        ZANPointF p;
        std::string message;
        if (!ParseCoordinate(f[0], &p.x, &message) || !ParseCoordinate(f[1], &p.y, &message)) {
            reader.Fail(message);
        }
        points->push_back(p);
        ++read;
    }
    return read;
}

size_t CropPointReader::Read(size_t limit, std::vector<ZANPoint>* points) {
    std::vector<std::string> f;
    size_t read = 0;
    while (read < limit && reader_.Next(&f)) {
        double x = 0.0;
        if (first_ && !number(f[0], &x)) {
            // A header line names the columns.
            size_t outX = 0;
            // outX is the column's index plus one, with 0 for none; plainX is the index itself,
            // with f.size() for none. For "x,y,out_x,out_y" they end as 3 and 0, and xColumn_
            // becomes 2.
            size_t plainX = f.size();
            for (size_t i = 0; i + 1 < f.size(); ++i) {
                if (f[i] == "out_x" && f[i + 1] == "out_y") {
                    outX = i + 1;
                } else if (f[i] == "x" && f[i + 1] == "y") {
                    plainX = i;
                }
            }
            bool namesOut = std::find(f.begin(), f.end(), "out_x") != f.end() ||
                            std::find(f.begin(), f.end(), "out_y") != f.end();
            if (outX == 0 && namesOut) {
                reader_.Fail("a header naming out_x or out_y needs both, as out_x,out_y");
            }
            if (outX == 0 && plainX == f.size()) {
                reader_.Fail("expected two numbers 'x y' or a header naming x,y or out_x,out_y");
            }
            xColumn_ = outX != 0 ? outX - 1 : plainX;
            columns_ = f.size();
            first_ = false;
            continue;
        }
        first_ = false;
        // Without a header columns_ stays 2. With one, this check also keeps xColumn_ + 1 within
        // the row.
        if (f.size() != columns_) {
            reader_.Fail("expected " + std::to_string(columns_) + " fields");
        }
        double y = 0.0;
        std::string message;
        ZANPoint p;
        // x is parsed again because the header test read column 0, which need not be xColumn_.
        if (!ParseNumber(f[xColumn_], &x, &message) ||
            !ParseNumber(f[xColumn_ + 1], &y, &message) || !AcceptCropPoint(x, y, &p, &message)) {
            reader_.Fail(message);
        }
        points->push_back(p);
        ++read;
    }
    return read;
}

size_t ReadRegions(LineReader& reader, size_t limit, std::vector<ZANRectangle>* regions) {
    std::vector<std::string> f;
    size_t read = 0;
    while (read < limit && reader.Next(&f)) {
        if (f.size() != 4) {
            reader.Fail("expected four integers 'l t w h'");
        }
        double v[4];
        std::string message;
        ZANRectangle r;
        for (int i = 0; i < 4; ++i) {
            if (!ParseNumber(f[i], &v[i], &message)) {
                reader.Fail(message);
            }
        }
        if (!AcceptRegion(v[0], v[1], v[2], v[3], &r, &message)) {
            reader.Fail(message);
        }
        regions->push_back(r);
        ++read;
    }
    return read;
}

bool ParseCropArgument(const std::string& text, ZANRectangle* rectangle, std::string* message) {
    std::vector<std::string> f = splitFields(text);
    if (f.size() != 4) {
        *message = "expected l,t,w,h";
        return false;
    }
    double v[4];
    for (int i = 0; i < 4; ++i) {
        if (!ParseNumber(f[i], &v[i], message)) {
            return false;
        }
    }
    return AcceptCropRectangle(v[0], v[1], v[2], v[3], rectangle, message);
}

bool ParseOutputSizeArgument(const std::string& text, ZANDimension* size, std::string* message) {
    size_t x = text.find_first_of("xX");
    double w = 0.0;
    double h = 0.0;
    std::string why;
    // A second 'x' is refused here, so "0x10x20" never reaches the number parser.
    if (x == std::string::npos || text.find_first_of("xX", x + 1) != std::string::npos) {
        why = "one 'x' between the width and the height";
    } else if (!ParseNumber(text.substr(0, x), &w, &why) ||
               !ParseNumber(text.substr(x + 1), &h, &why)) {
        // `why` says which part is not a number.
    } else {
        return AcceptOutputSize(w, h, size, message);
    }
    *message = QuoteLine(text) + " is not WxH, e.g. 1920x1080 (" + why + ")";
    return false;
}

std::string FloatText(float value) {
    if (std::isnan(value)) {
        return "nan";
    }
    char buffer[32];
    // Nine significant digits identify any float, so the loop ends with a match: 0.1f needs only
    // six, while 16777216 reads back as 16777200 at six and matches at eight.
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(buffer, nullptr) == value) {
            break;
        }
    }
    return buffer;
}

}  // namespace zaniq
