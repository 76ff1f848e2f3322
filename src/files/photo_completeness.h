#pragma once

#include <filesystem>
#include <string_view>

namespace kestrova {

// The words for a photo whose content stops short or is not a photo at all: a card copy that
// broke off, a camera's Wi-Fi transfer still writing, random bytes under a photo's name.
inline constexpr const char* INCOMPLETE_PHOTO = "incomplete or damaged — copy it again";

// Whether bytes hold a whole photo, judged cheaply from its own structure, whatever its name
// says: a JPEG reaches its end-of-image marker (anything after it, padding or a phone's
// appended video, is allowed), a PNG its IEND chunk, a TIFF's strips and tiles lie inside the
// file, and a HEIC's boxes, a WebP's RIFF size, a GIF's blocks up to its trailer and a BMP's
// declared size fit in it. Bytes of no known photo type are not whole.
bool is_whole_photo(std::string_view bytes);

// The same for a file, read whole; false when it cannot be read.
bool is_whole_photo_file(const std::filesystem::path& path);

}  // namespace kestrova
