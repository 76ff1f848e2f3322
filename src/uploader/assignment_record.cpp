/*
 * Reads fields of a JSON record tolerantly: a record that is no object, or a missing key, gives a
 * default where operator[] or at() could assert or throw. The lookups go through find, then
 * json_as_text, so a value of another type still comes out as text. record_text also asks
 * json_is_present first.
 */
#include "uploader/assignment_record.h"

namespace kestrova::uploader {

using nlohmann::json;

std::string json_as_text(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    // With the default handler dump throws on a string that is not valid UTF-8; replace writes
    // U+FFFD instead. The -1 keeps the result on one line.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool json_is_present(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
        case json::value_t::discarded:
            return false;
        case json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        case json::value_t::array:
        case json::value_t::object:
        case json::value_t::binary:
            return !value.empty();
        case json::value_t::boolean:
            return value.get<bool>();
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float:
            return value.get<double>() != 0.0;
    }
    return false;
}

std::string record_text(const json& record, const char* key) {
    if (!record.is_object()) return {};
    const auto found = record.find(key);
    // A number 0 or false gives empty text here, not "0" or "false".
    if (found == record.end() || !json_is_present(*found)) return {};
    return json_as_text(*found);
}

std::set<std::string> record_uploaded_names(const json& record) {
    std::set<std::string> names;
    if (!record.is_object()) return names;
    const auto found = record.find("uploaded_filenames");
    if (found == record.end() || !found->is_array()) return names;
    // Duplicates collapse in the set, and an entry that is no string is kept in its JSON form, so
    // 12 becomes "12".
    for (const auto& name : *found) names.insert(json_as_text(name));
    return names;
}

std::string record_photo_quality(const json& record) {
    // A null photo_quality would otherwise reach the size step as no text at all; the event
    // service means "no rule" by it, which is what "original" says.
    if (!record.is_object()) return "original";
    const auto found = record.find("photo_quality");
    // Unlike record_text, this lets empty text, 0 and false through as they stand.
    if (found == record.end() || found->is_null()) return "original";
    return json_as_text(*found);
}

}  // namespace kestrova::uploader
