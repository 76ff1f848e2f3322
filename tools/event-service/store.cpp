/*
 * Keeps events and Drive folder mappings in maps behind one mutex, and stores uploads as plain
 * files under the data directory. The constructor loads two JSON files, and each change to an
 * event or mapping rewrites both before the lock is released. Uploads bypass that JSON: what is
 * delivered is worked out from the directory contents joined with the seeded names. Received
 * content types, the unlisted names and the Drive file ids live only in memory, so a restart
 * forgets them. Slow disk work such as hashing or directory walks is done outside the lock where
 * possible.
 */
#include "store.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>

#include "util.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace stand_in {

namespace {

// Emails become folder names; anything beyond a plain address character is replaced so a
// registered address can never point outside the uploads folder.
std::string folder_name_for_email(const std::string& email) {
    std::string out;
    for (unsigned char c : lower(email)) {
        bool plain = std::isalnum(c) || c == '.' || c == '_' || c == '@' || c == '+' || c == '-';
        out.push_back(plain ? static_cast<char>(c) : '_');
    }
    // Dots pass the filter above, so a name made only of dots, such as "..", would still mean the
    // parent directory; the prefix turns it into "_..".
    if (out.empty() || out.find_first_not_of('.') == std::string::npos) out = "_" + out;
    return out;
}

// The keys written here must stay in step with those event_from_json reads.
json event_to_json(const Event& event) {
    json photographers = json::array();
    for (const auto& p : event.photographers) {
        photographers.push_back({{"email", p.email}, {"name", p.name}});
    }
    json seeded = json::object();
    for (const auto& [email, names] : event.seeded_uploads) seeded[email] = names;
    return {{"code", event.code},
            {"name", event.name},
            {"photo_quality", event.photo_quality},
            {"photographers", photographers},
            {"seeded_uploads", seeded}};
}

Event event_from_json(const json& j) {
    Event event;
    // Only the code is required and throws when missing; the other event fields fall back to
    // defaults.
    event.code = j.at("code").get<std::string>();
    event.name = j.value("name", "");
    event.photo_quality = j.value("photo_quality", "original");
    for (const auto& p : j.value("photographers", json::array())) {
        event.photographers.push_back({p.at("email").get<std::string>(), p.value("name", "")});
    }
    // Held in a named variable because items() only refers to the object it walks.
    const json seeded = j.value("seeded_uploads", json::object());
    for (const auto& [email, names] : seeded.items()) {
        // Lower-cased again on loading, since uploaded_names looks up by lower-case email and
        // would miss a key written in mixed case.
        event.seeded_uploads[lower(email)] = names.get<std::set<std::string>>();
    }
    return event;
}

}  // namespace

// The result points into this event's own vector, so it lasts only as long as the event does. Keep
// the copy from find_event alive while using it.
const Photographer* Event::find_photographer(const std::string& email) const {
    for (const auto& p : photographers) {
        if (lower(p.email) == lower(email)) return &p;
    }
    return nullptr;
}

Store::Store(fs::path data_dir) : data_dir_(std::move(data_dir)) {
    fs::create_directories(data_dir_);
    // Runs without the lock, as no other thread can hold the object yet.
    load();
}

// A missing file means nothing was saved and is skipped, while malformed JSON throws out of the
// constructor. If a code or URL occurs twice, the later entry wins.
void Store::load() {
    auto events_file = data_dir_ / "events.json";
    if (fs::exists(events_file)) {
        for (const auto& e : json::parse(read_file(events_file))) {
            auto event = event_from_json(e);
            events_[event.code] = event;
        }
    }
    auto drive_file = data_dir_ / "drive_folders.json";
    if (fs::exists(drive_file)) {
        for (const auto& d : json::parse(read_file(drive_file))) {
            DriveFolder folder{d.at("url"), fs::path(d.at("local_dir").get<std::string>()),
                               d.value("folder_name", ""), d.value("service_account_email", "")};
            drive_folders_[folder.url] = folder;
        }
    }
}

