// Small shared rules: assignment completeness and the preferences file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "settings/prefs_file.h"
#include "support/temp_dir.h"
#include "uploader/service/assignment_rules.h"

namespace kestrova::testing {
namespace {

TEST(AssignmentRules, EmailCompleteness) {
    const struct {
        const char* email;
        bool complete;
    } cases[] = {
        {"ana@example.com", true},
        {"  ana@example.com \t", true},  // white space around is ignored
        {"@example.com", false},         // nothing before the first "@"
        {"ana@example", false},          // no "." in the domain
        {"ana@example.c", false},        // one character after the last "."
        {"ana@example.", false},         // nothing after the last "."
        {"ana@.example.com", true},      // the domain may begin with "."
        {"ana@.co", true},
        {"ana@b@example.com", true},  // a second "@" belongs to the domain
        {"ana@exa.mple@com", true},   // "mple@com" follows the last "."
        {"ana.example.com", false},
        {"", false},
        {"ana@example.co m", true},  // nothing more is asked of the text after the dot
    };
    for (const auto& c : cases) {
        EXPECT_EQ(email_looks_complete(c.email), c.complete) << c.email;
    }
}

TEST(AssignmentRules, EventCodeCompleteness) {
    const struct {
        const char* code;
        bool complete;
    } cases[] = {
        {"12345678", true},
        {"1234567", false},
        {"123456789", false},
        {" 12345678  ", true},
        {"1234 678", false},
        {"１２３４５６７８", true},  // full-width digits
        {"١٢٣٤٥٦٧٨", true},          // Arabic-Indic digits
        {"1234567²", true},          // numeric type Digit counts too
        {"1234567a", false},
        {"1234567½", false},  // numeric, but neither Decimal nor Digit
        {"\xF0\x9D\x9F\x8E"
         "1234567",
         true},  // a digit outside the basic plane is one character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(event_code_looks_complete(c.code), c.complete) << c.code;
    }
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(PrefsFile, ExactFormatPerPlatform) {
    const RememberedAssignment prefs{"12345678", "zoë@example.com"};
    EXPECT_EQ(format_prefs(prefs, Platform::other),
              "{\n  \"event_code\": \"12345678\",\n  \"email\": \"zo\\u00eb@example.com\"\n}");
    EXPECT_EQ(format_prefs(prefs, Platform::macos), format_prefs(prefs, Platform::other));
    EXPECT_EQ(
        format_prefs(prefs, Platform::windows),
        "{\r\n  \"event_code\": \"12345678\",\r\n  \"email\": \"zo\\u00eb@example.com\"\r\n}");
}

TEST(PrefsFile, WrittenThenReadBack) {
    TempDir dir;
    const auto file = dir.path() / "upload_prefs.json";
    write_prefs(file, {"12345678", "a@b.cd"}, Platform::windows);
    EXPECT_EQ(read_file(file), format_prefs({"12345678", "a@b.cd"}, Platform::windows));
    const auto back = read_prefs(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->event_code, "12345678");
    EXPECT_EQ(back->email, "a@b.cd");
    // Only the file itself is left behind: the temporary copy was renamed over it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(PrefsFile, FailedWriteKeepsTheOldFile) {
    TempDir dir;
    const auto file = dir.path() / "upload_prefs.json";
    write_prefs(file, {"11111111", "old@b.cd"});
    // A directory in the way of the rename: the write fails and the old content stays.
    const auto blocked = dir.path() / "blocked";
    std::filesystem::create_directories(blocked / "upload_prefs.json" / "inner");
    EXPECT_THROW(write_prefs(blocked / "upload_prefs.json", {"2", "x"}), std::runtime_error);
    EXPECT_THROW(write_prefs(dir.path() / "missing" / "p.json", {"2", "x"}), std::runtime_error);
    EXPECT_EQ(read_prefs(file)->email, "old@b.cd");
    EXPECT_TRUE(std::filesystem::is_empty(blocked / "upload_prefs.json" / "inner"));
}

TEST(PrefsFile, ReadsOnlyAJsonObject) {
    TempDir dir;
    const auto file = dir.path() / "p.json";
    const struct {
        const char* name;
        std::string content;
        std::optional<std::pair<std::string, std::string>> expected;
    } cases[] = {
        {"object", R"({"event_code": "12345678", "email": "a@b.cd", "x": 1})",
         std::pair{"12345678", "a@b.cd"}},
        {"only event_code", R"({"event_code": "12345678"})", std::pair{"12345678", ""}},
        {"escaped", R"({"email": "zo\u00eb@b.cd"})", std::pair{"", "zoë@b.cd"}},
        {"null member", R"({"event_code": null, "email": "a@b.cd"})", std::pair{"", "a@b.cd"}},
        {"list", R"(["12345678", "a@b.cd"])", std::nullopt},
        {"byte-order mark", "\xEF\xBB\xBF{\"event_code\": \"12345678\"}", std::nullopt},
        {"not JSON", "event_code=12345678", std::nullopt},
        {"empty", "", std::nullopt},
        {"invalid UTF-8", "{\"email\": \"\xff\"}", std::nullopt},
    };
    for (const auto& c : cases) {
        write_file(file, c.content);
        const auto read = read_prefs(file);
        ASSERT_EQ(read.has_value(), c.expected.has_value()) << c.name;
        if (read) {
            EXPECT_EQ(read->event_code, c.expected->first) << c.name;
            EXPECT_EQ(read->email, c.expected->second) << c.name;
        }
    }
    EXPECT_FALSE(read_prefs(dir.path() / "absent.json"));
}

}  // namespace
}  // namespace kestrova::testing
