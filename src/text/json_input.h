#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace kestrova {

// The most levels of nesting read from JSON that comes from outside the program (the service's
// answers, files edited by hand). Printing or walking a value recurses once per level, so an
// answer of a few hundred thousand brackets would overflow the stack; none of ours comes close.
inline constexpr int MAX_JSON_DEPTH = 64;

// The value, or a discarded one (is_discarded()) when the text is not JSON or nests deeper than
// MAX_JSON_DEPTH.
nlohmann::json parse_json_input(const std::string& text);

// The value; throws std::runtime_error with the reader's message when the text is not JSON or
// nests too deeply.
nlohmann::json parse_json_input_or_throw(const std::string& text);

}  // namespace kestrova
