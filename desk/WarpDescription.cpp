/*
 * Turns a warp record into JSON text and back. ParseWarpDescription zeroes the record, then
 * readGrid and readPerspective fill their parts through small readers that check type and range
 * before a value is stored; the first bad field ends the parse by an exception, caught there and
 * turned into the error text. DescribeWarp goes the other way and refuses nothing itself.
 * CheckDescribable joins the two: it writes a record, parses the text and writes the result again.
 * NodesForGeometry gives both directions the same node count.
 */
#include "WarpDescription.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "InputRules.h"
#include "StrictJson.h"

namespace zaniq {
namespace {

using nlohmann::json;

// Must not return: the readers go on to use the value they have just checked. ParseWarpDescription
// catches the JsonFieldError.
[[noreturn]] void fail(const std::string& field, const std::string& what) {
    FailJsonField(field, what);
}

// path is a prefix with its dot, so "grid." and "nodes" name the field grid.nodes; the top level
// passes an empty one. The reference points into the parsed document and is valid only while that
// lives.
const json& require(const json& object, const char* key, const std::string& path) {
    auto it = object.find(key);
    if (it == object.end()) {
        fail(path + key, "missing");
    }
    return *it;
}

bool readEnable(const json& value, const std::string& field) {
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    // 1.0 is held as a floating-point number and -1 as a signed one, so neither passes, and 2 is
    // out of range.
    if (value.is_number_unsigned() && value.get<uint64_t>() <= 1u) {
        return value.get<uint64_t>() == 1u;
    }
    fail(field, "must be true, false, 0 or 1");
}

uint32_t readUnsigned(const json& value, const std::string& field, uint64_t low, uint64_t high) {
    if (value.is_boolean()) {
        fail(field, BooleanRefused());
    }
    // nlohmann holds signed and unsigned integers as different types; either will do when it is
    // not negative. 3.0 is a floating-point number and is refused.
    if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<int64_t>() >= 0)) {
        fail(field, "must be a non-negative integer");
    }
    uint64_t v = value.get<uint64_t>();
    if (v < low || v > high) {
        fail(field, "must lie in " + std::to_string(low) + ".." + std::to_string(high));
    }
    return static_cast<uint32_t>(v);
}

float readFloat(const json& value, const std::string& field) {
    if (value.is_boolean()) {
        fail(field, BooleanRefused());
    }
    if (!value.is_number()) {
        fail(field, "must be a number");
    }
    double v = value.get<double>();
    // Checked while still a double: 1e39 is finite there but beyond the largest float, about
    // 3.4e38, and converting it would be undefined. Digits finer than a float holds are rounded,
    // not refused.
    if (!std::isfinite(v) ||
        std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max())) {
        fail(field, "must be a finite 32-bit float");
    }
    return static_cast<float>(v);
}

ZANDimension readDimension(const json& value, const std::string& field) {
    if (!value.is_array() || value.size() != 2) {
        fail(field, "must be [width, height]");
    }
    ZANDimension d;
    // Zero is refused, so a 0 x 0 domain that gets written does not read back.
    d.width = readUnsigned(value[0], field + "[0]", 1u, 0xFFFFFFFFu);
    d.height = readUnsigned(value[1], field + "[1]", 1u, 0xFFFFFFFFu);
    return d;
}

// Refuses a field the format does not have; true when the part holds more than "enable"
// (an enabled part must, a disabled part may: its fields are then read and kept too).
bool checkFields(const json& part, const std::string& name,
                 std::initializer_list<const char*> known) {
    for (auto it = part.begin(); it != part.end(); ++it) {
        if (std::find_if(known.begin(), known.end(),
                         [&](const char* k) { return it.key() == k; }) == known.end()) {
            fail(name + "." + it.key(), "unknown field");
        }
    }
    // The callers have already required "enable", so a second entry means another known field.
    return part.size() > 1;
}

