/*
 * Exercises the file, path and environment helpers against the real system, with temporary
 * directories for whatever goes to disk. Names travel as UTF-8 strings, become paths, are written,
 * read and listed, and must come back byte for byte. Only the rename test touches no disk: it
 * hands in its own rename and pause functions, so failures are scripted and waiting takes no time.
 * The environment test sets a variable that outlives it in the process, so no other code may use
 * that name.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "files/file_io.h"
#include "files/image_files.h"
#include "platform/system.h"
#include "support/temp_dir.h"
#include "support/tricky_names.h"
#include "text/utf8_path.h"

namespace fs = std::filesystem;
using kestrova::generic_utf8_of;
using kestrova::path_from_utf8;
using kestrova::utf8_of;
using kestrova::testing::TempDir;

namespace {

// Names outside every narrow code page at once, composed and decomposed, long ones.
std::vector<std::string> tricky_names() {
    std::vector<std::string> names = kestrova::testing::TRICKY_FILES;
    // The slash makes this a folder and a file in one name, which is why the caller creates parent
    // directories before writing.
    names.push_back("Foto\u011fraf/\u65e5\u672c\u8a9e \u5199\u771f.jpg");
    return names;
}

}  // namespace

TEST(Utf8Paths, FilesWrittenUnderTrickyNamesAreListedWithTheSameBytes) {
    TempDir dir;
    std::set<std::string> written;
    for (const std::string& name : tricky_names()) {
        const fs::path path = dir.path() / path_from_utf8(name);
        fs::create_directories(path.parent_path());
        // The content is the name itself, so reading another file's bytes by mistake would show
        // up.
        kestrova::write_file_atomically(path, name);
        EXPECT_EQ(kestrova::read_whole_file(path), name);
        // The generic form joins parts with forward slashes, so the comparison also holds where
        // the native separator is a backslash.
        EXPECT_EQ(generic_utf8_of(path.lexically_relative(dir.path())), name);
        written.insert(name);
    }
    // Listed as an upload lists them: a folder past 260 characters is no less listed.
    std::set<std::string> listed;
    for (const fs::path& file : kestrova::collect_image_files(dir.path())) {
        listed.insert(generic_utf8_of(file.lexically_relative(dir.path())));
    }
    // Comparing sets ignores listing order but still catches a file that is missing or was listed
    // under altered bytes.
    EXPECT_EQ(listed, written);
}

TEST(Utf8Paths, EnvironmentCarriesUtf8BothWays) {
    const std::string name = "KESTROVA_TEST_\u0141ODZ";
    const std::string value = "C:\\Users\\Fotoğraf\\\u0141\u00f3d\u017a";
    kestrova::platform::set_variable_if_absent(name, value);
    EXPECT_EQ(kestrova::platform::variable(name), value);
    EXPECT_EQ(kestrova::platform::environment()[name], value);
    // The variable exists by now, so this call has to leave the first value in place.
    kestrova::platform::set_variable_if_absent(name, "other");
    EXPECT_EQ(kestrova::platform::variable(name), value);
    EXPECT_EQ(kestrova::platform::variable("KESTROVA_TEST_NEVER_SET"), std::nullopt);
}

TEST(CreateExclusively, TakesAFreeNameOnceAndNeverATakenOne) {
    TempDir dir;
    const fs::path path = dir.path() / path_from_utf8("Caf\u00e9.jpg");
    EXPECT_TRUE(kestrova::platform::create_exclusively(path));
    EXPECT_FALSE(kestrova::platform::create_exclusively(path));
    // A taken name is an ordinary false; a missing parent folder is an error and throws, so
    // callers can tell them apart.
    EXPECT_THROW(kestrova::platform::create_exclusively(dir.path() / "missing" / "a.jpg"),
                 std::system_error);
}

TEST(RenameWithRetries, WaitsOutAHolderBrieflyAndGivesUpOnLastingFailures) {
    const auto busy = std::make_error_code(std::errc::permission_denied);
    const auto lasting = std::make_error_code(std::errc::no_such_file_or_directory);
    struct Case {
        const char* label;
        std::vector<std::error_code> failures;  // one per try, then success
        std::vector<double> pauses;
        bool fails;
    };
    // Pauses double from 0.05 and fall only between tries. Held twice means failure, 0.05,
    // failure, 0.1, success. Held throughout means six failing tries with five pauses, 1.55
    // seconds in all, and no pause after the last.
    const std::vector<Case> cases = {
        {"free at once", {}, {}, false},
        {"held twice", {busy, busy}, {0.05, 0.1}, false},
        {"lasting failure", {lasting}, {}, true},
        {"held throughout",
         std::vector<std::error_code>(6, busy),
         {0.05, 0.1, 0.2, 0.4, 0.8},
         true},
    };
    for (const Case& c : cases) {
        std::size_t tries = 0;
        std::vector<double> pauses;
        kestrova::RenameRetries retries{
            .rename =
                [&](const fs::path&, const fs::path&, std::error_code& error) {
                    // A successful try leaves error untouched, so the retry loop must not carry
                    // over the code of the try before.
                    if (tries < c.failures.size()) error = c.failures[tries];
                    ++tries;
                },
            .pause = [&](double seconds) { pauses.push_back(seconds); },
        };
        std::error_code error;
        kestrova::rename_with_retries("from", "to", error, retries);
        EXPECT_EQ(static_cast<bool>(error), c.fails) << c.label;
        // Exact comparison of doubles works here because doubling is exact in binary: twice 0.05
        // is the literal 0.1.
        EXPECT_EQ(pauses, c.pauses) << c.label;
    }
}

TEST(WriteFileAtomically, ReplacesTheTargetAndLeavesNoPartFile) {
    TempDir dir;
    const fs::path target = dir.path() / path_from_utf8("\u0141\u00f3d\u017a.json");
    kestrova::write_file_atomically(target, "old");
    kestrova::write_file_atomically(target, "new");
    EXPECT_EQ(kestrova::read_whole_file(target), "new");
    // Counts directory entries: the target alone gives 1, a leftover temporary file would make it
    // 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}
