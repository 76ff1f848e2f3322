// A run's plan: the decisions of plan_folder and plan_drive on tables of folders and Drive
// listings, which kestrova-cli's dry run shows and the run itself carries out, photo for photo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_process.h"
#include "support/platform/file_permissions.h"
#include "upload_fixture.h"
#include "uploader/plan/upload_plan.h"
#include "uploader/run/delivery_run.h"
#include "uploader/run/plan_run.h"
#include "uploader/run/pool_tasks.h"
#include "uploader/service/event_service.h"

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using uploader::PlanDecision;
using uploader::UploadPlan;

using Decisions = std::vector<std::pair<std::string, PlanDecision>>;

// Compares three views of one plan: the decisions expected by a table, the JSON that kestrova-cli
// prints for a dry run, and what a real run sends, skips and fails.
class UploadPlans : public UploadServiceTest {
  protected:
    // Each case delivers to an event of its own, so no case sees another's photos.
    std::string new_event() {
        // The counter starts at 0 for each test, as GoogleTest builds a new fixture for each. The
        // code has eight digits for the first ten events of a test: 87654320, 87654321 and so on.
        const std::string code = "8765432" + std::to_string(events_++);
        service.seed_event(code, "Spring Gala", "original", {{EMAIL, "Ana Novak"}});
        return code;
    }

    static Decisions decisions_of(const UploadPlan& plan) {
        Decisions found;
        for (const auto& photo : plan.photos) found.emplace_back(photo.name, photo.decision);
        return found;
    }

    // The plan as the dry run lists it.
    static json dry_run_of(const UploadPlan& plan) {
        // Made as arrays from the start, since a default json value is null and an empty list
        // would then not equal the [] of an empty plan.
        json would_send = json::array(), already = json::array(), refused = json::array(),
             sent_names = json::array(), left_out = json::array();
        for (const auto& photo : plan.photos) {
            if (photo.decision == PlanDecision::send) {
                would_send.push_back(photo.name);
                // The list would_send holds the photo's name in the plan, with its folder, while
                // sent_names holds the name it is sent under.
                sent_names.push_back(photo.file_name);
            } else if (photo.decision == PlanDecision::already_uploaded) {
                already.push_back(photo.name);
            } else {
                // Takes every decision other than send and already_uploaded, so a new kind of
                // refusal is listed without a change here.
                refused.push_back({{"filename", photo.name}, {"error", photo.reason}});
            }
        }
        for (const auto& photo : plan.left_out)
            left_out.push_back({{"filename", photo.name}, {"reason", photo.reason}});
        return {{"would_send", would_send},
                {"sent_names", sent_names},
                {"already_uploaded", already},
                {"refused", refused},
                {"left_out", left_out}};
    }

    json cli_dry_run(std::vector<std::string> args, const std::string& code) {
        // The flags shared by both commands go after the caller's own arguments.
        args.insert(args.end(), {"--dry-run", "--json", "--event-code", code, "--email", EMAIL});
        const CliResult result = run_cli(args, {{"PATH", std::getenv("PATH")},
                                                {"HOME", home.path().string()},
                                                {"API_BASE_URL", service.base_url()},
                                                {"UPLOAD_RETRIES", "0"}});
        EXPECT_EQ(result.status, 0) << result.err;
        json shown = json::parse(result.out);
        // These two keys have no counterpart in dry_run_of. The rest is compared whole, so a key
        // added to the CLI's output must be added there as well.
        shown.erase("dry_run");
        shown.erase("source");
        return shown;
    }

