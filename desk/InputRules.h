// What the zaniq tool and the Python module accept as input, decided in one place with one
// message text per rule, so both refuse the same values in the same words.
//
// Every Accept* function takes plain values (doubles, as a Python float or a parsed text
// gives them), returns true when the value is accepted and fills the converted value; on
// refusal it returns false and sets `message` to a phrase without a prefix, e.g.
// "1e+39 is beyond the float range". Callers put the argument's name, a line number or
// an index in front ("line 3: ", "crop: "). Warnings are returned as text and never
// refuse anything.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ZanIQUtils.h"

namespace zaniq {

// A point coordinate handed to the warp: NaN (the library maps it to NaN: a point marked
// missing) or a finite value that rounds to a finite float (FLT_MAX's shortest text
// 3.4028235e38 is taken as FLT_MAX); subnormal values are finite and accepted. Infinities
// and values that round to infinity are refused as beyond the float range.
bool AcceptCoordinate(double value, float* coordinate, std::string* message);
// The same rule on text: a whole token read as a decimal or hexadecimal number. The float
// is the correctly rounded value of the text (subnormals included).
bool ParseCoordinate(const std::string& text, float* coordinate, std::string* message);

// A number field in text (a crop point, a region field, a crop or size component): the
// whole token read as a number; "true"/"false" are refused as booleans, a number beyond
// the double range as beyond the float range. Otherwise no range check: the Accept*
// rules judge the value.
bool ParseNumber(const std::string& text, double* value, std::string* message);

// A point handed to the crop. Whole numbers are taken as they are; fractional values are
// rounded half away from zero, as the demo rounds warped points: this rounding is the
// caller's, the library takes integers. Refused: not finite, beyond the int32 range after
// rounding.
bool AcceptCropPoint(double x, double y, ZANPoint* point, std::string* message);

// A crop rectangle l, t, w, h: whole numbers in the int32 range, width and height not
// negative (a zero side is left to the library to judge).
bool AcceptCropRectangle(double left, double top, double width, double height,
                         ZANRectangle* rectangle, std::string* message);
// A region l, t, w, h: whole numbers in the int32 range, of any sign (the library drops a
// region without area).
bool AcceptRegion(double left, double top, double width, double height, ZANRectangle* region,
                  std::string* message);

// An output size: whole numbers in 1..2147483647.
bool AcceptOutputSize(double width, double height, ZANDimension* size, std::string* message);

// The minimum region ratio setting: any finite value that rounds to a finite float (a device
// setting can hold any float). NaN and infinities refused. Outside 0..1 it is accepted
// with `warning` set (empty otherwise).
bool AcceptMinRegionRatio(double value, float* ratio, std::string* message, std::string* warning);

// The refusal of a boolean where a number is wanted ("a boolean is not a number").
std::string BooleanRefused();

// Text input lines: a NUL byte is refused ("NUL byte in the text"); a line that is not
// what was expected is quoted cut to 80 characters (UTF-8), never inside one.
bool CheckTextLine(const std::string& line, std::string* message);
std::string QuoteLine(const std::string& line);  // 'text', at most 80 characters, "..." where cut
// "line N: " in front of a message.
std::string AtLine(size_t number, const std::string& message);

// Plausibility of a record as a device would hand it over: neither part enabled, enable
// values other than 0 and 1, non-finite or absurd node or matrix values (beyond 1e6 px),
// a folded grid (a cell whose signed area is zero or of the other sign than the
// lattice's). Warnings only: the record is still mapped as the library maps it. One
// line per finding, empty when none.
std::vector<std::string> RecordWarnings(const OXAWarpsCropTransform& record);

// Largest JSON description read, in bytes (the largest grid takes about 150 KB).
constexpr size_t kMaxJsonBytes = 16u << 20;

}  // namespace zaniq
