#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/tricky_names.h"
#include "text/utf8_path.h"
#include "upload_fixture.h"
#include "uploader/plan/name_clashes.h"
#include "uploader/prepare/photo_preparation.h"
#include "uploader/run/folder_upload.h"
#include "uploader/service/media_types.h"
#include "uploader/transfer/thread_client.h"

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;
using uploader::_choose_workers;
using uploader::_relative_name;
using uploader::_upload_one_file;
using uploader::upload_folder;

// Adds nothing to its base; it gives these tests their suite name. The folder, service, messages
// and helpers used below are inherited.
class FolderUpload : public UploadServiceTest {};

// Collects the file names from the logged multipart requests, ignoring the form fields. The result
// is sorted because parallel workers send in no fixed order, so expected lists have to be sorted
// too.
std::vector<std::string> upload_file_names(const std::vector<LoggedRequest>& requests) {
    std::vector<std::string> names;
    for (const auto& request : requests) {
        for (const auto& part : request.parts) {
            if (part.name == "file" && part.filename) names.push_back(*part.filename);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(MediaTypes, GuessedFromTheExtensionInAnyCase) {
    // The last two rows show the fallback: an extension that is not recognised and a name without
    // one both give the generic binary type.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a.JPG", "image/jpeg"},
        {"a.jpeg", "image/jpeg"},
        {"a.png", "image/png"},
        {"a.TIF", "image/tiff"},
        {"a.tiff", "image/tiff"},
        {"a.heic", "image/heic"},
        {"a.webp", "image/webp"},
        {"a.bmp", "image/bmp"},
        {"a.gif", "image/gif"},
        {"a.jfif", "application/octet-stream"},
        {"IMG_1", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases) {
        EXPECT_EQ(uploader::guess_media_type(name), type) << name;
    }
}

TEST(RelativeName, UsesThePlatformSeparator) {
    // The platform is an argument, so both separators can be checked on whichever system runs the
    // test. The third case adds a trailing slash to the root, which must not change the result.
    EXPECT_EQ(_relative_name("/p/sub/IMG_1.jpg", "/p", Platform::macos), "sub/IMG_1.jpg");
    EXPECT_EQ(_relative_name("/p/sub/IMG_1.jpg", "/p", Platform::windows), "sub\\IMG_1.jpg");
    EXPECT_EQ(_relative_name("/p/IMG_1.jpg", "/p/", Platform::other), "IMG_1.jpg");
}

TEST_F(FolderUpload, ChoosesWorkersFromSettingAndAverageSize) {
    // Creates one file per given size in a folder of its own for each case, so the cases do not
    // overwrite each other's files.
    const auto files_of = [&](const std::string& tag, std::vector<long long> sizes) {
        std::vector<fs::path> files;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const auto path = folder.path() / tag / ("f" + std::to_string(i) + ".jpg");
            fs::create_directories(path.parent_path());
            std::ofstream(path).close();
            fs::resize_file(path, static_cast<std::uintmax_t>(sizes[i]));  // sparse: cheap
            files.push_back(path);
        }
        return files;
    };
    constexpr long long MiB = 1048576;
    // Forty files of 1000 bytes fill the sample. If the last file counted, the average would be
    // about 244 MiB and the answer 2 instead of 8.
    std::vector<long long> small_then_huge(40, 1000);
    small_then_huge.push_back(10000 * MiB);  // the 41st file is not sampled
    // An average below 6 MiB keeps the configured number, from 6 MiB on at most 3 workers run, and
    // from 12 MiB on at most 2. A setting below 1 becomes 1, and an empty list leaves the setting
    // as it is. Both limits are tested at their exact value, since they belong to the lower worker
    // count.
    const struct {
        const char* tag;
        long long configured;
        std::vector<long long> sizes;
        int expected;
    } cases[] = {
        {"none", 8, {}, 8},
        {"zero", 0, {100}, 1},
        {"negative", -3, {100}, 1},
        {"small", 8, {5 * MiB, 6 * MiB}, 8},    // average 5.5 MiB
        {"avg7", 8, {7 * MiB, 7 * MiB}, 3},     // 7 MiB
        {"avg6", 8, {6 * MiB}, 3},              // exactly 6 MiB
        {"avg15", 8, {15 * MiB, 15 * MiB}, 2},  // 15 MiB
        {"avg12", 8, {12 * MiB}, 2},            // exactly 12 MiB
        {"default", 2, {20 * MiB}, 2},          // the rule only lowers
        {"sample", 8, small_then_huge, 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_choose_workers(files_of(c.tag, c.sizes), c.configured), c.expected) << c.tag;
    }
    // Sizes are read from disk, so a file that has vanished raises an error instead of counting as
    // empty.
    EXPECT_THROW(_choose_workers({folder.path() / "gone.jpg"}, 2), fs::filesystem_error);
}

TEST_F(FolderUpload, ProgressLinesOfARunWithSkips) {
    // 10 photos; the service has 2 of them and the assignment record names 2 more.
    for (int i = 1; i <= 10; ++i) {
        make_photo(
            folder.path() / (i <= 5 ? "day1" : "day2") / ("IMG_" + std::to_string(i) + ".jpg"), i);
    }
    service.seed_uploaded(CODE, EMAIL, {"IMG_1.jpg", "IMG_6.jpg"});

    const auto summary =
        upload_folder(folder.path(), delivery(validation({"IMG_2.jpg", "IMG_7.jpg"})));
    expect_every_photo_accounted_for(summary);

    ASSERT_EQ(messages.size(), 9u);
    // Where the system lets a program choose its congestion control, the run says which it got.
    const auto note = uploader::congestion_control_note(config::settings());
    EXPECT_EQ(notes, note ? std::vector<std::string>{*note} : std::vector<std::string>{});
    EXPECT_EQ(messages[0], "Checking already-uploaded photos (skip duplicates on retry)...");
    EXPECT_EQ(messages[1], "Skipping 4 already-uploaded file(s); 6 remaining.");
    EXPECT_EQ(messages[2], "Found 10 image(s). Uploading 6 with 2 parallel worker(s)...");
    std::set<std::string> reported;
    for (int k = 0; k < 6; ++k) {
        const std::string& line = messages[3 + static_cast<std::size_t>(k)];
        const std::string prefix = "[" + std::to_string(5 + k) + "/10] OK — ";
        const std::string suffix = " (" + std::to_string(k + 1) + " uploaded, 0 failed, 4 skipped)";
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
        ASSERT_TRUE(line.ends_with(suffix)) << line;
        reported.insert(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()));
    }
    EXPECT_EQ(reported,
              (std::set<std::string>{"day1/IMG_3.jpg", "day1/IMG_4.jpg", "day1/IMG_5.jpg",
                                     "day2/IMG_8.jpg", "day2/IMG_9.jpg", "day2/IMG_10.jpg"}));

    EXPECT_EQ(summary.event_name, "Spring Gala");
    EXPECT_EQ(summary.photographer_name, "Ana Novak");
    EXPECT_EQ(summary.folder, folder.path().string());
    EXPECT_EQ(summary.total_files, 10);
    EXPECT_EQ(summary.uploaded, 6);
    EXPECT_EQ(summary.skipped, 4);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_FALSE(summary.cancelled);
    EXPECT_GT(summary.elapsed_seconds, 0.0);

    // Every stored photo is exactly the file (orientation 1, no cap: nothing re-encoded).
    const auto by_name = stored();
    for (const char* name : {"IMG_3.jpg", "IMG_5.jpg", "IMG_10.jpg"}) {
        ASSERT_TRUE(by_name.contains(name)) << name;
        const auto& day = std::string(name) == "IMG_10.jpg" ? "day2" : "day1";
        EXPECT_EQ(by_name.at(name).sha256, sha256_of_file(folder.path() / day / name)) << name;
        EXPECT_EQ(by_name.at(name).content_type, "image/jpeg") << name;
    }
    EXPECT_TRUE(sleeper_record.pauses().empty());
}

TEST(NameClashes, FirstOfEachKeyGoesOn) {
    using uploader::find_name_clashes;
    using uploader::NameClash;
    // Reduces each clash to the index of the repeated name and the index of the first one that
    // holds it.
    const auto pairs = [](const std::vector<NameClash>& clashes) {
        std::vector<std::pair<std::size_t, std::size_t>> found;
        for (const auto& clash : clashes) found.emplace_back(clash.index, clash.first);
        return found;
    };
    EXPECT_TRUE(find_name_clashes({}).empty());
    // Names that differ only in case are different keys.
    EXPECT_TRUE(find_name_clashes({"a.jpg", "A.jpg", "b.jpg"}).empty());
    // The repeats at 2 and 3 both point to index 0, not to each other, and the b.jpg at 4 points
    // to index 1.
    EXPECT_EQ(pairs(find_name_clashes({"a.jpg", "b.jpg", "a.jpg", "a.jpg", "b.jpg"})),
              (std::vector<std::pair<std::size_t, std::size_t>>{{2, 0}, {3, 0}, {4, 1}}));
}

TEST_F(FolderUpload, SkipsAndSameNamesCompareExactBaseNames) {
    make_photo(folder.path() / "IMG_1.JPG", 1);
    make_photo(folder.path() / "day1" / "IMG_2.jpg", 2);
    make_photo(folder.path() / "day2" / "IMG_2.jpg", 3);
    make_photo(folder.path() / "day2" / "img_1.jpg", 5);
    // A hidden folder and a name starting with ._ do not exclude a photo: this one is found and
    // sent.
    make_photo(folder.path() / ".hidden" / "._IMG_3.jpg", 4);
    write_bytes(folder.path() / ".jpg", "not an image name");
    write_bytes(folder.path() / "notes.txt", "not an image");
    const std::string second_img_2 =
        "day2/IMG_2.jpg: Another photo in this upload has the same name (day1/IMG_2.jpg); the "
        "service keeps one photo per name. Rename this one and upload again.";
    const auto failures_of = [](const uploader::UploadSummary& summary) {
        std::vector<std::string> lines;
        for (const auto& f : summary.failures) lines.push_back(f.filename + ": " + f.error);
        return lines;
    };

    // img_1.jpg differs in case from the uploaded IMG_1.JPG: both are uploaded. The first
    // IMG_2.jpg is skipped as already uploaded; the second still fails for its name.
    auto summary = upload_folder(folder.path(), delivery(validation({"IMG_1.JPG", "IMG_2.jpg"})));
    expect_every_photo_accounted_for(summary);
    // Seven files were written, but .jpg is nothing but an extension and notes.txt is no image.
    // The five that count split into two skipped, two uploaded and one refused for its name.
    EXPECT_EQ(summary.total_files, 5);
    EXPECT_EQ(summary.skipped, 2);
    EXPECT_EQ(summary.uploaded, 2);
    EXPECT_EQ(failures_of(summary), std::vector<std::string>{second_img_2});
    EXPECT_EQ(upload_file_names(service.requests(UPLOAD_PATH)),
              (std::vector<std::string>{"._IMG_3.jpg", "img_1.jpg"}));

    // Not uploaded before: the first IMG_2.jpg goes, the second does not.
    service.clear_log();
    // In the first run IMG_2.jpg was named only by the validation and was not sent, so the service
    // does not hold it yet. With a delivery that does not list it, the first copy must now go out.
    TempDir second;
    make_photo(second.path() / "day1" / "IMG_2.jpg", 2);
    make_photo(second.path() / "day2" / "IMG_2.jpg", 3);
    summary = upload_folder(second.path(), delivery());
    expect_every_photo_accounted_for(summary);
    EXPECT_EQ(summary.uploaded, 1);
    EXPECT_EQ(failures_of(summary), std::vector<std::string>{second_img_2});
    EXPECT_EQ(upload_file_names(service.requests(UPLOAD_PATH)),
              std::vector<std::string>{"IMG_2.jpg"});
    // The hash tells the two copies apart: the one stored must be from day1, which lists first.
    EXPECT_EQ(stored().at("IMG_2.jpg").sha256,
              sha256_of_file(second.path() / "day1" / "IMG_2.jpg"));
}

TEST_F(FolderUpload, TrickyNamesAreSentInNfcAndSkippedOnTheNextRun) {
    for (std::size_t i = 0; i < TRICKY_FILES.size(); ++i) {
        // Each photo gets its own number, so equal names do not come with equal pictures.
        make_photo(folder.path() / path_from_utf8(TRICKY_FILES[i]), static_cast<int>(i) + 1);
    }
    // The decomposed name lists first and goes on, composed; the composed twin is one photo to
    // the service.
    const std::string twin = "\u0141\u00f3d\u017a/" + COMPOSED_CAFE;
    // The message names the file as it is on disk, with the decomposed spelling, although that
    // photo is sent under the composed one.
    const std::vector<std::string> failures = {
        twin + ": Another photo in this upload has the same name (Decomposed/" + DECOMPOSED_CAFE +
        "); the service keeps one photo per name. Rename this one and upload again."};
    const auto failures_of = [](const uploader::UploadSummary& summary) {
        std::vector<std::string> lines;
        for (const auto& f : summary.failures) lines.push_back(f.filename + ": " + f.error);
        return lines;
    };
    // The accented name is spelled out as bytes, C3 A9 for the composed letter, so the check does
    // not depend on how an editor saves the source. It must be sorted because upload_file_names()
    // returns sorted names.
    std::vector<std::string> sent = {"Caf\xC3\xA9.jpg", "IMG_1.jpg",  "IMG_deep.jpg", "Photo.tif",
                                     "photo.PNG",       "photo.jpeg", LONG_COMPONENT};
    std::sort(sent.begin(), sent.end());

    auto summary = upload_folder(folder.path(), delivery());
    expect_every_photo_accounted_for(summary);
    EXPECT_EQ(summary.total_files, 8);
    // Eight files are found; the composed twin is refused and the other seven go out.
    EXPECT_EQ(summary.uploaded, 7);
    EXPECT_EQ(failures_of(summary), failures);
    EXPECT_EQ(upload_file_names(service.requests(UPLOAD_PATH)), sent);

    // The service lists the names as they were sent; nothing goes again.
    service.clear_log();
    summary = upload_folder(folder.path(), delivery());
    expect_every_photo_accounted_for(summary);
    // The service returns composed names while one file on disk is decomposed, so this count is
    // reached only if both are compared in the same form. The twin is reported as a failure again,
    // not as an eighth skip.
    EXPECT_EQ(summary.skipped, 7);
    EXPECT_EQ(failures_of(summary), failures);
    EXPECT_TRUE(service.requests(UPLOAD_PATH).empty());
}

TEST_F(FolderUpload, SameNameStaysAFailureOnEveryRun) {
    // Two camera bodies wrote the same name into their own folders.
    make_photo(folder.path() / "CamA" / "IMG_5001.jpg", 1);
    make_photo(folder.path() / "CamB" / "IMG_5001.jpg", 2);
    make_photo(folder.path() / "CamB" / "IMG_5002.jpg", 3);
    set_workers(1);  // one worker: results come in file order
    const std::string clash =
        "Another photo in this upload has the same name (CamA/IMG_5001.jpg); the service keeps "
        "one photo per name. Rename this one and upload again.";

    auto summary = upload_folder(folder.path(), delivery());
    expect_every_photo_accounted_for(summary);
    // The clash is settled before any upload starts, so its failure takes number 1 and comes ahead
    // of the "Found" line, whose 2 leaves it out. The uploads go on from number 2.
    EXPECT_EQ(messages,
              (std::vector<std::string>{
                  "Checking already-uploaded photos (skip duplicates on retry)...",
                  "[1/3] FAIL — CamB/IMG_5001.jpg: " + clash + " (0 uploaded, 1 failed, 0 skipped)",
                  "Found 3 image(s). Uploading 2 with 1 parallel worker(s)...",
                  "[2/3] OK — CamA/IMG_5001.jpg (1 uploaded, 1 failed, 0 skipped)",
                  "[3/3] OK — CamB/IMG_5002.jpg (2 uploaded, 1 failed, 0 skipped)"}));
    ASSERT_EQ(summary.failures.size(), 1u);
    EXPECT_EQ(summary.failures[0].filename, "CamB/IMG_5001.jpg");
    EXPECT_EQ(summary.failures[0].error, clash);
    EXPECT_EQ(stored().at("IMG_5001.jpg").sha256,
              sha256_of_file(folder.path() / "CamA" / "IMG_5001.jpg"));

    // The next run does not hide the clash behind "already uploaded".
    messages.clear();
    service.clear_log();
    // Here the two skips are announced first, so the clash takes number 3. With no photo left to
    // send there is no "Found" line, and with a failure to report there is no "Nothing new" line
    // either.
    summary = upload_folder(folder.path(), delivery());
    expect_every_photo_accounted_for(summary);
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "Checking already-uploaded photos (skip duplicates on retry)...",
                            "Skipping 2 already-uploaded file(s); 0 remaining.",
                            "[3/3] FAIL — CamB/IMG_5001.jpg: " + clash +
                                " (0 uploaded, 1 failed, 2 skipped)"}));
    EXPECT_EQ(summary.skipped, 2);
    EXPECT_EQ(summary.failed, 1);
    EXPECT_TRUE(service.requests(UPLOAD_PATH).empty());
}

