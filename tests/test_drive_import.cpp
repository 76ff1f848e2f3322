#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/tricky_names.h"
#include "text/utf8_path.h"
#include "upload_fixture.h"
#include "uploader/run/delivery_run.h"
#include "uploader/run/download_folder.h"
#include "uploader/run/drive_import.h"
#include "uploader/service/event_service.h"

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using uploader::_download_one_drive_file;
using uploader::upload_drive_images;

const std::string FOLDER_URL = "https://drive.example/folders/trip";
const std::string UNSUPPORTED_DOWNLOAD =
    "This Kestrova server does not support Google Drive file download yet. Deploy the latest API "
    "and try again.";

// Points the system's temporary location at a private folder for one scope, so a test can see
// the import's download folder and check that nothing is left behind.
class PrivateTempLocation {
  public:
    // The old value is copied into a string before setenv runs, since that call may invalidate the
    // pointer getenv returned. previous_ stays empty when TMPDIR was not set, which tells the
    // destructor to unset it again instead of giving it a value.
    PrivateTempLocation() {
        if (const char* old = std::getenv("TMPDIR")) previous_ = old;
        ::setenv("TMPDIR", dir_.path().c_str(), 1);
    }
    // This body runs before dir_ is destroyed, so TMPDIR has its former value back by the time the
    // private folder goes away.
    ~PrivateTempLocation() {
        if (previous_) {
            ::setenv("TMPDIR", previous_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    // Lists the top level only, so a download folder counts as one entry however many photos it
    // holds.
    std::vector<fs::path> entries() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(dir_.path())) found.push_back(entry.path());
        return found;
    }

  private:
    TempDir dir_;
    std::optional<std::string> previous_;
};

class DriveImport : public UploadServiceTest {
  protected:
    // A Drive folder served by the stand-in; returns the scan's entries.
    json scan(const std::vector<std::string>& files) {
        // Each file gets its own photo number, i + 1. The checks on photos with the same base name
        // rely on the pictures being different.
        for (std::size_t i = 0; i < files.size(); ++i) {
            make_photo(drive.path() / files[i], static_cast<int>(i) + 1);
        }
        service.map_drive_folder(FOLDER_URL, drive.path(), "", "Trip");
        const json result = uploader::scan_drive_folder(CODE, EMAIL, FOLDER_URL);
        // The scan's own requests are dropped from the log, so later counts cover the import
        // alone.
        service.clear_log();
        return result.at("images");
    }

    // Returns a reference into the array, so callers can edit an entry in place; storing it in a
    // plain json makes a copy. Adding or erasing entries may invalidate the reference. value()
    // throws on an entry that is not an object, so look entries up before pushing one of that
    // kind.
    static json& entry_with(json& images, const std::string& relative_path) {
        for (auto& entry : images) {
            if (entry.value("relative_path", "") == relative_path) return entry;
        }
        throw std::runtime_error("no entry " + relative_path);
    }

    // Runs the import with a private temporary location, recording the download folder as it
    // stood when the upload stage began; checks that nothing is left behind afterwards.
    uploader::UploadSummary run_import(const json& images, const uploader::Assignment& record,
                                       const std::function<void(const std::string&)>& also = {},
                                       uploader::TransferMeter* meter = nullptr) {
        // Declared before the import because the progress callback reads it. If the import throws,
        // the destructor still puts TMPDIR back.
        PrivateTempLocation temp;
        auto summary = upload_drive_images(
            uploader::read_drive_entries(images), "Trip",
            delivery(record, meter, [&](const ProgressEvent& event) {
                // This message falls between the stages, when the downloads are on disk. An import
                // that ends earlier does not reach it and leaves both recorded lists as they were.
                if (event.text.starts_with("Download complete")) {
                    folders_during_upload = temp.entries();
                    for (const auto& folder : folders_during_upload) {
                        // Permissions add up over several runs while the folder list is replaced
                        // each time, so compare the two only after a single run.
                        permissions_during_upload.push_back(fs::status(folder).permissions());
                    }
                }
                // The caller's hook comes last, so a test that cancels from it does so after the
                // folder has been recorded.
                if (also) also(event.text);
            }));
        EXPECT_TRUE(temp.entries().empty()) << "the download folder was left behind";
        expect_every_photo_accounted_for(summary);
        return summary;
    }

    // One entry per attempt, not per photo: a download that is retried shows up once for each
    // request.
    std::vector<LoggedRequest> drive_requests() { return service.requests(DRIVE_FILE_PATH); }

