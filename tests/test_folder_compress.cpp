/*
 * Runs the folder compressor on small trees built in temporary directories and checks the files,
 * the counts and the progress messages it leaves. Most tests go through one helper that records
 * each message and can cancel after a chosen number of files; others call the naming, encoding and
 * formatting functions directly. Together they pin down the rules: sources are never overwritten,
 * each output gets a free .jpg name, and a file that cannot be decoded is copied if it fits the
 * limit and reported as an error if not. Expected sizes depend on the limit keys, where 1mb stands
 * for 1,048,576 bytes.
 */
#include <gtest/gtest.h>

#include <regex>

#include "compress/folder_compress.h"
#include "image/library.h"
#include "platform/platform.h"
#include "support/images.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace kestrova::folder_compress;
namespace kt = kestrova::testing;

namespace {

// Messages are kept in order of arrival, so tests can check both their wording and their sequence.
struct CompressRun {
    CompressSummary summary;
    std::vector<std::string> messages;
};

// The cancel callback counts how often it is asked, which matches files because the compressor
// asks once before each. With cancel_after 0 the first question already cancels; with 1 the first
// answer is no and the second yes, so one file is done. A negative value never cancels.
CompressRun compress(const fs::path& source, const fs::path& target, const std::string& key = "2mb",
                     int cancel_after = -1) {
    CompressRun run;
    int files_started = 0;
    run.summary = compress_folder(
        source, target, key,
        [&](const kestrova::ProgressEvent& e) { run.messages.push_back(e.text); },
        [&] { return cancel_after >= 0 && files_started++ >= cancel_after; });
    return run;
}

// Directory iteration has no defined order, so the names are sorted to allow checks by index. The
// order is by byte value, which puts '.' before '_' and so photo.jpg before any photo_ name.
std::vector<std::string> listing(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            names.push_back(entry.path().lexically_relative(root).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

const std::regex STAMPED(R"(photo_\d{8}-\d{6}\.jpg)");

}  // namespace

TEST(FolderCompress, EmptySourceWritesNothing) {
    kt::TempDir dir;
    fs::create_directories(dir.path() / "src/sub");
    kt::write_bytes(dir.path() / "src/notes.txt", "x");
    const CompressRun run = compress(dir.path() / "src", dir.path() / "out");
    EXPECT_EQ(run.messages,
              std::vector<std::string>{"No image files found in the selected source folder."});
    // None of the counts can be negative, so a sum of zero means each one is zero.
    EXPECT_EQ(run.summary.total_files + run.summary.processed + run.summary.errors, 0);
    EXPECT_EQ(run.summary.elapsed_seconds, 0.0);
    // Even the output folder must not appear when there is nothing to compress.
    EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

// One tree holding every kind of file the tool meets: three sources for one output name, a
// nested folder, a small undecodable file, and a large one that cannot be kept.
TEST(FolderCompress, MirrorsTheTreeAndReportsEveryFile) {
    kt::TempDir dir;
    const fs::path src = dir.path() / "src", out = dir.path() / "out";
    const vips::VImage pic = kt::photo_image(120, 90);
    // The added band is an opaque alpha channel. JPEG cannot store one, so the output is later
    // expected to have 3 bands.
    kt::write_bytes(src / "photo.PNG", kt::encode_as(pic.bandjoin(255.0), ".png"));
    kt::write_bytes(src / "photo.jpeg", kt::jpeg_bytes(pic, 100));
    kt::write_bytes(src / "photo.tif", kt::encode_as(pic, ".tif"));
    kt::write_bytes(src / "day 1/x.webp", kt::encode_as(pic, ".webp"));
    // Not a real GIF, but far below 2 MB, so its bytes are expected unchanged under a .jpg name.
    kt::write_bytes(src / "day 1/small.gif", "GIF89a but not really");
    // 2 MB is 2,097,152 bytes; this is one byte more, so the undecodable file can no longer be
    // passed through and becomes the run's single error.
    kt::write_bytes(src / "day 1/huge.bmp", std::string(2097153, 'x'));

    const CompressRun run = compress(src, out, "2mb");
    // One heading, six progress lines and one line for the skipped file make 8.
    ASSERT_EQ(run.messages.size(), 8u);
    EXPECT_EQ(run.messages[0], "Compressing 6 image(s) to 2MB\u2026");
    // Windows orders names without regard to case, as Explorer does.
    const bool case_blind = kestrova::current_platform() == kestrova::Platform::windows;
    EXPECT_EQ(std::vector<std::string>(run.messages.begin() + 1, run.messages.end()),
              (std::vector<std::string>{
                  "[1/6] day 1/huge.bmp",
                  "Skipped huge.bmp: VipsForeignLoad: buffer is not in a known format",
                  "[2/6] day 1/small.gif", "[3/6] day 1/x.webp",
                  case_blind ? "[4/6] photo.jpeg" : "[4/6] photo.PNG",
                  case_blind ? "[5/6] photo.PNG" : "[5/6] photo.jpeg", "[6/6] photo.tif"}));
    EXPECT_EQ(run.summary.total_files, 6);
    EXPECT_EQ(run.summary.processed, 5);
    EXPECT_EQ(run.summary.errors, 1);

    EXPECT_EQ(kt::read_bytes(out / "day 1/small.jpg"), "GIF89a but not really");
    // The loader is picked from the content, so this proves a real JPEG and not a WebP that was
    // merely renamed.
    EXPECT_EQ(kt::inspect(kt::read_bytes(out / "day 1/x.jpg")).loader, "jpegload_buffer");
    // photo.PNG sorts first and takes photo.jpg; the other two get time-stamped names.
    const vips::VImage first = kt::decode(kt::read_bytes(out / "photo.jpg"));
    EXPECT_EQ(first.bands(), 3);
    // All three photo sources show the same picture, so this holds whichever of them took the
    // plain name.
    EXPECT_LT(kt::mean_difference(first, pic), 8.0);  // noise costs a few levels at quality 88
    std::vector<std::string> names = listing(out);
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], "day 1/small.jpg");
    EXPECT_EQ(names[1], "day 1/x.jpg");
    EXPECT_EQ(names[2], "photo.jpg");
    EXPECT_TRUE(std::regex_match(names[3], STAMPED)) << names[3];
    // If both stamped names fall in the same second, the later one gets _2; if the clock ticked in
    // between, it has a plain stamp of its own. The _2 name sorts after the plain one, so only
    // this last entry needs the wider pattern.
    EXPECT_TRUE(std::regex_match(names[4], std::regex(R"(photo_\d{8}-\d{6}(_2)?\.jpg)")))
        << names[4];

    // The run's own time depends on the machine's load: the report is checked on a fixed one.
    CompressSummary timed = run.summary;
    // 1.9 is expected to print as 1s: seconds are cut off, not rounded.
    timed.elapsed_seconds = 1.9;
    EXPECT_EQ(format_compress_summary(timed, "2mb", "/chosen/out"),
              "Compressed 5 / 6 image(s) to 2MB in 1s.\nOutput folder: /chosen/out\nErrors: 1");
}

TEST(FolderCompress, SmallJpegIsStillReencoded) {
    kt::TempDir dir;
    const std::string original = kt::jpeg_bytes(kt::photo_image(200, 150), 100);
    // The input is far below 5 MB, yet it must come back smaller: fitting the limit is no reason
    // to skip encoding a decodable picture.
    const std::string out = _normalize_jpeg(original, "5mb");
    EXPECT_LT(out.size(), original.size());
    EXPECT_EQ(kt::inspect(out).width, 200);
    // Encoding the same bytes twice must give the same size.
    EXPECT_EQ(_normalize_jpeg(out, "5mb").size(), _normalize_jpeg(out, "5mb").size());
}

// Compressed photos keep what viewers and catalogues need: the EXIF block (orientation and
// capture date) with the pixels left as stored, and the colour profile, whether the quality-88
// encoding fits or the ladder runs.
TEST(FolderCompress, OutputsKeepExifAndColourProfile) {
    const std::string profile = kt::adobe_rgb_like_profile();
    for (const std::string key : {"5mb", "1mb"}) {
        SCOPED_TRACE(key);
        // Noise compresses badly, so a 1000 by 800 picture at quality 100 is big enough to make
        // the two limits matter.
        const std::string photo =
            kt::with_icc_profile(kt::with_exif(kt::jpeg_bytes(kt::noise_image(1000, 800), 100), 6,
                                               "2024:05:18 14:03:22"),
                                 profile);
        const kt::ImageInfo info = kt::inspect(_normalize_jpeg(photo, key));
        // Orientation 6 asks the viewer for a quarter turn. Had the pixels been turned already,
        // the picture would be 800 wide and 1000 high, and the kept tag would turn it a second
        // time.
        EXPECT_GT(info.width, info.height) << "pixels as stored, not turned";
        EXPECT_EQ(info.orientation, 6);
        EXPECT_EQ(info.capture_date, "2024:05:18 14:03:22");
        // Compared inside EXPECT_TRUE, so a failure does not print the binary profile.
        EXPECT_TRUE(info.icc == profile);
    }
}

TEST(FolderCompress, NeverReplacesAFile) {
    kt::TempDir dir;
    const fs::path src = dir.path();
    const std::string original = kt::jpeg_bytes(kt::photo_image(64, 48), 100);
    kt::write_bytes(src / "photo.jpg", original);

    // Target equal to the source: the output lands beside its source.
    CompressRun run = compress(src, src);
    EXPECT_EQ(run.summary.processed, 1);
    EXPECT_EQ(kt::read_bytes(src / "photo.jpg"), original);
    std::vector<std::string> names = listing(src);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(std::regex_match(names[1], STAMPED)) << names[1];

    // A second run into the same place only adds files.
    run = compress(src, src);
    // The first output is now a source too. Two files in and two new ones out give the 4 files
    // expected below, and the total of 2 shows that outputs written during a run are not picked up
    // by it.
    EXPECT_EQ(run.summary.total_files, 2);
    EXPECT_EQ(run.summary.processed, 2);
    EXPECT_EQ(listing(src).size(), 4u);
    EXPECT_EQ(kt::read_bytes(src / "photo.jpg"), original);
}

TEST(FolderCompress, TakenTimeStampedNamesGetAFurtherFreeName) {
    kt::TempDir dir;
    kt::write_bytes(dir.path() / "photo.jpg", "mine");
    // Hold every time-stamped name this test could meet (now and the next two seconds).
    std::vector<fs::path> held;
    for (int ahead = 0; ahead < 3; ++ahead) {
        const std::time_t t = std::time(nullptr) + ahead;
        char stamp[32];
        // Local time matters: the held names only collide if they are stamped by the same clock
        // and format as the names under test.
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&t));
        held.push_back(dir.path() / ("photo_" + std::string(stamp) + ".jpg"));
        kt::write_bytes(held.back(), "held");
    }
    // photo.PNG maps to photo.jpg, which is taken, then to a stamped name, which is held, and so
    // ends at the stamped name with _2.
    const fs::path got = unique_output_path(dir.path(), "photo.PNG");
    EXPECT_TRUE(
        std::regex_match(got.filename().string(), std::regex(R"(photo_\d{8}-\d{6}_2\.jpg)")))
        << got;
    EXPECT_TRUE(fs::exists(got)) << "created exclusively, so nobody else can take it";
    // The first call left a file behind, so the same request must move on, to a higher number or a
    // later stamp.
    const fs::path next = unique_output_path(dir.path(), "photo.PNG");
    EXPECT_NE(next, got);
    EXPECT_EQ(kt::read_bytes(dir.path() / "photo.jpg"), "mine");
    for (const auto& path : held) EXPECT_EQ(kt::read_bytes(path), "held");

    // Nothing is in the way here: subfolders are kept, the extension becomes .jpg and no stamp is
    // added.
    EXPECT_EQ(unique_output_path(dir.path() / "new", "a/b/Shot.TIFF"),
              dir.path() / "new/a/b/Shot.jpg");
}