void readGrid(const json& grid, OXAWarpsCropTransform* record) {
    if (!grid.is_object()) {
        fail("grid", "must be an object");
    }
    record->gridEnable = readEnable(require(grid, "enable", "grid."), "grid.enable") ? 1u : 0u;
    bool fields = checkFields(grid, "grid", {"enable", "geometry", "definedOn", "nodes"});
    // A grid with only "enable": false stops here and keeps the zeros set by ParseWarpDescription.
    // With one more field present, even a disabled grid must pass all the checks below.
    if (record->gridEnable == 0u && !fields) {
        return;
    }
    record->geometry = readUnsigned(require(grid, "geometry", "grid."), "grid.geometry", 1u, 2u);
    record->gridDefinedOn = readDimension(require(grid, "definedOn", "grid."), "grid.definedOn");
    unsigned rows = 0;
    unsigned columns = 0;
    unsigned count = NodesForGeometry(record->geometry, &rows, &columns);
    const json& nodes = require(grid, "nodes", "grid.");
    if (!nodes.is_array() || nodes.size() != count) {
        fail("grid.nodes", "must be an array of " + std::to_string(count) + " [x, y] pairs (" +
                               std::to_string(columns) + " x " + std::to_string(rows) + ")");
    }
    for (unsigned i = 0; i < count; ++i) {
        std::string field = "grid.nodes[" + std::to_string(i) + "]";
        const json& node = nodes[i];
        if (!node.is_array() || node.size() != 2) {
            fail(field, "must be [x, y]");
        }
        record->gridNodes[i].x = readFloat(node[0], field + "[0]");
        record->gridNodes[i].y = readFloat(node[1], field + "[1]");
    }
}

void readPerspective(const json& perspective, OXAWarpsCropTransform* record) {
    if (!perspective.is_object()) {
        fail("perspective", "must be an object");
    }
    record->perspectiveEnable =
        readEnable(require(perspective, "enable", "perspective."), "perspective.enable") ? 1u : 0u;
    bool fields = checkFields(perspective, "perspective",
                              {"enable", "rows", "columns", "weight", "definedOn", "matrices"});
    if (record->perspectiveEnable == 0u && !fields) {
        return;
    }
    uint32_t rows =
        readUnsigned(require(perspective, "rows", "perspective."), "perspective.rows", 1u, 9u);
    uint32_t columns = readUnsigned(require(perspective, "columns", "perspective."),
                                    "perspective.columns", 1u, 9u);
    // Each side may reach 9, but there are at most nine matrices in total: 1 x 9 and 3 x 3 pass, 2
    // x 5 is refused. This also bounds the loop that fills perspectiveMatrices.
    if (rows * columns > 9u) {
        fail("perspective.rows", "rows x columns must be at most 9");
    }
    record->perspectiveRows = static_cast<uint8_t>(rows);
    record->perspectiveColumns = columns;
    record->perspectiveWeight = readUnsigned(require(perspective, "weight", "perspective."),
                                             "perspective.weight", 0u, 256u);
    record->perspectiveDefinedOn =
        readDimension(require(perspective, "definedOn", "perspective."), "perspective.definedOn");
    const json& matrices = require(perspective, "matrices", "perspective.");
    if (!matrices.is_array() || matrices.size() != rows * columns) {
        fail("perspective.matrices",
             "must be an array of " + std::to_string(rows * columns) + " matrices");
    }
    for (uint32_t m = 0; m < rows * columns; ++m) {
        std::string field = "perspective.matrices[" + std::to_string(m) + "]";
        if (!matrices[m].is_array() || matrices[m].size() != 9) {
            fail(field, "must hold nine numbers (row-major 3x3)");
        }
        for (unsigned k = 0; k < 9; ++k) {
            record->perspectiveMatrices[m][k] =
                readFloat(matrices[m][k], field + "[" + std::to_string(k) + "]");
        }
    }
}

json dimensionJson(const ZANDimension& d) {
    return json::array({d.width, d.height});
}

// Looks at bytes, not values, so a float of -0.0 counts as content. An empty range gives true.
bool allZero(const void* bytes, size_t size) {
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    return std::all_of(b, b + size, [](unsigned char c) { return c == 0; });
}

// A disabled part is written with its fields when it holds any (nothing is lost); the
// slots beyond the geometry's node count and the tiling's matrices are never read.
bool gridHoldsFields(const OXAWarpsCropTransform& r) {
    unsigned rows = 0;
    unsigned columns = 0;
    unsigned count = NodesForGeometry(r.geometry, &rows, &columns);
    return r.geometry != 0 || !allZero(&r.gridDefinedOn, sizeof r.gridDefinedOn) ||
           !allZero(r.gridNodes, count * sizeof r.gridNodes[0]);
}

bool perspectiveHoldsFields(const OXAWarpsCropTransform& r) {
    // The whole matrix array counts, whatever the tiling. A disabled part with 0 rows but a
    // non-zero matrix value is thus written with its fields, and CheckDescribable then refuses it,
    // as rows must be at least 1.
    return r.perspectiveRows != 0 || r.perspectiveColumns != 0 || r.perspectiveWeight != 0 ||
           !allZero(&r.perspectiveDefinedOn, sizeof r.perspectiveDefinedOn) ||
           !allZero(r.perspectiveMatrices, sizeof r.perspectiveMatrices);
}

}  // namespace