    TempDir drive;
    std::vector<fs::path> folders_during_upload;
    std::vector<fs::perms> permissions_during_upload;
};

TEST_F(DriveImport, DownloadsSkipsAndMergesBothStages) {
    json images = scan(
        {"Day 1/IMG_1.jpg", "Day 1/IMG_2.jpg", "Day 1/IMG_3.jpg", "Day 2/IMG_4.jpg", "IMG_5.jpg"});
    entry_with(images, "Day 2/IMG_4.jpg")["relative_path"] = "Day 2\\IMG_4.jpg";
    entry_with(images, "IMG_5.jpg").erase("relative_path");  // only its name is left
    // The record names one by base name and one by whole path; the service has IMG_5.jpg, the
    // name that entry without a relative_path is sent under, so it is not downloaded either.
    service.seed_uploaded(CODE, EMAIL, {"IMG_5.jpg"});
    const auto record = validation({"IMG_1.jpg", "Day 1/IMG_2.jpg"});

    uploader::TransferMeter meter;
    const auto summary = run_import(images, record, {}, &meter);
    // Both stages' bytes, planned and done: the two downloads, then the same two photos sent.
    long long downloads = 0;
    // Download sizes come from the entries as the scan reported them, upload sizes from the files
    // on disk. The meter has to plan for both stages, so each of the two photos counts twice.
    for (const auto& entry : images) {
        const std::string path = entry.value("relative_path", "");
        if (path == "Day 1/IMG_3.jpg" || path == "Day 2\\IMG_4.jpg") {
            downloads += entry.at("size").get<long long>();
        }
    }
    long long uploads = 0;
    for (const char* name : {"Day 1/IMG_3.jpg", "Day 2/IMG_4.jpg"}) {
        uploads += static_cast<long long>(fs::file_size(drive.path() / name));
    }
    EXPECT_EQ(meter.expected(), downloads + uploads);
    EXPECT_EQ(meter.done(), meter.expected());
    // moved() is only given a lower bound, unlike done(), which has to match the plan exactly.
    EXPECT_GE(meter.moved(), downloads + uploads);

    // Positions matter from here on: 0 to 2 are the check, the skip and the download heading, 3
    // and 4 the two results, 5 and 6 the change to the upload stage.
    ASSERT_GE(messages.size(), 7u);
    EXPECT_EQ(messages[0], "Checking already-uploaded photos (skip duplicates on retry)...");
    EXPECT_EQ(messages[1], "Skipping 3 already-uploaded file(s); 2 remaining.");
    EXPECT_EQ(messages[2],
              "Downloading 2 Google Drive photo(s) to this PC (2 at a time), then uploading like "
              "a local folder…");
    // Two downloads run at a time, so either photo may finish first. The counter is checked by
    // position, the names as a set.
    std::set<std::string> download_lines;
    for (int k = 1; k <= 2; ++k) {
        const std::string& line = messages[2 + static_cast<std::size_t>(k)];
        const std::string prefix = "[" + std::to_string(k) + "/2] Downloaded ";
        // With position 0, rfind looks only at the very start, so this is a test for a prefix.
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
        download_lines.insert(line.substr(prefix.size()));
    }
    // The progress line keeps the entry's backslash as it was given; only the request turns it
    // into a slash.
    EXPECT_EQ(download_lines, (std::set<std::string>{"Day 1/IMG_3.jpg", "Day 2\\IMG_4.jpg"}));
    EXPECT_EQ(messages[5],
              "Download complete (2 file(s) on this PC). Starting the normal fast upload…");
    EXPECT_EQ(messages[6], "Checking already-uploaded photos (skip duplicates on retry)...");
    // The upload stage counts its own two photos, not the five of the whole import.
    EXPECT_EQ(messages.back().rfind("[2/2] OK — ", 0), 0u) << messages.back();

    // Backslashes travel as "/".
    std::set<std::string> requested;
    for (const auto& request : drive_requests()) {
        ASSERT_TRUE(request.json.has_value());
        const auto& body = *request.json;
        std::vector<std::string> keys;
        for (const auto& item : body.items()) keys.push_back(item.key());
        // A list compared in order, so an added, dropped or moved field fails as well as a renamed
        // one.
        EXPECT_EQ(keys,
                  (std::vector<std::string>{"event_code", "email", "file_id", "relative_path"}));
        requested.insert(body["relative_path"].get<std::string>());
    }
    EXPECT_EQ(requested, (std::set<std::string>{"Day 1/IMG_3.jpg", "Day 2/IMG_4.jpg"}));

    // The download folder existed, private to this user, during the upload stage.
    ASSERT_EQ(folders_during_upload.size(), 1u);
    ASSERT_EQ(permissions_during_upload.size(), 1u);
    // The DownloadFolders test below expects the start-up clean-up to know folders by this prefix,
    // so the two must change together.
    EXPECT_EQ(folders_during_upload[0].filename().string().rfind("ksva-drive-", 0), 0u);
    // The mask keeps just the read, write and execute bits; owner_all is 0700, which gives group
    // and others nothing.
    EXPECT_EQ(permissions_during_upload[0] & fs::perms::all, fs::perms::owner_all);

    EXPECT_EQ(summary.folder, "Google Drive \"Trip\"");
    EXPECT_EQ(summary.event_name, "Spring Gala");
    // The merged total covers all the entries: 2 uploaded, 3 skipped and 0 failed make 5, although
    // the upload stage saw only 2.
    EXPECT_EQ(summary.total_files, 5);
    EXPECT_EQ(summary.uploaded, 2);
    EXPECT_EQ(summary.skipped, 3);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_FALSE(summary.cancelled);

    // What the service stored is byte for byte the Drive original (orientation 1, no cap).
    const auto by_name = stored();
    ASSERT_TRUE(by_name.contains("IMG_3.jpg"));
    ASSERT_TRUE(by_name.contains("IMG_4.jpg"));
    EXPECT_EQ(by_name.at("IMG_3.jpg").sha256, sha256_of_file(drive.path() / "Day 1/IMG_3.jpg"));
    EXPECT_EQ(by_name.at("IMG_4.jpg").sha256, sha256_of_file(drive.path() / "Day 2/IMG_4.jpg"));
}

// Entries whose path or name separates folders with "\\": the second import downloads nothing,
// since the skip check, the dry run and the upload all go by the same base name.
TEST_F(DriveImport, ASecondImportOfBackslashPathsDownloadsNothing) {
    json images = scan({"Day 1/A.jpg", "Day 2/B.jpg", "C.jpg"});
    // Three shapes are tried: a backslash path, a bare name that holds a backslash, and a path two
    // folders deep. Their base names are A.jpg, B.jpg and C.jpg.
    entry_with(images, "Day 1/A.jpg")["relative_path"] = "Day 1\\A.jpg";
    json& only_name = entry_with(images, "Day 2/B.jpg");
    only_name.erase("relative_path");
    only_name["name"] = "Day 2\\B.jpg";
    entry_with(images, "C.jpg")["relative_path"] = "Cards\\Card 1\\C.jpg";
    const auto first = run_import(images, validation());
    EXPECT_EQ(first.uploaded, 3);
    std::set<std::string> names;
    for (const auto& [name, upload] : stored()) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"A.jpg", "B.jpg", "C.jpg"}));

    service.clear_log();
    messages.clear();
    // These are the dry run's steps done by hand: plan the entries, then mark the names already
    // uploaded. The count has to agree with the real import that follows.
    uploader::UploadPlan plan = uploader::plan_drive(uploader::read_drive_entries(images), "Trip");
    uploader::mark_already_uploaded(
        plan, uploader::names_already_uploaded(uploader::service_now(CODE, EMAIL), validation()));
    EXPECT_EQ(plan.count(uploader::PlanDecision::already_uploaded), 3u);  // the dry run's view
    // The record is again built without any names, so the three skips come from what the service
    // says it holds.
    const auto second = run_import(images, validation());
    EXPECT_EQ(second.uploaded, 0);
    EXPECT_EQ(second.skipped, 3);
    EXPECT_TRUE(drive_requests().empty());
    EXPECT_TRUE(service.requests(UPLOAD_PATH).empty());
}

