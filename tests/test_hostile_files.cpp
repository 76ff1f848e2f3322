// Photo trees and answers that are out to hurt the run: each ends in an upload, a failure line
// or a clear error, and the run finishes with every other photo delivered.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/photo_completeness.h"
#include "support/platform/file_permissions.h"
#include "upload_fixture.h"
#include "uploader/run/drive_import.h"
#include "uploader/run/folder_upload.h"
#include "uploader/run/plan_run.h"
#include "uploader/service/event_service.h"

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class HostileFiles : public UploadServiceTest {};

// What becomes of the hostile item.
enum class Outcome {
    uploaded,             // stored under its own name
    delivered_or_failed,  // either, as the service's handling of the name decides; never lost
    failed,               // one failure with a message, the run goes on
    not_listed,           // never counted as a photo
    run_fails,            // the run stops before any upload with the file system's message
};

struct Case {
    const char* label;
    std::string item;  // the hostile item's display name
    std::function<void(const fs::path& folder)> arrange;
    Outcome outcome;
    // Done once the run has chosen its workers, before any upload starts.
    std::function<void(const fs::path& folder)> once_started = {};
    std::string error = {};  // the failure's message, when it is the program's own
};

TEST_F(HostileFiles, EachEndsAsAnUploadAFailureOrNothingAndTheRestArrive) {
    const std::string long_name = std::string(240, 'L') + ".jpg";
    const std::string bad_utf8 = "IMG_\xff\xfe.jpg";
    const std::vector<Case> cases = {
        {"a link to its own folder", "loop",
         [](const fs::path& f) { fs::create_directory_symlink(f, f / "loop"); },
         Outcome::not_listed},
        {"links that point at each other", "a.jpg",
         [](const fs::path& f) {
             fs::create_symlink(f / "b.jpg", f / "a.jpg");
             fs::create_symlink(f / "a.jpg", f / "b.jpg");
         },
         Outcome::not_listed},
        {"a name that is not UTF-8", bad_utf8,
         [&](const fs::path& f) { make_photo(f / bad_utf8, 7); }, Outcome::delivered_or_failed},
        {"a very long name", long_name, [&](const fs::path& f) { make_photo(f / long_name, 8); },
         Outcome::uploaded},
        {"an empty file",
         "empty.jpg",
         [](const fs::path& f) { write_bytes(f / "empty.jpg", ""); },
         Outcome::failed,
         {},
         kestrova::INCOMPLETE_PHOTO},
        {"bytes that are no image",
         "noise.jpg",
         [](const fs::path& f) { write_bytes(f / "noise.jpg", std::string(5000, '\x9c')); },
         Outcome::failed,
         {},
         kestrova::INCOMPLETE_PHOTO},
        {"a card copy that broke off",
         "trunc.jpg",
         [&](const fs::path& f) {
             make_photo(f / "trunc.jpg", 11);
             const std::string whole = read_bytes(f / "trunc.jpg");
             write_bytes(f / "trunc.jpg", whole.substr(0, whole.size() * 2 / 3));
         },
         Outcome::failed,
         {},
         kestrova::INCOMPLETE_PHOTO},
        {"a file deleted before the worker choice looks at it", "gone.jpg",
         [](const fs::path& f) { make_photo(f / "gone.jpg", 9); }, Outcome::run_fails},
        {"a file deleted before its upload", "gone.jpg",
         [](const fs::path& f) { make_photo(f / "gone.jpg", 9); }, Outcome::failed,
         [](const fs::path& f) { fs::remove(f / "gone.jpg"); }},
        {"a folder replaced by a file", "sub/x.jpg",
         [](const fs::path& f) { make_photo(f / "sub" / "x.jpg", 10); }, Outcome::failed,
         [](const fs::path& f) {
             fs::remove_all(f / "sub");
             write_bytes(f / "sub", "now a file");
         }},
    };
    set_workers(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir tree;
        // Sorted ahead of every hostile item, so the worker choice only samples a sound photo.
        make_photo(tree.path() / "0000.jpg", 1, 1, 96, 64);
        c.arrange(tree.path());
        const uploader::UploadPlan plan = uploader::plan_folder(tree.path());
        if (c.outcome == Outcome::run_fails) {
            fs::remove(tree.path() / c.item);
            try {
                uploader::upload_plan(plan, delivery());
                ADD_FAILURE() << "the run went on without " << c.item;
            } catch (const std::runtime_error& error) {
                EXPECT_NE(std::string(error.what()).find(c.item), std::string::npos)
                    << error.what();
            }
            continue;
        }
        const auto summary = uploader::upload_plan(
            plan, delivery(validation(), nullptr, [&](const ProgressEvent& event) {
                if (event.text.starts_with("Found ") && c.once_started) {
                    c.once_started(tree.path());
                }
            }));
        expect_every_photo_accounted_for(summary);
        const auto on_service = stored();
        EXPECT_TRUE(on_service.count("0000.jpg"));
        const std::string item_name = fs::path(c.item).filename().string();
        switch (c.outcome) {
            case Outcome::uploaded:
                EXPECT_TRUE(on_service.count(item_name)) << uploader::format_summary(summary);
                EXPECT_EQ(summary.failed, 0) << uploader::format_summary(summary);
                break;
            case Outcome::delivered_or_failed:
                if (summary.failed == 0) {
                    EXPECT_EQ(summary.uploaded + summary.skipped, 2);
                    break;
                }
                [[fallthrough]];
            case Outcome::failed:
                ASSERT_EQ(summary.failures.size(), 1u) << uploader::format_summary(summary);
                EXPECT_EQ(summary.failures[0].filename, c.item);
                EXPECT_FALSE(summary.failures[0].error.empty());
                if (!c.error.empty()) {
                    EXPECT_EQ(summary.failures[0].error, c.error);
                }
                break;
            case Outcome::not_listed:
                EXPECT_EQ(summary.total_files, 1) << uploader::format_summary(summary);
                break;
            case Outcome::run_fails:
                break;
        }
    }
}