TEST_F(FolderUpload, EarlyEndsSendNoPhoto) {
    // Nothing found.
    write_bytes(folder.path() / "readme.txt", "x");
    auto summary = upload_folder(folder.path(), delivery());
    EXPECT_EQ(messages, std::vector<std::string>{"No image files found in the selected folder."});
    EXPECT_EQ(summary.total_files, 0);
    expect_every_photo_accounted_for(summary);

    // A folder that does not exist ends like an empty one, with a zero summary and no exception.
    summary = upload_folder(folder.path() / "missing", delivery());
    EXPECT_EQ(summary.total_files, 0);
    expect_every_photo_accounted_for(summary);

    // Everything already uploaded.
    messages.clear();
    // The same folder now holds two photos next to the text file, so the run gets past the search
    // and ends at the check for uploaded names.
    make_photo(folder.path() / "IMG_1.jpg", 1);
    make_photo(folder.path() / "IMG_2.jpg", 2);
    service.seed_uploaded(CODE, EMAIL, {"IMG_1.jpg", "IMG_2.jpg"});
    summary = upload_folder(folder.path(), delivery());
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "Checking already-uploaded photos (skip duplicates on retry)...",
                            "Skipping 2 already-uploaded file(s); 0 remaining.",
                            "Nothing new to upload — all selected files were already uploaded."}));
    EXPECT_EQ(summary.skipped, 2);
    EXPECT_EQ(summary.uploaded, 0);
    expect_every_photo_accounted_for(summary);
    EXPECT_TRUE(service.requests(UPLOAD_PATH).empty());
}

