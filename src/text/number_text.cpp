#include "text/number_text.h"

#include <cstdlib>

namespace kestrova {

std::string grouped_digits(long long count) {
    const std::string digits = std::to_string(std::llabs(count));
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return count < 0 ? "-" + text : text;
}

}  // namespace kestrova
