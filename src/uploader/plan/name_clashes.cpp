/*
 * Turns file names into comparison keys and finds the repeats among such keys in one pass.
 */
#include "uploader/plan/name_clashes.h"

#include <unordered_map>

#include "platform/unicode_forms.h"
#include "uploader/service/wire_names.h"

namespace kestrova::uploader {

std::string photo_name_key(std::string_view file_name) {
    return nfc(file_name);
}

std::string wire_name_key(std::string_view file_name) {
    return photo_name_key(wire_name(file_name));
}

std::vector<NameClash> find_name_clashes(const std::vector<std::string>& keys) {
    // The views point into keys, which must stay unchanged while this map lives.
    std::unordered_map<std::string_view, std::size_t> first_of;
    std::vector<NameClash> clashes;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // try_emplace leaves an existing entry alone, so keys a, b, a, a give {2, 0} and {3, 0}:
        // each repeat points to the first, not to the one before it.
        const auto [found, inserted] = first_of.try_emplace(keys[i], i);
        if (!inserted) clashes.push_back({i, found->second});
    }
    return clashes;
}

std::string same_name_error(std::string_view first) {
    return "Another photo in this upload has the same name (" + std::string(first) +
           "); the service keeps one photo per name. Rename this one and upload again.";
}

}  // namespace kestrova::uploader