TEST_F(FolderUpload, ContentTypeFollowsReencoding) {
    make_photo(folder.path() / "upright.jpg", 1);
    // The last argument is the EXIF orientation. With 6 the picture has to be turned upright
    // before sending, which forces a new encoding even at original quality.
    make_photo(folder.path() / "sideways.jpg", 2, 6);
    // A PNG that no step changes keeps its type; one over the cap is re-encoded.
    const std::string small_png = [&] {
        make_photo(folder.path() / "tmp" / "p.jpg", 3);
        const auto png = folder.path() / "tmp" / "p.png";
        const std::string command = "vips copy " +
                                    shell_quote((folder.path() / "tmp" / "p.jpg").string()) + " " +
                                    shell_quote(png.string()) + " >/dev/null 2>&1";
        // A plain EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // lambda that returns a string.
        EXPECT_EQ(std::system(command.c_str()), 0);
        return read_bytes(png);
    }();
    // The PNG's bytes are already held in memory, so the working folder can go before the photos
    // under test are laid out.
    fs::remove_all(folder.path() / "tmp");
    write_bytes(folder.path() / "small.png", small_png);
    // JPEG bytes under a .TIF name: the expected image/tiff shows that the type of an unchanged
    // file comes from its name, not its content.
    write_bytes(folder.path() / "sub" / "IMG_1.TIF", read_bytes(folder.path() / "upright.jpg"));

    struct Case {
        std::string file;
        std::string quality;
        std::string content_type;
        bool reencoded;
    };
    const std::vector<Case> cases = {
        {"upright.jpg", "original", "image/jpeg", false},
        {"sideways.jpg", "original", "image/jpeg", true},
        {"small.png", "original", "image/png", false},
        {"sub/IMG_1.TIF", "original", "image/tiff", false},  // unchanged bytes: guessed type
    };
    for (const auto& c : cases) {
        service.clear_log();
        // Calls the single-file step directly, so the log holds one request for this file with no
        // listing or skip logic around it.
        _upload_one_file(folder.path() / c.file, delivery(validation({}, c.quality)));
        const auto requests = service.requests(UPLOAD_PATH);
        ASSERT_EQ(requests.size(), 1u) << c.file;
        const auto& part = requests[0].parts.back();
        // The form has three parts in a fixed order: event code, e-mail, then the file.
        ASSERT_EQ(requests[0].parts.size(), 3u) << c.file;
        EXPECT_EQ(requests[0].parts[0].name, "event_code");
        EXPECT_EQ(requests[0].parts[0].value, CODE);
        EXPECT_EQ(requests[0].parts[1].name, "email");
        EXPECT_EQ(requests[0].parts[1].value, EMAIL);
        EXPECT_EQ(part.name, "file");
        // Just the base name is sent: sub/IMG_1.TIF arrives as IMG_1.TIF.
        EXPECT_EQ(part.filename.value_or(""), fs::path(c.file).filename().string()) << c.file;
        EXPECT_EQ(part.content_type, c.content_type) << c.file;
        const std::string original = read_bytes(folder.path() / c.file);
        // Prepares the same bytes a second time and compares hashes with what arrived, which works
        // because preparing gives the same output for the same input and quality.
        const auto prepared = uploader::prepare_photo(original, c.quality);
        EXPECT_EQ(prepared.reencoded, c.reencoded) << c.file;
        EXPECT_EQ(part.sha256, sha256_of_bytes(prepared.bytes)) << c.file;
    }
}

