#pragma once

// The stand-in's data: events and their photographers, names already delivered, stored
// uploads on disk, and the local folders that play the part of shared Drive folders.
// Every method may be called from any server thread.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace stand_in {

struct Photographer {
    std::string email;
    std::string name;
};

struct Event {
    std::string code;
    std::string name;
    std::string photo_quality = "original";
    std::vector<Photographer> photographers;
    // names that count as delivered without a stored file, by lower-case email
    std::map<std::string, std::set<std::string>> seeded_uploads;

    const Photographer* find_photographer(const std::string& email) const;
};

struct StoredUpload {
    std::string name;
    std::uintmax_t size = 0;
    std::string sha256;
    std::string content_type;
};

struct DriveFolder {
    std::string url;
    std::filesystem::path local_dir;
    std::string folder_name;
    std::string service_account_email;
};

struct DriveFile {
    std::string file_id;
    std::string relative_path;  // "/" separated
    std::string name;
    std::uintmax_t size = 0;
    std::string mime_type;
};

inline const std::string DEFAULT_SERVICE_ACCOUNT =
    "kestrova-drive@kestrova-demo.iam.gserviceaccount.com";

class Store {
  public:
    explicit Store(std::filesystem::path data_dir);  // loads what an earlier run saved

    void put_event(const Event& event);  // replaces an event with the same code
    std::optional<Event> find_event(const std::string& code) const;
    void add_seeded_uploads(const std::string& code, const std::string& email,
                            const std::vector<std::string>& names);
    std::vector<std::string> uploaded_names(const std::string& code,
                                            const std::string& email) const;
    // Stored uploads under these names (every name with `all`) are kept but left out of the
    // names the service lists, as a service that loses track of what it stored would.
    void set_unlisted(std::set<std::string> names, bool all);

    // sha256: the bytes' digest, which the caller took as they arrived.
    StoredUpload save_upload(const std::string& code, const std::string& email,
                             const std::string& name, const std::string& bytes,
                             const std::string& sha256, const std::string& content_type);
    // Each stored file read back and hashed: what is really on disk.
    std::vector<StoredUpload> list_uploads(const std::string& code, const std::string& email) const;

    void map_drive_folder(const DriveFolder& folder);
    std::optional<DriveFolder> find_drive_folder(const std::string& url) const;
    std::vector<DriveFile> scan_drive_folder(const DriveFolder& folder);
    std::optional<std::filesystem::path> drive_file_path(const std::string& file_id) const;

  private:
    std::vector<std::string> stored_names(const std::string& code, const std::string& email) const;
    std::filesystem::path upload_dir(const std::string& code, const std::string& email) const;
    void save_locked() const;
    void load();

    std::filesystem::path data_dir_;
    mutable std::mutex mutex_;
    std::map<std::string, Event> events_;
    std::map<std::string, DriveFolder> drive_folders_;
    std::map<std::string, std::string> file_id_by_path_;
    std::map<std::string, std::filesystem::path> path_by_file_id_;
    std::map<std::string, std::string> received_content_type_;  // by stored file path
    std::set<std::string> unlisted_;
    bool all_unlisted_ = false;
};

}  // namespace stand_in
