#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// Small text jobs on ASCII letters and white space; other bytes (UTF-8 included) pass unchanged.

// "A" to "Z" turned into "a" to "z".
std::string ascii_lower(std::string text);

// Leading and trailing ASCII white space (space, tab, CR, LF, FF, VT) removed.
std::string trim_ascii_space(std::string_view text);

// A whole number written in decimal, optionally signed, with white space around it; nothing for
// anything else (empty text, other characters, a second sign, a value beyond long long).
std::optional<long long> parse_whole_number(std::string_view text);

}  // namespace kestrova
