#pragma once

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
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
};

struct PlannedPhoto {
    std::string name;            // as progress lines and failures show it
    std::string file_name;       // the name it is sent under (a Drive photo: its base name)
    std::filesystem::path path;  // a folder photo's file (or the unlisted folder); empty for Drive
    std::size_t entry = 0;       // a Drive photo's index into the scan's images
    PlanDecision decision = PlanDecision::send;
    std::string reason;  // a refusal's failure message; empty otherwise
};

// One run's photos, in listing order, each with its decision. A run sends exactly the photos its
// plan says, so the dry run, the confirmation and the run cannot disagree.
struct UploadPlan {
    bool from_drive = false;       // a Drive scan's plan: its photos are downloaded first
    std::string source;            // the summary's folder: the local path, or Google Drive "name"
    std::filesystem::path folder;  // the local folder; empty for Drive
    std::vector<PlannedPhoto> photos;
    std::vector<DriveEntry> drive_images;  // a Drive plan's scan, indexed by PlannedPhoto::entry

    std::size_t count(PlanDecision decision) const;
    std::size_t refused() const;  // neither send nor already_uploaded
};

// The name a file goes by in progress lines and failures: its path relative to folder, written
// with the platform's separator.
std::string _relative_name(const std::filesystem::path& file, const std::filesystem::path& folder,
                           Platform platform = current_platform());

// One listed file of a folder as a run plans it: the name its lines use, the name it is sent
// under, its file, and its decision for itself (send). plan_folder and the live watch plan each
// file through here, so a rule about one photo is written once; the decisions that compare
// photos (same name) and the service's names are the plan's and the run's.
PlannedPhoto plan_local_photo(const std::filesystem::path& file,
                              const std::filesystem::path& folder,
                              Platform platform = current_platform());

// Lists the folder once and decides each photo's refusals; each folder under it that could not be
// listed follows the photos.
UploadPlan plan_folder(const std::filesystem::path& folder, Platform platform = current_platform());

// Decides each Drive entry's refusals; folder_name names the source.
UploadPlan plan_drive(const std::vector<DriveEntry>& images, const std::string& folder_name);

// Turns every photo still to send whose name the service has into already_uploaded. The names
// are photo_name_key values of the service's names (names_already_uploaded), which are in the form
// names travel in; so each photo goes by wire_name_key. A photo goes by the name it is sent
// under (a Drive entry's: the base name after every "\\" and "/", from its path or else its
// name), a Drive entry also by its whole relative_path (never by an empty one).
void mark_already_uploaded(UploadPlan& plan, const std::set<std::string>& already_uploaded);

}  // namespace kestrova::uploader
