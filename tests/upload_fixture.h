#pragma once

// Shared by the folder upload and Drive import tests: a stand-in with one seeded assignment,
// settings pointing at it, real photo files, and recorders for progress and pauses.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "run/progress.h"
#include "settings/config.h"
#include "support/event_service.h"
#include "support/images.h"
#include "support/service_settings.h"
#include "support/temp_dir.h"
#include "uploader/run/delivery.h"
#include "uploader/run/summary.h"
#include "uploader/service/service_records.h"
#include "uploader/transfer/transfer_policy.h"

namespace kestrova::testing {

inline const std::string CODE = "12345678";
inline const std::string EMAIL = "ana@example.com";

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

// A small camera-like JPEG (optionally with an EXIF orientation), made in process with libvips.
inline void make_photo(const std::filesystem::path& path, int seed = 1, int orientation = 1,
                       int width = 96, int height = 64) {
    std::string jpeg = jpeg_bytes(photo_image(width, height, seed), 90);
    if (orientation != 1) jpeg = with_exif_orientation(jpeg, orientation);
    std::filesystem::create_directories(path.parent_path());
    write_bytes(path, jpeg);
}

// The rule every run keeps: each failure is listed, and every photo it found has one outcome,
// "not sent" being one for a cancelled run.
inline void expect_every_photo_accounted_for(const uploader::UploadSummary& summary) {
    EXPECT_EQ(summary.failed, static_cast<long long>(summary.failures.size()))
        << uploader::format_summary(summary);
    if (summary.cancelled) {
        EXPECT_EQ(summary.uploaded + summary.failed + summary.skipped + summary.not_sent,
                  summary.total_files)
            << uploader::format_summary(summary);
    } else {
        EXPECT_EQ(summary.not_sent, 0);
        EXPECT_EQ(summary.uploaded + summary.failed + summary.skipped, summary.total_files)
            << uploader::format_summary(summary);
    }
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
        settings.point_at(service.base_url());
        service.seed_event(CODE, "Spring Gala", "original", {{EMAIL, "Ana Novak"}});
    }

    void set_workers(long long workers) {
        auto settings = config::settings();
        settings.upload_workers = workers;
        config::set_settings(settings);
    }

    static uploader::Assignment validation(const std::vector<std::string>& uploaded = {},
                                           const std::string& photo_quality = "original") {
        return uploader::read_assignment({{"event_name", "Spring Gala"},
                                          {"photographer_name", "Ana Novak"},
                                          {"uploaded_filenames", uploaded},
                                          {"photo_quality", photo_quality}});
    }

    // Uploaded names, each once, as the stand-in stored them.
    std::map<std::string, StoredUpload> stored() {
        std::map<std::string, StoredUpload> by_name;
        for (auto& upload : service.uploads(CODE, EMAIL)) by_name[upload.name] = upload;
        return by_name;
    }

    // Progress events, recorded on the calling thread; messages are the run's lines without the
    // photos' steps (preparing, sending, retries), which steps holds, and without the note on the
    // connections' congestion control, which differs by system and which notes holds.
    std::vector<ProgressEvent> events;
    std::vector<std::string> messages;
    std::vector<ProgressEvent> steps;
    std::vector<std::string> notes;
    void record(const ProgressEvent& event) {
        // The line a front end shows is the one its fields make.
        EXPECT_EQ(event.text, format_progress(event));
        events.push_back(event);
        if (event.photo && !event.count && (event.is_photo_step() || event.text.empty())) {
            steps.push_back(event);
        } else if (event.text.starts_with("Connections use ")) {
            notes.push_back(event.text);
        } else {
            messages.push_back(event.text);
        }
    }

    // A run's delivery for the stand-in's assignment: the settings as they are now, the test's
    // cancel flag, the recording sleeper, and every event recorded. `also` sees each event after
    // it was recorded (to cancel at a chosen line).
    uploader::Delivery delivery(const uploader::Assignment& record = validation(),
                                uploader::TransferMeter* meter = nullptr,
                                std::function<void(const ProgressEvent&)> also = {}) {
        uploader::Delivery delivery = uploader::make_delivery(CODE, EMAIL, record);
        delivery.sleeper = sleeper();
        delivery.cancel_check = cancel_check();
        delivery.meter = meter;
        delivery.on_event = [this, also = std::move(also)](const ProgressEvent& event) {
            this->record(event);
            if (also) also(event);
        };
        return delivery;
    }

    std::atomic<bool> cancel_flag{false};
    CancelCheck cancel_check() {
        return [this] { return cancel_flag.load(); };
    }

    RecordingSleeper sleeper_record;
    uploader::Sleeper sleeper() {
        return [this](double seconds) { sleeper_record(seconds); };
    }

    SettingsScope settings;
    EventServiceStandIn service;
    TempDir folder;
};

}  // namespace kestrova::testing