// A folder that cannot be listed is one failure of the run, which names it with the system's
// reason, and the other photos go on; the chosen folder itself is named by its path.
TEST_F(HostileFiles, AnUnreadableFolderIsAFailureOfTheRun) {
    FilePermissionsEnforced as_any_user;
    ASSERT_TRUE(as_any_user.holds()) << "root's power to read every folder stayed on";
    make_photo(folder.path() / "a.jpg");
    make_photo(folder.path() / "day 2" / "raw" / "b.jpg");
    fs::permissions(folder.path() / "day 2" / "raw", fs::perms::none);
    const std::string unreadable =
        "Cannot open folder 'day 2/raw': Permission denied — its photos were not sent";
    auto summary = uploader::upload_folder(folder.path(), delivery());
    expect_every_photo_accounted_for(summary);
    EXPECT_EQ(summary.total_files, 2);
    EXPECT_EQ(summary.uploaded, 1);
    ASSERT_EQ(summary.failures.size(), 1u);
    EXPECT_EQ(summary.failures[0].filename, "day 2/raw");
    EXPECT_EQ(summary.failures[0].error, unreadable);
    EXPECT_EQ(messages.at(1),
              "[1/2] FAIL — day 2/raw: " + unreadable + " (0 uploaded, 1 failed, 0 skipped)");

    messages.clear();
    fs::permissions(folder.path(), fs::perms::owner_write);
    summary = uploader::upload_folder(folder.path(), delivery());
    fs::permissions(folder.path(), fs::perms::owner_all);
    fs::permissions(folder.path() / "day 2" / "raw", fs::perms::owner_all);
    ASSERT_EQ(summary.failures.size(), 1u);
    EXPECT_EQ(summary.failures[0].error, "Cannot open folder '" + folder.path().string() +
                                             "': Permission denied — its photos were not sent");
    EXPECT_EQ(summary.uploaded, 0);
}

TEST_F(HostileFiles, AHugeErrorBodyEndsAsAShortFailure) {
    auto lowered = config::settings();
    lowered.upload_retries = 0;
    config::set_settings(lowered);
    make_photo(folder.path() / "a.jpg");
    service.script(UPLOAD_PATH, {ScriptedAnswer::filler(500, std::uint64_t{50} << 20)});
    const auto summary = uploader::upload_folder(folder.path(), delivery());
    ASSERT_EQ(summary.failures.size(), 1u);
    EXPECT_FALSE(summary.failures[0].error.empty());
    EXPECT_LT(summary.failures[0].error.size(), 1000u) << summary.failures[0].error.substr(0, 200);
}

// A Drive scan of 20,000 entries, all but a few already delivered: the answer is read whole and
// only the new ones are fetched. The stand-in lists a folder of 4 photos; the rest of the answer
// is written here, as writing 20,000 files would cost the test most of its time.
TEST_F(HostileFiles, AScanOfTwentyThousandEntries) {
    constexpr int ENTRIES = 20000;
    TempDir drive;
    for (int i = 0; i < 4; ++i) make_photo(drive.path() / ("new_" + std::to_string(i) + ".jpg"), i);
    const std::string folder_url = "https://drive.example/folders/big";
    service.map_drive_folder(folder_url, drive.path(), "", "Big");
    json answer = uploader::scan_drive_folder(CODE, EMAIL, folder_url);
    std::vector<std::string> delivered;
    for (int i = 4; i < ENTRIES; ++i) {
        const std::string name = "P" + std::to_string(100000 + i) + ".jpg";
        answer["images"].push_back({{"file_id", "old-" + std::to_string(i)},
                                    {"relative_path", name},
                                    {"name", name},
                                    {"size", 4000000},
                                    {"mime_type", "image/jpeg"}});
        delivered.push_back(name);
    }
    service.seed_uploaded(CODE, EMAIL, delivered);
    service.script(SCAN_PATH, {ScriptedAnswer::raw(200, answer.dump(), "application/json")});
    const auto scan =
        uploader::read_drive_scan(uploader::scan_drive_folder(CODE, EMAIL, folder_url));
    ASSERT_EQ(scan.images.size(), static_cast<std::size_t>(ENTRIES));

    service.clear_log();
    const auto summary = uploader::upload_drive_images(scan.images, "Big", delivery());
    expect_every_photo_accounted_for(summary);
    EXPECT_EQ(summary.skipped, ENTRIES - 4) << uploader::format_summary(summary);
    EXPECT_EQ(summary.uploaded, 4) << uploader::format_summary(summary);
    EXPECT_EQ(service.requests(DRIVE_FILE_PATH).size(), 4u);
}

}  // namespace
}  // namespace kestrova::testing
