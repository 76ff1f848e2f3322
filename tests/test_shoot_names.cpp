// Shoots as photographers bring them: two camera bodies numbering alike, a card from a Mac, a
// culled set. Every run here talks to the stand-in.

#include <gtest/gtest.h>

#include "support/camera_metadata.h"
#include "text/byte_sizes.h"
#include "upload_fixture.h"
#include "uploader/plan/upload_plan.h"
#include "uploader/receipts/receipt.h"
#include "uploader/receipts/retry_failed.h"
#include "uploader/run/folder_upload.h"
#include "uploader/run/plan_run.h"

using namespace kestrova;
using namespace kestrova::testing;
using uploader::NameRule;
using uploader::PlanDecision;

namespace {

class ShootTest : public UploadServiceTest {
  protected:
    // A run of folder as the front ends start it: this computer's delivery memory kept in data.
    uploader::UploadSummary run(const std::filesystem::path& folder,
                                const uploader::PlanOptions& options = {}) {
        uploader::DeliveryMemory memory(
            uploader::DeliveryMemory::file_for(data.path(), CODE, EMAIL));
        uploader::Delivery d = delivery();
        // The delivery holds only a pointer, so memory has to outlive the upload; both are locals
        // here and the upload ends before they go.
        d.memory = &memory;
        auto summary = uploader::upload_plan(uploader::plan_folder(folder, options), d);
        expect_every_photo_accounted_for(summary);
        return summary;
    }

    // A camera's JPEG with its body in the EXIF.
    static void camera_photo(const std::filesystem::path& path, int seed, const std::string& model,
                             const std::string& serial) {
        CameraMetadata m;
        m.model = model;
        m.serial = serial;
        // The seed picks the picture, so two seeds give two different photos even where name and
        // model are equal.
        write_bytes(path, with_camera_metadata(jpeg_bytes(photo_image(96, 64, seed), 90), m));
    }

    // A directory apart from the photo folder, so memory and reports don't turn up among the files
    // being planned.
    TempDir data;
};

// The start of the refusal, up to the date, which changes from run to run. The path begins with
// "CamA" although that run was started on CamA itself, so the folder's own name is part of what is
// remembered.
const std::string DIFFERENT_FROM_A =
    "the service already has a different photo under this name (sent from "
    "CamA/DSC_5001.jpg on ";

}  // namespace

TEST_F(ShootTest, ASecondCamerasPhotoIsNeverTakenForTheFirstOnes) {
    const auto cam_a = folder.path() / "CamA", cam_b = folder.path() / "CamB";
    camera_photo(cam_a / "DSC_5001.jpg", 1, "NIKON Z 6_2", "6012345");
    camera_photo(cam_b / "DSC_5001.jpg", 2, "NIKON Z 6_2", "6019876");
    const std::string a_sha = sha256_of_file(cam_a / "DSC_5001.jpg");

    // Each card is run as its own folder, so both photos get the plain name DSC_5001.jpg. This
    // first run puts camera A's on the service and into the memory that the next runs consult.
    EXPECT_EQ(run(cam_a).uploaded, 1);
    // Camera B's different photo of that name: refused, told why, never sent; and so again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        // Without this, the check for no upload requests would also see camera A's upload.
        service.clear_log();
        const auto summary = run(cam_b);
        EXPECT_EQ(summary.skipped, 0);
        ASSERT_EQ(summary.failed, 1);
        EXPECT_TRUE(summary.failures[0].error.starts_with(DIFFERENT_FROM_A))
            << summary.failures[0].error;
        EXPECT_TRUE(summary.failures[0].error.ends_with(
            "). Choose a naming rule that keeps cameras apart to send it."));
        EXPECT_TRUE(service.requests(UPLOAD_PATH).empty());
        // The refused photo must not have replaced the stored one: the hash is still camera A's.
        EXPECT_EQ(stored().at("DSC_5001.jpg").sha256, a_sha);
    }
    // The same photo again (a copy of the card) is still "already there".
    std::filesystem::create_directories(folder.path() / "copy");
    // Same bytes in a folder of another name: the skip rests on the content, not on where the
    // photo lies. The directory is made first because copy_file doesn't create it.
    std::filesystem::copy_file(cam_a / "DSC_5001.jpg", folder.path() / "copy" / "DSC_5001.jpg");
    EXPECT_EQ(run(folder.path() / "copy").skipped, 1);

    // Without this computer's memory (delivered from elsewhere) the name is all there is.
    const TempDir elsewhere;
    // Goes around run(), which would open the memory in data. With nothing remembered, camera B's
    // photo counts as already there although its bytes differ from the stored ones.
    uploader::DeliveryMemory empty(
        uploader::DeliveryMemory::file_for(elsewhere.path(), CODE, EMAIL));
    uploader::Delivery d = delivery();
    d.memory = &empty;
    EXPECT_EQ(uploader::upload_plan(uploader::plan_folder(cam_b), d).skipped, 1);
}