TEST_F(DriveImport, EndsEarlyWithoutATemporaryFolder) {
    // An empty list ends with this one message, before even the check for photos already uploaded.
    auto summary = run_import(json::array(), validation());
    EXPECT_EQ(messages,
              std::vector<std::string>{"No image files found in that Google Drive folder."});
    EXPECT_EQ(summary.total_files, 0);
    EXPECT_EQ(summary.folder, "Google Drive \"Trip\"");

    messages.clear();
    const json images = scan({"A/IMG_1.jpg", "IMG_2.jpg"});
    // A base name in the record also matches a photo in a subfolder, here A/IMG_1.jpg. With both
    // skipped, no download begins.
    summary = run_import(images, validation({"IMG_1.jpg", "IMG_2.jpg"}));
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "Checking already-uploaded photos (skip duplicates on retry)...",
                            "Skipping 2 already-uploaded file(s); 0 remaining.",
                            "Nothing new to import — all selected Drive files were already "
                            "uploaded."}));
    EXPECT_EQ(summary.skipped, 2);
    EXPECT_TRUE(drive_requests().empty());

    // These braces build a JSON object, not a list of entries. The expected runtime_error has to
    // come from the import code, because the JSON library's own exceptions do not derive from that
    // class.
    EXPECT_THROW(run_import(json{{"file_id", "f-1"}}, validation()), std::runtime_error);
}

