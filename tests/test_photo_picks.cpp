#include <gtest/gtest.h>

#include "image/xmp.h"
#include "support/camera_metadata.h"
#include "support/images.h"
#include "support/temp_dir.h"
#include "uploader/plan/photo_picks.h"

using namespace kestrova::uploader;
namespace ki = kestrova::image;
namespace kt = kestrova::testing;

TEST(PhotoPicks, RatingAndLabelAsPhotoManagersWriteThem) {
    struct Case {
        std::string packet;
        std::optional<int> rating;
        std::optional<std::string> label;
    };
    const std::vector<Case> cases = {
        {kt::xmp_packet("3", "Red"), 3, "Red"},
        {kt::xmp_packet("-1", ""), -1, std::nullopt},
        {kt::xmp_packet("", "Second &amp; Third"), std::nullopt, "Second & Third"},
        {kt::xmp_packet("0", ""), 0, std::nullopt},
        {kt::xmp_packet("9", ""), std::nullopt, std::nullopt},
        // Element form, and the namespace under a prefix of the writer's own.
        {"<rdf:Description xmlns:ap='http://ns.adobe.com/xap/1.0/'>"
         "<ap:Rating>5</ap:Rating><ap:Label>Green</ap:Label></rdf:Description>",
         5, "Green"},
        // Other namespaces' ratings are not xmp:Rating.
        {"<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
         "MicrosoftPhoto:Rating=\"75\" xmp:RatingPercent=\"20\"/>",
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const ki::XmpPick pick = ki::read_xmp_pick(c.packet);
        EXPECT_EQ(pick.rating, c.rating) << c.packet;
        EXPECT_EQ(pick.label, c.label) << c.packet;
    }
}

TEST(PhotoPicks, EmbeddedThenSidecarThenTheRawTwinsSidecar) {
    const kt::TempDir dir;
    const std::string jpeg = kt::jpeg_bytes(kt::photo_image(32, 24));
    kt::CameraMetadata rated;
    rated.xmp = kt::xmp_packet("4", "");
    const auto& d = dir.path();
    kt::write_bytes(d / "embedded.jpg", kt::with_camera_metadata(jpeg, rated));
    kt::write_bytes(d / "plain.jpg", jpeg);
    kt::write_bytes(d / "side.jpg", jpeg);
    kt::write_bytes(d / "side.XMP", kt::xmp_packet("2", "Blue"));
    kt::write_bytes(d / "full.jpg", jpeg);
    kt::write_bytes(d / "full.jpg.xmp", kt::xmp_packet("5", ""));
    kt::write_bytes(d / "DSC_0001.JPG", jpeg);
    kt::write_bytes(d / "DSC_0001.NEF", "raw");
    kt::write_bytes(d / "DSC_0001.NEF.xmp", kt::xmp_packet("-1", "Red"));
    // The embedded rating stands; the sidecar adds the label the photo does not state.
    kt::write_bytes(d / "both.jpg", kt::with_camera_metadata(jpeg, rated));
    kt::write_bytes(d / "both.xmp", kt::xmp_packet("1", "Yellow"));

    struct Case {
        const char* file;
        std::optional<int> rating;
        std::optional<std::string> label;
    };
    const std::vector<Case> cases = {
        {"embedded.jpg", 4, std::nullopt}, {"plain.jpg", std::nullopt, std::nullopt},
        {"side.jpg", 2, "Blue"},           {"full.jpg", 5, std::nullopt},
        {"DSC_0001.JPG", -1, "Red"},       {"both.jpg", 4, "Yellow"},
    };
    PickReader reader;
    for (const auto& c : cases) {
        const ki::XmpPick pick = reader.read(d / c.file);
        EXPECT_EQ(pick.rating, c.rating) << c.file;
        EXPECT_EQ(pick.label, c.label) << c.file;
    }
}

TEST(PhotoPicks, FilterByRatingAndLabel) {
    const PickFilter three{3, std::nullopt};
    const PickFilter red{std::nullopt, "red"};
    const PickFilter both{2, "Red"};
    const ki::XmpPick unrated{}, rejected_red{-1, "Red"}, four{4, std::nullopt},
        two_red{2, " Red "}, five_green{5, "Green"};
    EXPECT_FALSE(is_picked(unrated, three));
    EXPECT_FALSE(is_picked(rejected_red, three));
    EXPECT_TRUE(is_picked(four, three));
    EXPECT_FALSE(is_picked(two_red, three));
    EXPECT_TRUE(is_picked(two_red, red));
    EXPECT_TRUE(is_picked(rejected_red, red)) << "a label filter alone asks nothing of ratings";
    EXPECT_FALSE(is_picked(five_green, red));
    EXPECT_TRUE(is_picked(two_red, both));
    EXPECT_FALSE(is_picked(rejected_red, both));
    EXPECT_TRUE(is_picked(unrated, PickFilter{}));

    EXPECT_EQ(describe_filter(three), "rated \u2605\u2605\u2605 and up");
    EXPECT_EQ(describe_filter(both), "rated \u2605\u2605 and up and labelled Red");
    EXPECT_EQ(describe_filter({}), "all photos");
}
