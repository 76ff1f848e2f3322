// kestrova-cli, the real binary, against the event service stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli_process.h"
#include "settings/prefs_file.h"
#include "support/camera_metadata.h"
#include "upload_fixture.h"

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string VALIDATE_PATH = "/api/photographer/validate-upload";
// The exit statuses the tests expect of the program. 130 follows the shell's convention for a
// program ended by Ctrl-C: 128 plus SIGINT's number, 2.
constexpr int DELIVERED = 0, SOME_FAILED = 1, USAGE = 2, UNREACHABLE = 3, CANCELLED = 130;

class CliTest : public ::testing::Test {
  protected:
    // The event's "2mb" rule is what the validate and dry-run tests later look for in the output,
    // so changing it here breaks their expected texts.
    void SetUp() override {
        service.seed_event(CODE, "Spring Gala", "2mb", {{EMAIL, "Ana Novak"}});
    }

    // A clean environment: the stand-in as the service, a home of its own (so the remembered
    // pair is the test's), no retries and no network hold to wait for, and a terminal type
    // although the output goes to pipes: what is piped must hold no terminal control codes all
    // the same.
    std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) const {
        std::map<std::string, std::string> values{
            {"PATH", std::getenv("PATH")},        {"HOME", home.path().string()},
            {"API_BASE_URL", service.base_url()}, {"UPLOAD_RETRIES", "0"},
            {"OFFLINE_WAIT_MINUTES", "0"},        {"TERM", "xterm-256color"}};
        // Assignment replaces a default of the same name, where insert would keep it. That is how
        // a test can point API_BASE_URL at a dead port or set UPLOAD_WORKERS.
        for (auto& [name, value] : extra) values[name] = value;
        return values;
    }

    // Appends the flags after the given arguments, so the subcommand stays first. The vector is
    // taken by value: the caller's list is not changed.
    std::vector<std::string> with_assignment(std::vector<std::string> args) const {
        args.insert(args.end(), {"--event-code", CODE, "--email", EMAIL});
        return args;
    }

    // Lies below the HOME that env() hands to the program, so a file written here is the one the
    // program reads. Its parent is also the data directory in which the receipt test expects the
    // reports folder.
    fs::path prefs_file() const {
        return home.path() / ".local/share/Kestrova/ZadevuvavadaDuzadi/upload_prefs.json";
    }

    // A set drops duplicates: a photo stored twice looks the same as one stored once. Tests that
    // must rule out a second sending also count the requests to UPLOAD_PATH.
    std::set<std::string> stored_names() {
        std::set<std::string> names;
        for (const auto& upload : service.uploads(CODE, EMAIL)) names.insert(upload.name);
        return names;
    }

    // Looks for the carriage return as well as the escape character, because the terminal status
    // line is redrawn with both.
    static void expect_no_control_codes(const CliResult& result) {
        for (const std::string* text : {&result.out, &result.err}) {
            EXPECT_EQ(text->find('\x1b'), std::string::npos) << *text;
            EXPECT_EQ(text->find('\r'), std::string::npos) << *text;
        }
    }

    EventServiceStandIn service;
    TempDir home;
    TempDir folder;
};

// The text form is checked by fragments and the JSON form by fields, so the wording around the
// event, name and rule may change without breaking this test.
TEST_F(CliTest, ValidatePrintsTheAssignmentAndItsQualityRule) {
    const CliResult result = run_cli(with_assignment({"validate"}), env());
    EXPECT_EQ(result.status, DELIVERED) << result.err;
    EXPECT_NE(result.out.find("Assigned to \"Spring Gala\" as Ana Novak"), std::string::npos);
    EXPECT_NE(result.out.find("2mb"), std::string::npos) << result.out;
    expect_no_control_codes(result);

    // Parsing the whole of stdout also proves that nothing but JSON was printed there.
    const CliResult json = run_cli(with_assignment({"validate", "--json"}), env());
    const auto parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed["event_name"], "Spring Gala");
    EXPECT_EQ(parsed["photographer_name"], "Ana Novak");
    EXPECT_EQ(parsed["photo_quality"], "2mb");
}

// Gives each source its own code and email, so the pair that reaches the service tells which
// source won. The last case shows that the two fields are resolved apart: the email comes from the
// flag while the code, 33333333, still comes from the remembered pair.
TEST_F(CliTest, AssignmentComesFromFlagsThenEnvironmentThenRememberedPair) {
    // write_prefs does not create missing folders; it throws when the parent is absent.
    fs::create_directories(prefs_file().parent_path());
    write_prefs(prefs_file(), {"33333333", "prefs@example.com"});
    const std::map<std::string, std::string> environment{{"KESTROVA_EVENT_CODE", "22222222"},
                                                         {"KESTROVA_EMAIL", "env@example.com"}};
    const struct {
        const char* name;
        std::vector<std::string> flags;
        std::map<std::string, std::string> environment;
        std::string code, email;
    } cases[] = {
        {"flags win",
         {"--event-code", "11111111", "--email", "flag@example.com"},
         environment,
         "11111111",
         "flag@example.com"},
        {"environment next", {}, environment, "22222222", "env@example.com"},
        {"remembered last", {}, {}, "33333333", "prefs@example.com"},
        {"each field on its own",
         {"--email", "flag@example.com"},
         {},
         "33333333",
         "flag@example.com"},
    };
    for (const auto& c : cases) {
        // Without this the log would still hold the earlier cases' requests and the count of one
        // below would fail from the second case on.
        service.clear_log();
        std::vector<std::string> args{"validate"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const CliResult result = run_cli(args, env(c.environment));
        // The stand-in knows none of these pairs: the service refuses, which is a usage error.
        EXPECT_EQ(result.status, USAGE) << c.name;
        const auto sent = service.requests(VALIDATE_PATH);
        // Must be an ASSERT: with an empty list the sent[0] below would read past the end.
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(sent[0].form_value("event_code"), c.code) << c.name;
        EXPECT_EQ(sent[0].form_value("email"), c.email) << c.name;
    }
}

// The same setting is named in two ways: the message uses --limit when the value came from the
// flag, and upload_limit when it came from the environment, so the user knows where to correct it.
TEST_F(CliTest, ASpeedLimitThatDoesNotReadIsAUsageErrorNamingIt) {
    const struct {
        std::vector<std::string> args;
        std::map<std::string, std::string> environment;
        const char* message;
    } cases[] = {
        {with_assignment({"upload", folder.path().string(), "--limit", "fast"}),
         {},
         "Invalid value for --limit: 'fast'"},
        {with_assignment({"upload", folder.path().string()}),
         {{"UPLOAD_LIMIT", "2MB"}},
         "Invalid value for upload_limit: '2MB'"},
    };
    for (const auto& c : cases) {
        const CliResult result = run_cli(c.args, env(c.environment));
        EXPECT_EQ(result.status, USAGE) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    // The log is not cleared between the cases, so this one check covers both runs.
    EXPECT_TRUE(service.requests(UPLOAD_PATH).empty());
}

// The cases are a code of seven digits, an email without a dot in its domain, and no assignment at
// all. In the last one both fields are missing and the message about the code is expected.
TEST_F(CliTest, PairNotReadyIsRefusedWithTheWindowsMessagesAndNoRequest) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"validate", "--event-code", "1234567", "--email", EMAIL},
         "Enter the 8-digit event code from your event admin."},
        {{"validate", "--event-code", CODE, "--email", "ana@example"},
         "Enter your registered email address."},
        {{"upload", folder.path().string()}, "Enter the 8-digit event code from your event admin."},
    };
    for (const auto& c : cases) {
        const CliResult result = run_cli(c.args, env());
        EXPECT_EQ(result.status, USAGE);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    // Checked before the runs below and after all the cases, so it shows that the refusals were
    // made locally, without asking the service.
    EXPECT_TRUE(service.requests(VALIDATE_PATH).empty());
    // Errors in the command line itself give the same status as an assignment that is not ready,
    // while asking for help counts as success.
    EXPECT_EQ(run_cli({"upload"}, env()).status, USAGE);  // FOLDER missing
    EXPECT_EQ(run_cli({"frobnicate"}, env()).status, USAGE);
    EXPECT_EQ(run_cli({"upload", "--help"}, env()).status, DELIVERED);
}

