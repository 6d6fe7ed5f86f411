/*
 * Turns split input lines into points by picking two neighbouring columns. The first line settles
 * the layout: if its first field is no coordinate and some field is a known column name, it fixes
 * the field count and the x column; otherwise two columns starting at 0 stay in force. Later lines
 * are held to that layout, which lives in the reader object, so successive Read calls continue one
 * table.
 */
#include "PointColumns.h"

#include <algorithm>
#include <string>

#include "InputRules.h"

namespace zaniq {
namespace {

// The column pair named `x`, `y` next to each other in that order, or `fields.size()`.
size_t pairAt(const std::vector<std::string>& fields, const char* x, const char* y) {
    // Written as i + 1 < size() because size() - 1 would wrap around on an empty list.
    for (size_t i = 0; i + 1 < fields.size(); ++i) {
        if (fields[i] == x && fields[i + 1] == y) {
            return i;
        }
    }
    return fields.size();
}

}  // namespace

bool PointColumnReader::header(const std::vector<std::string>& f) {
    static const char* const kNames[] = {"x", "y", "out_x", "out_y", "warped_x", "warped_y"};
    bool namesAny = std::any_of(f.begin(), f.end(), [](const std::string& field) {
        return std::find(std::begin(kNames), std::end(kNames), field) != std::end(kNames);
    });
    if (!namesAny) {
        return false;
    }
    size_t at = f.size();
    if (direction_ == Direction::kToOutput) {
        at = pairAt(f, "x", "y");
        if (at == f.size()) {
            reader_.Fail("points maps sensor positions: a header names them as x,y");
        }
    } else {
        // After a crop, out_x,out_y are the crop's answers: the warp's are warped_x,warped_y.
        at = pairAt(f, "warped_x", "warped_y");
        if (at == f.size()) {
            at = pairAt(f, "out_x", "out_y");
        }
        if (at == f.size()) {
            reader_.Fail(
                "points --reverse maps output positions: a header names them as out_x,out_y "
                "(or warped_x,warped_y)");
        }
    }
    // Reaching this line relies on Fail not returning: the column would otherwise lie past the
    // fields. With --reverse, the header x,y,out_x,out_y gives 4 columns and x column 2, so Read
    // takes f[2] and f[3].
    columns_ = f.size();
    xColumn_ = at;
    return true;
}

size_t PointColumnReader::Read(size_t limit, std::vector<ZANPointF>* points) {
    std::vector<std::string> f;
    size_t read = 0;
    while (read < limit && reader_.Next(&f)) {
        if (first_) {
            first_ = false;
            float ignored;
            std::string message;
            if (!ParseCoordinate(f[0], &ignored, &message) && header(f)) {
                continue;
            }
        }
        // Must precede the indexing below: a matching count guarantees that xColumn_ + 1 exists.
        if (f.size() != columns_) {
            reader_.Fail(columns_ == 2 ? std::string("expected two numbers 'x y'")
                                       : "expected " + std::to_string(columns_) + " fields");
        }
        ZANPointF p;
        std::string message;
        if (!ParseCoordinate(f[xColumn_], &p.x, &message) ||
            !ParseCoordinate(f[xColumn_ + 1], &p.y, &message)) {
            reader_.Fail(message);
        }
        points->push_back(p);
        ++read;
    }
    return read;
}

}  // namespace zaniq
