/*
 * Turns text into points, regions, rectangles and dimensions, and floats back into text. The three
 * stream readers share one loop, readLines, which splits lines, skips blank and comment lines and
 * counts them; each reader passes it a field count, a wording for the error and a lambda that
 * converts the fields and appends the result. The first line that does not fit ends the reading
 * with false and a message. Numbers pass through parseFloat or parseInt, which accept a field only
 * as a whole and leave the target alone on failure.
 */
#include "PointText.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zaniq {
namespace {

// Splits a line into fields separated by blanks or commas.
std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::string current;
    for (char ch : line) {
        if (ch == ' ' || ch == '\t' || ch == ',' || ch == '\r' || ch == '\n') {
            // Runs of separators produce no empty fields, so "1, 2" and "1,,2" both give two
            // fields.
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

bool parseFloat(const std::string& text, float* value) {
    // strtof reports a range error only through errno and does not reset it on success, so an old
    // value would spoil the test below.
    errno = 0;
    char* end = nullptr;
    float v = std::strtof(text.c_str(), &end);
    // strtof also reads "nan" and "inf", which isfinite then refuses. The test of *end refuses
    // leftovers, as in "1.5abc".
    if (end == text.c_str() || *end != '\0' || !std::isfinite(v) || errno == ERANGE) {
        return false;
    }
    *value = v;
    return true;
}

bool parseInt(const std::string& text, int32_t* value) {
    errno = 0;
    char* end = nullptr;
    // Parsed in a wider type so that 2147483648 arrives intact and can be refused by the range
    // test instead of being cut to 32 bits.
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
        return false;
    }
    *value = static_cast<int32_t>(v);
    return true;
}

// Calls `take` with the fields of every non-empty, non-comment line.
template <typename Take>
bool readLines(std::FILE* in, size_t expectedFields, const char* what, std::string* error,
               Take take) {
    char buffer[4096];
    std::string line;
    size_t number = 0;
    while (std::fgets(buffer, sizeof buffer, in) != nullptr) {
        line += buffer;
        if (!line.empty() && line.back() != '\n' && !std::feof(in)) {
            continue;  // a line longer than the buffer
        }
        // Blank and comment lines count too, so the number in the error message matches the line
        // in the input.
        ++number;
        std::vector<std::string> fields = splitFields(line);
        // A '#' counts only at the start of the first field. In "1 2 # note" it is an ordinary
        // field, so that line has four fields and is refused.
        bool comment = !fields.empty() && fields[0][0] == '#';
        if (!fields.empty() && !comment) {
            // The count is tested first, which lets the lambdas index their fields without a check
            // of their own.
            if (fields.size() != expectedFields || !take(fields)) {
                *error = "line " + std::to_string(number) + ": expected " + what + ", got '" +
                         line.substr(0, line.find_last_not_of("\r\n") + 1) + "'";
                return false;
            }
        }
        line.clear();
    }
    return true;
}

}  // namespace

// Appends to points without clearing it. After a failure, the points of the earlier lines remain
// there.
bool ReadFloatPoints(std::FILE* in, std::vector<ZANPointF>* points, std::string* error) {
    return readLines(in, 2, "two finite numbers 'x y'", error,
                     [&](const std::vector<std::string>& f) {
                         ZANPointF p;
                         if (!parseFloat(f[0], &p.x) || !parseFloat(f[1], &p.y)) {
                             return false;
                         }
                         points->push_back(p);
                         return true;
                     });
}

bool ReadIntPoints(std::FILE* in, std::vector<ZANPoint>* points, std::string* error) {
    return readLines(in, 2, "two integers 'x y'", error, [&](const std::vector<std::string>& f) {
        ZANPoint p;
        if (!parseInt(f[0], &p.x) || !parseInt(f[1], &p.y)) {
            return false;
        }
        points->push_back(p);
        return true;
    });
}

bool ReadRegions(std::FILE* in, std::vector<ZANRectangle>* regions, std::string* error) {
    return readLines(in, 4, "four integers 'l t w h'", error,
                     [&](const std::vector<std::string>& f) {
                         ZANRectangle r;
                         if (!parseInt(f[0], &r.left) || !parseInt(f[1], &r.top) ||
                             !parseInt(f[2], &r.width) || !parseInt(f[3], &r.height)) {
                             return false;
                         }
                         regions->push_back(r);
                         return true;
                     });
}

bool ParseRectangle(const std::string& text, ZANRectangle* rectangle) {
    // The fields are stored one after another, so a failure at the third number leaves left and
    // top already changed.
    std::vector<std::string> f = splitFields(text);
    return f.size() == 4 && parseInt(f[0], &rectangle->left) && parseInt(f[1], &rectangle->top) &&
           parseInt(f[2], &rectangle->width) && parseInt(f[3], &rectangle->height);
}

bool ParseDimension(const std::string& text, ZANDimension* dimension) {
    size_t x = text.find_first_of("xX");
    if (x == std::string::npos) {
        return false;
    }
    int32_t w = 0;
    int32_t h = 0;
    // Splitting at the first x leaves "2x3" as the second part of "1x2x3", which parseInt refuses.
    // The dimension is written only after both numbers have passed.
    if (!parseInt(text.substr(0, x), &w) || !parseInt(text.substr(x + 1), &h) || w < 0 || h < 0) {
        return false;
    }
    dimension->width = static_cast<uint32_t>(w);
    dimension->height = static_cast<uint32_t>(h);
    return true;
}

std::string FloatText(float value) {
    if (std::isnan(value)) {
        return "nan";
    }
    char buffer[32];
    // Takes the fewest digits, from 6 up, that read back as the same float: 0.1f gives "0.1",
    // while one third needs eight, "0.33333334". Nine digits are enough for any finite float. NaN
    // never equals itself, so it is handled before the loop.
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(buffer, nullptr) == value) {
            break;
        }
    }
    return buffer;
}

}  // namespace zaniq
