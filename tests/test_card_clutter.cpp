/*
 * Checks which files on a memory card count as clutter rather than photos, judged by the folders
 * in their path and by their first bytes. The first test works from a table of paths and leading
 * bytes passed straight to card_clutter, with nothing on disk. The second writes real files to a
 * temporary folder and asks file_clutter about them, then pins the wording of the reasons and the
 * rule for temporary names. In both, std::nullopt means the file is not clutter.
 */
#include <gtest/gtest.h>

#include "files/card_clutter.h"
#include "support/images.h"
#include "support/temp_dir.h"

using kestrova::card_clutter;
using kestrova::ClutterKind;
namespace kt = kestrova::testing;

namespace {

// The length is given because the fifth byte is zero: built from the bare literal, the string
// would stop after four bytes.
const std::string JPEG_HEAD("\xFF\xD8\xFF\xE1\x00\x10", 6);
// Starts with a zero byte, so without the length of 24 (8 binary bytes, then 16 of padded text)
// the string would be empty.
const std::string APPLE_DOUBLE("\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X        ", 24);

}  // namespace

TEST(CardClutter, SystemFoldersAppleDoubleAndContentOfAnotherKind) {
    struct Case {
        const char* path;
        std::string head;
        std::optional<ClutterKind> kind;
    };
    const std::vector<Case> cases = {
        {"DCIM/100NIKON/DSC_7001.jpg", JPEG_HEAD, std::nullopt},
        {"DCIM/100NIKON/._DSC_7001.jpg", APPLE_DOUBLE, ClutterKind::macos_metadata},
        {"DCIM/resource-fork.jpg", APPLE_DOUBLE, ClutterKind::macos_metadata},
        // A "._" name holding a real JPEG is a photo: the content decides, not the name.
        {"._DSC_7002.jpg", JPEG_HEAD, std::nullopt},
        {".Trashes/501/DSC_7003.jpg", JPEG_HEAD, ClutterKind::system_trash},
        {"card/.Trash-1000/files/IMG_1.jpg", JPEG_HEAD, ClutterKind::system_trash},
        {"$RECYCLE.BIN/S-1-5-21/IMG_2.jpg", JPEG_HEAD, ClutterKind::system_trash},
        {".Spotlight-V100/Store/x.png", "\x89PNG\r\n\x1A\n", ClutterKind::macos_metadata},
        {".fseventsd/x.jpg", JPEG_HEAD, ClutterKind::macos_metadata},
        {"System Volume Information/x.jpg", JPEG_HEAD, ClutterKind::system_files},
        {"Shoot/.thumbs/DSC_7004.jpg", JPEG_HEAD, ClutterKind::thumbnail_cache},
        {"Shoot/.THUMBNAILS/DSC_7004.jpg", JPEG_HEAD, ClutterKind::thumbnail_cache},
        {"@eaDir/DSC_7004.jpg/SYNOPHOTO_THUMB_XL.jpg", JPEG_HEAD, ClutterKind::thumbnail_cache},
        // Other hidden folders are the photographer's own.
        {".selects/DSC_7005.jpg", JPEG_HEAD, std::nullopt},
        // Content that merely does not read as a photo may be a damaged one: the run fails it.
        {"DSC_7006.jpg", "<html>not found</html>", std::nullopt},
        {"DSC_7007.jpg", "", std::nullopt},
        {"DSC_7008.JPEG", "\x89PNG\r\n\x1A\n", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(card_clutter(c.path, c.head), c.kind) << c.path;
    }
}

TEST(CardClutter, FilesOnDiskAndTheWordsForEachKind) {
    const kt::TempDir dir;
    const std::string jpeg = kt::jpeg_bytes(kt::photo_image(32, 24));
    kt::write_bytes(dir.path() / "DSC_7001.jpg", jpeg);
    kt::write_bytes(dir.path() / "._DSC_7001.jpg", APPLE_DOUBLE + std::string(4000, '\0'));
    // A real JPEG, so only the .Trashes folder in its path can make it clutter.
    kt::write_bytes(dir.path() / ".Trashes" / "501" / "DSC_6999.jpg", jpeg);
    EXPECT_EQ(kestrova::file_clutter(dir.path(), dir.path() / "DSC_7001.jpg"), std::nullopt);
    EXPECT_EQ(kestrova::file_clutter(dir.path(), dir.path() / "._DSC_7001.jpg"),
              ClutterKind::macos_metadata);
    EXPECT_EQ(kestrova::file_clutter(dir.path(), dir.path() / ".Trashes" / "501" / "DSC_6999.jpg"),
              ClutterKind::system_trash);
    EXPECT_EQ(kestrova::file_clutter(dir.path(), dir.path() / "gone.jpg"), std::nullopt)
        << "a file that cannot be read fails in the run, as any other";

    // Compares the characters; EXPECT_EQ on C strings would compare their addresses.
    EXPECT_STREQ(kestrova::clutter_reason(ClutterKind::macos_metadata),
                 "not a photo (macOS metadata)");
    EXPECT_STREQ(kestrova::clutter_reason(ClutterKind::system_trash), "in the system's trash");
    EXPECT_STREQ(kestrova::clutter_reason(ClutterKind::thumbnail_cache), "a thumbnail cache");
    // The two names differ only in the leading dot, so the dot alone must change the answer.
    EXPECT_TRUE(kestrova::is_writer_temporary(".IMG_1.jpg"));
    EXPECT_FALSE(kestrova::is_writer_temporary("IMG_1.jpg"));
}