// Whatever answers before the run in the service's place is said in one plain sentence with the
// system's text after it, and the exit status says which it was: 3 when the service was not
// reached or something else answered, 2 only when the service refused.
TEST_F(CliTest, AStartThatDidNotReachTheServiceExitsWithThreeInPlainWords) {
    struct Case {
        const char* label;
        std::vector<ScriptedAnswer> answers;
        int status;
        std::string said;  // the whole message after "kestrova-cli: "
    };
    const Case cases[] = {
        {"maintenance",
         {ScriptedAnswer::detail(503, "Down for maintenance")},
         UNREACHABLE,
         "The Kestrova service could not be reached: Down for maintenance"},
        {"a gateway's page",
         {ScriptedAnswer::html(502, "<html><h1>Bad gateway</h1></html>")},
         UNREACHABLE,
         "The Kestrova service could not be reached: HTTP 502"},
        {"a login page",
         {ScriptedAnswer::html(200, "<!DOCTYPE html><html>Hotel Wi-Fi</html>")},
         UNREACHABLE,
         "The network answered with a web page instead of the Kestrova service: if this Wi-Fi "
         "needs a login, open a browser, sign in, and start again."},
        {"a redirect to a portal",
         {ScriptedAnswer::redirect(302, "http://portal.venue.example/login")},
         UNREACHABLE,
         "The network answered with a web page instead of the Kestrova service: if this Wi-Fi "
         "needs a login, open a browser, sign in, and start again."},
        {"a redirect loop",
         {ScriptedAnswer::redirect(302, VALIDATE_PATH)},
         UNREACHABLE,
         "The answer did not come from the Kestrova service: HTTP 302 (a redirect) instead of "
         "the service's answer"},
        {"a refused assignment",
         {ScriptedAnswer::detail(403, "Not assigned to this event")},
         USAGE,
         "Not assigned to this event"},
    };
    for (const Case& c : cases) {
        service.script(VALIDATE_PATH, c.answers);
        const CliResult result = run_cli(with_assignment({"validate"}), env());
        EXPECT_EQ(result.status, c.status) << c.label << ": " << result.err;
        EXPECT_EQ(result.err, "kestrova-cli: " + c.said + "\n") << c.label;
    }
    const CliResult refused =
        run_cli(with_assignment({"validate"}), env({{"API_BASE_URL", "http://127.0.0.1:1"}}));
    EXPECT_EQ(refused.status, UNREACHABLE) << refused.err;
    EXPECT_TRUE(
        refused.err.starts_with("kestrova-cli: The Kestrova service could not be reached: "))
        << refused.err;
    EXPECT_NE(refused.err.find("Couldn't connect to server"), std::string::npos) << refused.err;
}

// Exit 2 and 3 with --json still print one object on stdout: what went wrong and the status.
TEST_F(CliTest, JsonCarriesTheErrorOfARefusedOrUnreachableStart) {
    const CliResult unreachable = run_cli(with_assignment({"validate", "--json"}),
                                          env({{"API_BASE_URL", "http://127.0.0.1:1"}}));
    ASSERT_EQ(unreachable.status, UNREACHABLE) << unreachable.err;
    const auto said = nlohmann::json::parse(unreachable.out);
    EXPECT_EQ(said["exit"], UNREACHABLE);
    EXPECT_FALSE(said["error"].get<std::string>().empty());

    const CliResult bad_setting =
        run_cli(with_assignment({"upload", folder.path().string(), "--json"}),
                env({{"UPLOAD_RETRIES", "-1"}}));
    ASSERT_EQ(bad_setting.status, USAGE);
    const CliResult bad_flag = run_cli({"upload", "--json", "--frobnicate"}, env());
    ASSERT_EQ(bad_flag.status, USAGE);
    EXPECT_EQ(nlohmann::json::parse(bad_flag.out)["exit"], USAGE) << bad_flag.out;
    EXPECT_EQ(nlohmann::json::parse(bad_setting.out),
              (nlohmann::json{
                  {"error", "Invalid value for upload_retries: '-1' (expected 0 or more retries)"},
                  {"exit", USAGE}}));
}

