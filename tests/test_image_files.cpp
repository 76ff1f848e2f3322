#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "image_files.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using kestrova::collect_image_files;
using kestrova::has_image_extension;
using kestrova::Platform;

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
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

std::vector<std::string> relative(const std::vector<fs::path>& files, const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& file : files) out.push_back(file.lexically_relative(root).generic_string());
    return out;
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
    fs::create_symlink(root / "a/x.jpg", root / "link.jpg");

    EXPECT_EQ(relative(collect_image_files(root, Platform::other), root),
              (std::vector<std::string>{".dot.webp", ".hidden/h.gif", "B.png", "a/b/c.jpg",
                                        "a/x.jpg", "a/z.jpg", "a b/x.jpg", "a.PNG", "day/x.jpg",
                                        "day-two/x.jpg", "deep/er/still/y.tif", "link.jpg"}));
    // Windows compares lower case, so "B.png" moves after the "a" entries.
    EXPECT_EQ(relative(collect_image_files(root, Platform::windows), root),
              (std::vector<std::string>{".dot.webp", ".hidden/h.gif", "a/b/c.jpg", "a/x.jpg",
                                        "a/z.jpg", "a b/x.jpg", "a.PNG", "B.png", "day/x.jpg",
                                        "day-two/x.jpg", "deep/er/still/y.tif", "link.jpg"}));
}

TEST(ImageFiles, MissingFolderAndLinkCycleAreHarmless) {
    kestrova::testing::TempDir dir;
    EXPECT_TRUE(collect_image_files(dir.path() / "missing").empty());
    touch(dir.path() / "sub/p.jpg");
    fs::create_directory_symlink(dir.path(), dir.path() / "sub/loop");
    EXPECT_EQ(relative(collect_image_files(dir.path()), dir.path()),
              std::vector<std::string>{"sub/p.jpg"});
}