TEST_F(DriveImport, EveryDownloadAnswered404) {
    const json images = scan({"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"});
    service.set_missing(DRIVE_FILE_PATH);

    const auto summary = run_import(images, validation());

    EXPECT_EQ(drive_requests().size(), 3u);  // one attempt each
    // No pause was taken because a 404 is not retried, unlike the 503 in DownloadOneFile.
    EXPECT_TRUE(sleeper_record.pauses().empty());
    EXPECT_EQ(summary.failed, 3);
    ASSERT_EQ(summary.failures.size(), 3u);
    for (const auto& failure : summary.failures) EXPECT_EQ(failure.error, UNSUPPORTED_DOWNLOAD);
    EXPECT_EQ(messages.back(), "No photos were downloaded from Google Drive.");
    // Nothing was skipped, so there is no skip line and the first result sits at index 2, after
    // the check and the download heading. The photo's number is left open because downloads
    // overlap and may finish in a different order.
    EXPECT_EQ(messages[2].rfind("[1/3] FAIL download — IMG_", 0), 0u) << messages[2];
    EXPECT_TRUE(messages[2].ends_with(": " + UNSUPPORTED_DOWNLOAD));
    EXPECT_TRUE(service.requests(UPLOAD_PATH).empty());
}

TEST_F(DriveImport, CancellationStopsBeforeTheUpload) {
    std::vector<std::string> files;
    for (int i = 1; i <= 10; ++i) files.push_back("IMG_" + std::to_string(i) + ".jpg");
    const json images = scan(files);
    // The delay keeps downloads busy long enough for the flag to be noticed while others are still
    // queued.
    service.set_delay_ms(50);

    // Seen at the second result: the downloads running then end and are shown, the queued ones
    // are dropped, and no entry is sent.
    auto summary = run_import(images, validation(), [&](const std::string& message) {
        if (message.starts_with("[1/10]")) cancel_flag = true;
    });
    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.failed, 0);
    // Photos that were already downloaded count as not sent too, since none reached the service:
    // 10, not 10 less the finished downloads.
    EXPECT_EQ(summary.not_sent, 10);
    expect_every_photo_accounted_for(summary);
    // The last message has to be a download result. A "Download complete" line here would mean the
    // import had gone on to the upload stage.
    EXPECT_EQ(messages.back().rfind("[", 0), 0u) << messages.back();
    EXPECT_NE(messages.back().find("] Downloaded "), std::string::npos) << messages.back();
    EXPECT_LT(drive_requests().size(), 10u);  // queued downloads were dropped
    EXPECT_TRUE(service.requests(UPLOAD_PATH).empty());

    // Requested after the last result was taken: still nothing is uploaded.
    cancel_flag = false;
    messages.clear();
    service.set_delay_ms(0);
    summary = run_import(images, validation(), [&](const std::string& message) {
        // The first "[10/10]" line is the last download's, so all ten results are in before the
        // flag is raised.
        if (message.starts_with("[10/10]")) cancel_flag = true;
    });
    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.not_sent, 10);
    EXPECT_EQ(messages.back().rfind("[10/10] Downloaded ", 0), 0u) << messages.back();
    // The log has not been cleared since the scan, so this covers both runs so far.
    EXPECT_TRUE(service.requests(UPLOAD_PATH).empty());

    // During the upload stage: the folder upload's cancellation carries into the merge.
    cancel_flag = false;
    messages.clear();
    summary = run_import(images, validation(), [&](const std::string& message) {
        // "OK" sets the upload's lines apart from the download's "[1/10] Downloaded", so this flag
        // is raised in the second stage.
        if (message.starts_with("[1/10] OK")) cancel_flag = true;
    });
    EXPECT_TRUE(summary.cancelled);
    EXPECT_GE(summary.uploaded, 1);
    // The two runs before this one stored nothing, so the service's list holds this run's uploads
    // alone.
    EXPECT_EQ(summary.uploaded, static_cast<long long>(service.uploads(CODE, EMAIL).size()));
    // Uploads already under way may still finish after the flag is set, so their number is left
    // open. If 3 were stored, 7 must be reported as not sent.
    EXPECT_EQ(summary.not_sent, 10 - summary.uploaded);
    EXPECT_EQ(summary.total_files, 10);
    expect_every_photo_accounted_for(summary);
}

TEST_F(DriveImport, FailedDownloadsAreCountedWithTheUploadFailures) {
    json images = scan({"IMG_1.jpg", "IMG_2.jpg"});
    images.push_back(42);  // not an object
    images.push_back({{"file_id", "f-1"}, {"relative_path", "../evil.jpg"}});
    images.push_back({{"file_id", "f-1"}, {"name", "IMG_9.jpg"}, {"size", "abc"}});
    // One photo the service refuses to store: its upload fails after the downloads.
    service.script(UPLOAD_PATH, {ScriptedAnswer::detail(400, "Rejected")});

    // The single scripted answer goes to whichever upload asks first, so one photo is rejected and
    // the other stored. Three bad entries plus that rejection make the 4 failures expected below.
    const auto summary = run_import(images, validation());

    EXPECT_EQ(drive_requests().size(), 2u);  // the three bad entries sent nothing
    EXPECT_EQ(summary.total_files, 5);
    EXPECT_EQ(summary.uploaded, 1);
    EXPECT_EQ(summary.failed, 4);
    ASSERT_EQ(summary.failures.size(), 4u);
    std::set<std::string> download_failures;
    // The first three failures are compared as a set, so their order among themselves is free. The
    // entry 42 has no name to show and is listed as "photo".
    for (std::size_t i = 0; i < 3; ++i) download_failures.insert(summary.failures[i].filename);
    EXPECT_EQ(download_failures, (std::set<std::string>{"photo", "../evil.jpg", "IMG_9.jpg"}));
    EXPECT_EQ(summary.failures[3].error, "Rejected");  // the upload's failure comes last
}