// One delivery of an event at a time: a second start is refused with the holder's name while the
// first runs, and a holder killed outright leaves nothing in the way.
TEST_F(CliTest, OneDeliveryOfAnEventAtATimeAndADeadHoldersLockIsTakenOver) {
    make_photo(folder.path() / "first.jpg", 1);
    {
        CliProcess watch(with_assignment({"watch", folder.path().string()}), env());
        ASSERT_TRUE(watch.wait_for_stderr("OK — first.jpg", 60s)) << watch.err_so_far();
        const CliResult refused =
            run_cli(with_assignment({"upload", folder.path().string(), "--json"}), env());
        EXPECT_EQ(refused.status, USAGE) << refused.err;
        const std::string error = nlohmann::json::parse(refused.out)["error"];
        EXPECT_TRUE(error.starts_with(
            "A delivery for this event is already running (kestrova-cli watch, started "))
            << error;
        // Another event, or a dry run, is not in the way.
        service.seed_event("87654321", "Other", "2mb", {{EMAIL, "Ana Novak"}});
        EXPECT_EQ(run_cli({"upload", folder.path().string(), "--event-code", "87654321", "--email",
                           EMAIL},
                          env())
                      .status,
                  DELIVERED);
        EXPECT_EQ(
            run_cli(with_assignment({"upload", folder.path().string(), "--dry-run"}), env()).status,
            DELIVERED);
        watch.signal(SIGKILL);
        watch.finish();
    }
    make_photo(folder.path() / "second.jpg", 2);
    const CliResult after = run_cli(with_assignment({"upload", folder.path().string()}), env());
    EXPECT_EQ(after.status, DELIVERED) << after.err;
    EXPECT_EQ(stored_names(), (std::set<std::string>{"first.jpg", "second.jpg"}));
}

// Two uploads of one folder started together: one delivers, the other is refused, and the
// service holds every photo once.
TEST_F(CliTest, TwoUploadsOfOneEventStartedTogetherSendEachPhotoOnce) {
    for (int i = 0; i < 4; ++i) make_photo(folder.path() / ("p" + std::to_string(i) + ".jpg"), i);
    // The uploads wait until the second start has been refused, so the two surely overlap.
    service.script(UPLOAD_PATH, std::vector<ScriptedAnswer>(4, ScriptedAnswer::held("refused")));
    CliProcess one(with_assignment({"upload", folder.path().string()}), env());
    CliProcess two(with_assignment({"upload", folder.path().string()}), env());
    const std::string busy = "A delivery for this event is already running";
    bool refused = false;
    for (const auto deadline = std::chrono::steady_clock::now() + 60s;
         !refused && std::chrono::steady_clock::now() < deadline;) {
        refused = one.wait_for_stderr(busy, 1s) || two.wait_for_stderr(busy, 1s);
    }
    ASSERT_TRUE(refused) << one.err_so_far() << two.err_so_far();
    service.release("refused");
    const CliResult first = one.finish();
    const CliResult second = two.finish();
    EXPECT_EQ(std::multiset<int>({first.status, second.status}),
              (std::multiset<int>{DELIVERED, USAGE}))
        << first.err << second.err;
    EXPECT_EQ(service.uploads(CODE, EMAIL).size(), 4u);
    EXPECT_EQ(service.requests(UPLOAD_PATH).size(), 4u);
}

// Three photos, one of them already known to the service, so the counts must add up as 2 uploaded
// + 1 skipped + 0 failed = 3 in total. A second run over the same folder then has nothing left to
// send.
TEST_F(CliTest, UploadReportsOnStdoutAndJsonMatchesTheRun) {
    make_photo(folder.path() / "a.jpg", 1);
    make_photo(folder.path() / "day2" / "b.jpg", 2);
    make_photo(folder.path() / "old.jpg", 3);
    service.seed_uploaded(CODE, EMAIL, {"old.jpg"});

    const CliResult result =
        run_cli(with_assignment({"upload", folder.path().string(), "--json"}), env());
    EXPECT_EQ(result.status, DELIVERED) << result.err;
    expect_no_control_codes(result);
    // Progress must stay off stdout in JSON mode: one stray line there would make this parse
    // throw.
    const auto summary = nlohmann::json::parse(result.out);
    EXPECT_EQ(summary["event_name"], "Spring Gala");
    EXPECT_EQ(summary["folder"], folder.path().string());
    EXPECT_EQ(summary["total_files"], 3);
    EXPECT_EQ(summary["uploaded"], 2);
    EXPECT_EQ(summary["skipped"], 1);
    EXPECT_EQ(summary["failed"], 0);
    EXPECT_EQ(summary["failures"], nlohmann::json::array());
    EXPECT_EQ(summary["cancelled"], false);
    // old.jpg is absent because seeding a name does not store an upload. b.jpg is stored without
    // its day2 folder: the service knows photos by their bare names.
    EXPECT_EQ(stored_names(), (std::set<std::string>{"a.jpg", "b.jpg"}));
    // Progress went to stderr, one message per line.
    EXPECT_NE(result.err.find("[3/3] OK — "), std::string::npos) << result.err;

    // The two photos sent by the first run now count as already uploaded along with old.jpg, which
    // makes three skipped.
    const CliResult again = run_cli(with_assignment({"upload", folder.path().string()}), env());
    EXPECT_EQ(again.status, DELIVERED);
    // rfind with position 0 can match only at the start of the text, so a result of 0 means that
    // the output begins with this heading.
    EXPECT_EQ(again.out.rfind("Upload summary\n", 0), 0u) << again.out;
    EXPECT_NE(again.out.find("  Skipped (already uploaded): 3"), std::string::npos);
}

TEST_F(CliTest, FailedPhotosGiveStatusOneAndAreListed) {
    make_photo(folder.path() / "a.jpg", 1);
    service.script(UPLOAD_PATH, {ScriptedAnswer::detail(400, "Photo rejected")});
    const CliResult result =
        run_cli(with_assignment({"upload", folder.path().string(), "--json"}), env());
    EXPECT_EQ(result.status, SOME_FAILED) << result.err;
    const auto summary = nlohmann::json::parse(result.out);
    EXPECT_EQ(summary["failed"], 1);
    EXPECT_EQ(summary["failures"],
              nlohmann::json::parse(R"([{"filename": "a.jpg", "error": "Photo rejected",
                                         "state": "failed", "kind": "service_answer"}])"));
}