TEST_F(FolderUpload, PngOverTheCapIsSentAsJpegUnderItsOwnName) {
    // Random noise does not compress: a 1200x1000 PNG is well over 1 MiB.
    const auto png = folder.path() / "noise.png";
    // Makes one band of noise, converts it to 8-bit values and joins it to itself three times for
    // an RGB picture. The three input paths are quoted together because bandjoin takes its images
    // as one space-separated argument.
    const std::string command =
        "vips gaussnoise " + shell_quote((folder.path() / "n.v").string()) +
        " 1200 1000 --sigma 80 && vips cast " + shell_quote((folder.path() / "n.v").string()) +
        " " + shell_quote((folder.path() / "c.v").string()) + " uchar && vips bandjoin " +
        shell_quote((folder.path() / "c.v").string() + " " + (folder.path() / "c.v").string() +
                    " " + (folder.path() / "c.v").string()) +
        " " + shell_quote(png.string()) + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Guards the premise: a PNG below the cap would be sent unchanged and the type check below
    // would fail for the wrong reason.
    ASSERT_GT(fs::file_size(png), 1048576u);

    _upload_one_file(png, delivery(validation({}, "1mb")));
    const auto requests = service.requests(UPLOAD_PATH);
    ASSERT_EQ(requests.size(), 1u);
    const auto& part = requests[0].parts.back();
    // The name keeps its .png ending although the content is now JPEG; the content type alone
    // tells the service. A changed name would no longer match the file on the next run's skip
    // check.
    EXPECT_EQ(part.filename.value_or(""), "noise.png");
    EXPECT_EQ(part.content_type, "image/jpeg");
    EXPECT_EQ(part.sha256, sha256_of_bytes(uploader::prepare_photo(read_bytes(png), "1mb").bytes));
}

