#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::uploader {

// The event service keeps one photo per file name. Two photos of one run that share a name would
// both be reported as delivered while the service kept only one, and every later run would skip
// both as already uploaded. So the first of each name, in listing order, goes on; every later one
// is a failure that names the first.

// The key under which the service tells two names apart, for the already-uploaded check and the
// same-name rule alike, so the two can never disagree: the name in NFC, as it is sent (a name
// typed on Windows and the same name listed on macOS are one photo). Letter case counts.
std::string photo_name_key(std::string_view file_name);

// The key of a local file name: photo_name_key of the name as it travels (wire_name), which is the
// form the service stores and lists. a"b.jpg and a%22b.jpg are one name there.
std::string wire_name_key(std::string_view file_name);

struct NameClash {
    std::size_t index;  // the photo that is not sent
    std::size_t first;  // the earlier photo of the same key that goes on
};

// Every item whose key an earlier item already has, paired with the first item of that key, in
// listing order.
std::vector<NameClash> find_name_clashes(const std::vector<std::string>& keys);

// The failure of a photo that is not sent because `first` (as the progress lines name it) has its
// name.
std::string same_name_error(std::string_view first);

}  // namespace kestrova::uploader
