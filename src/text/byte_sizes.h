#pragma once

#include <string>

namespace kestrova {

// A byte count as people read it, in decimal units as file managers show them: "812 B",
// "45.3 KB", "18.4 MB", "1.27 GB".
std::string size_text(long long bytes);

}  // namespace kestrova