TEST_F(DriveImport, EntriesThatCannotBeDeliveredFailBeforeDownloading) {
    const std::string long_name = "IMG_" + std::string(242, 'x') + ".jpg";  // 250 bytes
    json images = scan({"CamA/IMG_5001.jpg", "CamB/IMG_5001.jpg", "IMG_1.jpg", "IMG_2.jfif",
                        long_name, "Other/IMG_4.jpg", "Shoot/IMG_4.jpg"});
    // The service may list two files of one name in one folder, and files without an extension.
    json twin = entry_with(images, "Other/IMG_4.jpg");
    // The search compares whole values, so the entry has to be erased before twin is changed. twin
    // keeps the file_id of Other/IMG_4.jpg, so after the edit two different photos claim the path
    // Shoot/IMG_4.jpg.
    images.erase(std::find(images.begin(), images.end(), twin));
    twin["relative_path"] = "Shoot/IMG_4.jpg";
    images.push_back(twin);
    json bare = entry_with(images, "IMG_1.jpg");
    // Both fields lose the extension, so neither can give the entry a photo type.
    bare["relative_path"] = bare["name"] = "IMG_3";
    images.push_back(bare);
    const auto same_name = [](const std::string& first) {
        return "Another photo in this upload has the same name (" + first +
               "); the service keeps one photo per name. Rename this one and upload again.";
    };
    const std::string not_a_photo = "not a photo type this program uploads";
    // The first photo to claim a base name keeps it, and a later one is refused with the winner's
    // path in the message. The whole list is compared, so order and wording both count.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"CamB/IMG_5001.jpg", same_name("CamA/IMG_5001.jpg")},
        {"IMG_2.jfif", not_a_photo},
        {"Shoot/IMG_4.jpg", same_name("Shoot/IMG_4.jpg")},
        {"IMG_3", not_a_photo},
    };
    const auto failures_of = [](const uploader::UploadSummary& summary) {
        std::vector<std::pair<std::string, std::string>> found;
        for (const auto& f : summary.failures) found.emplace_back(f.filename, f.error);
        return found;
    };

    auto summary = run_import(images, validation());

    // Seven files were scanned, one entry was swapped for the twin and IMG_3 was added, which
    // makes 8: four refused and four delivered.
    EXPECT_EQ(summary.total_files, 8);
    EXPECT_EQ(summary.uploaded, 4);
    EXPECT_EQ(summary.skipped, 0);
    EXPECT_EQ(failures_of(summary), refused);
    ASSERT_GE(messages.size(), 6u);
    for (std::size_t i = 0; i < refused.size(); ++i) {
        // Refusals follow the check at index 0 and come before the download heading at index 5, so
        // index 1 is CamB's photo and index 4 is IMG_3.
        EXPECT_EQ(messages[1 + i], "FAIL — " + refused[i].first + ": " + refused[i].second);
    }
    EXPECT_EQ(messages[5].rfind("Downloading 4 Google Drive photo(s)", 0), 0u) << messages[5];
    std::set<std::string> requested;
    for (const auto& request : drive_requests()) {
        requested.insert((*request.json)["relative_path"].get<std::string>());
    }
    EXPECT_EQ(requested, (std::set<std::string>{"CamA/IMG_5001.jpg", "IMG_1.jpg", long_name,
                                                "Shoot/IMG_4.jpg"}));
    const auto by_name = stored();
    EXPECT_EQ(by_name.size(), 4u);
    // The checksum shows which of the two photos called IMG_5001.jpg was kept: the one listed
    // first, from CamA.
    EXPECT_EQ(by_name.at("IMG_5001.jpg").sha256,
              sha256_of_file(drive.path() / "CamA/IMG_5001.jpg"));
    EXPECT_EQ(by_name.at("IMG_4.jpg").sha256, sha256_of_file(drive.path() / "Shoot/IMG_4.jpg"));
    EXPECT_EQ(by_name.at(long_name).sha256, sha256_of_file(drive.path() / long_name));

    // A second run skips what arrived and still lists the others as failed, not skipped.
    messages.clear();
    service.clear_log();
    summary = run_import(images, validation());
    EXPECT_EQ(summary.skipped, 4);
    EXPECT_EQ(failures_of(summary), refused);
    // This time the skip line takes index 1 and the failures follow it. With nothing left to
    // fetch, no download heading appears.
    EXPECT_EQ(messages[1], "Skipping 4 already-uploaded file(s); 0 remaining.");
    EXPECT_EQ(messages.size(), 6u);  // check, skip, the four failures
    EXPECT_TRUE(drive_requests().empty());
}