// Each run leaves a receipt in the data directory's reports folder; the summary names it.
TEST_F(CliTest, SummaryAndJsonNameTheRunsReceipt) {
    make_photo(folder.path() / "a.jpg", 1);
    const CliResult json =
        run_cli(with_assignment({"upload", folder.path().string(), "--json"}), env());
    ASSERT_EQ(json.status, DELIVERED) << json.err;
    const fs::path receipt = nlohmann::json::parse(json.out)["receipt"].get<std::string>();
    EXPECT_EQ(receipt.parent_path(), prefs_file().parent_path() / "reports");
    std::ifstream in(receipt, std::ios::binary);
    std::string first_line;
    std::getline(in, first_line);
    // UTF-8 with its mark, so that a spreadsheet shows non-ASCII names right.
    EXPECT_EQ(first_line.rfind("\xEF\xBB\xBF# Finished ", 0), 0u) << first_line;

    const CliResult text = run_cli(with_assignment({"upload", folder.path().string()}), env());
    ASSERT_EQ(text.status, DELIVERED) << text.err;
    const std::string said =
        "\nReceipt: " + (prefs_file().parent_path() / "reports").string() + "/";
    EXPECT_NE(text.out.find(said), std::string::npos) << text.out;

    // Every fact of the text report has its field; a receipt that could not be written is in
    // the report, not only on stderr.
    const auto facts = nlohmann::json::parse(json.out);
    EXPECT_TRUE(facts.contains("network") && facts["network"].is_null()) << json.out;
    EXPECT_TRUE(facts.contains("delivery_check") && facts["delivery_check"].is_null());
    EXPECT_TRUE(facts["receipt_problem"].is_null());
    fs::remove_all(prefs_file().parent_path() / "reports");
    std::ofstream(prefs_file().parent_path() / "reports") << "in the way";
    make_photo(folder.path() / "b.jpg", 2);
    const CliResult unwritten =
        run_cli(with_assignment({"upload", folder.path().string(), "--json"}), env());
    ASSERT_EQ(unwritten.status, DELIVERED) << unwritten.err;
    const auto without = nlohmann::json::parse(unwritten.out);
    EXPECT_TRUE(without["receipt"].is_null());
    EXPECT_FALSE(without["receipt_problem"].get<std::string>().empty()) << unwritten.out;
    make_photo(folder.path() / "c.jpg", 3);
    const CliResult unwritten_text =
        run_cli(with_assignment({"upload", folder.path().string()}), env());
    EXPECT_NE(unwritten_text.out.find("\n  Receipt could not be written: "), std::string::npos)
        << unwritten_text.out;
}

// --retry-failed sends exactly what the event's last receipt lists as failed, and says so
// plainly when there is no receipt or nothing failed.
TEST_F(CliTest, RetryFailedSendsWhatTheLastReceiptListsAsFailed) {
    // Nothing has run yet in this test's fresh home, so there is no receipt to read from. That is
    // a usage error, unlike the last run below, where a receipt exists but lists no failure.
    const CliResult none = run_cli(with_assignment({"upload", "--retry-failed"}), env());
    EXPECT_EQ(none.status, USAGE);
    EXPECT_NE(none.err.find("No receipt of a run to event " + CODE + " yet"), std::string::npos)
        << none.err;

    make_photo(folder.path() / "a.jpg", 1);
    make_photo(folder.path() / "b.jpg", 2);
    service.script(UPLOAD_PATH, {ScriptedAnswer::detail(400, "Photo rejected")});
    // A single worker sends the photos one after the other, so the one scripted refusal falls on
    // a.jpg. With several workers b.jpg could meet it first and the names checked below would be
    // wrong.
    const CliResult first = run_cli(with_assignment({"upload", folder.path().string()}),
                                    env({{"UPLOAD_WORKERS", "1"}}));
    ASSERT_EQ(first.status, SOME_FAILED) << first.err;
    EXPECT_EQ(stored_names(), (std::set<std::string>{"b.jpg"}));

    // Drops the two uploads of the first run, so that the request count below belongs to the retry
    // alone.
    service.clear_log();
    // No folder is given: the files to send come from the receipt. The total of 1 instead of 2
    // shows that the folder was not scanned again.
    const CliResult retry = run_cli(with_assignment({"upload", "--retry-failed", "--json"}), env());
    EXPECT_EQ(retry.status, DELIVERED) << retry.err;
    const auto summary = nlohmann::json::parse(retry.out);
    EXPECT_EQ(summary["total_files"], 1);
    EXPECT_EQ(summary["uploaded"], 1);
    EXPECT_EQ(service.requests(UPLOAD_PATH).size(), 1u);
    EXPECT_EQ(stored_names(), (std::set<std::string>{"a.jpg", "b.jpg"}));

    // The retry wrote a newer receipt without failures, and that one is now the last. Having
    // nothing to send is a success.
    const CliResult nothing = run_cli(with_assignment({"upload", "--retry-failed"}), env());
    EXPECT_EQ(nothing.status, DELIVERED) << nothing.err;
    EXPECT_EQ(nothing.out.rfind("Nothing to send again", 0), 0u) << nothing.out;
}

// A run killed outright leaves rows only for what it did; sending again then offers the whole
// folder and sends exactly what the service lacks.
TEST_F(CliTest, RetryFailedAfterAKilledRunSendsExactlyWhatIsMissing) {
    std::set<std::string> all;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "p" + std::to_string(i) + ".jpg";
        make_photo(folder.path() / name, i);
        all.insert(name);
    }
    std::vector<ScriptedAnswer> answers(3, ScriptedAnswer::normal());
    answers.insert(answers.end(), 2, ScriptedAnswer::stall(60000));
    service.script(UPLOAD_PATH, answers);
    {
        CliProcess cli(with_assignment({"upload", folder.path().string()}), env());
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (service.requests(UPLOAD_PATH).size() < 5 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(service.requests(UPLOAD_PATH).size(), 5u) << cli.err_so_far();
        cli.signal(SIGKILL);
        cli.finish();
    }
    service.reset_faults();
    ASSERT_EQ(stored_names().size(), 3u);
    service.clear_log();
    const CliResult retry = run_cli(with_assignment({"upload", "--retry-failed"}), env());
    EXPECT_EQ(retry.status, DELIVERED) << retry.err;
    EXPECT_NE(retry.err.find("5 photos were not sent before the run stopped"), std::string::npos)
        << retry.err;
    EXPECT_EQ(service.requests(UPLOAD_PATH).size(), 5u);
    EXPECT_EQ(stored_names(), all);
    EXPECT_EQ(service.uploads(CODE, EMAIL).size(), 8u);
    // That run finished: nothing is left to send.
    const CliResult nothing = run_cli(with_assignment({"upload", "--retry-failed"}), env());
    EXPECT_NE(nothing.out.find("Nothing to send again"), std::string::npos) << nothing.out;
}

