#pragma once

#include <optional>

namespace kestrova {

// The value of a decimal digit of any script (Unicode general category Nd), e.g. 3 for "３".
std::optional<int> decimal_digit_value(char32_t cp);

// A digit of Unicode numeric type Decimal or Digit: every Nd character, plus superscripts,
// circled digits and the like. Fractions and Roman numerals are not digits.
bool is_digit_character(char32_t cp);

}  // namespace kestrova
