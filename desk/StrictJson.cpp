/*
 * Parses JSON text with nlohmann's parser while a callback watches for a key repeated within one
 * object. Two stacks grow and shrink together as objects and arrays open and close: the keys seen
 * so far, and the names leading to the current place. A duplicate key and malformed text both
 * leave as a JsonFieldError.
 */
#include "StrictJson.h"

#include <algorithm>
#include <vector>

namespace zaniq {

void FailJsonField(const std::string& field, const std::string& what) {
    throw JsonFieldError{"field '" + field + "': " + what};
}

nlohmann::json ParseStrictJson(const std::string& text) {
    using nlohmann::json;
    std::vector<std::vector<std::string>> keys;  // keys seen, per open object
    std::vector<std::string> path;               // key of each open object
    std::string lastKey;
    auto check = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
                keys.emplace_back();
                // The root opens while lastKey is still empty, and empty parts are skipped when
                // the name is built, so a second "a" inside the root's "grid" object is reported
                // as 'grid.a'.
                path.push_back(lastKey);
                break;
            case json::parse_event_t::object_end:
                keys.pop_back();
                path.pop_back();
                break;
            case json::parse_event_t::key: {
                lastKey = parsed.get<std::string>();
                std::vector<std::string>& seen = keys.back();
                if (std::find(seen.begin(), seen.end(), lastKey) != seen.end()) {
                    std::string where;
                    for (const std::string& p : path) {
                        where += p.empty() ? "" : p + ".";
                    }
                    FailJsonField(where + lastKey, "given twice");
                }
                seen.push_back(lastKey);
                break;
            }
            case json::parse_event_t::array_start:
                path.push_back(lastKey + "[]");
                // An array has no keys of its own; the empty list keeps both stacks the same
                // height.
                keys.emplace_back();
                break;
            case json::parse_event_t::array_end:
                path.pop_back();
                keys.pop_back();
                break;
            default:
                break;
        }
        // Keeps the value; false would drop it from the parsed result.
        return true;
    };
    try {
        return json::parse(text, check);
    } catch (const json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax ..."
        std::string what = e.what();
        size_t at = what.find(" at line ");
        throw JsonFieldError{"malformed JSON" +
                             (at == std::string::npos ? ": " + what : what.substr(at))};
    }
}

}  // namespace zaniq
