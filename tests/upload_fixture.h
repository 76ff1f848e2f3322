#pragma once

// Shared by the folder upload and Drive import tests: a stand-in with one seeded assignment,
// settings pointing at it, real photo files, and recorders for progress and pauses.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "config.h"
#include "progress.h"
#include "support/event_service.h"
#include "support/temp_dir.h"
#include "uploader/transfer_policy.h"

namespace kestrova::testing {

inline const std::string CODE = "12345678";
inline const std::string EMAIL = "ana@example.com";
inline const std::string UPLOAD_PATH = "/api/photographer/upload-file-fast";
inline const std::string DRIVE_FILE_PATH = "/api/photographer/drive/file";

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline std::string sha256_of_file(const std::filesystem::path& path) {
    std::FILE* pipe = ::popen(("sha256sum " + shell_quote(path.string())).c_str(), "r");
    char hex[65] = {};
    const bool ok = pipe && std::fread(hex, 1, 64, pipe) == 64;
    if (pipe) ::pclose(pipe);
    return ok ? std::string(hex) : std::string();
}

inline std::string sha256_of_bytes(const std::string& bytes) {
    TempDir dir;
    write_bytes(dir.path() / "bytes", bytes);
    return sha256_of_file(dir.path() / "bytes");
}

// A small camera-like JPEG (optionally with an EXIF orientation) copied to path. Making one takes
// a few seconds, so seeds cycle through three distinct photos, each made once per process.
inline void make_photo(const std::filesystem::path& path, int seed = 1, int orientation = 1,
                       int width = 96, int height = 64) {
    seed = (seed - 1) % 3 + 1;
    static std::mutex mutex;
    static TempDir cache("kestrova-photo-cache-");
    std::lock_guard lock(mutex);
    const auto cached =
        cache.path() / (std::to_string(seed) + "-" + std::to_string(orientation) + "-" +
                        std::to_string(width) + "x" + std::to_string(height) + ".jpg");
    if (!std::filesystem::exists(cached)) {
        const std::string command = std::string(MAKE_PHOTO_TOOL) + " " +
                                    shell_quote(cached.string()) + " " + std::to_string(width) +
                                    " " + std::to_string(height) + " " + std::to_string(seed) +
                                    " 90 " + std::to_string(orientation) + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("make-photo failed for " + cached.string());
        }
    }
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file(cached, path, std::filesystem::copy_options::overwrite_existing);
}

// Records every pause instead of sleeping; safe from the pool's threads.
class RecordingSleeper {
  public:
    void operator()(double seconds) {
        std::lock_guard lock(mutex_);
        pauses_.push_back(seconds);
    }
    std::vector<double> pauses() {
        std::lock_guard lock(mutex_);
        return pauses_;
    }

  private:
    std::mutex mutex_;
    std::vector<double> pauses_;
};

class UploadServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        config::Settings settings;
        settings.api_base_url = service.base_url();
        config::set_settings(settings);
        service.seed_event(CODE, "Spring Gala", "original", {{EMAIL, "Ana Novak"}});
    }
    void TearDown() override { config::set_settings(config::Settings{}); }

    void set_workers(long long workers) {
        auto settings = config::settings();
        settings.upload_workers = workers;
        config::set_settings(settings);
    }

    static nlohmann::json validation(const std::vector<std::string>& uploaded = {},
                                     const std::string& photo_quality = "original") {
        return {{"event_name", "Spring Gala"},
                {"photographer_name", "Ana Novak"},
                {"uploaded_filenames", uploaded},
                {"photo_quality", photo_quality}};
    }

    // Uploaded names, each once, as the stand-in stored them.
    std::map<std::string, StoredUpload> stored() {
        std::map<std::string, StoredUpload> by_name;
        for (auto& upload : service.uploads(CODE, EMAIL)) by_name[upload.name] = upload;
        return by_name;
    }

    // Progress messages, recorded on the calling thread.
    std::vector<std::string> messages;
    ProgressCallback record_progress() {
        return [this](const std::string& message) { messages.push_back(message); };
    }

    std::atomic<bool> cancel_flag{false};
    CancelCheck cancel_check() {
        return [this] { return cancel_flag.load(); };
    }

    RecordingSleeper sleeper_record;
    uploader::Sleeper sleeper() {
        return [this](double seconds) { sleeper_record(seconds); };
    }

    EventServiceStandIn service;
    TempDir folder;
};

}  // namespace kestrova::testing
