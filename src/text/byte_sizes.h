#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// The product's one size unit, the one the events' size rules are written in: a "2 MB" rule
// caps photos at 2 x 1,048,576 bytes, so every size and byte rate the photographer reads counts
// 1 MB as that too, and a photo that fits the rule never reads as larger than it.
constexpr double KB = 1024.0;
constexpr double MB = 1024.0 * 1024.0;
constexpr double GB = 1024.0 * 1024.0 * 1024.0;

// A byte count as people read it, in the units above: "812 B", "45.3 KB", "18.4 MB", "1.27 GB".
std::string size_text(long long bytes);

// A transfer rate as a photographer writes it, in bytes per second: "0" (no limit), "2.5MB/s",
// "500 KB/s" (the units above), "20Mbit/s", "800 kbit/s" (bits in thousands, as networks count
// them), any letter case. Nothing for any other text.
std::optional<double> parse_rate(std::string_view text);

}  // namespace kestrova