// Covers each outcome of a plan once: to be sent, already uploaded, and refused. The same promise
// is then checked for a Drive import, where photos must not be fetched either.
TEST_F(CliTest, DryRunListsWhatWouldBeSentAndSendsNothing) {
    make_photo(folder.path() / "a.jpg", 1);
    make_photo(folder.path() / "old.jpg", 2);
    make_photo(folder.path() / "sub" / "a.jpg", 4);  // the same name as a.jpg: not sent
    service.seed_uploaded(CODE, EMAIL, {"old.jpg"});
    const CliResult result =
        run_cli(with_assignment({"upload", folder.path().string(), "--dry-run", "--json"}), env());
    EXPECT_EQ(result.status, DELIVERED) << result.err;
    const auto plan = nlohmann::json::parse(result.out);
    EXPECT_EQ(plan["would_send"], nlohmann::json::array({"a.jpg"}));
    EXPECT_EQ(plan["already_uploaded"], nlohmann::json::array({"old.jpg"}));
    ASSERT_EQ(plan["refused"].size(), 1u);
    // The refused photo is named by its path within the folder, as the bare name a.jpg would not
    // tell it from the one that is sent. The error text names the shared name instead.
    EXPECT_EQ(plan["refused"][0]["filename"], "sub/a.jpg");
    EXPECT_NE(plan["refused"][0]["error"].get<std::string>().find("same name (a.jpg)"),
              std::string::npos);
    EXPECT_TRUE(service.requests(UPLOAD_PATH).empty());

    TempDir drive;
    make_photo(drive.path() / "Day 1" / "IMG_1.jpg", 3);
    service.map_drive_folder("https://drive.example/f/1", drive.path(), "svc@example.com", "Gala");
    const CliResult drive_plan =
        run_cli(with_assignment({"drive-import", "https://drive.example/f/1", "--dry-run"}), env());
    EXPECT_EQ(drive_plan.status, DELIVERED) << drive_plan.err;
    EXPECT_NE(drive_plan.out.find("Day 1/IMG_1.jpg"), std::string::npos) << drive_plan.out;
    // One search over both lines, so it also checks that the size rule stands directly above the
    // count.
    EXPECT_NE(drive_plan.out.find("\nThis event's rule: photos larger than 2 MB are reduced to "
                                  "fit.\nWould send 1 photo(s):"),
              std::string::npos)
        << drive_plan.out;
    EXPECT_TRUE(service.requests(UPLOAD_PATH).empty());
    // The scan request is allowed; downloading a photo's content is not.
    EXPECT_TRUE(service.requests(DRIVE_FILE_PATH).empty());
}

// Two camera bodies numbering alike, culled in a photo manager: the dry run names what goes under
// which name, and what the filter leaves out; the run sends exactly that.
TEST_F(CliTest, TwoCamerasWithARatingFilterAndFolderNames) {
    const std::string jpeg_a = jpeg_bytes(photo_image(96, 64, 1), 90);
    const std::string jpeg_b = jpeg_bytes(photo_image(96, 64, 2), 90);
    write_bytes(folder.path() / "CamA" / "DSC_5001.jpg", jpeg_a);
    write_bytes(folder.path() / "CamA" / "DSC_5001.xmp", xmp_packet("4", ""));
    write_bytes(folder.path() / "CamA" / "DSC_5002.jpg", jpeg_b);
    write_bytes(folder.path() / "CamB" / "DSC_5001.jpg", jpeg_b);
    write_bytes(folder.path() / "CamB" / "DSC_5001.JPG.xmp", xmp_packet("3", "Red"));
    write_bytes(folder.path() / "CamB" / "._DSC_5001.jpg",
                std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + std::string(500, '\0'));
    const std::vector<std::string> choices = {"--names", "folder", "--min-rating", "3"};
    auto args = with_assignment({"upload", folder.path().string(), "--dry-run"});
    args.insert(args.end(), choices.begin(), choices.end());
    const CliResult plan = run_cli(args, env());
    EXPECT_EQ(plan.status, DELIVERED) << plan.err;
    EXPECT_NE(plan.out.find("\nSending rated \u2605\u2605\u2605 and up.\nWould send 2 photo(s):\n"
                            "  CamA/DSC_5001.jpg \u2192 CamA_DSC_5001.jpg\n"
                            "  CamB/DSC_5001.jpg \u2192 CamB_DSC_5001.jpg\n"),
              std::string::npos)
        << plan.out;
    EXPECT_NE(plan.out.find("\nLeft out: 1 not picked; 1 not a photo (macOS metadata)."),
              std::string::npos)
        << plan.out;
    EXPECT_TRUE(service.requests(UPLOAD_PATH).empty());

    args = with_assignment({"upload", folder.path().string()});
    args.insert(args.end(), choices.begin(), choices.end());
    const CliResult run = run_cli(args, env());
    EXPECT_EQ(run.status, DELIVERED) << run.err;
    EXPECT_EQ(stored_names(), (std::set<std::string>{"CamA_DSC_5001.jpg", "CamB_DSC_5001.jpg"}));

    const CliResult bad = run_cli(
        with_assignment({"upload", folder.path().string(), "--names", "date", "--dry-run"}), env());
    EXPECT_EQ(bad.status, USAGE);
    EXPECT_NE(bad.err.find("Unknown naming rule \"date\": choose as-is, folder or camera."),
              std::string::npos)
        << bad.err;
    EXPECT_EQ(
        run_cli(with_assignment({"upload", folder.path().string(), "--min-rating", "6"}), env())
            .status,
        USAGE);
}