TEST(FolderCompress, TargetInsideSourceAndCancellation) {
    kt::TempDir dir;
    const std::string jpeg = kt::jpeg_bytes(kt::photo_image(32, 24));
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) kt::write_bytes(dir.path() / name, jpeg);

    // The output folder lies inside the source, but the run must count only the three files that
    // were there at its start.
    CompressRun run = compress(dir.path(), dir.path() / "out");
    EXPECT_EQ(run.summary.total_files, 3);
    EXPECT_EQ(run.summary.processed, 3);
    EXPECT_FALSE(run.summary.cancelled);
    EXPECT_EQ(run.summary.bytes_before, 3 * static_cast<long long>(jpeg.size()));
    long long written = 0;
    for (const auto& name : listing(dir.path() / "out"))
        written += fs::file_size(dir.path() / "out" / name);
    EXPECT_EQ(run.summary.bytes_after, written);

    // The three outputs in out now count as sources, hence 6. Cancelling at the first question
    // leaves only the heading, so the list is built before that question is asked.
    run = compress(dir.path(), dir.path() / "out2", "2mb", /*cancel_after=*/0);
    EXPECT_EQ(run.summary.total_files, 6);
    EXPECT_EQ(run.summary.processed + run.summary.errors, 0);
    EXPECT_TRUE(run.summary.cancelled);
    EXPECT_EQ(run.messages, std::vector<std::string>{"Compressing 6 image(s) to 2MB\u2026"});

    // The cancelled run wrote nothing, so the list is the same six files again.
    run = compress(dir.path(), dir.path() / "out3", "1mb", /*cancel_after=*/1);
    EXPECT_EQ(run.summary.processed, 1);
    EXPECT_TRUE(run.summary.cancelled);
    // The second file was never announced, so the cancel check comes before the progress line.
    EXPECT_EQ(run.messages.back(), "[1/6] a.jpg");
}