TEST_F(ShootTest, ASameNameOfOneRunStaysAFailureWhenSentAgain) {
    camera_photo(folder.path() / "CamA" / "DSC_5001.jpg", 1, "ILCE-7M3", "");
    camera_photo(folder.path() / "CamB" / "DSC_5001.jpg", 2, "X-T4", "");
    // One worker sends the photos one after another, so the checks below can count on CamB's being
    // the one that fails.
    set_workers(1);
    uploader::DeliveryMemory memory(uploader::DeliveryMemory::file_for(data.path(), CODE, EMAIL));
    uploader::Delivery d = delivery();
    d.memory = &memory;
    const auto reports = data.path() / "reports";
    auto summary =
        uploader::upload_plan_with_receipt(uploader::plan_folder(folder.path()), d, reports);
    EXPECT_EQ(summary.uploaded, 1);
    ASSERT_EQ(summary.failed, 1);
    EXPECT_NE(summary.failures[0].error.find("Rename this one"), std::string::npos);
    // "Send the failed ones again" takes B alone: it stays failed, never "already there".
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        // Each retry writes a receipt of its own, so the second pass starts from the first retry's
        // receipt. The failure has to survive being written, read back and planned again.
        const auto receipt = uploader::last_receipt(reports, CODE, folder.path());
        ASSERT_TRUE(receipt);
        const auto again = uploader::plan_failed_again(uploader::read_receipt(*receipt));
        ASSERT_EQ(again.photos.size(), 1u);
        summary = uploader::upload_plan_with_receipt(again, d, reports);
        // CamA's photo is on the service under this name by now, so a check by name alone would
        // count CamB's as skipped and hide that it was never delivered.
        EXPECT_EQ(summary.skipped, 0);
        ASSERT_EQ(summary.failed, 1);
        EXPECT_EQ(summary.failures[0].filename, "CamB/DSC_5001.jpg");
        EXPECT_NE(summary.failures[0].error.find("Rename this one"), std::string::npos);
    }
}

