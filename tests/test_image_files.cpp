/*
 * Checks which files a folder scan picks up and in what order it lists them. The name rule is
 * tested on bare strings. The scan itself runs on small trees built in a temporary folder, and its
 * paths are made relative so that they can be compared with fixed lists. The files hold one letter
 * of text, so names alone must decide what counts as an image.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "files/image_files.h"
#include "support/temp_dir.h"
#include "text/utf8_path.h"

namespace fs = std::filesystem;
using kestrova::collect_image_files;
using kestrova::has_image_extension;
using kestrova::Platform;

// The last extension decides, whatever its case: x.tar.jpg counts, a.jpg. does not. A leading dot
// alone starts no extension, so .jpg is refused while .hidden.png is taken.
TEST(ImageFiles, ExtensionRule) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a.jpg", true},       {"a.JPEG", true},    {"b.Png", true},   {"c.tif", true},
        {"c.TIFF", true},      {"d.heic", true},    {"e.webp", true},  {"f.bmp", true},
        {"g.gif", true},       {"x.tar.jpg", true}, {".jpg", false},   {"jpg", false},
        {"a.jpg.", false},     {"a.txt", false},    {"a.jpgx", false}, {"a.raw", false},
        {".hidden.png", true},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(has_image_extension(name), expected) << name;
    }
}

namespace {

void touch(const fs::path& path) {
    // An ofstream creates no folders and does not throw when it cannot open, so without this the
    // file would just be missing from the tree.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

std::vector<std::string> relative(const std::vector<fs::path>& files, const fs::path& root) {
    std::vector<std::string> out;
    // The scan's order is kept, so comparing the result checks the sorting too.
    for (const auto& file : files)
        out.push_back(kestrova::generic_utf8_of(file.lexically_relative(root)));
    return out;
}

// Windows makes symbolic links only with a privilege, and MinGW's library not at all: there the
// link cases are left out.
bool make_link(const fs::path& target, const fs::path& link, bool directory = false) {
    std::error_code error;
    if (directory) {
        fs::create_directory_symlink(target, link, error);
    } else {
        fs::create_symlink(target, link, error);
    }
    return !error;
}

}  // namespace

TEST(ImageFiles, ListsImagesComponentByComponent) {
    kestrova::testing::TempDir dir;
    const fs::path root = dir.path();
    for (const char* name :
         {"a/z.jpg", "a/b/c.jpg", "day-two/x.jpg", "day/x.jpg", "a b/x.jpg", "a/x.jpg", "B.png",
          "a.PNG", ".hidden/h.gif", ".dot.webp", "notes.txt", "a/.jpg", "deep/er/still/y.tif"}) {
        touch(root / name);
    }
    fs::create_directories(root / "folder.jpg");  // a folder is not a file
    std::vector<std::string> sorted = {".dot.webp",
                                       ".hidden/h.gif",
                                       "B.png",
                                       "a/b/c.jpg",
                                       "a/x.jpg",
                                       "a/z.jpg",
                                       "a b/x.jpg",
                                       "a.PNG",
                                       "day/x.jpg",
                                       "day-two/x.jpg",
                                       "deep/er/still/y.tif"};
    // Windows compares lower case, so "B.png" moves after the "a" entries.
    std::vector<std::string> sorted_lower = {
        ".dot.webp",          ".hidden/h.gif", "a/b/c.jpg", "a/x.jpg",   "a/z.jpg",
        "a b/x.jpg",          "a.PNG",         "B.png",     "day/x.jpg", "day-two/x.jpg",
        "deep/er/still/y.tif"};
    // link.jpg sorts after every other entry under both rules, so appending it keeps the two lists
    // in order.
    if (make_link(root / "a/x.jpg", root / "link.jpg")) {
        sorted.push_back("link.jpg");
        sorted_lower.push_back("link.jpg");
    }

    EXPECT_EQ(relative(collect_image_files(root, Platform::other), root), sorted);
    EXPECT_EQ(relative(collect_image_files(root, Platform::windows), root), sorted_lower);
}

TEST(ImageFiles, MissingFolderAndLinkCycleAreHarmless) {
    kestrova::testing::TempDir dir;
    EXPECT_TRUE(collect_image_files(dir.path() / "missing").empty());
    touch(dir.path() / "sub/p.jpg");
    // If the scan followed the loop, p.jpg would turn up again as sub/loop/sub/p.jpg. Where no
    // link can be made, the plain listing is still checked.
    make_link(dir.path(), dir.path() / "sub/loop", /*directory=*/true);
    EXPECT_EQ(relative(collect_image_files(dir.path()), dir.path()),
              std::vector<std::string>{"sub/p.jpg"});
}
