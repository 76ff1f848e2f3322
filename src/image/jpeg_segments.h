#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::image {

// A JPEG's marker segments before its first scan, each whole (marker, length and payload), and
// the rest of the file from that scan on.
struct JpegSegment {
    unsigned marker = 0;       // 0xE0 for APP0, 0xDB for DQT, …
    std::string_view payload;  // after the length
};
struct JpegLayout {
    std::vector<JpegSegment> segments;
    std::string_view scans;  // from the first SOS marker to the end
};

// No value when data is no JPEG or its segments are cut off or malformed before a scan.
std::optional<JpegLayout> jpeg_layout(std::string_view data);

// The payload of the first segment before the scan with this marker whose payload starts with
// signature, from a JPEG's first bytes (which may end anywhere); no value when head is no JPEG
// or has no such segment as far as it goes. When head ends inside the segments, needed (if given)
// is set to the length of head that reaches past the segment it ended in; else to 0.
std::optional<std::string_view> find_segment(std::string_view head, unsigned marker,
                                             std::string_view signature,
                                             std::size_t* needed = nullptr);

// A source segment's payload as it goes into the new file; no value leaves the segment out.
using SegmentEdit = std::function<std::optional<std::string>(const JpegSegment&)>;

// encoded (a new encoding of source's picture) with source's metadata: every APPn and comment
// segment of source, through edit, in source's order, in place of encoded's own, except that
// encoded keeps its Adobe segment (APP14, which describes its own colour transform) and, when
// own_profile is set, its colour profile (APP2) instead of source's. No value when either is no
// JPEG.
std::optional<std::string> with_metadata_of(std::string_view encoded, std::string_view source,
                                            bool own_profile, const SegmentEdit& edit);

}  // namespace kestrova::image
