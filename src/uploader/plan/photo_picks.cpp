/*
 * Gathers a photo's rating and label from its embedded XMP and from sidecars, and tests them
 * against a filter. PickReader::read asks one source after another, and take_missing fills only
 * what earlier ones left open, so the order of the calls is the order of precedence. Read errors
 * are swallowed along the way, leaving the pick as far as it got.
 */
#include "uploader/plan/photo_picks.h"

#include <array>
#include <map>
#include <string_view>
#include <vector>

#include "files/file_io.h"
#include "text/ascii_text.h"
#include "text/utf8_path.h"

namespace kestrova::uploader {

namespace fs = std::filesystem;

namespace {

// A JPEG's XMP follows its EXIF (at most 64 KiB), sometimes a colour profile too: the first read
// reaches past the EXIF, and later ones go as far as the segments say, up to a bound.
constexpr std::size_t FIRST_HEAD_BYTES = 96 * 1024;
constexpr std::size_t MAX_HEAD_BYTES = 4 * 1024 * 1024;
// A sidecar is a small text file; a larger one is not read.
constexpr std::size_t SIDECAR_MAX_BYTES = 4 * 1024 * 1024;

// Lower case with the dot, as they are appended to a lower-case base name. Their order decides
// which RAW twin is asked first.
constexpr std::array<std::string_view, 16> RAW_EXTENSIONS = {
    ".cr2", ".cr3", ".crw", ".nef", ".nrw", ".arw", ".srf", ".sr2",
    ".raf", ".orf", ".rw2", ".dng", ".pef", ".srw", ".3fr", ".iiq"};

// The files of one folder by their lower-case names.
std::map<std::string, fs::path> folder_by_lower_name(const fs::path& folder) {
    // Of two names that differ only in case, emplace keeps the one listed first. A listing error
    // ends the loop with the names found so far.
    std::map<std::string, fs::path> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.emplace(ascii_lower(utf8_of(it->path().filename())), it->path());
    return names;
}

// A rating of 0 gives way to a later one, but -1 stays: 0 then 3 gives 3, -1 then 3 gives -1.
void take_missing(image::XmpPick& pick, const image::XmpPick& from) {
    if ((!pick.rating || *pick.rating == 0) && from.rating) pick.rating = from.rating;
    if (!pick.label && from.label) pick.label = from.label;
}

// Once this holds no later source can change the pick, so reading can stop.
bool complete(const image::XmpPick& pick) {
    return pick.rating && *pick.rating != 0 && pick.label;
}

void take_sidecar(image::XmpPick& pick, const std::map<std::string, fs::path>& folder,
                  const std::string& lower_name) {
    const auto it = folder.find(lower_name);
    if (it == folder.end()) return;
    try {
        const std::string text = read_file_head(it->second, SIDECAR_MAX_BYTES);
        take_missing(pick, image::read_xmp_pick(text));
    } catch (const std::exception&) {
    }
}

std::string stars(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "\u2605";
    return text;
}

}  // namespace

// The temporary reader lists the folder afresh on each call, so sidecars added since the last call
// are seen.
image::XmpPick read_photo_pick(const fs::path& photo) {
    return PickReader().read(photo);
}

// Fills folders_ without a lock, so one reader must not be used by several threads at once.
image::XmpPick PickReader::read(const fs::path& photo) {
    image::XmpPick pick;
    try {
        std::size_t length = FIRST_HEAD_BYTES, needed = 0;
        for (;;) {
            const std::string head = read_file_head(photo, length);
            if (auto packet = image::embedded_xmp(head, &needed)) {
                pick = image::read_xmp_pick(*packet);
                break;
            }
            // Stops when the bytes at hand already cover what was needed, when the file ended
            // early, or past the bound. Otherwise needed exceeds length, so each read is longer
            // than the last and the loop ends. If 200 KiB are needed after the first 96 KiB, the
            // next read takes 200 KiB from the start of the file.
            if (needed <= head.size() || head.size() < length || needed > MAX_HEAD_BYTES) break;
            length = needed;
        }
    } catch (const std::exception&) {
    }
    // Returning here spares listing the folder when the photo itself states both.
    if (complete(pick)) return pick;

    const std::string name = ascii_lower(utf8_of(photo.filename()));
    const auto dot = name.rfind('.');
    // For "IMG_1.JPG" name is "img_1.jpg" and base "img_1"; without a dot both are the same.
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    auto listed = folders_.find(photo.parent_path());
    if (listed == folders_.end())
        listed =
            folders_.emplace(photo.parent_path(), folder_by_lower_name(photo.parent_path())).first;
    const auto& folder = listed->second;
    take_sidecar(pick, folder, base + ".xmp");
    take_sidecar(pick, folder, name + ".xmp");
    for (const std::string_view raw : RAW_EXTENSIONS) {
        if (complete(pick)) break;
        // The sidecar counts only if the RAW file is there too: "img_1.nef.xmp" without
        // "img_1.nef" is ignored.
        if (folder.contains(base + std::string(raw)))
            take_sidecar(pick, folder, base + std::string(raw) + ".xmp");
    }
    return pick;
}

bool is_picked(const image::XmpPick& pick, const PickFilter& filter) {
    if (filter.min_rating) {
        const int rating = pick.rating.value_or(0);
        // No rating counts as 0. The separate test for negatives keeps a rejected photo out even
        // when the minimum is 0 or less.
        if (rating < 0 || rating < *filter.min_rating) return false;
    }
    if (filter.label) {
        if (!pick.label) return false;
        if (ascii_lower(trim_ascii_space(*pick.label)) !=
            ascii_lower(trim_ascii_space(*filter.label)))
            return false;
    }
    return true;
}

std::string describe_filter(const PickFilter& filter) {
    std::vector<std::string> parts;
    if (filter.min_rating) parts.push_back("rated " + stars(*filter.min_rating) + " and up");
    if (filter.label) parts.push_back("labelled " + trim_ascii_space(*filter.label));
    // Must come before the line below, which reads parts[0].
    if (parts.empty()) return "all photos";
    return parts.size() == 1 ? parts[0] : parts[0] + " and " + parts[1];
}

}  // namespace kestrova::uploader
