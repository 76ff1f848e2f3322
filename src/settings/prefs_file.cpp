#include "settings/prefs_file.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "files/file_io.h"
#include "text/json_input.h"

namespace kestrova {

namespace {

std::string member_text(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return "";
    if (it->is_string()) return it->get<std::string>();
    // The program only writes text; a number the user typed by hand still reads as its digits.
    if (it->is_number()) return it->dump();
    return "";
}

}  // namespace

std::string format_prefs(const RememberedAssignment& prefs, Platform platform) {
    nlohmann::ordered_json object;
    object["event_code"] = prefs.event_code;
    object["email"] = prefs.email;
    // Invalid UTF-8 in a field is written with replacement characters rather than failing.
    const std::string text = object.dump(2, ' ', true, nlohmann::json::error_handler_t::replace);
    if (platform != Platform::windows) return text;
    std::string crlf;
    for (const char ch : text) {
        if (ch == '\n') crlf += '\r';
        crlf += ch;
    }
    return crlf;
}

std::optional<RememberedAssignment> read_prefs(const std::filesystem::path& file) {
    std::string bytes;
    try {
        bytes = read_whole_file(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The JSON reader would skip a byte-order mark; such a file does not count as JSON here.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return std::nullopt;
    const nlohmann::json parsed = parse_json_input(bytes);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return RememberedAssignment{member_text(parsed, "event_code"), member_text(parsed, "email")};
}

void write_prefs(const std::filesystem::path& file, const RememberedAssignment& prefs,
                 Platform platform) {
    write_file_atomically(file, format_prefs(prefs, platform));
}

}  // namespace kestrova
