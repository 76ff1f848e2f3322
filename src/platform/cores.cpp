/*
 * Turns the text of cgroup CPU limits into a number of whole cores. Both formats are parsed into a
 * quota and a period that share one division, and text that sets no usable limit gives an empty
 * result.
 */
#include "platform/cores.h"

#include <charconv>

namespace kestrova::platform {

namespace {

std::optional<long long> whole_number(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the trimmed text, so "max", "12x" and an empty text all give nothing.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<int> cores_of_quota(std::optional<long long> quota, std::optional<long long> period) {
    if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
    // Adding period - 1 rounds up: 150000 over 100000 becomes 249999 / 100000, which is 2.
    return static_cast<int>((*quota + *period - 1) / *period);
}

}  // namespace

std::optional<int> cores_of_cpu_max(std::string_view cpu_max) {
    const auto space = cpu_max.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    return cores_of_quota(whole_number(cpu_max.substr(0, space)),
                          whole_number(cpu_max.substr(space + 1)));
}

std::optional<int> cores_of_cfs_quota(std::string_view quota_us, std::string_view period_us) {
    return cores_of_quota(whole_number(quota_us), whole_number(period_us));
}

}  // namespace kestrova::platform