TEST_F(FolderUpload, RetriesTransientFailuresWithBackOff) {
    make_photo(folder.path() / "IMG_1.jpg", 1);
    const auto file = folder.path() / "IMG_1.jpg";
    // Server errors are tried up to five times, with pauses doubling from 2 s. A 4xx answer is
    // tried again only when its detail holds a transient marker, matched in any case, as "TimeOut"
    // shows. The error is the service's detail, or the status code when the body is empty. Once a
    // script is used up the service answers normally, so a sixth attempt in the 503 row would
    // succeed and be noticed.
    const struct {
        const char* label;
        std::vector<ScriptedAnswer> answers;
        std::size_t attempts;
        std::vector<double> pauses;
        const char* error;  // nullptr: success
    } cases[] = {
        {"500 then success", {ScriptedAnswer::empty(500)}, 2, {2}, nullptr},
        {"503 every time",
         std::vector<ScriptedAnswer>(5, ScriptedAnswer::detail(503, "busy")),
         5,
         {2, 4, 8, 16},
         "busy"},
        {"marker in a 400 detail",
         {ScriptedAnswer::detail(400, "Upstream TimeOut"), ScriptedAnswer::normal()},
         2,
         {2},
         nullptr},
        {"404 without marker", {ScriptedAnswer::detail(404, "Not here")}, 1, {}, "Not here"},
        {"413 without marker", {ScriptedAnswer::empty(413)}, 1, {}, "HTTP 413"},
    };
    for (const auto& c : cases) {
        service.clear_log();
        service.reset_faults();
        service.script(UPLOAD_PATH, c.answers);
        RecordingSleeper pauses;
        uploader::Delivery run = delivery();
        // Replaces the fixture's sleeper with one made afresh for this case, so its pauses are not
        // mixed with those of the cases before it.
        run.sleeper = [&](double seconds) { pauses(seconds); };
        std::string error;
        try {
            _upload_one_file(file, run);
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(service.requests(UPLOAD_PATH).size(), c.attempts) << c.label;
        EXPECT_EQ(pauses.pauses(), c.pauses) << c.label;
        // A std::string cannot be built from a null pointer, so the rows that succeed compare with
        // an empty text instead.
        EXPECT_EQ(error, c.error ? c.error : "") << c.label;
    }
}

TEST_F(FolderUpload, PerFileFailuresAreCountedAndTheRunGoesOn) {
    make_photo(folder.path() / "1.jpg", 1);
    make_photo(folder.path() / "3.jpg", 2);
    // Over the 1 MiB cap and not decodable: the size step raises, without a transient marker.
    write_bytes(folder.path() / "2_bad.jpg", std::string(1100000, 'x'));
    // The bad file has 1,100,000 bytes against a cap of 1,048,576, so it cannot be passed through
    // unchanged as a smaller undecodable file would be.
    set_workers(1);  // one worker: results come in file order

    uploader::TransferMeter meter;
    const auto summary = upload_folder(folder.path(), delivery(validation({}, "1mb"), &meter));
    expect_every_photo_accounted_for(summary);
    // The meter planned every file's bytes and counts the failed one as done too; what went
    // over the wire is at least the two photos that arrived.
    long long planned = 0;
    // Sums the sizes on disk, because the meter plans with the original files, not with what
    // preparing makes of them.
    for (const char* name : {"1.jpg", "2_bad.jpg", "3.jpg"}) {
        planned += static_cast<long long>(std::filesystem::file_size(folder.path() / name));
    }
    EXPECT_EQ(meter.expected(), planned);
    EXPECT_EQ(meter.done(), planned);
    EXPECT_GE(meter.moved(), planned - 1100000);
    EXPECT_EQ(summary.uploaded, 2);
    EXPECT_EQ(summary.failed, 1);
    ASSERT_EQ(summary.failures.size(), 1u);
    EXPECT_EQ(summary.failures[0].filename, "2_bad.jpg");
    EXPECT_FALSE(summary.failures[0].error.empty());
    EXPECT_EQ(summary.failures[0].kind, uploader::FailureKind::file);  // the photo, not the network
    // The check line, the "Found" line and one line for each of the three files.
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[2], "[1/3] OK — 1.jpg (1 uploaded, 0 failed, 0 skipped)");
    EXPECT_EQ(messages[3], "[2/3] FAIL — 2_bad.jpg: " + summary.failures[0].error +
                               " (1 uploaded, 1 failed, 0 skipped)");
    EXPECT_EQ(messages[4], "[3/3] OK — 3.jpg (2 uploaded, 1 failed, 0 skipped)");
    // The bad file failed while being prepared and made no request.
    EXPECT_EQ(service.requests(UPLOAD_PATH).size(), 2u);
    // A failure without a transient marker is final at once, so no pause was taken.
    EXPECT_TRUE(sleeper_record.pauses().empty());
}