TEST_F(ShootTest, NamingRulesDeliverBothCamerasAndSkipBothNextTime) {
    camera_photo(folder.path() / "CamA" / "DSC_5001.jpg", 1, "NIKON Z 6_2", "6012345");
    camera_photo(folder.path() / "CamB" / "DSC_5001.jpg", 2, "NIKON Z 6_2", "6019876");
    // The camera rule joins the model, its spaces turned into hyphens, with the last four digits
    // of the serial: "NIKON Z 6_2" with 6012345 gives "NIKON-Z-6_2-2345". The models are equal
    // here, so only the serials keep the names apart.
    const struct {
        NameRule rule;
        std::vector<std::string> names;
    } cases[] = {
        {NameRule::folder, {"CamA_DSC_5001.jpg", "CamB_DSC_5001.jpg"}},
        {NameRule::camera, {"NIKON-Z-6_2-2345_DSC_5001.jpg", "NIKON-Z-6_2-9876_DSC_5001.jpg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(uploader::name_rule_word(c.rule));
        const uploader::PlanOptions options{c.rule, {}};
        const auto plan = uploader::plan_folder(folder.path(), options);
        ASSERT_EQ(plan.photos.size(), 2u);
        EXPECT_EQ(plan.photos[0].file_name, c.names[0]);
        EXPECT_EQ(plan.photos[1].file_name, c.names[1]);
        auto summary = run(folder.path(), options);
        // The second case finds the first case's photos already stored under their folder names
        // and still uploads two: a photo under a new name is a new delivery.
        EXPECT_EQ(summary.uploaded, 2);
        for (const auto& name : c.names) {
            ASSERT_TRUE(stored().contains(name)) << name;
        }
        // Shows that the second name holds CamB's photo and that the two weren't swapped.
        EXPECT_EQ(stored().at(c.names[1]).sha256,
                  sha256_of_file(folder.path() / "CamB" / "DSC_5001.jpg"));
        // The rule must give the same names on every run; otherwise the photos would be sent a
        // second time.
        summary = run(folder.path(), options);
        EXPECT_EQ(summary.skipped, 2);
        EXPECT_EQ(summary.failed, 0);
    }
}

TEST_F(ShootTest, ClutterAndPhotosNotPickedAreLeftOutOfTheRun) {
    const std::string jpeg = jpeg_bytes(photo_image(96, 64, 1), 90);
    CameraMetadata four, rejected;
    four.xmp = xmp_packet("4", "");
    rejected.xmp = xmp_packet("-1", "");
    const auto& f = folder.path();
    write_bytes(f / "DSC_7001.jpg", with_camera_metadata(jpeg, four));
    // The length is given because the text starts with a zero byte; without it the string would
    // end there and be empty.
    write_bytes(f / "._DSC_7001.jpg",
                std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + std::string(4000, '\0'));
    write_bytes(f / "DSC_7002.jpg", with_camera_metadata(jpeg, rejected));
    write_bytes(f / "DSC_7003.jpg", jpeg);  // unrated
    write_bytes(f / "DSC_7004.jpg", jpeg);
    // DSC_7004.jpg carries no rating itself; the 5 comes from this file beside it, which isn't
    // counted as a photo or as left out.
    write_bytes(f / "DSC_7004.xmp", xmp_packet("5", ""));
    write_bytes(f / ".Trashes" / "501" / "DSC_6999.jpg", jpeg);
    write_bytes(f / ".thumbs" / "DSC_7001.jpg", jpeg);

    // Asks for a rating of at least 3: the 4 and the 5 pass, while the -1 and the unrated photo
    // are the two not picked.
    const uploader::PlanOptions picks{NameRule::as_is, {3, std::nullopt}};
    const auto plan = uploader::plan_folder(f, picks);
    std::vector<std::string> sent;
    for (const auto& photo : plan.photos) sent.push_back(photo.name);
    EXPECT_EQ(sent, (std::vector<std::string>{"DSC_7001.jpg", "DSC_7004.jpg"}));
    EXPECT_EQ(plan.count(PlanDecision::not_picked), 2u);
    EXPECT_EQ(plan.count(PlanDecision::clutter), 3u);
    EXPECT_EQ(uploader::left_out_text(plan),
              "1 in the system's trash; 1 not a photo (macOS metadata); 1 a thumbnail cache; "
              "2 not picked");

    const auto summary = run(f, picks);
    // Photos left out don't enter the total, so 2 uploaded of 2 is a complete run.
    EXPECT_EQ(summary.total_files, 2);
    EXPECT_EQ(summary.uploaded, 2);
    EXPECT_EQ(summary.failed, 0) << "left out is no failure";
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Left out: 1 in the system's trash; 1 not a photo (macOS metadata); 1 a "
                        "thumbnail cache; 2 not picked."),
              messages.end());
    EXPECT_EQ(stored().size(), 2u);

    // Without a filter only the clutter stays home.
    EXPECT_EQ(uploader::plan_folder(f).photos.size(), 4u);
}

// The list and the receipt say what preparation did: a portrait turned upright (as an original),
// a photo reduced under the event's cap, in the size rule's own unit.
TEST_F(ShootTest, TheReceiptSaysWhichPhotosWereTurnedOrReduced) {
    make_photo(folder.path() / "portrait.jpg", 1, 6);
    make_photo(folder.path() / "landscape.jpg", 2);
    // Noise hardly compresses, which is what brings this JPEG above the cap.
    write_bytes(folder.path() / "big.jpg", jpeg_bytes(noise_image(1200, 900), 98));
    const auto big_size =
        static_cast<long long>(std::filesystem::file_size(folder.path() / "big.jpg"));
    // 1048576 is 1024 * 1024, the "1mb" rule in bytes. A smaller file would need no reducing and
    // the checks on its note would mean nothing.
    ASSERT_GT(big_size, 1048576);
    uploader::Delivery d = delivery(validation({}, "1mb"));
    const auto summary = uploader::upload_plan_with_receipt(uploader::plan_folder(folder.path()), d,
                                                            data.path() / "reports");
    ASSERT_EQ(summary.uploaded, 3);
    // Read back from the written receipt and keyed by path, so the order of its rows doesn't
    // matter.
    std::map<std::string, uploader::ReceiptRow> rows;
    for (const auto& row : uploader::read_receipt(summary.receipt).rows)
        rows[row.relative_path] = row;
    EXPECT_EQ(rows.at("portrait.jpg").note, "turned upright");
    EXPECT_EQ(rows.at("landscape.jpg").note, "");
    // The first size is the receipt's own count of bytes, the second that of the file on disk, so
    // the test needn't know how far the photo was reduced.
    EXPECT_EQ(rows.at("big.jpg").note, "reduced to " + size_text(rows.at("big.jpg").bytes) +
                                           " (from " + size_text(big_size) + ")");
    EXPECT_LE(rows.at("big.jpg").bytes, 1048576);
}
