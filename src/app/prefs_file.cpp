/*
 * Turns the remembered event code and email into a small JSON text and back. Reading yields
 * nothing for a file that cannot be opened or is not a JSON object, while writing reports failure
 * by throwing. The text goes to a temporary file first and takes the real name by a rename, so a
 * failed write leaves the earlier file in place.
 */
#include "app/prefs_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace kestrova::app {

namespace {

// A missing key, null, boolean, array or object gives an empty string, so one odd member does not
// cost the other.
std::string member_text(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return "";
    if (it->is_string()) return it->get<std::string>();
    // The program only writes text; a number the user typed by hand still reads as its digits.
    if (it->is_number()) return it->dump();
    return "";
}

std::string temp_name_suffix() {
    std::random_device random;
    return ".tmp-" + std::to_string(random());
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
        // Line breaks inside a value are already escaped by dump, so this touches only the layout.
        if (ch == '\n') crlf += '\r';
        crlf += ch;
    }
    return crlf;
}

std::optional<RememberedAssignment> read_prefs(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The iterators stop alike at the end and on a read error; only bad() tells a cut-off read
    // apart.
    if (in.bad()) return std::nullopt;
    // The JSON reader would skip a byte-order mark; such a file does not count as JSON here.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return std::nullopt;
    const nlohmann::json parsed = nlohmann::json::parse(bytes, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return RememberedAssignment{member_text(parsed, "event_code"), member_text(parsed, "email")};
}

void write_prefs(const std::filesystem::path& file, const RememberedAssignment& prefs,
                 Platform platform) {
    const std::string text = format_prefs(prefs, platform);
    std::filesystem::path temp = file;
    // Appended to the whole name, so the temporary file lies in the target's directory and the
    // rename stays within it.
    temp += temp_name_suffix();
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw std::runtime_error("Cannot write " + temp.string() + ": " + std::strerror(errno));
        }
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Pushes out buffered bytes, so that a full disk shows in the check below, before the
        // rename.
        out.flush();
        if (!out) {
            // Copied first, because closing and removing may change errno.
            const std::string reason = std::strerror(errno);
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            throw std::runtime_error("Cannot write " + temp.string() + ": " + reason);
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        throw std::runtime_error("Cannot replace " + file.string() + ": " + ec.message());
    }
}

}  // namespace kestrova::app
