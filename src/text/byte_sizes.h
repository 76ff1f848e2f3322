#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// A byte count as people read it, in decimal units as file managers show them: "812 B",
// "45.3 KB", "18.4 MB", "1.27 GB".
std::string size_text(long long bytes);

// A transfer rate as a photographer writes it, in bytes per second: "0" (no limit), "2.5MB/s",
// "500 KB/s", "20Mbit/s", "800 kbit/s" (decimal units, any letter case). Nothing for any other
// text.
std::optional<double> parse_rate(std::string_view text);

}  // namespace kestrova