// Each photo's steps reach the calling thread before its counted line, in the order they
// happened; a retry is a line of its own that names the photo, the pause and the failure, and
// sends what was prepared again.
TEST_F(FolderUpload, PhotoStepsAndRetriesComeBeforeTheirLine) {
    make_photo(folder.path() / "IMG_1.jpg", 1, 6);  // sideways: it needs preparing
    service.script(UPLOAD_PATH, {ScriptedAnswer::detail(503, "busy"), ScriptedAnswer::normal()});

    const auto summary = upload_folder(folder.path(), delivery());
    EXPECT_EQ(summary.uploaded, 1);
    std::vector<std::string> seen;
    for (const ProgressEvent& event : events) {
        if (event.is_photo_step()) {
            seen.push_back(event.text.empty() ? photo_state_name(event.photo->state) : event.text);
        } else if (event.count && event.count->stage == ProgressStage::upload) {
            seen.push_back(event.text);
        }
    }
    const std::string preparing = "preparing";
    const std::string sending = "sending";
    EXPECT_EQ(seen, (std::vector<std::string>{
                        preparing, sending, "Retrying IMG_1.jpg in 2 s: busy", sending,
                        "[1/1] OK — IMG_1.jpg (1 uploaded, 0 failed, 0 skipped)"}));
    for (const ProgressEvent& step : steps) EXPECT_EQ(step.name, "IMG_1.jpg");
}

