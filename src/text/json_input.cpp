#include "text/json_input.h"

#include <stdexcept>

namespace kestrova {

namespace {

using nlohmann::json;

struct TooDeep {};

// Stops the reader at the first level past the bound, before anything that deep is built.
bool within_depth(int depth, json::parse_event_t, json&) {
    if (depth > MAX_JSON_DEPTH) throw TooDeep{};
    return true;
}

}  // namespace

json parse_json_input(const std::string& text) {
    try {
        return json::parse(text, within_depth, /*allow_exceptions=*/false);
    } catch (const TooDeep&) {
        return json(json::value_t::discarded);
    }
}

json parse_json_input_or_throw(const std::string& text) {
    try {
        return json::parse(text, within_depth);
    } catch (const TooDeep&) {
        throw std::runtime_error("The JSON text nests deeper than " +
                                 std::to_string(MAX_JSON_DEPTH) + " levels");
    } catch (const json::exception& error) {
        throw std::runtime_error(error.what());
    }
}

}  // namespace kestrova