    // Runs the plan as it was made and checks that the run did what the marked plan says: sent
    // exactly its photos to send, skipped its already-uploaded ones and failed its refusals.
    void expect_run_follows(const UploadPlan& plan, const UploadPlan& marked,
                            const std::string& code) {
        // The run gets the plan without the marks, so it has to find the photos already at the
        // service by itself; the marked copy serves only as the expectation.
        uploader::Delivery run = delivery();
        run.event_code = code;
        // Drops earlier requests, so the uploads read below belong to this run alone.
        service.clear_log();
        const uploader::UploadSummary summary = uploader::upload_plan(plan, run);
        expect_every_photo_accounted_for(summary);

        std::vector<std::string> to_send, sent;
        std::vector<std::pair<std::string, std::string>> refused, failed;
        for (const auto& photo : marked.photos) {
            if (photo.decision == PlanDecision::send) to_send.push_back(photo.file_name);
            if (photo.decision != PlanDecision::send &&
                photo.decision != PlanDecision::already_uploaded) {
                refused.emplace_back(photo.name, photo.reason);
            }
        }
        for (const auto& request : service.requests(UPLOAD_PATH)) {
            // Relies on the file being the last part of the multipart request; its filename is the
            // name that reached the service.
            sent.push_back(request.parts.back().filename.value_or(""));
        }
        for (const auto& failure : summary.failures) {
            failed.emplace_back(failure.filename, failure.error);
        }
        // Parallel workers may send in any order, so both lists are sorted before they are
        // compared. The failures further down are not sorted: they must come in the plan's order.
        std::sort(to_send.begin(), to_send.end());
        std::sort(sent.begin(), sent.end());
        EXPECT_EQ(sent, to_send);
        // The total includes skipped and refused photos. In the first folder case 4 photos make 2
        // uploaded, 1 skipped and 1 failed.
        EXPECT_EQ(summary.total_files, static_cast<long long>(marked.photos.size()));
        EXPECT_EQ(summary.uploaded, static_cast<long long>(to_send.size()));
        EXPECT_EQ(summary.skipped,
                  static_cast<long long>(marked.count(PlanDecision::already_uploaded)));
        EXPECT_EQ(failed, refused);
        EXPECT_EQ(marked.refused(), refused.size());
    }

    TempDir home;
    int events_ = 0;
};

// Photos in subfolders compete for one bare file name within an event. The first in the plan keeps
// it and a later one is refused as same_name, even when the first is already uploaded:
// CamB/IMG_1.jpg may be a different picture, so it must not pass as a skip. Names that differ in
// letter case are different names.
TEST_F(UploadPlans, FolderPlansAreWhatTheDryRunShowsAndTheRunDoes) {
    const struct {
        const char* label;
        std::vector<std::string> files;
        std::vector<std::string> at_service;
        Decisions expected;
    } cases[] = {
        {"skip and same name",
         {"a.jpg", "old.jpg", "sub/a.jpg", "sub/new.png"},
         {"old.jpg"},
         {{"a.jpg", PlanDecision::send},
          {"old.jpg", PlanDecision::already_uploaded},
          {"sub/a.jpg", PlanDecision::same_name},
          {"sub/new.png", PlanDecision::send}}},
        {"a clash is not hidden behind the skip",
         {"CamA/IMG_1.jpg", "CamB/IMG_1.jpg", "CamB/IMG_2.jpg"},
         {"IMG_1.jpg"},
         {{"CamA/IMG_1.jpg", PlanDecision::already_uploaded},
          {"CamB/IMG_1.jpg", PlanDecision::same_name},
          {"CamB/IMG_2.jpg", PlanDecision::send}}},
        {"letter case counts",
         {"IMG_1.JPG", "day/img_1.jpg"},
         {"img_1.jpg"},
         {{"IMG_1.JPG", PlanDecision::send}, {"day/img_1.jpg", PlanDecision::already_uploaded}}},
        {"no photos", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string code = new_event();
        TempDir tree;
        // No expected decision names this file, so the "no photos" case is a folder with something
        // in it, not an empty one.
        write_bytes(tree.path() / "notes.txt", "not a photo");
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            make_photo(tree.path() / c.files[i], static_cast<int>(i) + 1);
        }
        if (!c.at_service.empty()) service.seed_uploaded(code, EMAIL, c.at_service);

        const UploadPlan plan = uploader::plan_folder(tree.path());
        // Marking changes the plan in place, and the run below needs it unmarked, hence the copy.
        UploadPlan marked = plan;
        uploader::mark_already_uploaded(
            marked,
            uploader::names_already_uploaded(uploader::service_now(code, EMAIL), validation()));
        EXPECT_EQ(decisions_of(marked), c.expected);
        // Has to come before the run: once the photos are uploaded, a dry run would list them as
        // already there.
        EXPECT_EQ(cli_dry_run({"upload", tree.path().string()}, code), dry_run_of(marked));
        expect_run_follows(plan, marked, code);
    }
}

