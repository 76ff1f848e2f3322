#pragma once

#include <string>

namespace kestrova::uploader {

// The event's photo size rule in plain words: "Photos are sent as they are", or "Photos larger
// than 2 MB are reduced to fit" for an event with a cap.
std::string size_rule_text(const std::string& photo_quality);

// The line a start confirmation or a dry run gains for an event with a cap ("This event's rule:
// photos larger than 2 MB are reduced to fit."); empty for an event without one.
std::string size_rule_confirmation(const std::string& photo_quality);

}  // namespace kestrova::uploader
