/*
 * Checks how an uploaded photo gets its name: the rule is parsed from a word, the camera body is
 * read from the JPEG's EXIF, and name_under_rule puts a folder or camera prefix before the file
 * name. The tests take these steps one at a time, so the naming cases use hand-made camera bodies.
 */
#include <gtest/gtest.h>

#include "image/image.h"
#include "support/camera_metadata.h"
#include "support/images.h"
#include "uploader/plan/name_rule.h"

using namespace kestrova::uploader;
namespace ki = kestrova::image;
namespace kt = kestrova::testing;

TEST(NameRule, WordsOfTheSettingAndTheCommandLine) {
    // Case and surrounding spaces are ignored, while an unknown or empty word gives no rule rather
    // than a default.
    EXPECT_EQ(parse_name_rule("as-is"), NameRule::as_is);
    EXPECT_EQ(parse_name_rule(" Folder "), NameRule::folder);
    EXPECT_EQ(parse_name_rule("CAMERA"), NameRule::camera);
    EXPECT_EQ(parse_name_rule("date"), std::nullopt);
    EXPECT_EQ(parse_name_rule(""), std::nullopt);
    // The word written for a rule must parse back to that same rule.
    for (const NameRule rule : {NameRule::as_is, NameRule::folder, NameRule::camera})
        EXPECT_EQ(parse_name_rule(name_rule_word(rule)), rule);
}

TEST(NameRule, NamesKeepCamerasApartAndStayTheSame) {
    // Two bodies of one model differ only in serial number, whose last four characters end up in
    // the prefix: 6012345 gives 2345.
    const ki::CameraBody z6_a{"NIKON Z 6_2", "6012345"};
    const ki::CameraBody z6_b{"NIKON Z 6_2", "6019876"};
    const ki::CameraBody sony{"ILCE-7M3", ""};
    const ki::CameraBody none{};
    struct Case {
        NameRule rule;
        const char* folder;
        ki::CameraBody body;
        const char* expected;
    };
    // Spaces inside a model become hyphens and outer ones go. Without a serial the model stands
    // alone, but a model with nothing usable, such as slashes, drops the serial too and falls back
    // to the folder.
    const std::vector<Case> cases = {
        {NameRule::as_is, "CamB", z6_a, "DSC_5001.jpg"},
        {NameRule::folder, "CamB", z6_a, "CamB_DSC_5001.jpg"},
        {NameRule::folder, "", z6_a, "DSC_5001.jpg"},
        {NameRule::camera, "CamB", z6_a, "NIKON-Z-6_2-2345_DSC_5001.jpg"},
        {NameRule::camera, "CamB", z6_b, "NIKON-Z-6_2-9876_DSC_5001.jpg"},
        {NameRule::camera, "CamB", sony, "ILCE-7M3_DSC_5001.jpg"},
        {NameRule::camera,
         "CamB",
         {"  Canon EOS R5 ", "SN 0421"},
         "Canon-EOS-R5-0421_DSC_5001.jpg"},
        // No camera in the EXIF: the folder keeps the photo apart instead.
        {NameRule::camera, "CamB", none, "CamB_DSC_5001.jpg"},
        {NameRule::camera, "CamB", {"/// ", "12"}, "CamB_DSC_5001.jpg"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(name_under_rule(c.rule, "DSC_5001.jpg", c.folder, c.body), c.expected)
            << c.expected;
    }
}

TEST(NameRule, TheCameraBodyComesFromTheExif) {
    kt::CameraMetadata m;
    m.model = "NIKON Z 6_2";
    m.serial = "6012345";
    const std::string jpeg = kt::with_camera_metadata(kt::jpeg_bytes(kt::photo_image(32, 24)), m);
    const auto header = ki::read_jpeg_camera_body(jpeg);
    EXPECT_EQ(header.model, "NIKON Z 6_2");
    EXPECT_EQ(header.serial, "6012345");
    // A JPEG without camera data and bytes that are no JPEG both give an empty model instead of an
    // error.
    EXPECT_EQ(ki::read_jpeg_camera_body(kt::jpeg_bytes(kt::photo_image(32, 24))).model, "");
    EXPECT_EQ(ki::read_jpeg_camera_body("not a photo").model, "");
}
