/*
 * Runs the name handling of the upload plan on fixed strings, from raw text to the name a download
 * is saved under. Normalisation comes first, because keys can match two spellings of a name only
 * if both reach one form. The keys then say when two names meet at the service, the entry check
 * says whether a Drive entry can be fetched on a given platform, and the last test derives the
 * local file name. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/platform.h"
#include "platform/unicode_forms.h"
#include "support/tricky_names.h"
#include "uploader/plan/drive_paths.h"
#include "uploader/plan/name_clashes.h"

using kestrova::uploader::download_file_name;
using kestrova::uploader::drive_entry_problem;
using kestrova::uploader::photo_name_key;
using kestrova::uploader::read_drive_entry;
using kestrova::uploader::wire_name_key;

TEST(UnicodeForms, NamesAreComposedAndInvalidTextIsLeftAlone) {
    EXPECT_EQ(kestrova::nfc(kestrova::testing::DECOMPOSED_CAFE), "Caf\xC3\xA9.jpg");
    // This text is composed already, so the same UTF-8 bytes must come back. The expected literal
    // is split because "d" is a hex digit and would otherwise be read as part of the \xB3 escape.
    EXPECT_EQ(kestrova::nfc("\u0141\u00f3d\u017a"),
              "\xC5\x81\xC3\xB3"
              "d\xC5\xBA");
    EXPECT_EQ(kestrova::nfc(""), "");
    EXPECT_EQ(kestrova::nfc("IMG_\xFF\xFE.jpg"), "IMG_\xFF\xFE.jpg");
    // One invalid byte stops the folding of the whole name, so even the plain ASCII "JPG" keeps
    // its capitals.
    EXPECT_EQ(kestrova::case_folded_nfc("IMG_\xFF.JPG"), "IMG_\xFF.JPG");
    EXPECT_EQ(kestrova::case_folded_nfc("\u0141\u00d3D\u0179/CAFE\u0301.JPG"),
              "\u0142\u00f3d\u017a/caf\u00e9.jpg");
}

TEST(NameKeys, TheServiceKeyIgnoresTheNormalFormAndComparesNamesAsTheyTravel) {
    struct Case {
        std::string a, b;
        bool same_at_service;
    };
    // A quote, a line feed and a carriage return travel as %22, %0A and %0D, so a"b.jpg and
    // a%22b.jpg are one name at the service although they are two files on disk. Letter case and
    // the extension still count.
    const std::vector<Case> cases = {
        {kestrova::testing::DECOMPOSED_CAFE, kestrova::testing::COMPOSED_CAFE, true},
        {"IMG_1.JPG", "img_1.jpg", false},
        {"photo.PNG", "photo.jpeg", false},
        {"a\"b.jpg", "a%22b.jpg", true},
        {"line\nbreak.jpg", "line%0Abreak.jpg", true},
        {"cr\rlf.jpg", "cr%0Dlf.jpg", true},
        {"Caf\xE9.jpg", kestrova::testing::COMPOSED_CAFE, true},  // Latin-1 travels as UTF-8
        {"a\"b.jpg", "a'b.jpg", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wire_name_key(c.a) == wire_name_key(c.b), c.same_at_service) << c.a << " " << c.b;
    }
    // The photo key does not apply that escaping, so the same pair stays apart here.
    EXPECT_EQ(photo_name_key("a\"b.jpg") == photo_name_key("a%22b.jpg"), false);
}

TEST(DriveEntries, AnEntryThatCannotBeFetchedIsNamedWithWhy) {
    using kestrova::Platform;
    const auto entry = [](nlohmann::json fields) { return read_drive_entry(fields); };
    const nlohmann::json good = {{"file_id", "f-1"}, {"relative_path", "Day 1: Ceremony/CON.jpg"}};
    struct Case {
        const char* label;
        nlohmann::json fields;
        Platform platform;
        std::optional<std::string> problem;  // a part of the message; nothing: it can be fetched
    };
    // Each call changes a fresh copy of the good entry, so a case differs from it in one field
    // only.
    const auto with = [&](const char* key, nlohmann::json value) {
        nlohmann::json fields = good;
        fields[key] = std::move(value);
        return fields;
    };
    // The path a/../../x.jpg enters one folder and climbs two, which ends above the root. C:x.jpg
    // is refused for Windows alone, where the prefix selects a drive; for macOS it is an ordinary
    // name.
    const std::vector<Case> cases = {
        {"names any disk might refuse", good, Platform::windows, std::nullopt},
        {"a trailing dot and space", with("relative_path", "Trailing dot./Q&A? /x.jpg"),
         Platform::macos, std::nullopt},
        {"a numeric file_id", with("file_id", 12345), Platform::other, std::nullopt},
        {"no file_id", {{"relative_path", "x.jpg"}}, Platform::other, "no file_id"},
        {"a size that is not one", with("size", "abc"), Platform::other, "abc"},
        {"not an object", "x.jpg", Platform::other, "not an object"},
        {"parent escape", with("relative_path", "a/../../x.jpg"), Platform::other, "outside"},
        {"absolute", with("relative_path", "/etc/x.jpg"), Platform::other, "outside"},
        {"absolute by backslash", with("relative_path", "\\etc\\x.jpg"), Platform::other,
         "outside"},
        {"a drive on Windows", with("relative_path", "C:x.jpg"), Platform::windows, "outside"},
        {"a colon elsewhere", with("relative_path", "C:x.jpg"), Platform::macos, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto problem = drive_entry_problem(entry(c.fields), c.platform);
        ASSERT_EQ(problem.has_value(), c.problem.has_value())
            << c.label << ": " << problem.value_or("");
        // The assertion above stops the test on a mismatch, so the expected text is present
        // whenever a problem is.
        if (problem) {
            EXPECT_NE(problem->find(*c.problem), std::string::npos) << *problem;
        }
    }
}

TEST(DriveEntries, ADownloadIsSavedUnderItsPlaceAndItsTypeAlone) {
    // The name is the index plus a known photo extension in lower case: 12 and photo.Tiff give
    // 12.tiff. Without such an extension, as for IMG.exe, .jpg alone or a trailing dot, only the
    // index is left.
    const std::vector<std::tuple<std::size_t, std::string, std::string>> cases = {
        {0, "Day 1: Ceremony/IMG_1.jpg", "0.jpg"},
        {7, "CON.JPG", "7.jpg"},
        {12, "Trailing dot./photo.Tiff", "12.tiff"},
        {3, "a.b/no extension", "3"},
        {4, "x/.jpg", "4"},
        {5, "x/IMG.jpg.", "5"},
        {6, "x/IMG.exe", "6"},
    };
    for (const auto& [index, relative_name, expected] : cases) {
        EXPECT_EQ(download_file_name(index, relative_name), expected) << relative_name;
    }
}
