#pragma once

#include <string>

namespace kestrova::testing {

// What a camera and a photo manager leave in a JPEG, for fixtures that must show it survives.
struct CameraMetadata {
    int orientation = 1;
    std::string model;         // IFD0 Model
    std::string serial;        // EXIF IFD BodySerialNumber
    std::string capture_date;  // EXIF IFD DateTimeOriginal, "YYYY:MM:DD HH:MM:SS"
    std::string artist;        // IFD0 Artist
    int pixel_width = 0;       // EXIF IFD PixelXDimension / PixelYDimension, when not 0
    int pixel_height = 0;
    std::string thumbnail;  // IFD1's JPEG thumbnail, when not empty
    std::string xmp;        // an XMP packet in its own APP1 segment, when not empty
    std::string iptc;       // an APP13 Photoshop segment's payload after its signature
    std::string icc;        // an ICC profile in one APP2 segment
};

// The JPEG with a big-endian EXIF block (as Nikon and Canon write it) and the other segments
// of metadata, all placed after its start marker.
std::string with_camera_metadata(const std::string& jpeg, const CameraMetadata& metadata);

// An XMP packet as photo managers write one, with Rating and Label where given.
std::string xmp_packet(const std::string& rating, const std::string& label,
                       const std::string& extra = "");

}  // namespace kestrova::testing