TEST(FolderCompress, SizesLineSaysWhatWasSaved) {
    // Percentages are cut, not rounded: saving all but 640 KB of 2.5 GB is 99.98% and prints as
    // 99%, so 100% is left for an output of 0 bytes. GB values show two decimals, KB and MB one. A
    // size of zero before must give 0% and not divide by zero, and growth is worded as larger,
    // without a percentage.
    const struct {
        long long before, after;
        const char* line;
    } cases[] = {
        // 1 KB is 1,024 bytes and 1 MB 1,048,576, the unit of the size rules.
        {4'194'304, 1'048'576, "Sizes: 4.0 MB before, 1.0 MB after, 3.0 MB saved (75%)"},
        {2'684'354'560, 655'360, "Sizes: 2.50 GB before, 640.0 KB after, 2.50 GB saved (99%)"},
        {0, 0, "Sizes: 0 B before, 0 B after, 0 B saved (0%)"},
        {900, 1'229, "Sizes: 900 B before, 1.2 KB after, 329 B larger"},
        {1'000'000, 0, "Sizes: 976.6 KB before, 0 B after, 976.6 KB saved (100%)"},
    };
    for (const auto& c : cases) {
        CompressSummary summary;
        summary.bytes_before = c.before;
        summary.bytes_after = c.after;
        EXPECT_EQ(format_compress_sizes(summary), c.line);
    }
}

TEST(FolderCompress, UndecodableFilesPassOrFailByTheirSize) {
    const std::string jpeg = kt::jpeg_bytes(kt::noise_image(1200, 900), 95);
    // Cutting the tail keeps the header but loses picture data. The remaining 70% must lie between
    // 1 MB and 2 MB, so that the same bytes fail under one limit and pass unchanged under the
    // other.
    const std::string truncated = jpeg.substr(0, jpeg.size() * 7 / 10);
    ASSERT_GT(truncated.size(), 1048576u);
    EXPECT_THROW(_normalize_jpeg(truncated, "1mb"), std::runtime_error);
    EXPECT_EQ(_normalize_jpeg(truncated, "2mb"), truncated);

    // The header claims 3.6 billion pixels while the file stays small. It is judged by its bytes:
    // returned as it is under 5 MB, refused under 1 MB.
    const std::string bomb = kt::with_claimed_size(jpeg, 60000, 60000);
    EXPECT_EQ(_normalize_jpeg(bomb, "5mb"), bomb);
    // Caught by hand because the message matters too; EXPECT_THROW would check only the type.
    try {
        _normalize_jpeg(bomb, "1mb");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
    }
}

TEST(FolderCompress, WithoutTheImageLibraryFilesAreCopied) {
    kt::TempDir dir;
    const std::string png = kt::encode_as(kt::noise_image(800, 600), ".png");
    ASSERT_GT(png.size(), 1048576u);
    kt::write_bytes(dir.path() / "src/big.png", png);
    // Takes effect after the PNG has been encoded, since making the test picture needs the image
    // library.
    kestrova::image::ScopedLibraryUnavailable unavailable;
    EXPECT_EQ(_resize_to_limit(png, "1mb"), png);
    EXPECT_EQ(_normalize_jpeg(png, "1mb"), png);
    const CompressRun run = compress(dir.path() / "src", dir.path() / "out", "1mb");
    EXPECT_EQ(run.summary.processed, 1);
    // Without the library the 1 MB limit is not enforced: the file counts as processed, and
    // big.jpg holds the PNG bytes under a new name.
    EXPECT_EQ(kt::read_bytes(dir.path() / "out/big.jpg"), png);
}
