#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "image/xmp.h"

namespace kestrova::uploader {

// Only the photographer's picks, when asked: photos rated at least min_rating stars (1 to 5),
// and with label, where given. Both given: a photo must meet both.
struct PickFilter {
    std::optional<int> min_rating;
    std::optional<std::string> label;

    bool active() const { return min_rating.has_value() || label.has_value(); }
};

// A photo's rating and label, from the first place that states each: the XMP embedded in the
// photo, a sidecar NAME.xmp or NAME.EXT.xmp beside it, the sidecar NAME.RAW.xmp of its RAW twin
// (the same name with a RAW extension: CR2, CR3, NEF, ARW, RAF, ORF, RW2, DNG, …). A rating of 0
// says "no rating", so a later place may give one. Names of sidecars and twins compare without
// regard to case. What cannot be read states nothing.
image::XmpPick read_photo_pick(const std::filesystem::path& photo);

// read_photo_pick for many photos: each folder is listed once, for all of its photos, so it
// sees the sidecars as they were then.
class PickReader {
  public:
    image::XmpPick read(const std::filesystem::path& photo);

  private:
    std::map<std::filesystem::path, std::map<std::string, std::filesystem::path>> folders_;
};

// Whether a photo of this pick goes under filter: a rejected photo (-1) never goes under a
// rating filter; labels compare without regard to case or surrounding blanks.
bool is_picked(const image::XmpPick& pick, const PickFilter& filter);

// The filter in words, for the plan's lines: "rated ★★★ and up", "labelled Red", both.
std::string describe_filter(const PickFilter& filter);

}  // namespace kestrova::uploader
