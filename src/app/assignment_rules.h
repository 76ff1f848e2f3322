#pragma once

#include <optional>

#include <QString>

namespace kestrova::app {

// Something before the first "@", and a domain after it that holds "." with at least two
// characters after its last ".". White space around the address is ignored.
bool email_looks_complete(const QString& email);

// Exactly eight characters once trimmed, each a digit of any script (Unicode numeric type Decimal
// or Digit, so full-width digits pass).
bool event_code_looks_complete(const QString& event_code);

// The count of a progress line "[{count}/{total}] …": the text between the leading "[" and the
// first "/" read as a decimal integer, or nothing when the message is no such line.
std::optional<long long> progress_count(const QString& message);

}  // namespace kestrova::app
