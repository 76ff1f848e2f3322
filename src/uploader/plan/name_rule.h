#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "image/exif.h"

namespace kestrova::uploader {

// Under which name a photo goes to the service. Two camera bodies number their files alike
// (DSC_0001…9999), and the service keeps one photo per name, so a shoot with two bodies needs
// names that keep them apart. Every rule gives the same photo the same name on every run and
// computer, so the already-uploaded check keeps working.
enum class NameRule {
    as_is,   // the file's own name
    folder,  // the name of the folder holding it in front: CamB_DSC_5001.jpg
    camera,  // the camera body in front: NIKON-Z-6_2-2345_DSC_5001.jpg
};

// "as-is", "folder" or "camera" (the words of --names and the name_rule setting), without
// regard to case or surrounding blanks.
std::optional<NameRule> parse_name_rule(std::string_view text);
const char* name_rule_word(NameRule rule);

// A camera body as a name's prefix: its model with blanks and other signs made dashes, and the
// last four digits of its serial number where the EXIF has one (two bodies of one model then
// differ, and a body's name does not change when a second one joins the shoot). Empty when the
// EXIF names no model.
std::string camera_prefix(const image::CameraBody& body);

// The name on the service of a photo called file_name, in the folder called folder_name (the
// folder chosen, for a photo directly in it), taken with body. Under the camera rule a photo
// whose EXIF names no camera goes by its folder, as under the folder rule.
std::string name_under_rule(NameRule rule, std::string_view file_name, std::string_view folder_name,
                            const image::CameraBody& body);

}  // namespace kestrova::uploader
