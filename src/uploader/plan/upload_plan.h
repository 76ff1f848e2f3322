#pragma once

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "uploader/plan/delivery_memory.h"
#include "uploader/plan/name_rule.h"
#include "uploader/plan/photo_picks.h"
#include "uploader/service/service_records.h"

namespace kestrova::uploader {

// What a run will do with one photo. Refusals are decided from the listing alone; "already
// there" needs the service's names (mark_already_uploaded).
enum class PlanDecision {
    send,
    already_uploaded,  // skipped: the service has this name
    same_name,         // refused: an earlier photo of the run has its name
    not_photo_type,    // refused: a type the upload does not take (Drive)
    entry_refused,     // refused: the scan's entry cannot be fetched (Drive): drive_entry_problem
    folder_unlisted,   // failed: a folder (not a photo) that could not be listed, so its photos
                       // were not sent; counted like a photo so that the run cannot pass it over
    gone,              // failed: a photo sent again from a receipt is no longer where it was
    different_photo,   // failed: the service has its name from a different photo this computer
                       // sent (different_photo_error); sending again never makes it "there"
    // Left out, never part of the run (UploadPlan::left_out), and no failure:
    not_picked,  // the pick filter leaves it out
    clutter,     // card clutter (files/card_clutter.h): the reason says which
};

struct PlannedPhoto {
    std::string name;            // as progress lines and failures show it
    std::string file_name;       // the name it is sent under, by the plan's name rule
    std::filesystem::path path;  // a folder photo's file (or the unlisted folder); empty for Drive
    std::size_t entry = 0;       // a Drive photo's index into the scan's images
    PlanDecision decision = PlanDecision::send;
    std::string reason;  // a refusal's failure message; empty otherwise
    // Where it comes from, as the photographer knows it: the folder's own name and the photo's
    // path in it ("CamA/DSC_5001.jpg"), or the Drive folder's; the delivery memory keeps it.
    std::string source;
};

// How a plan names and picks its photos: the photographer's choices for the run.
struct PlanOptions {
    NameRule names = NameRule::as_is;
    PickFilter picks{};
};

// One run's photos, in listing order, each with its decision. A run sends exactly the photos its
// plan says, so the dry run, the confirmation and the run cannot disagree.
struct UploadPlan {
    bool from_drive = false;       // a Drive scan's plan: its photos are downloaded first
    std::string source;            // the summary's folder: the local path, or Google Drive "name"
    std::filesystem::path folder;  // the local folder; empty for Drive
    std::vector<PlannedPhoto> photos;
    std::vector<DriveEntry> drive_images;  // a Drive plan's scan, indexed by PlannedPhoto::entry
    PlanOptions options{};                 // what the plan was made with
    // Files listed but left out of the run (not_picked, clutter), in listing order: the plan's
    // lines count them, the run never sees them.
    std::vector<PlannedPhoto> left_out;

    std::size_t count(PlanDecision decision) const;  // photos and left_out alike
    std::size_t refused() const;                     // photos neither to send nor already uploaded
};

// The files a plan leaves out, by reason, in the order the reasons first appear:
// "1,960 not picked; 3 not a photo (macOS metadata)". Empty when it leaves out nothing.
std::string left_out_text(const UploadPlan& plan);

// The name a file goes by in progress lines and failures: its path relative to folder, written
// with the platform's separator.
std::string _relative_name(const std::filesystem::path& file, const std::filesystem::path& folder,
                           Platform platform = current_platform());

// One listed file of a folder as a run plans it: the name its lines use, the name it is sent
// under (by the options' name rule), its file, and its decision for itself: send, or left out as
// card clutter or (under the options' pick filter) not picked. plan_folder and the live watch
// plan each file through here, so a rule about one photo is written once; the decisions that
// compare photos (same name) and the service's names are the plan's and the run's. picks, when
// given, is the reader to ask (one for many photos lists each folder once).
PlannedPhoto plan_local_photo(const std::filesystem::path& file,
                              const std::filesystem::path& folder, const PlanOptions& options,
                              Platform platform = current_platform(), PickReader* picks = nullptr);
PlannedPhoto plan_local_photo(const std::filesystem::path& file,
                              const std::filesystem::path& folder,
                              Platform platform = current_platform());

// Lists the folder once and plans each file (plan_local_photo): those left out go to left_out;
// each photo left is refused when an earlier one has its name. Each folder under it that could
// not be listed follows the photos.
UploadPlan plan_folder(const std::filesystem::path& folder, const PlanOptions& options,
                       Platform platform = current_platform());
UploadPlan plan_folder(const std::filesystem::path& folder, Platform platform = current_platform());

// Decides each Drive entry's refusals; folder_name names the source. Entries in a system folder
// (a trash, a thumbnail cache) are left out. The camera rule, which needs the photo's EXIF, names
// Drive photos by their folder; the pick filter does not apply to Drive.
UploadPlan plan_drive(const std::vector<DriveEntry>& images, const std::string& folder_name,
                      const PlanOptions& options = {});

// Turns every photo still to send whose name the service has into already_uploaded. The names
// are photo_name_key values of the service's names (names_already_uploaded), which are in the form
// names travel in; so each photo goes by wire_name_key. A photo goes by the name it is sent
// under (a Drive entry's: by the name rule, from the base name after every "\\" and "/" of its
// path or else its name), a Drive entry also by its whole relative_path (never by an empty one).
// With memory, a photo whose name this computer delivered from a different photo (a folder photo
// by its fingerprint, a Drive entry by its size) is different_photo instead: the service has
// another photo under its name.
void mark_already_uploaded(UploadPlan& plan, const std::set<std::string>& already_uploaded,
                           const DeliveryMemory* memory = nullptr);

}  // namespace kestrova::uploader
