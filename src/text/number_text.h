#pragma once

#include <string>

namespace kestrova {

// A count as people read large ones, in groups of three: "240", "1,960", "12,400".
std::string grouped_digits(long long count);

}  // namespace kestrova