bool ParseWarpDescription(const std::string& jsonText, OXAWarpsCropTransform* record,
                          std::string* error) {
    // Fields the text leaves out stay zero. After a failure the record may be partly filled and
    // should not be used.
    std::memset(record, 0, sizeof *record);
    try {
        json root = ParseStrictJson(jsonText);
        if (!root.is_object()) {
            fail("(top level)", "must be an object");
        }
        // Done before the parts are read, so a misspelt name is reported as unknown rather than as
        // a missing field.
        for (auto it = root.begin(); it != root.end(); ++it) {
            if (it.key() != "grid" && it.key() != "perspective" && it.key() != "pointDomain") {
                fail(it.key(), "unknown field");
            }
        }
        readGrid(require(root, "grid", ""), record);
        readPerspective(require(root, "perspective", ""), record);
        record->pointDomain = readDimension(require(root, "pointDomain", ""), "pointDomain");
    } catch (const JsonFieldError& e) {
        *error = e.message;
        return false;
    } catch (const json::exception& e) {
        *error = std::string("invalid JSON value: ") + e.what();
        return false;
    }
    return true;
}

std::string DescribeWarp(const OXAWarpsCropTransform& record) {
    json root;
    json grid;
    grid["enable"] = record.gridEnable == 1u;
    unsigned rows = 0;
    unsigned columns = 0;
    unsigned count = NodesForGeometry(record.geometry, &rows, &columns);
    if (record.gridEnable == 1u || gridHoldsFields(record)) {
        grid["geometry"] = record.geometry;
        grid["definedOn"] = dimensionJson(record.gridDefinedOn);
        json nodes = json::array();
        // Widening to double is exact, and the text keeps enough digits to give the same double
        // back, hence the same float: 0.1f is written as 0.10000000149011612.
        for (unsigned i = 0; i < count; ++i) {
            nodes.push_back(json::array({static_cast<double>(record.gridNodes[i].x),
                                         static_cast<double>(record.gridNodes[i].y)}));
        }
        grid["nodes"] = std::move(nodes);
    }
    root["grid"] = std::move(grid);
    json perspective;
    perspective["enable"] = record.perspectiveEnable == 1u;
    uint32_t tiles = static_cast<uint32_t>(record.perspectiveRows) * record.perspectiveColumns;
    // 3 x 4 would be 12 tiles; writing none keeps the loop within nine matrices, and the parser
    // then refuses the product.
    if (tiles > 9u) {
        tiles = 0;  // not describable: CheckDescribable says so
    }
    if (record.perspectiveEnable == 1u || perspectiveHoldsFields(record)) {
        perspective["rows"] = record.perspectiveRows;
        perspective["columns"] = record.perspectiveColumns;
        perspective["weight"] = record.perspectiveWeight;
        perspective["definedOn"] = dimensionJson(record.perspectiveDefinedOn);
        json matrices = json::array();
        for (uint32_t m = 0; m < tiles; ++m) {
            json matrix = json::array();
            for (unsigned k = 0; k < 9; ++k) {
                matrix.push_back(static_cast<double>(record.perspectiveMatrices[m][k]));
            }
            matrices.push_back(std::move(matrix));
        }
        perspective["matrices"] = std::move(matrices);
    }
    root["perspective"] = std::move(perspective);
    root["pointDomain"] = dimensionJson(record.pointDomain);
    // nlohmann::json keeps the keys of an object sorted, so the same values give the same text,
    // which CheckDescribable's comparison needs.
    return root.dump(1);
}

bool CheckDescribable(const OXAWarpsCropTransform& record, std::string* error) {
    const char* enables[2] = {"grid.enable", "perspective.enable"};
    const uint32_t values[2] = {record.gridEnable, record.perspectiveEnable};
    // DescribeWarp would write 2 as false and the second text would match the first, so the
    // comparison below could not notice it.
    for (int i = 0; i < 2; ++i) {
        if (values[i] > 1u) {
            *error = std::string("field '") + enables[i] + "': " + std::to_string(values[i]) +
                     " is not 0 or 1";
            return false;
        }
    }
    // Everything else: what is written must read back to the same record.
    OXAWarpsCropTransform back;
    std::string text = DescribeWarp(record);
    // Catches what the parser refuses. A NaN node is written as null, so the error says that this
    // node must be a number; geometry 0 in an enabled grid falls outside 1..2.
    if (!ParseWarpDescription(text, &back, error)) {
        return false;
    }
    // Compares texts, not record bytes, so node slots past the geometry's count, which are not
    // written, have no say.
    if (DescribeWarp(back) != text) {
        *error = "the description would not read back to the same record";
        return false;
    }
    return true;
}

}  // namespace zaniq
