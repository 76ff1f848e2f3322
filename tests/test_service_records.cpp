// The event service's answers read into typed records: what missing, null and wrong types mean.
#include <gtest/gtest.h>

#include <stdexcept>

#include "uploader/service/service_records.h"

namespace kestrova::uploader {
namespace {

using nlohmann::json;

// The full record also shows that a key the reader doesn't know ("other") is ignored.
TEST(ServiceRecords, AssignmentFields) {
    const Assignment full = read_assignment(json::parse(R"({
        "event_name": "Spring Gala", "photographer_name": "Ana", "photo_quality": "2mb",
        "uploaded_filenames": ["a.jpg", 7, "a.jpg"], "other": true})"));
    EXPECT_EQ(full.event_name, "Spring Gala");
    EXPECT_EQ(full.photographer_name, "Ana");
    EXPECT_EQ(full.photo_quality, "2mb");
    // Three list entries give two names: the number 7 is kept as the text "7" instead of being
    // dropped, and the repeated "a.jpg" collapses in the set.
    EXPECT_EQ(full.uploaded_filenames, (std::set<std::string>{"a.jpg", "7"}));

    // Missing and null names are no names (the window refuses such a record); an empty one is a
    // name. Missing, null or non-list names uploaded are none; a missing or null rule is none.
    const struct {
        const char* record;
        std::optional<std::string> event_name;
        std::set<std::string> uploaded;
        std::string quality;
    } cases[] = {
        {"{}", std::nullopt, {}, "original"},
        {R"({"event_name": null, "uploaded_filenames": null, "photo_quality": null})",
         std::nullopt,
         {},
         "original"},
        {R"({"event_name": "", "uploaded_filenames": "a.jpg", "photo_quality": 3})", "", {}, "3"},
        {R"({"event_name": 42, "uploaded_filenames": []})", "42", {}, "original"},
        {"[1, 2]", std::nullopt, {}, "original"},
        {"null", std::nullopt, {}, "original"},
    };
    // A record that isn't an object ("[1, 2]" or "null") reads like "{}" and doesn't throw, unlike
    // the list given to read_drive_scan below. No row names a photographer, so that expectation is
    // the same throughout.
    for (const auto& c : cases) {
        const Assignment read = read_assignment(json::parse(c.record));
        EXPECT_EQ(read.event_name, c.event_name) << c.record;
        EXPECT_EQ(read.photographer_name, std::nullopt) << c.record;
        EXPECT_EQ(read.uploaded_filenames, c.uploaded) << c.record;
        EXPECT_EQ(read.photo_quality, c.quality) << c.record;
    }
}

// A bad entry never throws here. The reader notes what is wrong in problem, sets size to 0 and
// still fills the names, so the entry can be shown and reported. Size 0 alone therefore doesn't
// mean an error: an empty or null size gives 0 with no problem.
TEST(ServiceRecords, DriveEntries) {
    const struct {
        const char* entry;
        long long size;
        const char* problem;  // substring; "" for none
        // The path sent to the service has forward slashes, while the shown name keeps the
        // backslash as received. Both fall back from relative_path to name, and then to
        // "photo.jpg" and "photo".
        const char* request_path;
        const char* shown_name;
    } cases[] = {
        {R"({"file_id": "f", "relative_path": "Day 1\\IMG_1.jpg", "name": "IMG_1.jpg", "size": 12})",
         12, "", "Day 1/IMG_1.jpg", "Day 1\\IMG_1.jpg"},
        {R"({"file_id": "f", "name": "IMG_2.jpg", "size": " +34 "})", 34, "", "IMG_2.jpg",
         "IMG_2.jpg"},
        {R"({"file_id": "f", "relative_path": "", "size": ""})", 0, "", "photo.jpg", "photo"},
        {R"({"file_id": "f", "relative_path": null, "size": null})", 0, "", "photo.jpg", "photo"},
        {R"({"file_id": "f", "size": 5.0})", 5, "", "photo.jpg", "photo"},
        {R"({"file_id": "f", "size": 5.5})", 0, "not a whole number", "photo.jpg", "photo"},
        {R"({"file_id": "f", "name": "x.jpg", "size": "abc"})", 0, "abc", "x.jpg", "x.jpg"},
        {R"({"file_id": "f", "size": -1})", 0, "negative", "photo.jpg", "photo"},
        {R"({"file_id": "f", "size": "1e3"})", 0, "not a whole number", "photo.jpg", "photo"},
        {R"("IMG_1.jpg")", 0, "not an object", "photo.jpg", "photo"},
    };
    for (const auto& c : cases) {
        const DriveEntry entry = read_drive_entry(json::parse(c.entry));
        EXPECT_EQ(entry.size, c.size) << c.entry;
        // Finding "" succeeds at position 0 of whatever text is searched, so a row that expects no
        // problem needs an exact comparison; the substring check would pass with a problem set.
        if (*c.problem == '\0') {
            EXPECT_EQ(entry.problem, "") << c.entry;
        } else {
            EXPECT_NE(entry.problem.find(c.problem), std::string::npos) << c.entry;
        }
        EXPECT_EQ(entry.request_path(), c.request_path) << c.entry;
        EXPECT_EQ(entry.shown_name(), c.shown_name) << c.entry;
    }
    // The id stays the JSON value it arrived as: a number isn't turned into text, and a missing
    // one is null.
    EXPECT_EQ(read_drive_entry(json::parse(R"({"file_id": 12345})")).file_id, 12345);
    EXPECT_TRUE(read_drive_entry(json::parse(R"({"name": "a.jpg"})")).file_id.is_null());
}

TEST(ServiceRecords, DriveScan) {
    const DriveScan scan = read_drive_scan(json::parse(R"({
        "folder_name": "Gala", "service_account_email": "svc@example.com",
        "images": [{"file_id": "1", "name": "a.jpg"}, 42]})"));
    EXPECT_EQ(scan.folder_name, "Gala");
    EXPECT_EQ(scan.service_account_email, "svc@example.com");
    // The bare 42 keeps its place in the list, so the count stays 2 and the indexes below are
    // valid.
    ASSERT_EQ(scan.images.size(), 2u);
    EXPECT_EQ(scan.images[0].name, "a.jpg");
    EXPECT_NE(scan.images[1].problem, "");  // only that entry's download will fail

    const DriveScan empty =
        read_drive_scan(json::parse(R"({"folder_name": null, "images": null})"));
    EXPECT_EQ(empty.folder_name, "");
    EXPECT_EQ(empty.service_account_email, "");
    EXPECT_TRUE(empty.images.empty());

    // Null images mean an empty scan, but an answer that isn't an object, or images that aren't a
    // list, refuse the whole scan.
    EXPECT_THROW(read_drive_scan(json::parse("[]")), std::runtime_error);
    EXPECT_THROW(read_drive_scan(json::parse(R"({"images": {"a": 1}})")), std::runtime_error);
}

}  // namespace
}  // namespace kestrova::uploader
