#include "uploader/plan/upload_plan.h"

#include <algorithm>
#include <string_view>

#include "files/card_clutter.h"
#include "files/file_io.h"
#include "files/image_files.h"
#include "image/image.h"
#include "platform/unicode_forms.h"
#include "text/number_text.h"
#include "text/utf8_path.h"
#include "uploader/plan/drive_paths.h"
#include "uploader/plan/name_clashes.h"

namespace kestrova::uploader {

namespace fs = std::filesystem;

namespace {

constexpr const char* NOT_PHOTO_TYPE = "not a photo type this program uploads";
constexpr const char* NOT_PICKED = "not picked";
// A JPEG's EXIF comes first after its start, within 64 KiB and a JFIF header.
constexpr std::size_t CAMERA_HEAD_BYTES = 66 * 1024;

// The name of the folder itself, also when it was given with a trailing separator.
std::string folder_own_name(const fs::path& folder) {
    return nfc(utf8_of((folder / "").parent_path().filename()));
}

// A folder photo's file is read at most once for its plan: its first bytes tell whether it is
// clutter and, under the camera rule, which camera took it.
struct FileLook {
    std::optional<ClutterKind> clutter;
    image::CameraBody body;
};
FileLook look_at(const fs::path& folder, const fs::path& file, NameRule names) {
    FileLook look;
    fs::path relative = file.lexically_relative(folder);
    if (relative.empty()) relative = file.filename();
    if ((look.clutter = folder_clutter(relative))) return look;
    std::string head;
    try {
        head = read_file_head(file,
                              names == NameRule::camera ? CAMERA_HEAD_BYTES : CLUTTER_HEAD_BYTES);
    } catch (const std::exception&) {
        return look;  // the run fails on it, as on any file it cannot read
    }
    look.clutter = card_clutter(relative, head);
    if (!look.clutter && names == NameRule::camera) look.body = image::read_jpeg_camera_body(head);
    return look;
}

void leave_out(UploadPlan& plan, PlannedPhoto photo, PlanDecision decision, std::string reason) {
    photo.decision = decision;
    photo.reason = std::move(reason);
    plan.left_out.push_back(std::move(photo));
}

// The last component of a "/"-separated relative name: the name its file has on this computer
// and on the service.
std::string_view local_file_name(std::string_view relative_name) {
    const std::size_t cut = relative_name.find_last_of('/');
    return cut == std::string_view::npos ? relative_name : relative_name.substr(cut + 1);
}

bool is_photo_type(std::string_view relative_name) {
    return has_image_extension(path_from_utf8(local_file_name(relative_name)));
}

void refuse(PlannedPhoto& photo, PlanDecision decision, std::string reason) {
    photo.decision = decision;
    photo.reason = std::move(reason);
}

// The first of each key goes on; every later one is refused with the reason made from the first.
template <typename Reason>
void refuse_clashes(std::vector<PlannedPhoto>& photos, const std::vector<std::size_t>& going_on,
                    const std::vector<std::string>& keys, PlanDecision decision, Reason&& reason) {
    for (const auto& clash : find_name_clashes(keys)) {
        refuse(photos[going_on[clash.index]], decision, reason(photos[going_on[clash.first]]));
    }
}

// The name the upload sends (the base name after every "\\" and "/"), and the entry's whole
// path as an older service may list it. One form for the skip check, the dry run and the upload,
// so a second import downloads nothing the service has, whatever separators the scan gave.
bool entry_already_uploaded(const PlannedPhoto& photo, const DriveEntry& entry,
                            const std::set<std::string>& already_uploaded) {
    // An empty name is no name: it must not make every entry without a path look uploaded.
    if (!photo.file_name.empty() && already_uploaded.contains(wire_name_key(photo.file_name))) {
        return true;
    }
    return !entry.relative_path.empty() &&
           already_uploaded.contains(wire_name_key(entry.relative_path));
}

}  // namespace

std::size_t UploadPlan::count(PlanDecision decision) const {
    const auto is = [&](const PlannedPhoto& photo) { return photo.decision == decision; };
    return static_cast<std::size_t>(std::count_if(photos.begin(), photos.end(), is) +
                                    std::count_if(left_out.begin(), left_out.end(), is));
}

namespace {

std::string source_of(const std::string& top, const std::string& relative_name) {
    std::string relative = relative_name;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return top.empty() ? relative : top + "/" + relative;
}

}  // namespace

std::size_t UploadPlan::refused() const {
    return photos.size() - count(PlanDecision::send) - count(PlanDecision::already_uploaded);
}

std::string left_out_text(const UploadPlan& plan) {
    std::vector<std::pair<std::string, std::size_t>> counts;
    for (const PlannedPhoto& photo : plan.left_out) {
        auto it = std::find_if(counts.begin(), counts.end(),
                               [&](const auto& count) { return count.first == photo.reason; });
        if (it == counts.end()) {
            counts.emplace_back(photo.reason, 1);
        } else {
            ++it->second;
        }
    }
    std::string text;
    for (const auto& [reason, count] : counts) {
        if (!text.empty()) text += "; ";
        text += grouped_digits(static_cast<long long>(count)) + " " + reason;
    }
    return text;
}

std::string _relative_name(const fs::path& file, const fs::path& folder, Platform platform) {
    fs::path relative = file.lexically_relative(folder);
    if (relative.empty()) relative = file;
    std::string name = generic_utf8_of(relative);
    if (platform == Platform::windows) std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

PlannedPhoto plan_local_photo(const fs::path& file, const fs::path& folder, Platform platform) {
    return plan_local_photo(file, folder, PlanOptions{}, platform);
}

PlannedPhoto plan_local_photo(const fs::path& file, const fs::path& folder,
                              const PlanOptions& options, Platform platform, PickReader* picks) {
    PlannedPhoto photo;
    photo.name = _relative_name(file, folder, platform);
    const std::string top_name = folder_own_name(folder);
    photo.source = source_of(top_name, photo.name);
    photo.path = file;
    const FileLook look = look_at(folder, file, options.names);
    if (look.clutter) {
        photo.decision = PlanDecision::clutter;
        photo.reason = clutter_reason(*look.clutter);
        return photo;
    }
    if (options.picks.active()) {
        PickReader own;
        if (!is_picked((picks != nullptr ? *picks : own).read(file), options.picks)) {
            photo.decision = PlanDecision::not_picked;
            photo.reason = NOT_PICKED;
            return photo;
        }
    }
    const bool at_top = file.lexically_relative(folder).parent_path().empty();
    const std::string holder = at_top ? top_name : nfc(utf8_of(file.parent_path().filename()));
    // Sent in NFC, the form the already-uploaded check compares (photo_name_key).
    photo.file_name =
        name_under_rule(options.names, nfc(utf8_of(file.filename())), holder, look.body);
    return photo;
}

UploadPlan plan_folder(const fs::path& folder, Platform platform) {
    return plan_folder(folder, PlanOptions{}, platform);
}

UploadPlan plan_folder(const fs::path& folder, const PlanOptions& options, Platform platform) {
    UploadPlan plan;
    plan.source = utf8_of(folder);
    plan.folder = folder;
    plan.options = options;
    PickReader picks;
    std::vector<std::size_t> all;
    std::vector<std::string> keys;
    ImageListing listing = list_image_files(folder, platform);
    for (const fs::path& file : listing.files) {
        PlannedPhoto photo = plan_local_photo(file, folder, options, platform, &picks);
        if (photo.decision == PlanDecision::clutter || photo.decision == PlanDecision::not_picked) {
            plan.left_out.push_back(std::move(photo));
            continue;
        }
        all.push_back(plan.photos.size());
        keys.push_back(wire_name_key(photo.file_name));
        plan.photos.push_back(std::move(photo));
    }
    refuse_clashes(plan.photos, all, keys, PlanDecision::same_name,
                   [](const PlannedPhoto& first) { return same_name_error(first.name); });
    for (UnlistedFolder& unlisted : listing.unlisted) {
        PlannedPhoto photo;
        photo.name = unlisted.path == folder ? utf8_of(folder)
                                             : _relative_name(unlisted.path, folder, platform);
        photo.path = std::move(unlisted.path);
        refuse(photo, PlanDecision::folder_unlisted,
               "Cannot open folder '" + photo.name + "': " + unlisted.reason +
                   " — its photos were not sent");
        plan.photos.push_back(std::move(photo));
    }
    return plan;
}

// Entries that could never be delivered fail before anything is downloaded: first each entry's own
// refusals (it cannot be fetched, or is not a photo type), then, among the entries left, a base
// name an earlier one has, since the service keeps one photo per name. So an entry refused for
// itself never takes the name of a good one. The folders of the path and names this computer's
// disk would refuse play no part: each download is saved under a name of the run's own
// (download_file_name) and sent under its Drive base name.
UploadPlan plan_drive(const std::vector<DriveEntry>& images, const std::string& folder_name,
                      const PlanOptions& options) {
    UploadPlan plan;
    plan.from_drive = true;
    plan.source = "Google Drive \"" + folder_name + "\"";
    plan.drive_images = images;
    plan.options = options;
    plan.options.picks = {};
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::string relative_name = images[i].request_path();
        PlannedPhoto photo;
        photo.name = images[i].shown_name();
        photo.source = source_of(plan.source, relative_name);
        const fs::path relative = path_from_utf8(relative_name);
        if (auto kind = folder_clutter(relative)) {
            leave_out(plan, std::move(photo), PlanDecision::clutter, clutter_reason(*kind));
            continue;
        }
        const std::string parent = utf8_of(relative.parent_path().filename());
        // Sent in NFC, the form the already-uploaded check compares (photo_name_key).
        photo.file_name = name_under_rule(options.names, nfc(local_file_name(relative_name)),
                                          nfc(parent.empty() ? folder_name : parent), {});
        photo.entry = i;
        if (auto problem = drive_entry_problem(images[i])) {
            refuse(photo, PlanDecision::entry_refused, std::move(*problem));
        } else if (!is_photo_type(relative_name)) {
            refuse(photo, PlanDecision::not_photo_type, NOT_PHOTO_TYPE);
        }
        plan.photos.push_back(std::move(photo));
    }
    std::vector<std::size_t> going_on;
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < plan.photos.size(); ++i) {
        if (plan.photos[i].decision != PlanDecision::send) continue;
        going_on.push_back(i);
        keys.push_back(wire_name_key(plan.photos[i].file_name));
    }
    refuse_clashes(plan.photos, going_on, keys, PlanDecision::same_name,
                   [](const PlannedPhoto& first) { return same_name_error(first.name); });
    return plan;
}

void mark_already_uploaded(UploadPlan& plan, const std::set<std::string>& already_uploaded,
                           const DeliveryMemory* memory) {
    for (PlannedPhoto& photo : plan.photos) {
        if (photo.decision != PlanDecision::send) continue;
        const bool uploaded =
            plan.from_drive
                ? entry_already_uploaded(photo, plan.drive_images.at(photo.entry), already_uploaded)
                : already_uploaded.contains(wire_name_key(photo.file_name));
        if (!uploaded) continue;
        photo.decision = PlanDecision::already_uploaded;
        const auto earlier = memory != nullptr ? memory->find(photo.file_name) : std::nullopt;
        if (!earlier) continue;  // delivered from elsewhere: the name is all there is to go by
        bool same = true;
        if (plan.from_drive) {
            const long long size = plan.drive_images.at(photo.entry).size;
            same = size <= 0 || size == earlier->fingerprint.size;
        } else if (const auto fingerprint = fingerprint_of(photo.path)) {
            same = fingerprint->same_photo(earlier->fingerprint);
        }
        if (!same) refuse(photo, PlanDecision::different_photo, different_photo_error(*earlier));
    }
}

}  // namespace kestrova::uploader