// A file's share moves the run forward as its attempts go, never back when one starts over, and
// counts the rest when the file is done, arrived or failed.
TEST(TransferShare, MovesForwardOnlyAndEndsWhole) {
    // One meter serves all the shares below, so its totals add up from block to block.
    uploader::TransferMeter meter;
    {
        uploader::TransferShare share(&meter, 1000);  // prepared to half its size
        // The second number is the position within the attempt and is scaled to the file's size:
        // 200 of 500 is 40%, so 400 of 1000.
        share.report(200, 200, 500);
        EXPECT_EQ(meter.done(), 400);
        share.report(100, 100, 500);  // a retry starts over
        // 100 of 500 would be 200, which is less than what is already shown, so the figure holds
        // at 400.
        EXPECT_EQ(meter.done(), 400);
        share.report(300, 450, 500);
        // 450 of 500 is 90% of 1000.
        EXPECT_EQ(meter.done(), 900);
        // The first number of each report is added up, the repeated attempt included: 200 + 100 +
        // 300.
        EXPECT_EQ(meter.moved(), 600);
    }
    // Leaving the block ends the share, which counts the missing 100 as done.
    EXPECT_EQ(meter.done(), 1000);
    {
        uploader::TransferShare unknown_total(&meter, 300);
        unknown_total.report(500, 500, 0);  // a download of unknown size: its bytes count
        // The 500 bytes exceed the 300 planned for this file, so the share stops at 300 and the
        // meter stands at 1000 + 300.
        EXPECT_EQ(meter.done(), 1300);
    }
    // The second share was already whole, so ending it adds nothing.
    EXPECT_EQ(meter.done(), 1300);
    uploader::TransferShare({}, 50).report(10, 10, 20);  // without a meter: nothing happens
}

// What a run will really send: a prepared photo counts with its prepared size, the ones not yet
// prepared shrink as the prepared ones did, and the shares count against the prepared bytes.
TEST(TransferShare, PreparedSizesAreWhatTheRunWillSend) {
    constexpr long long MB = 1000000;
    uploader::TransferMeter meter;
    meter.expect(4 * 15 * MB);
    EXPECT_EQ(meter.to_send(), 60 * MB);  // nothing prepared yet: the originals
    {
        uploader::TransferShare first(&meter, 15 * MB);
        first.prepared(MB + MB / 2);
        EXPECT_EQ(meter.to_send(), 6 * MB);  // 1.5 MB now, three more at a tenth
        first.report(MB, MB, MB + MB / 2);
        EXPECT_EQ(meter.done(), MB);
        first.prepared(MB / 2);  // a retry prepared the changed file afresh, smaller
        EXPECT_EQ(meter.done(), MB / 2);
        EXPECT_EQ(meter.to_send(), MB / 2 + 45 * MB / 30);
    }
    EXPECT_EQ(meter.done(), MB / 2);
    uploader::TransferShare as_is(&meter, 15 * MB);
    as_is.prepared(15 * MB);  // sent as it is
    EXPECT_EQ(meter.to_send(), MB / 2 + 15 * MB + 30 * MB * (MB / 2 + 15 * MB) / (30 * MB));

    // Under a size cap, a photo over it comes out near the cap whatever its own size, and one
    // under it as it is: the over ones count with 4/5 of the cap, then with what the reduced ones
    // came to, and the photos under the cap keep their sizes.
    uploader::TransferMeter capped;
    capped.set_size_cap(2 * MB);
    for (const long long size : {15 * MB, 1 * MB, 24 * MB, 1 * MB}) capped.expect_photo(size);
    EXPECT_EQ(capped.to_send(), 2 * (2 * MB * 4 / 5) + 2 * MB);
    uploader::TransferShare reduced(&capped, 15 * MB);
    reduced.prepared(1600000);
    EXPECT_EQ(capped.to_send(), 2 * 1600000 + 2 * MB);
}

TEST_F(FolderUpload, CancellationCountsWhatFinishedAndNamesWhatWasNotSent) {
    for (int i = 1; i <= 8; ++i)
        make_photo(folder.path() / ("IMG_" + std::to_string(i) + ".jpg"), i);
    set_workers(2);
    // The first upload to arrive is answered only once the run has seen the second one's result
    // and been cancelled, so it is surely still on its way when the flag is set, however slowly
    // the other worker got its photo out.
    service.script(UPLOAD_PATH, {ScriptedAnswer::held("after cancel"), ScriptedAnswer::normal()});

    const auto summary =
        upload_folder(folder.path(), delivery(validation(), nullptr, [&](const ProgressEvent& e) {
                          if (!e.text.starts_with("[1/8] OK")) return;
                          cancel_flag = true;
                          service.release("after cancel");
                      }));

    EXPECT_TRUE(summary.cancelled);
    expect_every_photo_accounted_for(summary);
    // Every photo that reached the service is counted, the one that was slow among them; the
    // photos no worker started are the ones not sent.
    const auto delivered = static_cast<long long>(stored().size());
    EXPECT_GE(summary.uploaded, 2);
    EXPECT_EQ(summary.uploaded, delivered);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(summary.not_sent, 8 - delivered);
    EXPECT_NE(uploader::format_summary(summary).find(
                  "  Not sent (cancelled): " + std::to_string(8 - delivered) + "\n"),
              std::string::npos)
        << uploader::format_summary(summary);
    EXPECT_EQ(messages.back().rfind("[" + std::to_string(delivered) + "/8] OK", 0), 0u)
        << messages.back();

    // A later run skips what was delivered.
    cancel_flag = false;
    messages.clear();
    const auto again = upload_folder(folder.path(), delivery());
    expect_every_photo_accounted_for(again);
    EXPECT_EQ(again.skipped, delivered);
    EXPECT_EQ(again.uploaded, 8 - delivered);
    EXPECT_EQ(stored().size(), 8u);
}

