#pragma once

// Names that break a program which turns paths into narrow text, compares names byte for byte or
// forgets that Windows and macOS disks ignore letter case: shared by the tests of every leg.

#include <string>
#include <vector>

namespace kestrova::testing {

// A component of 250 bytes: near every file system's limit of 255.
inline const std::string LONG_COMPONENT = "IMG_" + std::string(242, 'x') + ".jpg";

// A relative path of more than 260 characters, Windows' classic limit for a whole path.
inline std::string path_over_260_characters() {
    std::string path;
    for (int i = 0; i < 5; ++i) path += "Folder " + std::to_string(i) + std::string(50, 'f') + "/";
    return path + "IMG_deep.jpg";
}

// Local names as a photographer's folder holds them, in listing order.
inline const std::string DECOMPOSED_CAFE = "Cafe\u0301.jpg";
inline const std::string COMPOSED_CAFE = "Caf\u00e9.jpg";
inline const std::vector<std::string> TRICKY_FILES = {
    "Decomposed/" + DECOMPOSED_CAFE,
    "Hochzeit Gr\u00fcnau/IMG_1.jpg",
    "\u0141\u00f3d\u017a/" + COMPOSED_CAFE,
    "Types/photo.PNG",
    "Types/photo.jpeg",
    "Types/Photo.tif",
    LONG_COMPONENT,
    path_over_260_characters(),
};

}  // namespace kestrova::testing
