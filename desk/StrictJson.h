// JSON read strictly, for the desk's JSON files: a key given twice in one object is refused
// (the parser alone would keep the last), malformed text is reported with the parser's line
// and column, and every refusal names the field: "field 'grid.nodes[3][0]': must be a
// number". For the .cpp files of the desk JSON library only (it includes nlohmann's header).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace zaniq {

// A refusal, its message complete ("field 'x': what", or "malformed JSON at line ...").
struct JsonFieldError {
    std::string message;
};

// Throws JsonFieldError{"field '<field>': <what>"}.
[[noreturn]] void FailJsonField(const std::string& field, const std::string& what);

// Parses `text`; throws JsonFieldError on malformed text or a duplicate key.
nlohmann::json ParseStrictJson(const std::string& text);

}  // namespace zaniq