// Folder and file names that Windows or macOS refuse, and names that differ only in letter case,
// deliver on every system under their Drive base name; entries refused for themselves never block a
// good entry of the same base name.
TEST_F(DriveImport, AnyDriveNameDeliversUnderItsBaseNameAndRefusedEntriesBlockNone) {
    const std::string cafe = "\u0141\u00f3d\u017a/" + COMPOSED_CAFE;
    // a/IMG_5.JPG and b/img_5.jpg count as two different names, so neither may be refused as a
    // duplicate or overwrite the other on the way.
    const std::vector<std::pair<std::string, std::string>> delivered = {
        // relative path in Drive, the name the service stores
        {"Day 1: Ceremony/IMG_1.jpg", "IMG_1.jpg"},
        {"Q&A?/IMG_2.jpg", "IMG_2.jpg"},
        {"Trailing dot./IMG_3.jpg", "IMG_3.jpg"},
        {"Trailing space /IMG_4.jpg", "IMG_4.jpg"},
        {"CON.jpg", "CON.jpg"},
        {"what?.jpg", "what?.jpg"},
        {"a/IMG_5.JPG", "IMG_5.JPG"},
        {"b/img_5.jpg", "img_5.jpg"},
        {cafe, COMPOSED_CAFE},
        {LONG_COMPONENT, LONG_COMPONENT},
        {"y/IMG_6.jpg", "IMG_6.jpg"},
        {"z/IMG_7.jpg", "IMG_7.jpg"},
        {"w/IMG_8.jpg", "IMG_8.jpg"},
    };
    std::vector<std::string> files;
    for (const auto& [path, name] : delivered) files.push_back(path);
    json images = scan(files);
    // Refused siblings, listed before the good entry of their base name.
    json no_id = entry_with(images, "y/IMG_6.jpg");
    // Each refused entry is a copy of a good one with one thing wrong: no file_id, a path that
    // climbs out of the folder, or a size that is not a number.
    no_id.erase("file_id");
    no_id["relative_path"] = "x/IMG_6.jpg";
    json outside = entry_with(images, "z/IMG_7.jpg");
    outside["relative_path"] = "../IMG_7.jpg";
    json bad_size = entry_with(images, "w/IMG_8.jpg");
    bad_size["relative_path"] = "v/IMG_8.jpg";
    bad_size["size"] = "abc";
    // Placed at the front, these are met before the good entries. If a refused entry could claim
    // its base name, y/IMG_6.jpg, z/IMG_7.jpg and w/IMG_8.jpg would then fail as duplicates.
    images.insert(images.begin(), {no_id, outside, bad_size});

    auto summary = run_import(images, validation());

    EXPECT_EQ(summary.total_files, 16);
    EXPECT_EQ(summary.uploaded, 13) << uploader::format_summary(summary);
    ASSERT_EQ(summary.failures.size(), 3u) << uploader::format_summary(summary);
    // Only a telling fragment of each error is compared, so the rest of the wording may change.
    // The order must stay that of the entries.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"x/IMG_6.jpg", "file_id"}, {"../IMG_7.jpg", "outside"}, {"v/IMG_8.jpg", "abc"}};
    for (std::size_t i = 0; i < refused.size(); ++i) {
        EXPECT_EQ(summary.failures[i].filename, refused[i].first);
        EXPECT_NE(summary.failures[i].error.find(refused[i].second), std::string::npos)
            << summary.failures[i].error;
    }
    EXPECT_EQ(drive_requests().size(), 13u);  // none for a refused entry
    const auto by_name = stored();
    EXPECT_EQ(by_name.size(), 13u);
    for (const auto& [path, name] : delivered) {
        // Stops the test before at() below, which would throw for a name that was not stored.
        ASSERT_TRUE(by_name.contains(name)) << path;
        // The paths are UTF-8 text, some with letters outside ASCII, so they go through
        // path_from_utf8 before touching the disk.
        EXPECT_EQ(by_name.at(name).sha256, sha256_of_file(drive.path() / path_from_utf8(path)))
            << path;
    }
    // The upload stage names each photo by its place in the Drive folder.
    EXPECT_NE(std::find_if(messages.begin(), messages.end(),
                           [](const std::string& m) {
                               return m.find("] OK — Day 1: Ceremony/IMG_1.jpg (") !=
                                      std::string::npos;
                           }),
              messages.end());

    // A second run has nothing new to send: every good entry is skipped.
    service.clear_log();
    summary = run_import(images, validation());
    // Refused entries fail again on a second run and are not counted as skipped: 13 skipped and 3
    // failed again make 16.
    EXPECT_EQ(summary.skipped, 13);
    EXPECT_EQ(summary.uploaded, 0);
    EXPECT_EQ(summary.failures.size(), 3u);
    EXPECT_TRUE(drive_requests().empty());
}