TEST_F(UploadPlans, DrivePlansAreWhatTheDryRunShowsAndTheRunDoes) {
    const std::string folder_url = "https://drive.example/folders/plan";
    const std::string code = new_event();
    TempDir drive;
    // A/x.jpg and a/X.jpg differ only in letter case and are both sent, so the temporary folder
    // must be on a file system that tells the two apart. CON.jpg is a reserved device name on
    // Windows and is sent all the same, while .jfif is refused by its type.
    const std::vector<std::string> files = {"A/x.jpg",         "CON.jpg",    "Day 1/IMG_1.jpg",
                                            "Day 2/IMG_1.jpg", "IMG_2.jfif", "IMG_3.jpg",
                                            "a/X.jpg"};
    for (std::size_t i = 0; i < files.size(); ++i) {
        make_photo(drive.path() / files[i], static_cast<int>(i) + 1);
    }
    service.map_drive_folder(folder_url, drive.path(), "", "Plan");
    service.seed_uploaded(code, EMAIL, {"IMG_1.jpg"});
    const auto scan =
        uploader::read_drive_scan(uploader::scan_drive_folder(code, EMAIL, folder_url));

    const UploadPlan plan = uploader::plan_drive(scan.images, scan.folder_name);
    UploadPlan marked = plan;
    uploader::mark_already_uploaded(
        marked, uploader::names_already_uploaded(uploader::service_now(code, EMAIL), validation()));
    // Written in byte order, capitals before small letters, because only the decisions found are
    // sorted to match it.
    Decisions expected = {
        {"A/x.jpg", PlanDecision::send},
        {"CON.jpg", PlanDecision::send},
        {"Day 1/IMG_1.jpg", PlanDecision::already_uploaded},
        {"Day 2/IMG_1.jpg", PlanDecision::same_name},
        {"IMG_2.jfif", PlanDecision::not_photo_type},
        {"IMG_3.jpg", PlanDecision::send},
        {"a/X.jpg", PlanDecision::send},
    };
    // The scan's order is the stand-in's; the decisions do not depend on it here.
    Decisions found = decisions_of(marked);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(plan.source, "Google Drive \"Plan\"");
    // Compared unsorted, so it relies on both scans listing the files in the same order. As with
    // folders, it must precede the run that uploads them.
    EXPECT_EQ(cli_dry_run({"drive-import", folder_url}, code), dry_run_of(marked));
    expect_run_follows(plan, marked, code);
}

// A folder that cannot be listed is in the plan, so the run fails it (and the dry run, which prints
// every refusal of the plan, shows it; kestrova-cli is not run here, as a program started by root
// would read the folder all the same).
TEST_F(UploadPlans, AnUnreadableFolderIsPartOfThePlan) {
    // Permission bits do not stop root from reading a folder, so the test means something only
    // while that power is off.
    FilePermissionsEnforced as_any_user;
    ASSERT_TRUE(as_any_user.holds()) << "root's power to read every folder stayed on";
    const std::string code = new_event();
    make_photo(folder.path() / "a.jpg", 1);
    make_photo(folder.path() / "locked" / "b.jpg", 2);
    // Locked only after its photo has been written. The plan then names the folder itself, since
    // the photo inside cannot be seen.
    fs::permissions(folder.path() / "locked", fs::perms::none);

    const UploadPlan plan = uploader::plan_folder(folder.path());
    EXPECT_EQ(decisions_of(plan), (Decisions{{"a.jpg", PlanDecision::send},
                                             {"locked", PlanDecision::folder_unlisted}}));
    EXPECT_EQ(plan.photos.back().reason,
              "Cannot open folder 'locked': Permission denied — its photos were not sent");
    // Nothing is at the service for this event, so the unmarked plan serves as the marked one too.
    expect_run_follows(plan, plan, code);
    // Opened again so that the temporary folder can be removed with its contents.
    fs::permissions(folder.path() / "locked", fs::perms::owner_all);
}

// The run sends the plan it was given: a photo that arrives in the folder after the plan was made
// is not part of the run, and nothing lists the folder a second time.
TEST_F(UploadPlans, AFolderRunSendsExactlyItsPlan) {
    make_photo(folder.path() / "IMG_1.jpg", 1);
    make_photo(folder.path() / "sub" / "IMG_2.jpg", 2);
    const UploadPlan plan = uploader::plan_folder(folder.path());
    // Would be a third photo if the run listed the folder again; the totals and the stored names
    // below show that it is not sent.
    make_photo(folder.path() / "IMG_0.jpg", 3);

    const uploader::UploadSummary summary = uploader::upload_plan(plan, delivery());
    EXPECT_EQ(summary.total_files, 2);
    EXPECT_EQ(summary.uploaded, 2);
    std::vector<std::string> sent;
    for (const auto& [name, upload] : stored()) sent.push_back(name);
    EXPECT_EQ(sent, (std::vector<std::string>{"IMG_1.jpg", "IMG_2.jpg"}));
    EXPECT_EQ(messages.at(1), "Found 2 image(s). Uploading 2 with 2 parallel worker(s)...");
    // The name is taken from the last event, as either of the two workers may finish last.
    EXPECT_EQ(messages.back(),
              "[2/2] OK — " + events.back().name + " (2 uploaded, 0 failed, 0 skipped)");
}

}  // namespace
}  // namespace kestrova::testing
