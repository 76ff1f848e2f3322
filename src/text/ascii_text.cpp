/*
 * Locale-independent helpers that fold ASCII case, trim white space and read whole numbers.
 */
#include "text/ascii_text.h"

#include <charconv>

namespace kestrova {

namespace {

constexpr std::string_view ASCII_SPACE = " \t\r\n\f\v";

}  // namespace

std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string trim_ascii_space(std::string_view text) {
    const auto first = text.find_first_not_of(ASCII_SPACE);
    if (first == std::string_view::npos) return "";
    const auto last = text.find_last_not_of(ASCII_SPACE);
    // Both ends are inclusive, hence the + 1: " ab " gives first 1, last 2 and length 2.
    return std::string(text.substr(first, last - first + 1));
}

std::optional<long long> parse_whole_number(std::string_view text) {
    const std::string trimmed = trim_ascii_space(text);
    const char* begin = trimmed.data();
    const char* end = begin + trimmed.size();
    // from_chars takes "-" but not "+"; a sign followed by another sign is no number.
    const bool plus = begin != end && *begin == '+';
    if (plus) ++begin;
    // "+" alone leaves no digits, and "+-5" would otherwise be read as -5.
    if (begin == end || (plus && *begin == '-')) return std::nullopt;
    long long number = 0;
    const auto [stop, error] = std::from_chars(begin, end, number);
    // Overflow sets error, while "12x" parses but stops before end; both are refused.
    if (error != std::errc() || stop != end) return std::nullopt;
    return number;
}

}  // namespace kestrova
