#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/tricky_names.h"
#include "platform/unicode_forms.h"
#include "uploader/drive_paths.h"
#include "uploader/name_clashes.h"

using kestrova::uploader::local_path_key;
using kestrova::uploader::photo_name_key;
using kestrova::uploader::windows_name_problem;

TEST(UnicodeForms, NamesAreComposedAndInvalidTextIsLeftAlone) {
    EXPECT_EQ(kestrova::nfc(kestrova::testing::DECOMPOSED_CAFE), "Caf\xC3\xA9.jpg");
    EXPECT_EQ(kestrova::nfc("\u0141\u00f3d\u017a"),
              "\xC5\x81\xC3\xB3"
              "d\xC5\xBA");
    EXPECT_EQ(kestrova::nfc(""), "");
    EXPECT_EQ(kestrova::nfc("IMG_\xFF\xFE.jpg"), "IMG_\xFF\xFE.jpg");
    EXPECT_EQ(kestrova::case_folded_nfc("IMG_\xFF.JPG"), "IMG_\xFF.JPG");
    EXPECT_EQ(kestrova::case_folded_nfc("\u0141\u00d3D\u0179/CAFE\u0301.JPG"),
              "\u0142\u00f3d\u017a/caf\u00e9.jpg");
}

TEST(NameKeys, TheServiceKeyIgnoresTheNormalFormAndTheDiskKeyAlsoLetterCase) {
    struct Case {
        std::string a, b;
        bool same_at_service, same_on_disk;
    };
    const std::vector<Case> cases = {
        {kestrova::testing::DECOMPOSED_CAFE, kestrova::testing::COMPOSED_CAFE, true, true},
        {"A/IMG_1.JPG", "a/img_1.jpg", false, true},
        {"photo.PNG", "Photo.png", false, true},
        {"photo.PNG", "photo.jpeg", false, false},
        {"\u0141\u00f3d\u017a/x.jpg", "\u0141\u00d3D\u0179/X.JPG", false, true},
        {"IMG_1.jpg", "IMG_2.jpg", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(photo_name_key(c.a) == photo_name_key(c.b), c.same_at_service)
            << c.a << " " << c.b;
        EXPECT_EQ(local_path_key(c.a) == local_path_key(c.b), c.same_on_disk) << c.a << " " << c.b;
    }
}

TEST(WindowsNames, RefusedNamesAreNamedWithTheReason) {
    const auto refusal = [](const std::string& component, const std::string& why) {
        return "Windows does not allow the name \"" + component + "\" (" + why +
               "). Rename it in Google Drive and import again.";
    };
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"IMG_1.jpg", std::nullopt},
        {"\u0141\u00f3d\u017a/Caf\u00e9.jpg", std::nullopt},
        {"CONSOLE.jpg", std::nullopt},
        {kestrova::testing::path_over_260_characters(), std::nullopt},
        {"Day 1/a:b.jpg", refusal("a:b.jpg", "it contains \":\"")},
        {"what?.jpg", refusal("what?.jpg", "it contains \"?\"")},
        {"say \"hi\".jpg", refusal("say \"hi\".jpg", "it contains \"\"\"")},
        {"a*b<c>.jpg", refusal("a*b<c>.jpg", "it contains \"*\"")},
        {"x|y.jpg", refusal("x|y.jpg", "it contains \"|\"")},
        {"back\\slash.jpg", refusal("back\\slash.jpg", "it contains \"\\\"")},
        {"tab\t.jpg", refusal("tab\t.jpg", "it contains a control character")},
        {"Day 1./IMG_1.jpg", refusal("Day 1.", "it ends with a dot or a space")},
        {"Day 1 /IMG_1.jpg", refusal("Day 1 ", "it ends with a dot or a space")},
        {"IMG_1.jpg.", refusal("IMG_1.jpg.", "it ends with a dot or a space")},
        {"CON.jpg", refusal("CON.jpg", "Windows keeps that name for a device")},
        {"nul", refusal("nul", "Windows keeps that name for a device")},
        {"Com1.tar.jpg", refusal("Com1.tar.jpg", "Windows keeps that name for a device")},
        {"LPT9/IMG_1.jpg", refusal("LPT9", "Windows keeps that name for a device")},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(windows_name_problem(name), expected) << name;
}
