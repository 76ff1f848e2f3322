#include "uploader/service/media_types.h"

#include "text/ascii_text.h"
#include "text/utf8_path.h"

namespace kestrova::uploader {

const std::map<std::string, std::string> MEDIA_TYPES = {
    {".bmp", "image/bmp"},   {".gif", "image/gif"},   {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"}, {".png", "image/png"},   {".tif", "image/tiff"},
    {".tiff", "image/tiff"}, {".heic", "image/heic"}, {".webp", "image/webp"},
};

std::string guess_media_type(const std::filesystem::path& file_name) {
    const auto found = MEDIA_TYPES.find(ascii_lower(utf8_of(file_name.extension())));
    return found == MEDIA_TYPES.end() ? "application/octet-stream" : found->second;
}

}  // namespace kestrova::uploader
