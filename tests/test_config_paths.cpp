/*
 * Checks how settings are read from an environment map and a .env file, which folders hold the
 * app's data, preferences and assets, and which certificate bundle is chosen and exported.
 * Settings tests hand the environment over as a map, while the .env file is found through the
 * working directory, so SettingsTest changes that directory for each test. The bootstrap tests and
 * the preferences test work on the process's real variables through ScopedVariable. The working
 * directory and the variables belong to the whole process, so these tests must not run at once on
 * several threads, and each one has to put back what it changed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/bootstrap.h"
#include "settings/config.h"
#include "settings/paths.h"
#include "support/temp_dir.h"
#include "text/utf8_path.h"

namespace fs = std::filesystem;
using kestrova::Platform;
using kestrova::config::load_settings;
using kestrova::config::Settings;
using kestrova::testing::TempDir;

namespace {

// The parent folders come first because an ofstream creates none and would fail without throwing.
// Binary mode keeps line ends and odd bytes exactly as given, which the .env tests rely on.
void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Runs each test in a fresh working directory, where load_settings looks for ".env".
class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::current_path(dir_.path()); }
    // TearDown runs before the members are destroyed, so the process has already left the
    // directory when dir_ goes.
    void TearDown() override { fs::current_path(previous_); }
    // Replaces an earlier .env completely, since opening the stream truncates the file; a test can
    // therefore call it once per case.
    void write_env_file(const std::string& text) { write_file(dir_.path() / ".env", text); }

    TempDir dir_;
    // Read while the fixture is being built, which is before SetUp changes the directory.
    fs::path previous_ = fs::current_path();
};

// Sets or removes a variable of the process for one test and puts the old value back.
class ScopedVariable {
  public:
    // A null value removes the variable, while "" sets it to an empty text; the certificate test
    // needs both. The name is kept as a pointer, so it must outlive this object, as a string
    // literal does.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        // The old value is copied before the change, because the pointer from getenv may no longer
        // be valid after setenv.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable() {
        // A variable that did not exist is removed again rather than left behind as an empty one.
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST_F(SettingsTest, DefaultsWithoutEnvironmentOrFile) {
    // Neither name is a setting: UPLOAD is only the beginning of several, so it must not be taken
    // for one of them.
    const Settings loaded = load_settings({{"PATH", "/bin"}, {"UPLOAD", "9"}});
    EXPECT_EQ(loaded.api_base_url, kestrova::config::DEFAULT_API_BASE_URL);
    EXPECT_EQ(loaded.upload_workers, 2);
    EXPECT_EQ(loaded.upload_retries, 4);
    EXPECT_EQ(loaded.upload_timeout_seconds, 300);
    EXPECT_EQ(loaded.offline_wait_minutes, 30);
    EXPECT_EQ(loaded.upload_limit, 0);
}

TEST_F(SettingsTest, NetworkWaitAndSpeedLimit) {
    const Settings loaded =
        load_settings({{"OFFLINE_WAIT_MINUTES", "0"}, {"upload_limit", "20Mbit/s"}});
    EXPECT_EQ(loaded.offline_wait_minutes, 0);
    // 20 Mbit/s is 20,000,000 bits, divided by 8 gives 2,500,000 bytes per second; the prefix is
    // decimal, not 1,048,576.
    EXPECT_DOUBLE_EQ(loaded.upload_limit, 2.5e6);
    const std::pair<const char*, const char*> rejected[] = {
        {"upload_limit",
         "Invalid value for upload_limit: 'quick' (expected 0 for none, or a rate "
         "such as 2.5MB/s or 20Mbit/s)"},
        {"offline_wait_minutes",
         "Invalid value for offline_wait_minutes: '-1' (expected 0 or more minutes)"},
    };
    for (const auto& [field, message] : rejected) {
        try {
            // The table holds only field and message, so the bad value is picked here by field:
            // 'quick' for the rate, '-1' for the minutes.
            load_settings({{field, std::string(field) == "upload_limit" ? "quick" : "-1"}});
            ADD_FAILURE() << field;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), message);
        }
    }
}

// The lowest value each bounded setting takes, and the first one below it, which stops start-up
// with a message naming the setting.
TEST_F(SettingsTest, LowerBounds) {
    // One field may appear in several cases. Names are given in either case, but the message shows
    // them in lower case.
    struct Case {
        const char* field;
        const char* lowest;
        const char* below;
        const char* message;
    };
    const Case cases[] = {
        {"UPLOAD_RETRIES", "0", "-1",
         "Invalid value for upload_retries: '-1' (expected 0 or more retries)"},
        {"upload_timeout_seconds", "1", "-5",
         "Invalid value for upload_timeout_seconds: '-5' (expected 1 or more seconds)"},
        {"upload_timeout_seconds", "1", "0",
         "Invalid value for upload_timeout_seconds: '0' (expected 1 or more seconds)"},
    };
    for (const Case& c : cases) {
        // The bound itself must load: 0 retries means a single attempt is a valid choice, and a
        // timeout of 1 second is accepted while 0 is refused.
        EXPECT_NO_THROW(load_settings({{c.field, c.lowest}})) << c.field;
        try {
            load_settings({{c.field, c.below}});
            ADD_FAILURE() << c.field << "=" << c.below;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    // The worker count is clamped where it is read, so 0 stays accepted.
    EXPECT_EQ(load_settings({{"UPLOAD_WORKERS", "0"}}).upload_workers, 0);
}

// One file with the forms a hand-written .env may take: a byte order mark, CRLF and LF ends, a
// comment line, an unknown name, a blank line, spaces around name and value, both kinds of quotes,
// an "export" prefix and a comment after a value. The last line has no "=" and is passed over
// without an error.
TEST_F(SettingsTest, DotEnvSyntax) {
    write_env_file(
        "\xEF\xBB\xBF# settings for the demo\r\n"
        "FOO=1\r\n"
        "UPLOAD_RETRIES=2\r\n"
        "\r\n"
        "  upload_workers = \"7\"  \n"
        "export Upload_Timeout_Seconds='45'\n"
        "API_BASE_URL=http://127.0.0.1:8000/base/ # local stand-in\n"
        "not a setting line\n");
    const Settings loaded = load_settings({});
    EXPECT_EQ(loaded.upload_retries, 2);
    EXPECT_EQ(loaded.upload_workers, 7);
    EXPECT_EQ(loaded.upload_timeout_seconds, 45);
    // The value ends before " #", and its closing slash is kept.
    EXPECT_EQ(loaded.api_base_url, "http://127.0.0.1:8000/base/");
}

// The sources are merged setting by setting: the retries are 9 from the environment although the
// file says 2, and the workers are 5 from the file because the environment does not name them.
TEST_F(SettingsTest, EnvironmentWinsAndNamesIgnoreCase) {
    write_env_file("UPLOAD_RETRIES=2\nUPLOAD_WORKERS=5\n");
    const Settings loaded = load_settings({{"upload_retries", "9"}, {"Api_Base_Url", "http://x"}});
    EXPECT_EQ(loaded.upload_retries, 9);
    EXPECT_EQ(loaded.upload_workers, 5);
    EXPECT_EQ(loaded.api_base_url, "http://x");
}

TEST_F(SettingsTest, WholeNumbers) {
    // Spaces around the number and a plus sign are fine, and leading zeros do not make it octal:
    // "0010" is 10, not 8.
    const std::pair<std::string, long long> accepted[] = {
        {"0", 0}, {"-3", -3}, {"+7", 7}, {" 12 ", 12}, {"0010", 10}};
    for (const auto& [text, number] : accepted) {
        EXPECT_EQ(load_settings({{"UPLOAD_WORKERS", text}}).upload_workers, number) << text;
    }
    // An empty value counts as a wrong one, not as a missing one that would give the default. The
    // last text has twenty digits, beyond the range of a 64-bit integer, and has to be refused
    // rather than wrapped or cut.
    const std::string rejected[] = {"two", "",   "1.5",  "+-3",
                                    "--1", "3x", "0x10", "99999999999999999999"};
    for (const std::string& text : rejected) {
        try {
            load_settings({{"UPLOAD_WORKERS", text}});
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Invalid value for upload_workers: '" + text + "' (expected a whole number)");
        }
    }
}

TEST_F(SettingsTest, TransfersAtOnceAndTheirCongestionControl) {
    const Settings defaults = load_settings({});
    EXPECT_EQ(defaults.upload_workers_max, 8);
    EXPECT_EQ(defaults.upload_congestion_control, "bbr");
    // A maximum of 0 is accepted, and the algorithm's name is trimmed and put in lower case, so "
    // System " becomes "system".
    const Settings set =
        load_settings({{"UPLOAD_WORKERS_MAX", "0"}, {"UPLOAD_CONGESTION_CONTROL", " System "}});
    EXPECT_EQ(set.upload_workers_max, 0);
    EXPECT_EQ(set.upload_congestion_control, "system");
    const std::pair<std::string, std::string> rejected[] = {
        {"UPLOAD_WORKERS_MAX", "-1"}, {"UPLOAD_CONGESTION_CONTROL", "cubic; rm"}};
    for (const auto& [name, value] : rejected) {
        try {
            load_settings({{name, value}});
            ADD_FAILURE() << "accepted " << name << "=" << value;
        } catch (const std::runtime_error& error) {
            // Just the quoted value is looked for, so the rest of the message may change without
            // breaking this test.
            EXPECT_NE(std::string(error.what()).find("'" + value + "'"), std::string::npos)
                << error.what();
        }
    }
}

TEST_F(SettingsTest, NameRule) {
    EXPECT_EQ(load_settings({}).name_rule, "as-is");
    // Trimmed and lowered before it is compared with the three known rules.
    EXPECT_EQ(load_settings({{"NAME_RULE", " Camera "}}).name_rule, "camera");
    EXPECT_EQ(load_settings({{"name_rule", "folder"}}).name_rule, "folder");
    try {
        load_settings({{"NAME_RULE", "date"}});
        ADD_FAILURE() << "accepted date";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "Invalid value for name_rule: 'date' (expected as-is, folder or camera)");
    }
}

TEST_F(SettingsTest, ApiBaseUrl) {
    // Begins with the closing quote, since it is appended directly to the value that the failure
    // shows.
    const std::string scheme_error = "' (expected an address that starts with https:// or http://)";
    struct Case {
        const char* label;
        std::string env_file;     // when not empty, .env holds the setting and the environment not
        std::string environment;  // the environment's value otherwise
        std::optional<std::string> loaded;  // none: the loading fails naming the setting
        std::string shown;                  // the value the failure quotes
        bool warns = false;
    };
    const Case cases[] = {
        {"trimmed", "", "  https://api.example.com/ \t", "https://api.example.com/", ""},
        {"trimmed in .env", "API_BASE_URL=  \"  https://api.example.com\"\n", "",
         "https://api.example.com", ""},
        {"scheme in capitals", "", "HTTPS://api.example.com", "HTTPS://api.example.com", ""},
        {"loopback address", "", "http://127.0.0.1:8000/base", "http://127.0.0.1:8000/base", ""},
        {"localhost", "", "http://LocalHost:8000", "http://LocalHost:8000", ""},
        {"IPv6 loopback", "", "http://[::1]:8000", "http://[::1]:8000", ""},
        {"plain http to another computer", "", "http://photos.example.com",
         "http://photos.example.com", "", true},
        {"a name that only starts like loopback", "", "http://127.0.0.1.example.com/",
         "http://127.0.0.1.example.com/", "", true},
        {"no scheme", "", "api.kestrova.com", std::nullopt, "api.kestrova.com"},
        {"another scheme", "", "ftp://api.example.com", std::nullopt, "ftp://api.example.com"},
        {"empty", "", "", std::nullopt, ""},
        {"unclosed quote", "API_BASE_URL=\"https://api.example.com\n", "", std::nullopt,
         "\"https://api.example.com"},
    };
    for (const Case& c : cases) {
        std::error_code ignored;
        // Removes the file of an earlier case, so that each case has a single source for the
        // address. This overload reports through the error code instead of throwing.
        fs::remove(".env", ignored);
        std::map<std::string, std::string> environment;
        // The "empty" case comes through here as well: the variable is present with an empty
        // value, and that must fail instead of giving the default address.
        if (c.env_file.empty()) {
            environment["API_BASE_URL"] = c.environment;
        } else {
            write_env_file(c.env_file);
        }
        std::vector<std::string> warnings;
        try {
            const Settings loaded = load_settings(
                environment, [&](const std::string& line) { warnings.push_back(line); });
            // Also catches a load that should have failed: an address never equals an empty
            // optional.
            EXPECT_EQ(std::optional(loaded.api_base_url), c.loaded) << c.label;
        } catch (const std::runtime_error& error) {
            // A case that expects an address must not end up here; the message is compared in
            // full, with the value as it was after trimming.
            EXPECT_FALSE(c.loaded) << c.label << ": " << error.what();
            EXPECT_EQ(error.what(), "Invalid value for api_base_url: '" + c.shown + scheme_error)
                << c.label;
        }
        if (c.warns) {
            // An ASSERT, because the next line reads the first element. The cases that warn all
            // have an address in loaded, so dereferencing it is fine.
            ASSERT_EQ(warnings.size(), 1u) << c.label;
            EXPECT_EQ(warnings[0], "Warning: api_base_url " + *c.loaded +
                                       " is plain http: photos, event codes and emails travel "
                                       "unencrypted.");
        } else {
            EXPECT_TRUE(warnings.empty()) << c.label;
        }
    }
}

TEST_F(SettingsTest, DotEnvMustBeUtf8Text) {
    const std::string settings = "UPLOAD_RETRIES=2\n";
    // Widens each character with a zero byte, after it for little endian and before it for big
    // endian, which is enough for ASCII text. The 17 characters become 34 bytes, or 36 with the
    // mark.
    auto utf16 = [&](bool little_endian, bool with_bom) {
        std::string bytes = !with_bom ? "" : little_endian ? "\xFF\xFE" : "\xFE\xFF";
        for (const char c : settings) {
            // The braces matter: they build a string of exactly these two characters, whereas
            // parentheses would select the constructor that takes a count and a character.
            bytes += little_endian ? std::string{c, '\0'} : std::string{'\0', c};
        }
        return bytes;
    };
    // Without a mark, the UTF-16 bytes are ASCII characters and zeros, which are well-formed
    // UTF-8, so checking the encoding alone would let them through. In the Latin-1 case the byte
    // E9 announces a longer sequence that the line break cuts short.
    const std::pair<const char*, std::string> cases[] = {
        {"UTF-16 LE with BOM", utf16(true, true)},
        {"UTF-16 BE with BOM", utf16(false, true)},
        {"UTF-16 LE without BOM", utf16(true, false)},
        {"Latin-1", "# caf\xE9\n" + settings},
    };
    // Made absolute against the working directory that SetUp chose, because the message gives the
    // full path.
    const std::string expected = "The settings file " + kestrova::utf8_of(fs::absolute(".env")) +
                                 " is not UTF-8 text; save it as UTF-8";
    for (const auto& [label, bytes] : cases) {
        write_env_file(bytes);
        try {
            load_settings({});
            ADD_FAILURE() << label << " was read";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), expected) << label;
        }
    }
    // The counterpart: accented letters in proper UTF-8 do not stop the file from loading.
    write_env_file("# Caf\xC3\xA9 Gr\xC3\xBCnau\n" + settings);
    EXPECT_EQ(load_settings({}).upload_retries, 2);
}

TEST_F(SettingsTest, EveryKindOfLineEnd) {
    // Uses a lone CR, a CRLF, an empty line ended by CR, an LF, and a CR at the very end. If a
    // lone CR did not end a line, the first value would run on into "2\rUPLOAD_WORKERS=5" and be
    // no number.
    write_env_file(
        "UPLOAD_RETRIES=2\rUPLOAD_WORKERS=5\r\n\rupload_timeout_seconds=45\nAPI_BASE_URL="
        "https://api.example.com\r");
    const Settings loaded = load_settings({});
    EXPECT_EQ(loaded.upload_retries, 2);
    EXPECT_EQ(loaded.upload_workers, 5);
    EXPECT_EQ(loaded.upload_timeout_seconds, 45);
    EXPECT_EQ(loaded.api_base_url, "https://api.example.com");
}

TEST_F(SettingsTest, BadValueInDotEnvNamesTheSetting) {
    write_env_file("UPLOAD_TIMEOUT_SECONDS=fast\n");
    EXPECT_THROW(
        {
            try {
                load_settings({});
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(
                    error.what(),
                    "Invalid value for upload_timeout_seconds: 'fast' (expected a whole number)");
                // Thrown again so that EXPECT_THROW sees it; the inner catch is there only to
                // compare the text.
                throw;
            }
        },
        std::runtime_error);
}

// The platform, environment and home are all arguments, so every layout is checked on whatever
// system runs the test.
TEST(DataDir, BaseDirectoryByPlatform) {
    TempDir home;
    TempDir local;
    const fs::path tail = fs::path("Kestrova") / "ZadevuvavadaDuzadi";
    struct Case {
        Platform platform;
        std::map<std::string, std::string> environment;
        fs::path expected;
    };
    // On Windows the variable is found whatever its case, and a missing or empty one falls back to
    // AppData/Local under the home. macOS pays no attention to it.
    const Case cases[] = {
        {Platform::windows, {{"LOCALAPPDATA", local.path().string()}}, local.path() / tail},
        {Platform::windows, {{"LocalAppData", local.path().string()}}, local.path() / tail},
        {Platform::windows, {}, home.path() / "AppData" / "Local" / tail},
        {Platform::windows, {{"LOCALAPPDATA", ""}}, home.path() / "AppData" / "Local" / tail},
        {Platform::macos,
         {{"LOCALAPPDATA", local.path().string()}},
         home.path() / "Library" / "Application Support" / tail},
        {Platform::other, {}, home.path() / ".local" / "share" / tail},
    };
    for (const Case& c : cases) {
        // The call creates the folder as well as naming it, which the checks below confirm.
        const fs::path dir = kestrova::paths::get_data_dir(c.platform, c.environment, home.path());
        EXPECT_EQ(dir, c.expected);
        EXPECT_TRUE(fs::is_directory(dir));
        // An existing directory is no error.
        EXPECT_EQ(kestrova::paths::get_data_dir(c.platform, c.environment, home.path()), dir);
    }
}

TEST(DataDir, FileInTheWayFails) {
    TempDir home;
    write_file(home.path() / ".local" / "share" / "Kestrova", "not a folder");
    EXPECT_THROW(kestrova::paths::get_data_dir(Platform::other, {}, home.path()),
                 fs::filesystem_error);
    // Now the last folder itself is a file, not its parent. It uses another home, "b", because the
    // first one is already blocked one level higher.
    write_file(home.path() / "b" / ".local" / "share" / "Kestrova" / "ZadevuvavadaDuzadi", "file");
    EXPECT_THROW(kestrova::paths::get_data_dir(Platform::other, {}, home.path() / "b"),
                 fs::filesystem_error);
}

TEST(DataDir, PrefsFileUnderHome) {
    TempDir home;
    // Points HOME at a temporary folder, so the user's own data folder is not touched. Declared
    // after home, it is undone before that folder goes.
    ScopedVariable variable("HOME", home.path().c_str());
    const fs::path prefs = kestrova::paths::get_prefs_file();
    EXPECT_EQ(prefs, home.path() / ".local/share/Kestrova/ZadevuvavadaDuzadi/upload_prefs.json");
    EXPECT_TRUE(fs::is_directory(prefs.parent_path()));
}

TEST(AppDir, DevelopmentRunIsTheSourceFolder) {
    // The rest holds only for a run from the source tree, so the test stops here otherwise.
    ASSERT_FALSE(kestrova::paths::is_frozen());
    const fs::path dir = kestrova::paths::get_app_dir();
    EXPECT_TRUE(fs::is_regular_file(dir / "settings/config.h"));
    // The path is already resolved: no symbolic links and no "." or ".." are left in it.
    EXPECT_EQ(dir, fs::canonical(dir));
}

TEST(AssetPath, LookupOrder) {
    TempDir app;
    TempDir resources;
    // both.png lies in both places, so the path that is returned shows which directory was
    // searched first.
    write_file(app.path() / "assets" / "both.png", "app");
    write_file(resources.path() / "assets" / "both.png", "resource");
    write_file(app.path() / "assets" / "app-only.png", "app");
    // A folder with an image's name must not count as a find.
    fs::create_directories(app.path() / "assets" / "folder.png");

    using kestrova::paths::asset_search_dirs;
    using kestrova::paths::find_asset;
    // When packaged, the resource directory is searched first and the app directory fills in what
    // it lacks.
    const auto packaged = asset_search_dirs(true, app.path(), resources.path());
    EXPECT_EQ(find_asset(packaged, {"assets", "both.png"}),
              resources.path() / "assets" / "both.png");
    EXPECT_EQ(find_asset(packaged, {"assets", "app-only.png"}),
              app.path() / "assets" / "app-only.png");
    EXPECT_EQ(find_asset(packaged, {"assets", "folder.png"}), std::nullopt);
    EXPECT_EQ(find_asset(packaged, {"assets", "missing.png"}), std::nullopt);

    // A packaged build without resource directory, and a development run, look only in the app dir.
    EXPECT_EQ(asset_search_dirs(true, app.path(), std::nullopt), std::vector<fs::path>{app.path()});
    // The resource directory is passed but ignored, because the first argument says this is no
    // packaged run.
    const auto development = asset_search_dirs(false, app.path(), resources.path());
    EXPECT_EQ(find_asset(development, {"assets", "both.png"}), app.path() / "assets" / "both.png");

    EXPECT_EQ(kestrova::paths::get_asset_path({"assets", "no-such-icon.png"}), std::nullopt);
    EXPECT_EQ(kestrova::paths::get_asset_path({"settings/config.h"}),
              kestrova::paths::get_app_dir() / "settings/config.h");
}

TEST(Bootstrap, CertificateVariablesOnlyWhereNotSet) {
    TempDir dir;
    // The file is never created: the function only hands the path on.
    const fs::path bundle = dir.path() / "bundle.pem";
    {
        ScopedVariable ssl("SSL_CERT_FILE", "/somewhere/else.pem");
        ScopedVariable requests("REQUESTS_CA_BUNDLE", nullptr);
        kestrova::bootstrap::_configure_ssl_certificates(bundle);
        EXPECT_STREQ(std::getenv("SSL_CERT_FILE"), "/somewhere/else.pem");
        EXPECT_STREQ(std::getenv("REQUESTS_CA_BUNDLE"), bundle.c_str());
    }
    {
        ScopedVariable ssl("SSL_CERT_FILE", nullptr);
        // An empty value still counts as set, so it is left alone.
        ScopedVariable requests("REQUESTS_CA_BUNDLE", "");
        kestrova::bootstrap::_configure_ssl_certificates(bundle);
        EXPECT_STREQ(std::getenv("SSL_CERT_FILE"), bundle.c_str());
        EXPECT_STREQ(std::getenv("REQUESTS_CA_BUNDLE"), "");
    }
    {
        ScopedVariable ssl("SSL_CERT_FILE", nullptr);
        ScopedVariable requests("REQUESTS_CA_BUNDLE", nullptr);
        // With no bundle found, neither variable is created.
        kestrova::bootstrap::_configure_ssl_certificates(std::nullopt);
        EXPECT_EQ(std::getenv("SSL_CERT_FILE"), nullptr);
        EXPECT_EQ(std::getenv("REQUESTS_CA_BUNDLE"), nullptr);
    }
    {
        // On Windows the requests trust the system's store unless the user named a file.
        ScopedVariable ssl("SSL_CERT_FILE", nullptr);
        ScopedVariable requests("REQUESTS_CA_BUNDLE", nullptr);
        kestrova::bootstrap::_configure_ssl_certificates(bundle, kestrova::Platform::windows);
        EXPECT_EQ(std::getenv("SSL_CERT_FILE"), nullptr);
        EXPECT_STREQ(std::getenv("REQUESTS_CA_BUNDLE"), bundle.c_str());
    }
}

TEST(Bootstrap, CaBundleCandidatesPerPlatformAreFullyQualified) {
    const std::vector<std::string> linux_system = {"/etc/ssl/certs/ca-certificates.crt",
                                                   "/etc/pki/tls/certs/ca-bundle.crt",
                                                   "/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem"};
    // Puts the given paths before the four system locations, since the order of the candidates is
    // part of what is compared.
    const auto with_system = [&](std::vector<std::string> first) {
        first.insert(first.end(), linux_system.begin(), linux_system.end());
        return first;
    };
    struct Case {
        const char* label;
        Platform platform;
        std::vector<fs::path> packaged_dirs;
        std::string curl_built_in;
        std::vector<std::string> expected;
    };
    // The paths are worked out without looking at the disk, so Windows ones can be checked
    // anywhere. "/Kestrova" names no drive and would depend on the current one, so Windows drops
    // it. The path built into curl is used only on the other platforms, and there only when
    // absolute: "cacert.pem" is left out.
    const std::vector<Case> cases = {
        {"windows packaged",
         Platform::windows,
         {"C:/Program Files/Kestrova/resources", "C:/Program Files/Kestrova"},
         "/etc/ssl/cert.pem",
         {"C:/Program Files/Kestrova/resources/cacert.pem",
          "C:/Program Files/Kestrova/cacert.pem"}},
        {"windows share",
         Platform::windows,
         {"//server/apps/Kestrova"},
         "",
         {"//server/apps/Kestrova/cacert.pem"}},
        {"windows drive root relative",
         Platform::windows,
         {"/Kestrova", "Kestrova"},
         "/etc/ssl/cert.pem",
         {}},
        {"windows development run", Platform::windows, {}, "C:/curl/cacert.pem", {}},
        {"macos packaged",
         Platform::macos,
         {"/Applications/Kestrova.app/Contents/Resources"},
         "/etc/ssl/cert.pem",
         {"/Applications/Kestrova.app/Contents/Resources/cacert.pem"}},
        {"macos development run", Platform::macos, {}, "/etc/ssl/cert.pem", {}},
        {"linux packaged",
         Platform::other,
         {"/usr/share/kestrova"},
         "/etc/ssl/certs/x.crt",
         with_system({"/usr/share/kestrova/cacert.pem", "/etc/ssl/certs/x.crt"})},
        {"linux relative built-in", Platform::other, {}, "cacert.pem", with_system({})},
    };
    for (const Case& c : cases) {
        std::vector<std::string> found;
        for (const fs::path& candidate : kestrova::bootstrap::ca_bundle_candidates(
                 c.platform, c.packaged_dirs, c.curl_built_in)) {
            // Compared as text, because path equality would overlook a doubled separator.
            found.push_back(kestrova::utf8_of(candidate));
        }
        EXPECT_EQ(found, c.expected) << c.label;
    }
}

TEST(Bootstrap, DevelopmentRunMovesToTheSourceFolderBeforeSettingsLoad) {
    // Looked up before the directory changes, to be compared with the exported values at the end.
    // The test needs a bundle on the machine that runs it.
    const auto bundle = kestrova::bootstrap::find_ca_bundle();
    ASSERT_TRUE(bundle);
    EXPECT_TRUE(fs::is_regular_file(*bundle));

    TempDir elsewhere;
    const fs::path previous = fs::current_path();
    fs::current_path(elsewhere.path());
    // A trap: "notused" is no whole number, so reading this file would throw.
    write_file(elsewhere.path() / ".env", "UPLOAD_WORKERS=notused\n");
    ScopedVariable ssl("SSL_CERT_FILE", nullptr);
    ScopedVariable requests("REQUESTS_CA_BUNDLE", nullptr);
    kestrova::bootstrap::setup_environment();
    // Kept in a variable because the directory is put back before it is checked.
    const fs::path moved_to = fs::current_path();
    // The .env of the directory the program was started from is no longer seen: its bad value
    // would throw.
    EXPECT_NO_THROW(load_settings({}));
    fs::current_path(previous);

    EXPECT_EQ(moved_to, kestrova::paths::get_app_dir());
    EXPECT_STREQ(std::getenv("SSL_CERT_FILE"), bundle->c_str());
    EXPECT_STREQ(std::getenv("REQUESTS_CA_BUNDLE"), bundle->c_str());
}
