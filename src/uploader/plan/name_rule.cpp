/*
 * Converts between naming rules and their words, and builds the name a photo gets under a rule.
 * name_under_rule tries the strongest source the rule allows and falls back step by step: camera
 * prefix, then folder name, then the bare file name.
 */
#include "uploader/plan/name_rule.h"

#include <cctype>

#include "text/ascii_text.h"

namespace kestrova::uploader {
namespace {

constexpr std::size_t SERIAL_DIGITS = 4;

// The cast matters: passing a negative char to isalnum is undefined, and UTF-8 bytes can be
// negative.
bool is_kept(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

}  // namespace

std::optional<NameRule> parse_name_rule(std::string_view text) {
    const std::string word = ascii_lower(trim_ascii_space(text));
    if (word == "as-is") return NameRule::as_is;
    if (word == "folder") return NameRule::folder;
    if (word == "camera") return NameRule::camera;
    return std::nullopt;
}

const char* name_rule_word(NameRule rule) {
    switch (rule) {
        case NameRule::folder:
            return "folder";
        case NameRule::camera:
            return "camera";
        case NameRule::as_is:
            break;
    }
    return "as-is";
}

std::string camera_prefix(const image::CameraBody& body) {
    std::string prefix;
    for (const char c : body.model) {
        if (is_kept(c)) {
            prefix += c;
        } else if (!prefix.empty() && prefix.back() != '-') {
            // A run of dropped characters becomes one dash and a leading run none, so " Z  6"
            // gives "Z-6".
            prefix += '-';
        }
    }
    while (!prefix.empty() && prefix.back() == '-') prefix.pop_back();
    // A serial number without a model makes no prefix; the empty result sends name_under_rule on
    // to the folder name.
    if (prefix.empty()) return prefix;
    std::string digits;
    for (const char c : body.serial) {
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    }
    // Only the tail is kept: "6012345" becomes "2345", while "42" stays whole.
    if (digits.size() > SERIAL_DIGITS) digits.erase(0, digits.size() - SERIAL_DIGITS);
    if (!digits.empty()) prefix += "-" + digits;
    return prefix;
}

std::string name_under_rule(NameRule rule, std::string_view file_name, std::string_view folder_name,
                            const image::CameraBody& body) {
    if (rule == NameRule::as_is) return std::string(file_name);
    if (rule == NameRule::camera) {
        const std::string prefix = camera_prefix(body);
        if (!prefix.empty()) return prefix + "_" + std::string(file_name);
    }
    // Without a folder name the file name stays bare, with no leading underscore.
    if (folder_name.empty()) return std::string(file_name);
    return std::string(folder_name) + "_" + std::string(file_name);
}

}  // namespace kestrova::uploader
