#pragma once

#include <cstddef>

#include <QString>

namespace kestrova::app {

// A count with its noun, singular for exactly one: count_text(1, "photo", "photos") == "1 photo",
// count_text(39, "photo", "photos") == "39 photos".
QString count_text(long long count, const char* one, const char* many);

// "1 image file found", "39 image files found": a source's count line.
QString image_files_found(std::size_t count);

// A duration as the window writes it everywhere, the way the run's report writes it: whole
// seconds, "59s", "1m 59s", "125m 0s".
QString duration_text(double seconds);

}  // namespace kestrova::app