// The scan result goes to stderr and the summary to stdout, so each is looked for in its own
// stream. IMG_1.jpg is stored without its "Day 1" folder.
TEST_F(CliTest, DriveImportPrintsTheScanThenImports) {
    TempDir drive;
    make_photo(drive.path() / "Day 1" / "IMG_1.jpg", 1);
    make_photo(drive.path() / "IMG_2.jpg", 2);
    service.map_drive_folder("https://drive.example/f/2", drive.path(), "svc@example.com", "Gala");
    const CliResult result =
        run_cli(with_assignment({"drive-import", "https://drive.example/f/2"}), env());
    EXPECT_EQ(result.status, DELIVERED) << result.err;
    EXPECT_NE(result.err.find("\"Gala\": 2 image(s)"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("svc@example.com"), std::string::npos);
    EXPECT_NE(result.out.find("  Folder: Google Drive \"Gala\""), std::string::npos) << result.out;
    EXPECT_EQ(stored_names(), (std::set<std::string>{"IMG_1.jpg", "IMG_2.jpg"}));
}

// Needs no event, so the commands are run without with_assignment. The copy keeps its subfolder
// but changes its extension, since the output is JPEG whatever the source was.
TEST_F(CliTest, CompressWritesCopiesAndRefusesAnUnknownCap) {
    make_photo(folder.path() / "sub" / "a.png", 1);
    TempDir target;
    const CliResult result = run_cli(
        {"compress", folder.path().string(), target.path().string(), "--max", "1mb"}, env());
    EXPECT_EQ(result.status, DELIVERED) << result.err;
    EXPECT_TRUE(fs::is_regular_file(target.path() / "sub" / "a.jpg"));
    EXPECT_EQ(result.out.rfind("Compressed 1 / 1 image(s) to 1MB in ", 0), 0u) << result.out;

    // Without --max the cap is 2mb, unlike the 1mb given in the first run.
    const CliResult json =
        run_cli({"compress", folder.path().string(), target.path().string(), "--json"}, env());
    EXPECT_EQ(nlohmann::json::parse(json.out)["quality_key"], "2mb");

    // The refusal must quote the value the user typed.
    const CliResult bad = run_cli(
        {"compress", folder.path().string(), target.path().string(), "--max", "9mb"}, env());
    EXPECT_EQ(bad.status, USAGE);
    EXPECT_NE(bad.err.find("9mb"), std::string::npos);
}

// Ctrl-Z then fg in the middle of a run: the run goes on where it stopped and every photo
// arrives, none failed and none sent twice.
TEST_F(CliTest, StopAndContinueLoseNothing) {
    for (int i = 0; i < 4; ++i) make_photo(folder.path() / ("p" + std::to_string(i) + ".jpg"), i);
    service.set_delay_ms(700);  // a transfer is on its way when the stop comes
    CliProcess cli(with_assignment({"upload", folder.path().string()}), env());
    // The first OK shows that the run is in the middle of its work; a stop before that could hit
    // the program while it is still starting.
    ASSERT_TRUE(cli.wait_for_stderr("] OK — ", 60s)) << cli.err_so_far();
    // Ctrl-Z's SIGTSTP stops the program as SIGSTOP does (it keeps the default action); SIGSTOP
    // also stops it where a test runs without job control, in an orphaned process group that the
    // system does not stop for SIGTSTP.
    cli.signal(SIGSTOP);
    // SIGCONT discards a stop signal that is still pending, so sending it before the program has
    // really stopped would test nothing.
    ASSERT_TRUE(cli.wait_until_stopped()) << cli.err_so_far();
    cli.signal(SIGCONT);
    const CliResult result = cli.finish();
    EXPECT_EQ(result.status, DELIVERED) << result.err;
    EXPECT_EQ(result.err.find("FAIL"), std::string::npos) << result.err;
    EXPECT_EQ(stored_names(), (std::set<std::string>{"p0.jpg", "p1.jpg", "p2.jpg", "p3.jpg"}));
    // Four requests for four photos: an upload cut off by the stop and sent again would show here,
    // though not in the set of names above.
    EXPECT_EQ(service.requests(UPLOAD_PATH).size(), 4u);
}

// Three runs: a single Ctrl-C with the text summary, the same with JSON, and a double one. The
// first two let transfers under way finish and still report; the third leaves at once and prints
// no report.
TEST_F(CliTest, FirstCtrlCEndsWithACancelledSummarySecondExitsAtOnce) {
    for (int i = 0; i < 6; ++i) make_photo(folder.path() / ("p" + std::to_string(i) + ".jpg"), i);
    // Every answer takes long enough that the run is still busy when Ctrl-C arrives.
    service.set_delay_ms(1500);
    {
        CliProcess cli(with_assignment({"upload", folder.path().string()}), env());
        ASSERT_TRUE(cli.wait_for_stderr("] OK — ", 60s)) << cli.err_so_far();
        cli.signal(SIGINT);
        const CliResult result = cli.finish();
        EXPECT_EQ(result.status, CANCELLED) << result.err;
        EXPECT_NE(result.out.find("  Status: Cancelled"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("  Not sent (cancelled): "), std::string::npos) << result.out;
        expect_no_control_codes(result);
    }
    {
        // --json: every photo is uploaded, failed or listed as not sent.
        TempDir more;
        // A new folder with new names, because some of the p photos are already uploaded by now
        // and would be skipped, which would upset the sum of six below.
        for (int i = 0; i < 6; ++i) make_photo(more.path() / ("q" + std::to_string(i) + ".jpg"), i);
        CliProcess cli(with_assignment({"upload", more.path().string(), "--json"}), env());
        ASSERT_TRUE(cli.wait_for_stderr("] OK — ", 60s)) << cli.err_so_far();
        cli.signal(SIGINT);
        const CliResult result = cli.finish();
        EXPECT_EQ(result.status, CANCELLED) << result.err;
        const auto summary = nlohmann::json::parse(result.out);
        EXPECT_EQ(summary["cancelled"], true);
        // At least one, because the signal was sent after the first OK. The exact split depends on
        // timing, so otherwise only the sum is checked.
        EXPECT_GE(summary["uploaded"].get<int>(), 1);
        EXPECT_EQ(summary["uploaded"].get<int>() + summary["failed"].get<int>() +
                      summary["not_sent"].get<int>(),
                  6)
            << result.out;
    }
    // The ordinary delay is dropped and two uploads are held for 60 seconds instead, long enough
    // that the run cannot end by itself between the two signals.
    service.set_delay_ms(0);
    service.script(UPLOAD_PATH, {ScriptedAnswer::stall(60000), ScriptedAnswer::stall(60000)});
    // The log still holds the uploads of the two runs above, so a new one is recognised by growth
    // and not by a count above zero.
    const std::size_t uploads_before = service.requests(UPLOAD_PATH).size();
    {
        CliProcess cli(with_assignment({"upload", folder.path().string()}), env());
        ASSERT_TRUE(cli.wait_for_stderr("parallel worker(s)...", 60s)) << cli.err_so_far();
        // Ctrl-C before any upload is under way would let the run end on its own before the
        // second one: wait until the stand-in holds a stalled upload, so the run is surely busy.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (service.requests(UPLOAD_PATH).size() == uploads_before &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        // The loop also ends at its deadline; this turns running out of time into a failure.
        ASSERT_GT(service.requests(UPLOAD_PATH).size(), uploads_before);
        cli.signal(SIGINT);
        // Two SIGINTs sent close together can merge into one, as a pending signal is not queued
        // twice. The notice proves that the first was handled.
        ASSERT_TRUE(cli.wait_for_stderr("Press Ctrl-C again", 60s)) << cli.err_so_far();
        cli.signal(SIGINT);
        const CliResult result = cli.finish();
        EXPECT_EQ(result.status, CANCELLED);
        EXPECT_EQ(result.out, "");  // gone at once, without a report
    }
}

TEST_F(CliTest, WatchDeliversSlowCopyOnceCompleteAndPhotosInNewSubfolders) {
    make_photo(folder.path() / "first.jpg", 1);
    CliProcess cli(with_assignment({"watch", folder.path().string(), "--settle", "1", "--json"}),
                   env());
    ASSERT_TRUE(cli.wait_for_stderr("OK — first.jpg", 60s)) << cli.err_so_far();

    // A photo written in pieces with pauses three times the settle time, as a camera's Wi-Fi
    // transfer does: it waits for its end, however long the writer pauses.
    const std::string photo = jpeg_bytes(photo_image(400, 300, 7), 92);
    {
        std::ofstream out(folder.path() / "slow.jpg", std::ios::binary);
        const std::size_t piece = photo.size() / 3 + 1;
        for (std::size_t at = 0; at < photo.size(); at += piece) {
            out.write(photo.data() + at,
                      static_cast<std::streamsize>(std::min(piece, photo.size() - at)));
            out.flush();
            if (at + piece < photo.size()) std::this_thread::sleep_for(3s);
        }
    }
    make_photo(folder.path() / "Card 2" / "deep" / "late.jpg", 9);

    ASSERT_TRUE(cli.wait_for_stderr("OK — slow.jpg", 60s)) << cli.err_so_far();
    ASSERT_TRUE(cli.wait_for_stderr("OK — Card 2/deep/late.jpg", 60s)) << cli.err_so_far();
    cli.signal(SIGINT);
    const CliResult result = cli.finish();
    EXPECT_EQ(result.status, DELIVERED) << result.err;
    const auto summary = nlohmann::json::parse(result.out);
    EXPECT_EQ(summary["uploaded"], 3);
    EXPECT_EQ(summary["failed"], 0);

    const auto uploads = service.uploads(CODE, EMAIL);
    ASSERT_EQ(uploads.size(), 3u);  // each photo once
    for (const auto& upload : uploads) {
        if (upload.name == "slow.jpg") {
            EXPECT_EQ(upload.sha256, sha256_of_bytes(photo));  // all of it, not a part
        }
    }
    EXPECT_EQ(service.requests(UPLOAD_PATH).size(), 3u);
}

// On a terminal the status line moves with the bytes during a long transfer, before any photo
// is done.
TEST_F(CliTest, TheStatusLineMovesWithTheBytesOfALongTransfer) {
    // A download, whose bytes arrive as the capped link lets them (an upload's first megabytes
    // vanish into the loopback's socket buffers at once).
    TempDir drive;
    write_bytes(drive.path() / "big.jpg", jpeg_bytes(noise_image(400, 300, 5), 95));
    service.map_drive_folder("https://drive.example/big", drive.path());
    service.set_bandwidth(100000);
    CliProcess cli(with_assignment({"drive-import", "https://drive.example/big"}), env(),
                   Stderr::terminal);
    ASSERT_TRUE(cli.wait_for_stderr("Downloaded big.jpg", 120s)) << cli.err_so_far();
    const std::string before =
        cli.err_so_far().substr(0, cli.err_so_far().find("Downloaded big.jpg"));
    // Drawn again every half second while the photo was on its way, with its bytes and rate.
    int redrawn = 0;
    for (std::size_t at = before.find(" MB\x1b[K"); at != std::string::npos;
         at = before.find(" MB\x1b[K", at + 1)) {
        ++redrawn;
    }
    for (std::size_t at = before.find(" MB/s\x1b[K"); at != std::string::npos;
         at = before.find(" MB/s\x1b[K", at + 1)) {
        ++redrawn;
    }
    EXPECT_GE(redrawn, 3) << before;
    EXPECT_EQ(cli.finish().status, DELIVERED);
}

// The status line counts against the plan's photos from the start, not 0/0 until one is done.
TEST_F(CliTest, TheStatusLineShowsThePlansTotalBeforeAnyPhotoIsDone) {
    make_photo(folder.path() / "a.jpg", 1);
    make_photo(folder.path() / "b.jpg", 2);
    service.script(UPLOAD_PATH, {ScriptedAnswer::held("upload"), ScriptedAnswer::held("upload")});
    CliProcess cli(with_assignment({"upload", folder.path().string()}), env(), Stderr::terminal);
    // Drawn while the first photo's answer is held, so no photo is done yet.
    ASSERT_TRUE(cli.wait_for_stderr("] 0/2", 60s)) << cli.err_so_far();
    service.release("upload");
    EXPECT_EQ(cli.finish().status, DELIVERED);
}

// A watch started before the network is up waits for the service as its hold does.
TEST_F(CliTest, AWatchStartedOfflineWaitsForTheService) {
    make_photo(folder.path() / "first.jpg", 1);
    service.drop_off_network(2.0);
    CliProcess cli(with_assignment({"watch", folder.path().string()}),
                   env({{"OFFLINE_WAIT_MINUTES", "30"}}));
    ASSERT_TRUE(cli.wait_for_stderr(
        "Waiting for the network — 1 photo still to send. Delivery goes on by itself.\n", 60s))
        << cli.err_so_far();
    ASSERT_TRUE(cli.wait_for_stderr("OK — first.jpg", 60s)) << cli.err_so_far();
    cli.signal(SIGINT);
    EXPECT_EQ(cli.finish().status, DELIVERED);
    EXPECT_EQ(stored_names(), (std::set<std::string>{"first.jpg"}));
}

// The service behind a company's TLS-inspecting proxy, its CA named by SSL_CERT_FILE: validation,
// uploads and a Drive import all trust it. Without it the start says so in plain words, once.
TEST_F(CliTest, ATestCaInSslCertFileServesEveryRequestOfARun) {
    EventServiceStandIn tls(StandInOptions{false, true});
    tls.seed_event(CODE, "Spring Gala", "2mb", {{EMAIL, "Ana Novak"}});
    make_photo(folder.path() / "a.jpg", 1);
    TempDir drive;
    make_photo(drive.path() / "d.jpg", 2);
    tls.map_drive_folder("https://drive.example/tls", drive.path());

    const auto over_tls = [&](std::map<std::string, std::string> extra) {
        extra["API_BASE_URL"] = tls.base_url();
        return env(extra);
    };
    const CliResult refused = run_cli(with_assignment({"upload", folder.path().string()}),
                                      over_tls({{"UPLOAD_RETRIES", "4"}}));
    EXPECT_EQ(refused.status, UNREACHABLE) << refused.err;
    EXPECT_TRUE(refused.err.starts_with("kestrova-cli: The connection is not trusted: SSL "))
        << refused.err;

    const std::map<std::string, std::string> trusted = {{"SSL_CERT_FILE", tls.ca_file().string()}};
    const CliResult upload =
        run_cli(with_assignment({"upload", folder.path().string()}), over_tls(trusted));
    EXPECT_EQ(upload.status, DELIVERED) << upload.err;
    const CliResult import =
        run_cli(with_assignment({"drive-import", "https://drive.example/tls"}), over_tls(trusted));
    EXPECT_EQ(import.status, DELIVERED) << import.err;
    std::set<std::string> names;
    for (const auto& stored : tls.uploads(CODE, EMAIL)) names.insert(stored.name);
    EXPECT_EQ(names, (std::set<std::string>{"a.jpg", "d.jpg"}));
}

// Here stderr is a terminal while stdout stays a pipe, so control codes are expected in the first
// and forbidden in the second.
TEST_F(CliTest, WatchOnATerminalRedrawsOneStatusLineAndKeepsFailuresAbove) {
    make_photo(folder.path() / "first.jpg", 1);
    CliProcess cli(with_assignment({"watch", folder.path().string(), "--settle", "0", "--json"}),
                   env(), Stderr::terminal);
    ASSERT_TRUE(cli.wait_for_stderr("OK — first.jpg", 60s)) << cli.err_so_far();

    // Scripted after first.jpg has arrived, so the refusal can fall only on second.jpg.
    service.script(UPLOAD_PATH, {ScriptedAnswer::detail(400, "Rejected")});
    // Moved in whole, so the watch never sees it half written despite no settle time.
    make_photo(home.path() / "second.jpg", 2);
    // Both folders lie under the system's temporary location, so this is a rename within one file
    // system and the photo appears complete in a single step.
    fs::rename(home.path() / "second.jpg", folder.path() / "second.jpg");
    // The failure kept above, then the status line drawn again below it.
    ASSERT_TRUE(cli.wait_for_stderr("0 skipped)\n\r[####################] 2/2  ", 60s))
        << cli.err_so_far();
    cli.signal(SIGINT);
    const CliResult result = cli.finish();
    // The failed photo decides the status, although the watch was ended in the normal way.
    EXPECT_EQ(result.status, SOME_FAILED) << result.err;

    const std::string& err = result.err;
    // The progress line is drawn over the status line, never printed as a line of its own.
    EXPECT_NE(err.find("\r[####################] 1/1  [1/1] OK — first.jpg (1 uploaded"),
              std::string::npos)
        << err;
    // A line break right after the counts would mean that the success was left standing as a line
    // of its own.
    EXPECT_EQ(err.find("first.jpg (1 uploaded, 0 failed, 0 skipped)\n"), std::string::npos) << err;
    // A failure is kept above: the status line is cleared, the failure printed, the line
    // redrawn below it with the new count.
    const std::size_t failure = err.find("\r\x1b[K[2/2] FAIL — second.jpg: Rejected");
    ASSERT_NE(failure, std::string::npos) << err;
    // The failure must end its line, and the redraw must begin directly behind it. The 29
    // characters compared below are the carriage return, the bar's 22 with its brackets, a space,
    // "2/2" and two spaces.
    const std::size_t failure_end = err.find('\n', failure);
    ASSERT_NE(failure_end, std::string::npos);
    // (a rate may stand between the count and the message)
    EXPECT_EQ(err.compare(failure_end + 1, 29, "\r[####################] 2/2  "), 0) << err;
    // The next clearing code marks the end of the redrawn line, so the search that follows is
    // limited to that line and cannot find the failure printed above it.
    const std::size_t redrawn_end = err.find("\x1b[K", failure_end);
    EXPECT_NE(err.substr(failure_end, redrawn_end - failure_end).find("  [2/2] FAIL — second.jpg"),
              std::string::npos)
        << err;
    // So is the Ctrl-C notice, although another thread writes it.
    EXPECT_NE(err.find("\r\x1b[KStopping: photos being sent finish first. Press Ctrl-C again to "
                       "stop at once.\n\r[####################] 2/2"),
              std::string::npos)
        << err;
    // The report starts on a clean line: the status line is cleared at the end.
    EXPECT_EQ(err.substr(err.size() - 4), "\r\x1b[K") << err;
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
    const auto summary = nlohmann::json::parse(result.out);
    EXPECT_EQ(summary["uploaded"], 1);
    EXPECT_EQ(summary["failed"], 1);
}

}  // namespace
}  // namespace kestrova::testing
