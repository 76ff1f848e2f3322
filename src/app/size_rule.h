#pragma once

#include <string>

#include <QString>

namespace kestrova::app {

// The event's photo size rule in plain words: "Photos are sent as they are", or "Photos larger
// than 2 MB are reduced to fit" for an event with a cap.
QString size_rule_text(const std::string& photo_quality);

// The line the start confirmation gains for an event with a cap ("This event's rule: photos
// larger than 2 MB are reduced to fit."); empty for an event without one.
QString size_rule_confirmation(const std::string& photo_quality);

}  // namespace kestrova::app
