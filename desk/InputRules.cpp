/*
 * Turns numbers given as doubles or as text into the float and int32 types of the library's
 * structures, or refuses them with a message, and separately looks through a warp record for
 * suspicious contents. The accepting functions pass values through shared checks for finiteness,
 * wholeness and range, and each refusal sets the message and returns false. An output may be
 * written before a later check refuses, so callers should use it only after true. The record check
 * refuses nothing: it returns a list of warnings, empty when it finds nothing odd.
 */
#include "InputRules.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "WarpRecord.h"

namespace zaniq {
namespace {

constexpr double kFloatMax = static_cast<double>(std::numeric_limits<float>::max());
// Below this magnitude a value rounds to a finite float (at most FLT_MAX); from it on,
// the tie included (it rounds to even), to infinity. Half an ulp of FLT_MAX above it.
constexpr double kFloatRoundsToInfinity = kFloatMax + 0x1p103;
// Both int32 limits are exact in double, so comparing against them before the cast involves no
// rounding.
constexpr double kInt32Min = -2147483648.0;
constexpr double kInt32Max = 2147483647.0;
// Used only for warnings about records; no input is refused for passing it.
constexpr double kAbsurdPixels = 1e6;

// Nine significant digits are enough to tell any two floats apart. Longer whole numbers switch to
// exponent form: 2147483648 is shown as 2.14748365e+09.
std::string numberText(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.9g", value);
    return buffer;
}

// Returns false every time, so a rule can set its message and fail in a single return statement.
bool refuse(std::string* message, const std::string& text) {
    *message = text;
    return false;
}

// Non-finite and out-of-range values, said the same way by every rule.
bool finite(double value, std::string* message) {
    if (std::isnan(value)) {
        return refuse(message, "nan is not a number");
    }
    if (std::isinf(value)) {
        return refuse(message, numberText(value) + " is not finite");
    }
    return true;
}

// The finite check has to come first: infinity equals its own floor and would pass as whole, and
// NaN would be reported as a fraction. After that 2.5 fails against its floor 2, and 2147483648
// fails the range.
bool wholeInt32(double value, const char* what, std::string* message) {
    if (!finite(value, message)) {
        return false;
    }
    if (value != std::floor(value)) {
        return refuse(message,
                      std::string(what) + " " + numberText(value) + " is not a whole number");
    }
    if (value < kInt32Min || value > kInt32Max) {
        return refuse(message,
                      std::string(what) + " " + numberText(value) + " is beyond the int32 range");
    }
    return true;
}

int32_t toInt32(double whole) {
    // Callers checked that `whole` is a whole number in the int32 range.
    return static_cast<int32_t>(whole);
}

}  // namespace

// NaN is a legal coordinate here and is passed on as a quiet NaN, while either infinity is
// refused. The other rules that go through finite refuse both.
bool AcceptCoordinate(double value, float* coordinate, std::string* message) {
    if (std::isnan(value)) {
        *coordinate = std::numeric_limits<float>::quiet_NaN();
        return true;
    }
    if (!finite(value, message)) {
        return false;
    }
    // Converting a double beyond the float range is undefined in C++, so the limit is tested
    // before the cast. Values slightly above FLT_MAX still pass, as they round down to it.
    if (std::fabs(value) >= kFloatRoundsToInfinity) {
        return refuse(message, numberText(value) + " is beyond the float range");
    }
    *coordinate = static_cast<float>(value);
    return true;
}

// Accepts whatever strtod reads, as long as it uses up the whole text: leading blanks,
// hexadecimal, inf and nan pass, while "1.5 " or "3px" is refused. The boolean words are caught
// first to give them their own message.
bool ParseNumber(const std::string& text, double* value, std::string* message) {
    if (text == "true" || text == "false") {
        return refuse(message, BooleanRefused());
    }
    // strtod sets errno on a range error but does not reset it on success, so an old ERANGE would
    // otherwise be taken for this call's.
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // For empty text the end pointer equals the expected end, so it needs its own test. A NUL
    // inside the text stops strtod early and is refused by the length comparison.
    if (text.empty() || end != text.c_str() + text.size()) {
        return refuse(message, QuoteLine(text) + " is not a number");
    }
    // Tells an overflow such as 1e999 from a literal inf, which leaves errno at 0 and is returned
    // as a value for the caller to judge. ERANGE from a tiny number is let through.
    if (std::isinf(v) && errno == ERANGE) {
        return refuse(message, text + " is beyond the float range");
    }
    *value = v;
    return true;
}

bool ParseCoordinate(const std::string& text, float* coordinate, std::string* message) {
    double wide = 0.0;
    if (!ParseNumber(text, &wide, message)) {
        return false;
    }
    // Shares the rule for doubles: nan is accepted, inf refused.
    if (std::isnan(wide) || std::isinf(wide)) {
        return AcceptCoordinate(wide, coordinate, message);
    }
    // strtof rounds the text once, straight to float (going through double could round
    // twice, also at the edge of the float range); ERANGE on a finite result only means a
    // subnormal or zero.
    *coordinate = std::strtof(text.c_str(), nullptr);
    // Catches text that fits a double but not a float, such as 1e39.
    if (std::isinf(*coordinate)) {
        return refuse(message, numberText(wide) + " is beyond the float range");
    }
    return true;
}

// Rounding comes before the range check, so 2147483647.4 is accepted as 2147483647 and
// 2147483647.5 is refused. Since the rounded values are always whole, only the range can refuse
// them.
bool AcceptCropPoint(double x, double y, ZANPoint* point, std::string* message) {
    if (!finite(x, message) || !finite(y, message)) {
        return false;
    }
    // std::round rounds half away from zero, as the demo's lround does.
    double rx = std::round(x);
    double ry = std::round(y);
    if (!wholeInt32(rx, "x", message) || !wholeInt32(ry, "y", message)) {
        return false;
    }
    *point = ZANPoint{toInt32(rx), toInt32(ry)};
    return true;
}

// Takes whole numbers only, without rounding, and allows negative width and height; the crop
// rectangle rule adds the sign check. The first field that fails is the one named in the message.
bool AcceptRegion(double left, double top, double width, double height, ZANRectangle* region,
                  std::string* message) {
    if (!wholeInt32(left, "left", message) || !wholeInt32(top, "top", message) ||
        !wholeInt32(width, "width", message) || !wholeInt32(height, "height", message)) {
        return false;
    }
    *region = ZANRectangle{toInt32(left), toInt32(top), toInt32(width), toInt32(height)};
    return true;
}

bool AcceptCropRectangle(double left, double top, double width, double height,
                         ZANRectangle* rectangle, std::string* message) {
    if (!AcceptRegion(left, top, width, height, rectangle, message)) {
        return false;
    }
    // Zero is allowed. The rectangle has already been filled in when this refuses.
    if (width < 0 || height < 0) {
        return refuse(message, "width and height must not be negative");
    }
    return true;
}

// The size fields are unsigned, but the upper limit is still the int32 maximum, because both
// values go through the int32 check. With the lower limit of 1 the casts to unsigned lose nothing.
bool AcceptOutputSize(double width, double height, ZANDimension* size, std::string* message) {
    if (!wholeInt32(width, "width", message) || !wholeInt32(height, "height", message)) {
        return false;
    }
    if (width < 1 || height < 1) {
        return refuse(message, "width and height must lie in 1..2147483647");
    }
    *size =
        ZANDimension{static_cast<uint32_t>(toInt32(width)), static_cast<uint32_t>(toInt32(height))};
    return true;
}

// A ratio outside 0..1 is accepted and only earns a warning; just non-finite values and those
// beyond the float range are refused.
bool AcceptMinRegionRatio(double value, float* ratio, std::string* message, std::string* warning) {
    // Cleared first so that an empty warning reliably means there is none, even when the caller
    // reuses the string.
    warning->clear();
    if (!finite(value, message)) {
        return false;
    }
    if (std::fabs(value) >= kFloatRoundsToInfinity) {
        return refuse(message, numberText(value) + " is beyond the float range");
    }
    *ratio = static_cast<float>(value);
    // Tests the double as given, not the rounded float: 1.0000000001 is warned about although its
    // float is exactly 1.
    if (value < 0.0 || value > 1.0) {
        *warning = "minimum region ratio " + numberText(value) + " lies outside 0..1: " +
                   (value < 0.0 ? "no region is dropped for its size" : "every region is dropped");
    }
    return true;
}

std::string BooleanRefused() {
    return "a boolean is not a number";
}

bool CheckTextLine(const std::string& line, std::string* message) {
    // memchr goes by the stored length, so it finds a NUL that C string functions would take for
    // the end.
    if (std::memchr(line.data(), '\0', line.size()) != nullptr) {
        return refuse(message, "NUL byte in the text");
    }
    return true;
}

std::string QuoteLine(const std::string& line) {
    // At most 80 characters shown: a longer line keeps its first 77 and "...". Characters
    // are counted as UTF-8 (a continuation byte starts none), so a cut never splits one.
    constexpr size_t kShown = 80;
    constexpr size_t kKept = kShown - 3;
    // Drops trailing line ends. If nothing else is in the line, find_last_not_of gives npos, and
    // adding 1 wraps it to 0, which yields an empty string.
    std::string shown = line.substr(0, line.find_last_not_of("\r\n") + 1);
    size_t characters = 0;
    size_t cut = shown.size();
    for (size_t i = 0; i < shown.size(); ++i) {
        // UTF-8 continuation bytes have 10 as their top two bits; every other byte starts a
        // character and is counted.
        if ((static_cast<unsigned char>(shown[i]) & 0xC0u) != 0x80u) {
            if (characters == kKept) {
                cut = i;
            }
            ++characters;
        }
    }
    // The cut noted at the 78th character applies only past 80: a line of 80 is shown whole, one
    // of 81 becomes 77 characters plus three dots.
    if (characters > kShown) {
        shown = shown.substr(0, cut) + "...";
    }
    return "'" + shown + "'";
}

std::string AtLine(size_t number, const std::string& message) {
    return "line " + std::to_string(number) + ": " + message;
}

namespace {

std::string enableText(uint32_t value) {
    return std::to_string(value);
}

bool absurd(float value) {
    double v = static_cast<double>(value);
    // NaN compares false with everything, so the magnitude test alone would let it pass. Exactly
    // 1e6 is not yet absurd.
    return !std::isfinite(v) || std::fabs(v) > kAbsurdPixels;
}

std::string valueAt(const std::string& name, size_t i, size_t k, float value) {
    return name + "[" + std::to_string(i) + "][" + std::to_string(k) +
           "] = " + numberText(static_cast<double>(value));
}

// Signed area by the shoelace formula, with the corners taken in order around the cell. (0,0),
// (1,0), (1,1), (0,1) sums to 2 and gives 1; the reverse order gives -1. The product of two floats
// is exact in double, so only the sums and differences can round.
double cellArea(const ZANPointF& a, const ZANPointF& b, const ZANPointF& c, const ZANPointF& d) {
    const ZANPointF q[4] = {a, b, c, d};
    double twice = 0.0;
    for (int i = 0; i < 4; ++i) {
        const ZANPointF& p = q[i];
        const ZANPointF& n = q[(i + 1) % 4];
        twice += static_cast<double>(p.x) * static_cast<double>(n.y) -
                 static_cast<double>(n.x) * static_cast<double>(p.y);
    }
    return twice / 2.0;
}

void gridWarnings(const OXAWarpsCropTransform& record, std::vector<std::string>* warnings) {
    unsigned rows = 0;
    unsigned columns = 0;
    unsigned count = NodesForGeometry(record.geometry, &rows, &columns);
    if (count == 0) {
        return;  // the library refuses an unknown geometry itself
    }
    // Must run before the area sums, where one NaN or infinity would spoil the total. Only the
    // first bad node is reported, and the fold check is then skipped.
    for (unsigned i = 0; i < count; ++i) {
        const ZANPointF& p = record.gridNodes[i];
        if (absurd(p.x) || absurd(p.y)) {
            warnings->push_back(
                "the grid holds a non-finite or absurd node value (beyond 1e6 px): " +
                valueAt("grid.nodes", i, absurd(p.x) ? 0 : 1, absurd(p.x) ? p.x : p.y));
            return;
        }
    }
    // Nodes are stored row by row, the same layout in which the default grid is built.
    auto node = [&](unsigned r, unsigned c) -> const ZANPointF& {
        return record.gridNodes[r * columns + c];
    };
    // The sign of the summed area stands for the grid's overall orientation. A grid mirrored as a
    // whole therefore has a negative total and negative cells, and is not reported as folded.
    double total = 0.0;
    for (unsigned r = 0; r + 1 < rows; ++r) {
        for (unsigned c = 0; c + 1 < columns; ++c) {
            total += cellArea(node(r, c), node(r, c + 1), node(r + 1, c + 1), node(r + 1, c));
        }
    }
    unsigned folded = 0;
    unsigned firstRow = 0;
    unsigned firstColumn = 0;
    for (unsigned r = 0; r + 1 < rows; ++r) {
        for (unsigned c = 0; c + 1 < columns; ++c) {
            double area = cellArea(node(r, c), node(r, c + 1), node(r + 1, c + 1), node(r + 1, c));
            // A cell counts as folded when its net area is exactly zero or its sign differs from
            // the total's.
            if (area == 0.0 || (area > 0.0) != (total > 0.0)) {
                // The increment happens after the comparison, so the position is stored for the
                // first folded cell only.
                if (folded++ == 0) {
                    firstRow = r;
                    firstColumn = c;
                }
            }
        }
    }
    if (folded != 0) {
        warnings->push_back(
            "the grid folds: " + std::to_string(folded) +
            " cell(s) with zero area or turned over (first: column " + std::to_string(firstColumn) +
            ", row " + std::to_string(firstRow) +
            "); there a point's answer can depend on the points before it in the same call");
    }
}

}  // namespace

std::vector<std::string> RecordWarnings(const OXAWarpsCropTransform& record) {
    std::vector<std::string> warnings;
    if (record.gridEnable > 1u) {
        warnings.push_back("grid enable is " + enableText(record.gridEnable) +
                           ", not 0 or 1 (is this a record?)");
    }
    if (record.perspectiveEnable > 1u) {
        warnings.push_back("perspective enable is " + enableText(record.perspectiveEnable) +
                           ", not 0 or 1 (is this a record?)");
    }
    // Only the value 1 counts as enabled, so a grid enable of 2 with perspective 0 yields two
    // warnings: the odd value and this one.
    if (record.gridEnable != 1u && record.perspectiveEnable != 1u) {
        warnings.push_back("the record enables neither the grid nor the perspective part");
    }
    if (record.gridEnable == 1u) {
        gridWarnings(record, &warnings);
    }
    if (record.perspectiveEnable == 1u) {
        // Widened before multiplying: with a 64-bit size_t, 65536 x 65536 tiles do not wrap to 0
        // as they would in 32 bits.
        size_t tiles = static_cast<size_t>(record.perspectiveRows) * record.perspectiveColumns;
        // Keeps the matrix index within 0 to 8, whatever counts the record claims.
        if (tiles > 9) {
            tiles = 9;
        }
        // Ends both loops after the first bad value, so one broken record does not produce up to
        // 81 warnings.
        bool reported = false;
        for (size_t m = 0; m < tiles && !reported; ++m) {
            for (size_t k = 0; k < 9 && !reported; ++k) {
                float v = record.perspectiveMatrices[m][k];
                if (absurd(v)) {
                    warnings.push_back(
                        "a perspective matrix holds a non-finite or absurd value (beyond 1e6): " +
                        valueAt("perspective.matrices", m, k, v));
                    reported = true;
                }
            }
        }
    }
    return warnings;
}

}  // namespace zaniq
