/*
 * Uploads folders of photos to a test service and checks how the summary reports what really
 * arrived. A run asks for the list of uploaded names before sending, to skip what is already
 * there, and again afterwards, to confirm the delivery. A photo that was sent but is missing from
 * the second list turns into a failure; if the list cannot be had, the counts stay and
 * delivery_note tells why. The fixture uses one worker, so the scripted answers meet the requests
 * in a known order.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "upload_fixture.h"
#include "uploader/run/folder_upload.h"
#include "uploader/run/summary.h"

namespace kestrova::testing {
namespace {

using uploader::upload_folder;
using uploader::UploadSummary;

const std::string NAMES_PATH = "/api/photographer/uploaded-filenames";
const std::string VALIDATE_PATH = "/api/photographer/validate-upload";
const std::string NETWORK_PAGE =
    "The network answered with a web page instead of the Kestrova service. If this Wi-Fi needs a "
    "login, open a browser, log in, and the upload will go on.";
const std::string NOT_LISTED =
    "Sent, but the service does not list it. Run the upload again to resend it.";

class DeliveryCheck : public UploadServiceTest {
  protected:
    void SetUp() override {
        // This override replaces the base's SetUp, so the base has to be called by hand.
        UploadServiceTest::SetUp();
        set_workers(1);  // one request at a time, so "the Nth request" is one known photo
    }

    // Names run from IMG_101.jpg upwards. With three digits their alphabetical order is also their
    // numerical order, and the login page test counts on the first five being sent first.
    std::vector<std::string> photos(int count) {
        std::vector<std::string> names;
        for (int i = 1; i <= count; ++i) {
            names.push_back("IMG_" + std::to_string(100 + i) + ".jpg");
            make_photo(folder.path() / names.back(), i);
        }
        return names;
    }

    UploadSummary run() { return upload_folder(folder.path(), delivery()); }

    // A set ignores the order of the failures but also hides duplicates, so the tests check the
    // number of failures separately.
    std::set<std::string> failed_names(const UploadSummary& summary) {
        std::set<std::string> names;
        for (const auto& failure : summary.failures) names.insert(failure.filename);
        return names;
    }
};

TEST_F(DeliveryCheck, ALoginPageMidRunFailsTheRestAndASecondRunDeliversThem) {
    const auto names = photos(20);
    // Request 1 is the names query, 2 to 6 deliver the first five photos; from 7 on the network
    // answers, the check after the run included.
    service.set_login_page(7);
    const UploadSummary first = run();
    EXPECT_EQ(first.uploaded, 5);
    EXPECT_EQ(first.failed, 15);
    ASSERT_EQ(first.failures.size(), 15u);
    for (const auto& failure : first.failures) {
        EXPECT_EQ(failure.error, NETWORK_PAGE) << failure.filename;
    }
    // Everything from the sixth name on, IMG_106.jpg to IMG_120.jpg, which makes the 15 failures.
    EXPECT_EQ(failed_names(first), std::set<std::string>(names.begin() + 5, names.end()));
    EXPECT_EQ(stored().size(), 5u);
    // rfind with position 0 tests whether the note begins with this text; more may follow it.
    EXPECT_EQ(first.delivery_note.rfind(NETWORK_PAGE, 0), 0u) << first.delivery_note;
    EXPECT_NE(
        uploader::format_summary(first).find("\n  Delivery could not be checked: " + NETWORK_PAGE),
        std::string::npos);

    // 0 switches the login page off. The log is cleared too, so that the request counts below
    // belong to the second run alone.
    service.set_login_page(0);
    service.clear_log();
    messages.clear();
    const UploadSummary second = run();
    EXPECT_EQ(second.uploaded, 15);
    EXPECT_EQ(second.skipped, 5);
    EXPECT_EQ(second.failed, 0);
    EXPECT_EQ(second.delivery_note, "");
    EXPECT_EQ(service.requests(UPLOAD_PATH).size(), 15u);
    EXPECT_EQ(stored().size(), 20u);
    // One names request before the run and one after it, no more.
    EXPECT_EQ(service.requests(NAMES_PATH).size(), 2u);
}

TEST_F(DeliveryCheck, PhotosTheServiceDoesNotListBecomeFailures) {
    photos(4);
    service.set_unlisted({"IMG_102.jpg", "IMG_104.jpg"});
    const UploadSummary summary = run();
    // All four are sent, but two are not listed and move from uploaded to failed.
    EXPECT_EQ(summary.uploaded, 2);
    EXPECT_EQ(summary.failed, 2);
    EXPECT_EQ(failed_names(summary), (std::set<std::string>{"IMG_102.jpg", "IMG_104.jpg"}));
    for (const auto& failure : summary.failures) EXPECT_EQ(failure.error, NOT_LISTED);
    // The check itself worked, so there is no note, even though it found photos missing.
    EXPECT_EQ(summary.delivery_note, "");
    EXPECT_EQ(uploader::format_summary(summary).find("Delivery could not be checked"),
              std::string::npos);
}

TEST_F(DeliveryCheck, NamesAreComparedAsTheyTravelled) {
    // The form escapes '"' and a line break; the service stores and lists what arrived.
    for (const std::string name :
         {"q\"uote.jpg", "line\nbreak.jpg", "caf\xE9 latin-1.jpg", "plain.jpg", "a\"b.jpg"}) {
        make_photo(folder.path() / name);
    }
    // Given in the form that travels: the quote in a"b.jpg arrives as %22.
    service.set_unlisted({"a%22b.jpg"});
    const UploadSummary summary = run();
    EXPECT_EQ(summary.uploaded, 4);
    EXPECT_EQ(summary.failed, 1);
    ASSERT_EQ(summary.failures.size(), 1u);
    // Only the photo that is truly absent from the list is sent back to the photographer.
    EXPECT_EQ(summary.failures[0].filename, "a\"b.jpg");
    EXPECT_EQ(summary.failures[0].error, NOT_LISTED);
    const auto names = stored();
    EXPECT_TRUE(names.contains("q%22uote.jpg"));
    EXPECT_TRUE(names.contains("line%0Abreak.jpg"));
    // The single Latin-1 byte E9 reaches the service as the UTF-8 letter.
    EXPECT_TRUE(names.contains("café latin-1.jpg"));
}

TEST_F(DeliveryCheck, NamesThatTravelEscapedAreSkippedOnTheNextRun) {
    const std::vector<std::string> names = {"q\"uote.jpg", "line\nbreak.jpg", "cr\rlf.jpg",
                                            "caf\xE9 latin-1.jpg"};
    for (int i = 0; i < static_cast<int>(names.size()); ++i) {
        make_photo(folder.path() / names[i], i + 1);
    }
    const UploadSummary first = run();
    EXPECT_EQ(first.uploaded, 4);
    EXPECT_EQ(first.failed, 0) << uploader::format_summary(first);

    // The folder still holds the raw names and the service lists the escaped ones, so the skip
    // works only if local names are converted before they are compared.
    const UploadSummary second = run();
    EXPECT_EQ(second.skipped, 4);
    EXPECT_EQ(second.uploaded, 0);
    EXPECT_EQ(second.failed, 0) << uploader::format_summary(second);
    // Nothing stored twice: no ".dup" copies appear on the second run.
    EXPECT_EQ(service.uploads(CODE, EMAIL).size(), 4u);
}

// The quote of the first name is escaped to %22, which makes it equal to the second. Sending both
// would put two photos under one name, so one is sent and the other is reported as a failure.
TEST_F(DeliveryCheck, NamesThatAreOneOnTheWireAreOnePhoto) {
    make_photo(folder.path() / "a\"b.jpg", 1);
    make_photo(folder.path() / "a%22b.jpg", 2);
    const UploadSummary summary = run();
    EXPECT_EQ(summary.uploaded, 1);
    ASSERT_EQ(summary.failures.size(), 1u) << uploader::format_summary(summary);
    EXPECT_NE(summary.failures[0].error.find("same name"), std::string::npos);
    EXPECT_EQ(service.uploads(CODE, EMAIL).size(), 1u);
}

TEST_F(DeliveryCheck, WhenTheServiceCannotTellTheCountsStandWithANote) {
    photos(3);
    // The names query works before the run and fails after it, and so do both fall-backs.
    service.script(NAMES_PATH, {ScriptedAnswer::normal(), ScriptedAnswer::detail(500, "down")});
    service.script(VALIDATE_PATH, {ScriptedAnswer::detail(500, "still down"),
                                   ScriptedAnswer::detail(500, "still down")});
    const UploadSummary summary = run();
    EXPECT_EQ(summary.uploaded, 3);
    EXPECT_EQ(summary.failed, 0);
    // The note carries the error of the last fall-back, not the "down" of the names query.
    EXPECT_EQ(summary.delivery_note, "still down");
    EXPECT_NE(uploader::format_summary(summary).find("\n  Delivery could not be checked: still "
                                                     "down\n"),
              std::string::npos);
}

}  // namespace
}  // namespace kestrova::testing
