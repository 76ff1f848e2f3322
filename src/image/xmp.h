#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::image {

// XMP packets as photo managers write them: embedded in a JPEG's APP1 segment after
// XMP_SIGNATURE, or whole in a sidecar file.

constexpr std::string_view XMP_SIGNATURE{"http://ns.adobe.com/xap/1.0/\0", 29};

// What a photographer's culling left in a packet: xmp:Rating (-1 rejected, 0 none, 1 to 5
// stars) and xmp:Label (a colour label's name, or any text), each only where stated.
struct XmpPick {
    std::optional<int> rating;
    std::optional<std::string> label;
};
XmpPick read_xmp_pick(std::string_view packet);

// The XMP packet a file carries in its first bytes: a JPEG's APP1 segment, or for other formats
// (TIFF, PNG, WebP) the packet's text wherever it stands in head. When a JPEG's head ends before
// its segments do, needed (if given) is set to the length of head that would go further; else 0.
std::optional<std::string> embedded_xmp(std::string_view head, std::size_t* needed = nullptr);

// The packet with its tiff:Orientation, where it states one, set to 1, so that it agrees with
// pixels that were turned upright.
std::string xmp_upright(std::string packet);

}  // namespace kestrova::image