// One download on its own: entries that fail before any request, and the retry behaviour.
TEST_F(DriveImport, DownloadOneFile) {
    const json images = scan({"Day 1/IMG_1.jpg"});
    const json good = images.at(0);
    const std::string original = read_bytes(drive.path() / "Day 1/IMG_1.jpg");

    // Changes a copy, so the good entry stays as it was for the other rows.
    const auto with = [&](const char* key, json value) {
        json entry = good;
        entry[key] = std::move(value);
        return entry;
    };
    json without_id = good;
    without_id.erase("file_id");
    const struct {
        const char* label;
        json entry;
        std::vector<ScriptedAnswer> answers;
        std::size_t requests;
        std::vector<double> pauses;
        std::string error;  // substring; empty: success
    } cases[] = {
        {"plain", good, {}, 1, {}, ""},
        {"size as text", with("size", std::to_string(original.size())), {}, 1, {}, ""},
        {"unknown size", with("size", nullptr), {}, 1, {}, ""},
        {"503 then success", good, {ScriptedAnswer::empty(503)}, 2, {2}, ""},
        {"reset mid-body then success", good, {ScriptedAnswer::reset()}, 2, {2}, ""},
        {"empty body",
         good,
         {ScriptedAnswer::empty(200)},
         1,
         {},
         "Downloaded an empty file from Google Drive"},
        {"404", good, {ScriptedAnswer::detail(404, "gone")}, 1, {}, UNSUPPORTED_DOWNLOAD},
        {"no file_id", without_id, {}, 0, {}, "file_id"},
        {"size not a number", with("size", "abc"), {}, 0, {}, "abc"},
        {"negative size", with("size", -5), {}, 0, {}, "negative"},
        {"size far too large", with("size", 1e300), {}, 0, {}, "size out of range"},
        {"size far below zero", with("size", -1e19), {}, 0, {}, "size out of range"},
        {"size as text too large",
         with("size", "99999999999999999999"),
         {},
         0,
         {},
         "size out of range"},
        {"gzip-encoded answer", good, {ScriptedAnswer::normal_gzipped()}, 1, {}, ""},
        {"gzip bomb", good, {ScriptedAnswer::gzip_bomb(200, 64 << 20)}, 1, {}, "larger than"},
        {"login page then the file",
         good,
         {ScriptedAnswer::html(200, "<html>Log in</html>")},
         2,
         {2},
         ""},
        {"parent escape", with("relative_path", "a/../../x.jpg"), {}, 0, {}, "outside"},
        {"dot-dot", with("relative_path", ".."), {}, 0, {}, "outside"},
        {"absolute", with("relative_path", "/etc/x.jpg"), {}, 0, {}, "outside"},
        {"absolute by backslash", with("relative_path", "\\etc\\x.jpg"), {}, 0, {}, "outside"},
        {"not an object", json("IMG_1.jpg"), {}, 0, {}, "not an object"},
    };
    // Bad entries must fail without any request. A 503, a broken connection or a login page is
    // tried again, while a 404, an empty body or an oversized one fails at the first request. The
    // sizes 1e300, -1e19 and 99999999999999999999 lie beyond a signed 64-bit integer, which ends
    // near 9.2e18 either way. In "a/../../x.jpg" the first ".." cancels "a" and the second leaves
    // the folder.
    for (const auto& c : cases) {
        service.clear_log();
        // Clears answers the previous row may not have used, which would otherwise be given to
        // this one.
        service.reset_faults();
        if (!c.answers.empty()) service.script(DRIVE_FILE_PATH, c.answers);
        TempDir dest;
        RecordingSleeper pauses;
        std::string error;
        std::optional<fs::path> local;
        uploader::Delivery run = delivery();
        // The lambda refers to pauses instead of holding a copy, so what the download records can
        // be read here afterwards.
        run.sleeper = [&](double s) { pauses(s); };
        try {
            // The target is 0.jpg for every row, so a path is refused for its own text and not for
            // where this file would land.
            _download_one_drive_file(uploader::read_drive_entry(c.entry), dest.path() / "0.jpg",
                                     run);
            // Reached only when the download did not throw, so local stays empty after a failure.
            local = dest.path() / "0.jpg";
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(drive_requests().size(), c.requests) << c.label;
        EXPECT_EQ(pauses.pauses(), c.pauses) << c.label;
        if (c.error.empty()) {
            EXPECT_EQ(error, "") << c.label;
            ASSERT_TRUE(local.has_value()) << c.label;
            EXPECT_EQ(read_bytes(*local), original) << c.label;
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.label << ": " << error;
        }
        // Nothing but complete photos is ever left in the folder.
        for (const auto& entry : fs::recursive_directory_iterator(dest.path())) {
            if (entry.is_regular_file()) {
                EXPECT_EQ(read_bytes(entry.path()), original) << c.label << ": " << entry.path();
            }
        }
    }
}

TEST_F(DriveImport, NumericFileIdIsSentBackAsANumber) {
    scan({"IMG_1.jpg"});
    TempDir dest;
    EXPECT_THROW(_download_one_drive_file(
                     uploader::read_drive_entry({{"file_id", 12345}, {"name", "IMG_1.jpg"}}),
                     dest.path() / "0.jpg", delivery()),
                 std::runtime_error);  // the stand-in knows no such file
    const auto requests = drive_requests();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_TRUE(requests[0].json.has_value());
    // JSON treats the number 12345 and the text "12345" as different values, so the id's type has
    // to survive both reading and sending.
    EXPECT_EQ((*requests[0].json)["file_id"], 12345);
}

TEST_F(DriveImport, AFailedWriteLeavesNoPartialFile) {
    const json images = scan({"IMG_1.jpg"});
    TempDir dest;
    fs::create_directories(dest.path() / "IMG_1.jpg");  // the target cannot be replaced
    // Only TransferFailure is caught here; an exception of another type would escape and fail the
    // test.
    try {
        _download_one_drive_file(uploader::read_drive_entry(images.at(0)),
                                 dest.path() / "IMG_1.jpg", delivery());
        ADD_FAILURE() << "the write did not fail";
    } catch (const uploader::TransferFailure& failure) {
        EXPECT_EQ(failure.kind, uploader::FailureKind::file);  // this computer's, not the network's
    }
    // The listing includes folders, so the blocking directory itself is expected. A partly written
    // file beside it or inside it would appear as a second entry.
    std::vector<fs::path> left;
    for (const auto& entry : fs::recursive_directory_iterator(dest.path())) left.push_back(entry);
    EXPECT_EQ(left, std::vector<fs::path>{dest.path() / "IMG_1.jpg"});
}

}  // namespace
}  // namespace kestrova::testing

