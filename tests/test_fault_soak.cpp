// Long runs against a service that misbehaves at random (seeded, so a failure can be replayed):
// at the end every photo is on the service byte for byte or listed as failed with a message,
// none is lost, and running again delivers exactly the ones still missing.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "files/file_io.h"
#include "upload_fixture.h"
#include "uploader/prepare/photo_preparation.h"
#include "uploader/run/drive_import.h"
#include "uploader/run/folder_upload.h"
#include "uploader/service/event_service.h"

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::uint32_t SEED = 20261215;

struct FaultRate {
    double share;  // of all requests to the path
    ScriptedAnswer answer;
};

// One answer per request, in the order the requests arrive, drawn from the seeded generator;
// requests past the plan are answered normally.
std::vector<ScriptedAnswer> fault_plan(std::mt19937& random, std::size_t requests,
                                       const std::vector<FaultRate>& rates) {
    std::uniform_real_distribution<double> draw(0.0, 1.0);
    std::vector<ScriptedAnswer> plan;
    for (std::size_t i = 0; i < requests; ++i) {
        double point = draw(random);
        ScriptedAnswer chosen = ScriptedAnswer::normal();
        for (const FaultRate& rate : rates) {
            if (point < rate.share) {
                chosen = rate.answer;
                break;
            }
            point -= rate.share;
        }
        plan.push_back(chosen);
    }
    return plan;
}

// Faults of a transfer: a busy service, resets after the photo was stored, silence, empty
// replies, refusals with a web page, and redirects that must keep the photo.
std::vector<FaultRate> upload_faults(const std::string& base_url) {
    return {
        {0.05, ScriptedAnswer::detail(503, "Service busy")},
        {0.02, ScriptedAnswer::reset()},
        {0.01, ScriptedAnswer::stall(300)},
        {0.01, ScriptedAnswer::close()},
        {0.01, ScriptedAnswer::html(413, "<html><body>Request Entity Too Large</body></html>")},
        {0.03, ScriptedAnswer::redirect(302, base_url + UPLOAD_PATH)},
    };
}

class FaultSoak : public UploadServiceTest {
  protected:
    void SetUp() override {
        UploadServiceTest::SetUp();
        // One retry, so some photos run out of attempts and the second run has work to do.
        auto lowered = config::settings();
        lowered.upload_workers = 4;
        lowered.upload_retries = 1;
        config::set_settings(lowered);
    }

    // Expected stored content by name: what one upload attempt sends for the file.
    static std::map<std::string, std::string> prepared_digests(const fs::path& folder) {
        std::map<std::string, std::string> digests;
        for (const auto& entry : fs::directory_iterator(folder)) {
            digests[entry.path().filename().string()] = sha256_of_bytes(
                uploader::prepare_photo(read_whole_file(entry.path()), "original").bytes);
        }
        return digests;
    }

    // Checks the promise for one finished run; returns the names not on the service.
    std::set<std::string> check_outcome(const uploader::UploadSummary& summary,
                                        const std::map<std::string, std::string>& expected) {
        expect_every_photo_accounted_for(summary);
        EXPECT_FALSE(summary.cancelled);
        std::map<std::string, std::string> failed;
        for (const auto& failure : summary.failures) {
            EXPECT_FALSE(failure.error.empty()) << failure.filename;
            failed[fs::path(failure.filename).filename().string()] = failure.error;
        }
        const auto on_service = stored();
        std::set<std::string> missing;
        long long delivered = 0;
        for (const auto& [name, digest] : expected) {
            const auto found = on_service.find(name);
            if (found != on_service.end()) {
                EXPECT_EQ(found->second.sha256, digest) << name << " arrived changed";
                ++delivered;
            } else {
                missing.insert(name);
                EXPECT_TRUE(failed.count(name)) << name << " is lost: not stored, not failed";
            }
        }
        EXPECT_EQ(on_service.size(), expected.size() - missing.size()) << "unexpected names stored";
        std::cout << "[ soak ] delivered " << delivered << ", failed " << summary.failed
                  << ", missing after the run " << missing.size() << "\n";
        return missing;
    }

    // Names sent in upload requests since the log was last cleared.
    std::set<std::string> names_sent() {
        std::set<std::string> names;
        for (const auto& request : service.requests(UPLOAD_PATH)) {
            for (const auto& part : request.parts) {
                if (part.name == "file" && part.filename) names.insert(*part.filename);
            }
        }
        return names;
    }
};

TEST_F(FaultSoak, FolderUploadLosesNothingAndTheSecondRunSendsOnlyTheMissing) {
    constexpr int PHOTOS = 300;
    for (int i = 0; i < PHOTOS; ++i) {
        make_photo(folder.path() / ("IMG_" + std::to_string(1000 + i) + ".jpg"), i + 1, 1,
                   64 + i % 7 * 16, 48 + i % 5 * 16);
    }
    const auto expected = prepared_digests(folder.path());
    std::mt19937 random(SEED);
    service.script(UPLOAD_PATH, fault_plan(random, PHOTOS * 2, upload_faults(service.base_url())));

    const auto first = uploader::upload_folder(folder.path(), delivery());
    const std::set<std::string> missing = check_outcome(first, expected);

    service.reset_faults();
    service.clear_log();
    const auto second = uploader::upload_folder(folder.path(), delivery());
    EXPECT_EQ(second.failed, 0) << uploader::format_summary(second);
    EXPECT_EQ(names_sent(), missing);
    EXPECT_TRUE(check_outcome(second, expected).empty());
}

TEST_F(FaultSoak, DriveImportLosesNothingAndTheSecondRunSendsOnlyTheMissing) {
    constexpr int PHOTOS = 120;
    TempDir drive;
    for (int i = 0; i < PHOTOS; ++i) {
        make_photo(drive.path() / ("DSC_" + std::to_string(100 + i) + ".jpg"), i + 1, 1,
                   64 + i % 7 * 16, 48 + i % 5 * 16);
    }
    const auto expected = prepared_digests(drive.path());
    const std::string folder_url = "https://drive.example/folders/soak";
    service.map_drive_folder(folder_url, drive.path(), "", "Soak");

    // Downloads: a busy service, bodies cut short by a reset, gzip-encoded photos (to be undone),
    // dropped connections, empty files and a Wi-Fi login page in the photo's place.
    std::mt19937 random(SEED + 1);
    service.script(DRIVE_FILE_PATH,
                   fault_plan(random, PHOTOS * 2,
                              {{0.05, ScriptedAnswer::detail(503, "Drive busy")},
                               {0.03, ScriptedAnswer::reset()},
                               {0.10, ScriptedAnswer::normal_gzipped()},
                               {0.01, ScriptedAnswer::close()},
                               {0.01, ScriptedAnswer::empty(200)},
                               {0.01, ScriptedAnswer::html(200, "<html>Log in to Wi-Fi</html>")}}));
    service.script(UPLOAD_PATH, fault_plan(random, PHOTOS * 2, upload_faults(service.base_url())));

    auto import = [&] {
        const auto scan =
            uploader::read_drive_scan(uploader::scan_drive_folder(CODE, EMAIL, folder_url));
        return uploader::upload_drive_images(scan.images, "Soak", delivery());
    };
    const std::set<std::string> missing = check_outcome(import(), expected);

    service.reset_faults();
    service.clear_log();
    const auto second = import();
    EXPECT_EQ(second.failed, 0) << uploader::format_summary(second);
    EXPECT_EQ(names_sent(), missing);
    EXPECT_TRUE(check_outcome(second, expected).empty());
}

}  // namespace
}  // namespace kestrova::testing