TEST_F(FolderUpload, CancellationAfterTheLastResultLeavesTheRunComplete) {
    make_photo(folder.path() / "IMG_1.jpg", 1);
    make_photo(folder.path() / "IMG_2.jpg", 2);
    const auto summary =
        upload_folder(folder.path(), delivery(validation(), nullptr, [&](const ProgressEvent& e) {
                          if (e.text.starts_with("[2/2]")) cancel_flag = true;
                      }));
    // The flag goes up with the last photo's own line, when nothing is left to hold back. A run
    // counts as cancelled only if it left photos unsent, not because the flag is set at its end.
    EXPECT_FALSE(summary.cancelled);
    EXPECT_EQ(summary.uploaded, 2);
    expect_every_photo_accounted_for(summary);
}

// A link where each connection is held to a third of what the whole carries, as loss holds it:
// the run adds transfers while each one raises the rate, gives back the one that no longer
// does, and every photo still goes exactly once. The run's clock runs eight times as fast as the
// link, so the rule's seconds of measuring pass quickly; the rates it compares keep their ratio.
TEST_F(FolderUpload, TransfersGrowWhileTheLinkCarriesMoreAndStepBackWhenItIsFull) {
    constexpr int PHOTOS = 70;
    for (int i = 1; i <= PHOTOS; ++i) {
        make_photo(folder.path() / ("IMG_" + std::to_string(i) + ".jpg"), i, 1, 200, 150);
    }
    ASSERT_GT(std::filesystem::file_size(folder.path() / "IMG_1.jpg"), 12000u);
    service.set_bandwidth(50 * 1024, 150 * 1024);
    uploader::TransferMeter meter;
    uploader::Delivery run = delivery(validation(), &meter);
    const auto start = std::chrono::steady_clock::now();
    run.clock = [start] { return start + 8 * (std::chrono::steady_clock::now() - start); };

    const auto summary = upload_folder(folder.path(), run);
    expect_every_photo_accounted_for(summary);
    EXPECT_EQ(summary.uploaded, PHOTOS);
    EXPECT_EQ(stored().size(), static_cast<std::size_t>(PHOTOS));
    EXPECT_EQ(service.requests(UPLOAD_PATH).size(), static_cast<std::size_t>(PHOTOS));
    // Three fill the link (the photos' own gaps may make room for a fourth); one more than
    // what pays was tried and given back.
    EXPECT_GE(meter.transfers(), 3);
    EXPECT_EQ(meter.most_transfers(), meter.transfers() + 1);
}

// An upright camera original needs nothing: it goes from the file as it is read, byte for byte.
TEST_F(FolderUpload, AnUprightOriginalGoesFromItsFileUnchanged) {
    const std::string original = with_exif_orientation(jpeg_bytes(photo_image(640, 480, 7), 95), 1);
    write_bytes(folder.path() / "DSC_1.jpg", original);
    ASSERT_FALSE(uploader::needs_preparation(folder.path() / "DSC_1.jpg", "original"));

    const auto summary = upload_folder(folder.path(), delivery());
    EXPECT_EQ(summary.uploaded, 1);
    const auto stored_photos = stored();
    ASSERT_EQ(stored_photos.count("DSC_1.jpg"), 1u);
    EXPECT_EQ(stored_photos.at("DSC_1.jpg").sha256, sha256_of_bytes(original));
    EXPECT_EQ(stored_photos.at("DSC_1.jpg").content_type, "image/jpeg");
}

// How far a run may grow: only while upload_workers is at its default, up to upload_workers_max,
// and no further than 256 MiB of photos of the run's average size.
TEST(TransferRange, GrowsOnlyFromTheDefaultUpToTheBound) {
    struct Case {
        long long workers_setting, most_setting;
        int workers;
        double average_mib;
        uploader::TransferRange expected;
    };
    const Case cases[] = {
        {2, 8, 2, 19.5, {2, 8}},  // camera originals: 8 fit in 256 MiB
        {2, 8, 2, 50, {2, 5}},    // 50 MB originals: 5 do
        {2, 8, 1, 400, {1, 1}},   // one is always allowed, none added
        {2, 0, 2, 5, {2, 2}},     // 0: no growing
        {2, 2, 2, 5, {2, 2}},     // the same as upload_workers: no growing
        {2, 1, 2, 5, {2, 2}},     // below the start: no growing, nor fewer
        {4, 8, 4, 5, {4, 4}},     // a set upload_workers is the most
        {2, 40, 2, 1, {2, 16}},   // never beyond 16
    };
    for (const Case& c : cases) {
        config::Settings settings;
        settings.upload_workers = c.workers_setting;
        settings.upload_workers_max = c.most_setting;
        const auto range = uploader::transfer_range(c.workers, c.average_mib * 1048576, settings);
        EXPECT_EQ(range.start, c.expected.start) << c.workers_setting << "/" << c.most_setting;
        EXPECT_EQ(range.most, c.expected.most) << c.workers_setting << "/" << c.most_setting;
    }
}

}  // namespace
}  // namespace kestrova::testing