namespace kestrova::testing {
namespace {

TEST_F(DriveImport, LoginPageAnswersAreNeverWrittenAsPhotos) {
    const json images = scan({"IMG_1.jpg", "Day 2/IMG_2.jpg"});
    // Ten answers outlast the attempts made for both photos. If they ran out, a later attempt
    // would receive the real picture and the upload count would no longer be 0, so raise the
    // number if downloads are given more attempts.
    service.script(DRIVE_FILE_PATH, std::vector<ScriptedAnswer>(
                                        10, ScriptedAnswer::html(200, "<html>Log in</html>")));
    const auto summary = run_import(images, validation());
    EXPECT_EQ(summary.uploaded, 0);
    EXPECT_EQ(summary.failed, 2);
    for (const auto& failure : summary.failures) {
        EXPECT_EQ(
            failure.error.rfind("The network answered with a web page instead of the Kestrova "
                                "service.",
                                0),
            0u)
            << failure.error;
    }
    EXPECT_EQ(messages.back(), "No photos were downloaded from Google Drive.");
    EXPECT_TRUE(service.uploads(CODE, EMAIL).empty());
}

// A leftover is removed only if it has our prefix, is a real folder and is old. Each survivor
// lacks one of these: one is too new, one has another prefix, one is a plain file and one is a
// link.
TEST(DownloadFolders, OnlyOurStaleLeftoversAreRemovedAtStartUp) {
    TempDir base;
    const auto two_days_ago = fs::file_time_type::clock::now() - std::chrono::hours(48);
    const auto folder = [&](const std::string& name, bool old) {
        fs::create_directories(base.path() / name / "sub");
        write_bytes(base.path() / name / "sub" / "IMG_1.jpg", "jpeg");
        // The time is set last, because creating "sub" inside the folder updates the folder's own
        // time.
        if (old) fs::last_write_time(base.path() / name, two_days_ago);
    };
    folder("ksva-drive-0123456789ab", true);   // a killed import's leftover
    folder("ksva-drive-fedcba987654", false);  // an import running now
    folder("other-0123456789ab", true);        // not ours
    write_bytes(base.path() / "ksva-drive-file", "not a folder");
    fs::last_write_time(base.path() / "ksva-drive-file", two_days_ago);
    // The link carries our prefix and points to a folder two days old, so a check that followed
    // links would take it for an old leftover.
    fs::create_directory_symlink(base.path() / "other-0123456789ab",
                                 base.path() / "ksva-drive-link");

    uploader::remove_stale_download_folders(base.path());

    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(base.path())) {
        left.insert(entry.path().filename().string());
    }
    EXPECT_EQ(left, (std::set<std::string>{"ksva-drive-fedcba987654", "other-0123456789ab",
                                           "ksva-drive-file", "ksva-drive-link"}));
    // The contents are checked as well, since deleting through the link could empty this folder
    // and still leave both names in place.
    EXPECT_TRUE(fs::exists(base.path() / "other-0123456789ab" / "sub" / "IMG_1.jpg"));
}

}  // namespace
}  // namespace kestrova::testing
