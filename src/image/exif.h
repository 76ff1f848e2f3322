#pragma once

#include <string>
#include <string_view>

namespace kestrova::image {

// Readers and the one edit of an EXIF block: an APP1 payload, "Exif\0\0" and a TIFF structure.
// Blocks that do not parse are read as empty and left as they are.

constexpr std::string_view EXIF_SIGNATURE{"Exif\0\0", 6};

// The Orientation (tag 274) of IFD0. Missing, zero or unreadable count as 1; other values are
// returned as they are.
int exif_orientation(std::string_view exif);

// The camera body that took the photo, as far as its EXIF says: IFD0's Model and the EXIF IFD's
// BodySerialNumber, each trimmed; empty where missing.
struct CameraBody {
    std::string model;
    std::string serial;
};
CameraBody exif_camera_body(std::string_view exif);

// The block as it must read once the pixels are upright: Orientation 1, the embedded thumbnail
// (IFD1, still stored the old way) unlinked, and, when the turn swapped width and height, the
// EXIF IFD's pixel dimensions swapped too. Every edit is made in place, so offsets stay valid
// and the block keeps its length.
std::string exif_upright(std::string exif, bool swapped_sides);

}  // namespace kestrova::image