// The caller must already hold mutex_, which is not recursive, so locking here again would
// deadlock. Both files are rewritten whole, whichever map changed.
void Store::save_locked() const {
    json events = json::array();
    for (const auto& [code, event] : events_) events.push_back(event_to_json(event));
    json folders = json::array();
    for (const auto& [url, f] : drive_folders_) {
        folders.push_back({{"url", f.url},
                           {"local_dir", f.local_dir.string()},
                           {"folder_name", f.folder_name},
                           {"service_account_email", f.service_account_email}});
    }
    // The scratch folder sits under the data directory because a rename cannot cross file systems.
    write_file_atomically(data_dir_ / "events.json", events.dump(2), data_dir_ / "incoming");
    write_file_atomically(data_dir_ / "drive_folders.json", folders.dump(2),
                          data_dir_ / "incoming");
}

void Store::put_event(const Event& event) {
    // Only an empty code is refused here; upload_dir is stricter and accepts nothing but digits.
    if (event.code.empty()) throw std::runtime_error("An event needs a code");
    std::lock_guard lock(mutex_);
    events_[event.code] = event;
    save_locked();
}

std::optional<Event> Store::find_event(const std::string& code) const {
    std::lock_guard lock(mutex_);
    auto found = events_.find(code);
    if (found == events_.end()) return std::nullopt;
    // Returns a copy, so the caller can read it without the lock but does not see later changes.
    return found->second;
}

void Store::add_seeded_uploads(const std::string& code, const std::string& email,
                               const std::vector<std::string>& names) {
    std::lock_guard lock(mutex_);
    auto found = events_.find(code);
    if (found == events_.end()) throw std::runtime_error("No event with code " + code);
    // Creates the email's entry on first use; the set then absorbs names that were seeded before.
    auto& seeded = found->second.seeded_uploads[lower(email)];
    seeded.insert(names.begin(), names.end());
    save_locked();
}

fs::path Store::upload_dir(const std::string& code, const std::string& email) const {
    // Digits alone cannot form a separator or "..", so the code always stays a single folder under
    // uploads. The folder itself is created by the first write, not here.
    bool digits_only = !code.empty() && std::all_of(code.begin(), code.end(), [](unsigned char c) {
        return std::isdigit(c) != 0;
    });
    if (!digits_only) throw std::runtime_error("Invalid event code: " + code);
    return data_dir_ / "uploads" / code / folder_name_for_email(email);
}

std::vector<std::string> Store::uploaded_names(const std::string& code,
                                               const std::string& email) const {
    std::set<std::string> names;
    std::set<std::string> unlisted;
    bool all_unlisted = false;
    {
        // Copies what is needed in a short scope, so the directory walk below does not hold up
        // other threads.
        std::lock_guard lock(mutex_);
        auto found = events_.find(code);
        if (found != events_.end()) {
            auto seeded = found->second.seeded_uploads.find(lower(email));
            if (seeded != found->second.seeded_uploads.end()) names = seeded->second;
        }
        unlisted = unlisted_;
        all_unlisted = all_unlisted_;
    }
    for (const auto& name : stored_names(code, email)) {
        // Hiding applies to stored files only. With a.jpg seeded, b.jpg and c.jpg on disk, and
        // a.jpg and b.jpg unlisted, the result is a.jpg and c.jpg.
        if (!all_unlisted && !unlisted.contains(name)) names.insert(name);
    }
    return {names.begin(), names.end()};
}

// Replaces the previous choice instead of adding to it; an empty set with `all` false lists
// everything again.
void Store::set_unlisted(std::set<std::string> names, bool all) {
    std::lock_guard lock(mutex_);
    unlisted_ = std::move(names);
    all_unlisted_ = all;
}

StoredUpload Store::save_upload(const std::string& code, const std::string& email,
                                const std::string& name, const std::string& bytes,
                                const std::string& sha256, const std::string& content_type) {
    auto path = upload_dir(code, email) / name;
    // Written before the lock is taken, so a large photo does not block other calls. An existing
    // file of the same name is replaced.
    write_file_atomically(path, bytes, data_dir_ / "incoming");
    std::lock_guard lock(mutex_);
    // The key must match the path list_uploads gets from its directory walk; both start from
    // upload_dir.
    received_content_type_[path.string()] = content_type;
    return {name, bytes.size(), sha256, content_type};
}

// Names only: every watch and every upload asks for them, and reading back thousands of stored
// photos for each answer would cost more than receiving them did.
std::vector<std::string> Store::stored_names(const std::string& code,
                                             const std::string& email) const {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a folder that does not exist yet gives an empty walk instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(upload_dir(code, email), ec)) {
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    return names;
}

std::vector<StoredUpload> Store::list_uploads(const std::string& code,
                                              const std::string& email) const {
    std::vector<StoredUpload> uploads;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(upload_dir(code, email), ec)) {
        if (!entry.is_regular_file()) continue;
        StoredUpload upload{entry.path().filename().string(), entry.file_size(), "", ""};
        upload.sha256 = sha256_hex_of_file(entry.path());
        // Taken per file and only after hashing, so the lock is never held while a photo is read.
        std::lock_guard lock(mutex_);
        auto type = received_content_type_.find(entry.path().string());
        // Stays empty for files received before a restart.
        if (type != received_content_type_.end()) upload.content_type = type->second;
        uploads.push_back(upload);
    }
    // Directory order is unspecified, so sorting keeps the answer stable.
    std::sort(uploads.begin(), uploads.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    return uploads;
}

void Store::map_drive_folder(const DriveFolder& folder) {
    std::lock_guard lock(mutex_);
    drive_folders_[folder.url] = folder;
    save_locked();
}

std::optional<DriveFolder> Store::find_drive_folder(const std::string& url) const {
    std::lock_guard lock(mutex_);
    auto found = drive_folders_.find(url);
    if (found == drive_folders_.end()) return std::nullopt;
    return found->second;
}

std::vector<DriveFile> Store::scan_drive_folder(const DriveFolder& folder) {
    std::vector<std::pair<std::string, fs::path>> found;
    // No error code is passed here, so a missing local folder throws.
    for (const auto& entry : fs::recursive_directory_iterator(folder.local_dir)) {
        if (!entry.is_regular_file() || image_media_type(entry.path()).empty()) continue;
        // lexically: fs::relative resolves every component on disk, which makes a scan of a
        // folder of thousands of photos take seconds.
        found.emplace_back(entry.path().lexically_relative(folder.local_dir).generic_string(),
                           entry.path());
    }
    // Sorts by relative path, which also makes new ids follow that order rather than the order of
    // the walk.
    std::sort(found.begin(), found.end());

    std::vector<DriveFile> files;
    std::lock_guard lock(mutex_);
    for (const auto& [relative, path] : found) {
        // Normalised so that "a/../b/x.jpg" and "b/x.jpg" count as one file and share an id across
        // scans.
        auto key = fs::absolute(path).lexically_normal().string();
        auto& id = file_id_by_path_[key];
        if (id.empty()) {
            // The lookup above has already inserted the empty entry, so the first file gets "f-1".
            // Entries are never removed, which keeps the size, and so each id, unique.
            id = "f-" + std::to_string(file_id_by_path_.size());
            path_by_file_id_[id] = path;
        }
        files.push_back(
            {id, relative, path.filename().string(), fs::file_size(path), image_media_type(path)});
    }
    return files;
}

// Knows only ids given out by scan_drive_folder in this run; the file may have gone since.
std::optional<fs::path> Store::drive_file_path(const std::string& file_id) const {
    std::lock_guard lock(mutex_);
    auto found = path_by_file_id_.find(file_id);
    if (found == path_by_file_id_.end()) return std::nullopt;
    return found->second;
}

}  // namespace stand_in
