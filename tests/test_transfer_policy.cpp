/*
 * Checks the rules of one upload attempt and its repeats: how long it may take for its size, which
 * failures earn another try, how long the wait is, and what the caller gets at the end. The loop
 * is fed lambdas that throw a chosen failure or return, and a pause function that returns at once,
 * so the schedule is checked without waiting. Other tests build failures straight from a libcurl
 * code, an HTTP answer or a message and compare their kind, text and transience. Some tests share
 * the process's settings, which must be set through SettingsScope before the code under test reads
 * them.
 */
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "settings/config.h"
#include "support/service_settings.h"
#include "uploader/run/delivery.h"
#include "uploader/run/delivery_run.h"
#include "uploader/run/pool_tasks.h"
#include "uploader/transfer/failure.h"
#include "uploader/transfer/http_client.h"
#include "uploader/transfer/thread_client.h"
#include "uploader/transfer/transfer_policy.h"

using kestrova::config::Settings;
using namespace kestrova::uploader;
using kestrova::testing::SettingsScope;

namespace {

// Fields other than these two keep the defaults of Settings.
Settings with(long long retries, long long timeout = 300) {
    Settings value;
    value.upload_retries = retries;
    value.upload_timeout_seconds = timeout;
    return value;
}

// The detail goes into the JSON body unescaped, so it must hold no quotes or backslashes. It is
// also passed as the message, which is the text that the tests later read back through what().
HttpStatusError status_error(long status, const std::string& detail) {
    return HttpStatusError(
        HttpResponse{status, "{\"detail\":\"" + detail + "\"}", "application/json"}, detail);
}

// Runs the retry loop over a script of attempt outcomes: nullptr succeeds, anything else is thrown.
struct RetryRun {
    int attempts = 0;
    // Seconds the loop asked to wait, in order; nothing sleeps for them.
    std::vector<double> pauses;
    std::optional<std::string> failure;  // what the loop threw; none on success
};

// Needs at least one step: with an empty script, size() - 1 wraps round and at(0) throws
// std::out_of_range, which the handler below does not take.
RetryRun run_script(const std::vector<std::function<void()>>& script, long long retries) {
    RetryRun run;
    try {
        run_with_retries(
            [&] {
                // Once the script is used up, its last step repeats. With {500, success} the
                // second attempt takes step 1; with the single step {busy}, attempts 0 to 4 all
                // take step 0.
                const auto& step =
                    script.at(std::min<std::size_t>(run.attempts, script.size() - 1));
                // Counted before the step runs, because a throwing step would skip anything after
                // it and the failed attempt would go uncounted.
                ++run.attempts;
                if (step) step();
            },
            retries, [&](double seconds) { run.pauses.push_back(seconds); });
    } catch (const std::runtime_error& error) {
        run.failure = error.what();
    }
    return run;
}

}  // namespace

// The expected values fit 25 seconds per MiB, cut to whole seconds, with the setting and 180 as
// lower bounds and 900 as the upper one. 12.5 MiB gives 312.5 and so 312; 11.99 MiB gives 299.75,
// which is 299 under a setting of 60 but 300 under a setting of 300. A setting of 950 is itself
// held to 900, and a zero or negative size falls back to the lower bounds.
TEST(TimeoutForSize, WorkedValues) {
    const double mib = 1048576;
    struct Row {
        long long bytes;
        double with_300, with_60, with_950;
    };
    const Row rows[] = {
        {0, 300, 180, 900},
        {-5, 300, 180, 900},
        {5242880, 300, 180, 900},
        {static_cast<long long>(11.99 * mib), 300, 299, 900},
        {static_cast<long long>(12 * mib), 300, 300, 900},
        {static_cast<long long>(12.5 * mib), 312, 312, 900},
        {static_cast<long long>(20 * mib), 500, 500, 900},
        {static_cast<long long>(36 * mib), 900, 900, 900},
        {static_cast<long long>(4000 * mib), 900, 900, 900},
    };
    // Pairs each setting with a pointer to the member that holds its expected column, so one loop
    // checks the whole table.
    for (const auto& [timeout, column] :
         {std::pair{300LL, &Row::with_300}, std::pair{60LL, &Row::with_60},
          std::pair{950LL, &Row::with_950}}) {
        for (const Row& row : rows) {
            EXPECT_DOUBLE_EQ(_timeout_for_size(row.bytes, timeout), row.*column)
                << row.bytes << " bytes, setting " << timeout;
        }
    }
}

// Two ways to be transient are covered: the status alone (408, 429, 500, 502, 503, 504) or a
// marker in the text. A marker counts in any letter case and inside a longer word, so a 400 whose
// path contains "timeoutish" is tried again. Not every 5xx qualifies: 501 and 505 do not.
TEST(IsRetryable, StatusAndMarkers) {
    struct Case {
        std::optional<long> status;
        std::string text;
        bool transient;
    };
    const Case cases[] = {
        {408, "", true},
        {429, "", true},
        {500, "", true},
        {502, "", true},
        {503, "", true},
        {504, "", true},
        {501, "Not Implemented", false},
        {505, "", false},
        {404, "Not Found", false},
        {413, "Payload Too Large", false},
        {400, "Upstream TimeOut while storing", true},
        {400, "Failed to write /tmp/a-timeoutish/x.jpg", true},
        {std::nullopt,
         "Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn't connect to server", false},
        {std::nullopt, "Operation timed out after 2001 milliseconds with 0 bytes received", true},
        {std::nullopt, "Recv failure: Connection reset by peer", true},
        {std::nullopt, "SSL certificate problem: unable to get local issuer certificate", true},
        {std::nullopt, "decryption failed or bad RECORD LAYER", true},
        {std::nullopt, "Resource temporarily unavailable", true},
        {std::nullopt, "Server disconnected without sending a response", true},
        {std::nullopt, "Cannot open file: No such file or directory", false},
    };
    for (const Case& c : cases) {
        // The body stays empty, so a marker can come from the text argument alone. A case without
        // a status passes a null pointer, which stands for a failure that had no HTTP answer.
        HttpResponse response{c.status.value_or(0), "", ""};
        EXPECT_EQ(_is_retryable(c.status ? &response : nullptr, c.text), c.transient)
            << c.status.value_or(0) << " " << c.text;
    }
}

TEST(RetryLoop, PausesGrowToTwenty) {
    // The pause doubles from 2 seconds: k = 3 gives 16, and k = 4 would give 32 but is held to 20.
    const double expected[] = {2, 4, 8, 16, 20, 20, 20};
    for (int k = 0; k < 7; ++k) EXPECT_DOUBLE_EQ(retry_pause(k), expected[k]) << k;
    // Doubling 1000 times is far beyond a 64-bit integer, so the limit has to hold without an
    // overflow on the way to it.
    EXPECT_DOUBLE_EQ(retry_pause(1000), 20);
}

TEST(RetryLoop, Outcomes) {
    int answer = 0;
    // Numbers its answers so that the message tells which attempt failed: "busy 5" after five
    // attempts shows that the last failure is the one reported, not the first.
    auto busy = [&] { throw status_error(503, "busy " + std::to_string(++answer)); };
    const std::string timed_out = "Operation timed out after 2000 milliseconds";
    const std::string not_connected =
        "Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn't connect to server";
    auto refused = [&] { throw std::runtime_error(not_connected); };
    auto read_timeout = [&] { throw std::runtime_error(timed_out); };
    struct Case {
        const char* label;
        long long retries;
        std::vector<std::function<void()>> script;
        int attempts;
        std::vector<double> pauses;
        std::optional<std::string> failure;  // none: the loop must end without throwing
    };
    // N retries mean at most N + 1 attempts with a pause between neighbours, and no pause after
    // the last one: 4 retries give 5 attempts and 4 pauses. A negative count behaves like 0, so
    // the work still runs once. A failure that is not transient ends the loop at once, whatever
    // retries are left.
    const Case cases[] = {
        {"503 every time", 4, {busy}, 5, {2, 4, 8, 16}, "busy 5"},
        {"500 then success", 4, {[] { throw status_error(500, "oops"); }, nullptr}, 2, {2}, {}},
        {"404 without marker",
         4,
         {[] { throw status_error(404, "Event not found"); }},
         1,
         {},
         "Event not found"},
        {"413 without marker",
         4,
         {[] { throw status_error(413, "Too large"); }},
         1,
         {},
         "Too large"},
        {"400 holding a marker",
         4,
         {[] { throw status_error(400, "Storage TIMEOUT"); }, nullptr},
         2,
         {2},
         {}},
        {"refused connection", 4, {refused}, 1, {}, not_connected},
        {"read time-out", 2, {read_timeout}, 3, {2, 4}, timed_out},
        {"six retries", 6, {read_timeout}, 7, {2, 4, 8, 16, 20, 20}, timed_out},
        {"negative retries", -3, {read_timeout}, 1, {}, timed_out},
        {"first attempt succeeds", 4, {nullptr}, 1, {}, {}},
    };
    for (const Case& c : cases) {
        // The counter is shared by the table, so it starts again for each case.
        answer = 0;
        const RetryRun run = run_script(c.script, c.retries);
        EXPECT_EQ(run.attempts, c.attempts) << c.label;
        EXPECT_EQ(run.pauses, c.pauses) << c.label;
        EXPECT_EQ(run.failure, c.failure) << c.label;
    }
}

// The caller must be able to catch TransferFailure whatever the attempt threw. A plain
// std::runtime_error therefore has to come out as one too, with the kind "other"; if it came out
// unchanged, the handler below would not match and the test would fail.
TEST(RetryLoop, EndsWithTheLastFailuresKind) {
    SettingsScope scope(with(1));
    struct Case {
        const char* label;
        std::function<void()> attempt;
        FailureKind kind;
    };
    const Case cases[] = {
        {"status", [] { throw status_error(503, "busy"); }, FailureKind::service_answer},
        {"no network",
         [] { throw TransportError(FailureKind::no_network, "Connection reset by peer"); },
         FailureKind::no_network},
        {"login page", [] { throw TransferFailure(FailureKind::login_page, "page", true); },
         FailureKind::login_page},
        {"the file",
         [] { run_file_step([]() -> int { throw std::runtime_error("Cannot decode: timeout"); }); },
         FailureKind::file},
        {"an error without a kind", [] { throw std::runtime_error("timed out"); },
         FailureKind::other},
    };
    for (const Case& c : cases) {
        try {
            run_with_retries(c.attempt, 1, [](double) {});
            // Reached only when the loop returns normally, which none of these attempts should
            // allow.
            ADD_FAILURE() << c.label << " succeeded";
        } catch (const TransferFailure& failure) {
            EXPECT_EQ(failure.kind, c.kind) << c.label;
        }
    }
}

// run_task turns an exception into a result instead of letting it out, and a task cancelled before
// it starts must not run its work. A success also carries the kind "other", so ok has to be read
// before kind.
TEST(RunTask, ReportsTheFailuresKind) {
    struct Case {
        const char* label;
        bool cancelled;
        std::function<void()> work;
        bool ok;
        std::string error;
        FailureKind kind;
    };
    const Case cases[] = {
        {"done", false, [] {}, true, "", FailureKind::other},
        {"never started", true, [] { ADD_FAILURE() << "the work ran"; }, false, "Cancelled",
         FailureKind::cancelled},
        {"a kind of its own", false,
         [] { throw TransferFailure(FailureKind::no_network, "Could not resolve host: x"); }, false,
         "Could not resolve host: x", FailureKind::no_network},
        {"no kind", false, [] { throw std::runtime_error("boom"); }, false, "boom",
         FailureKind::other},
    };
    for (const Case& c : cases) {
        const TaskResult result = run_task(
            3, "IMG_1.jpg", [&] { return c.cancelled; }, c.work);
        EXPECT_EQ(result.ok, c.ok) << c.label;
        EXPECT_EQ(result.error, c.error) << c.label;
        EXPECT_EQ(result.kind, c.kind) << c.label;
        EXPECT_EQ(result.index, 3u) << c.label;
        EXPECT_EQ(result.name, "IMG_1.jpg") << c.label;
    }
}

// A run keeps the retries it started with, whatever the process's settings become meanwhile.
TEST(RetryLoop, ARunKeepsTheRetriesItStartedWith) {
    SettingsScope scope(with(1));
    const Delivery delivery = make_delivery("12345678", "ana@example.com", {});
    int attempts = 0;
    // The attempt raises the process's setting to 10 while the loop runs. Two attempts are the
    // first try and the one retry taken from the delivery; a loop that went back to the settings
    // would make eleven.
    EXPECT_THROW(run_with_retries(
                     [&] {
                         ++attempts;
                         kestrova::config::set_settings(with(10));
                         throw std::runtime_error("timed out");
                     },
                     delivery.settings.upload_retries, [](double) {}),
                 std::runtime_error);
    EXPECT_EQ(attempts, 2);
}

// The failure is transient and four retries are granted, so the cancel check alone can end these
// runs after one attempt. Cancelled during the attempt, the loop does not even pause; cancelled
// during the 2-second pause, it does not start a second attempt. Either way the caller gets the
// attempt's own failure, not a message about cancelling.
TEST(RetryLoop, NothingNewStartsAfterCancel) {
    struct Case {
        const char* label;
        bool cancel_in_attempt;  // else during the first pause
        int attempts;
        std::vector<double> pauses;
    };
    const Case cases[] = {
        {"cancelled while the attempt runs", true, 1, {}},
        {"cancelled during the pause", false, 1, {2}},
    };
    for (const Case& c : cases) {
        bool cancelled = false;
        int attempts = 0;
        std::vector<double> pauses;
        std::string failure;
        try {
            run_with_retries(
                [&] {
                    ++attempts;
                    if (c.cancel_in_attempt) cancelled = true;
                    throw std::runtime_error("Operation timed out after 2000 milliseconds");
                },
                4,
                [&](double seconds) {
                    pauses.push_back(seconds);
                    cancelled = true;
                },
                [&] { return cancelled; });
        } catch (const std::runtime_error& error) {
            failure = error.what();
        }
        EXPECT_EQ(attempts, c.attempts) << c.label;
        EXPECT_EQ(pauses, c.pauses) << c.label;
        EXPECT_EQ(failure, "Operation timed out after 2000 milliseconds") << c.label;
    }
}

// Asking for another timeout must change the thread's existing client rather than replace it: the
// id stays the same while timeout_seconds() goes from 300 to 512 and back. Without an argument the
// timeout is the one in the settings.
TEST(Client, OnePerThreadKeptWhenTheTimeoutChanges) {
    SettingsScope scope(with(4, 300));
    const auto first = _client().id();
    EXPECT_DOUBLE_EQ(_client().timeout_seconds(), 300.0);
    EXPECT_EQ(_client(512.0).id(), first);
    EXPECT_DOUBLE_EQ(_client(512.0).timeout_seconds(), 512.0);
    EXPECT_EQ(_client(300.0).id(), first);
    EXPECT_DOUBLE_EQ(_client(300.0).timeout_seconds(), 300.0);

    unsigned long long other = 0;
    // Joined before the id is read, so the other thread's write has finished.
    std::thread([&] { other = _client(300.0).id(); }).join();
    EXPECT_NE(other, first);
    EXPECT_EQ(_client(300.0).id(), first);
}

// Each failure is classified once, where it arises, and its message is the client's own words:
// nothing is added to a message for a later search to find.
TEST(TransportErrors, EachIsClassifiedByItsCodeAndKeepsItsWords) {
    const std::string refused =
        "Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn't connect to server";
    // The message is the text for the code, a colon and the detail. An empty detail leaves the
    // text alone, and a detail that already contains the text, like the refused connection, is not
    // given it twice. Kind and transience are separate: an unresolved host is no_network yet not
    // worth a retry, and a weird reply is "other" yet is.
    const struct {
        CURLcode code;
        std::string detail;
        std::string message;
        FailureKind kind;
        bool transient;
    } cases[] = {
        {CURLE_GOT_NOTHING, "Empty reply from server",
         "Server returned nothing (no headers, no data): Empty reply from server",
         FailureKind::no_network, true},
        {CURLE_OPERATION_TIMEDOUT,
         "Operation too slow. Less than 1 bytes/sec transferred the last 2 seconds",
         "Timeout was reached: Operation too slow. Less than 1 bytes/sec transferred the last 2 "
         "seconds",
         FailureKind::no_network, true},
        {CURLE_SEND_ERROR, "Send failure: Broken pipe",
         "Failed sending data to the peer: Send failure: Broken pipe", FailureKind::no_network,
         true},
        {CURLE_PARTIAL_FILE, "transfer closed with 10 bytes remaining",
         "Transferred a partial file: transfer closed with 10 bytes remaining",
         FailureKind::no_network, true},
        {CURLE_WEIRD_SERVER_REPLY, "", "Weird server reply", FailureKind::other, true},
        {CURLE_SSL_CONNECT_ERROR, "", "SSL connect error", FailureKind::no_network, true},
        {CURLE_COULDNT_CONNECT, refused, refused, FailureKind::no_network, false},
        // A refused connection whose words hold a marker is transient by them, as the rule says.
        {CURLE_COULDNT_CONNECT, "Failed to connect to a port 1: Connection timed out",
         "Couldn't connect to server: Failed to connect to a port 1: Connection timed out",
         FailureKind::no_network, true},
        {CURLE_COULDNT_RESOLVE_HOST, "", "Couldn't resolve host name", FailureKind::no_network,
         false},
        {CURLE_TOO_MANY_REDIRECTS, "Maximum (10) redirects followed",
         "Number of redirects hit maximum amount: Maximum (10) redirects followed",
         FailureKind::other, false},
        // A refused certificate stays refused, whatever words the TLS library used.
        {CURLE_PEER_FAILED_VERIFICATION, "SSL certificate problem: certificate has expired",
         "The connection is not trusted: SSL certificate problem: certificate has expired",
         FailureKind::untrusted, false},
    };
    for (const auto& c : cases) {
        const TransportError error = transport_error(c.code, c.detail);
        EXPECT_EQ(std::string(error.what()), c.message) << c.code;
        EXPECT_EQ(error.kind, c.kind) << c.message;
        EXPECT_EQ(error.transient, c.transient) << c.message;
    }
}

// Failures that do not come from libcurl are classified as they are made: an answer by its status
// and words, anything else by its words.
TEST(TransferFailures, AreTransientByTheirAnswerOrTheirWords) {
    // Only the status is set, so the outcome rests on it and on the message passed beside it.
    const auto answer = [](long status) { return HttpResponse{.status = status}; };
    EXPECT_TRUE(HttpStatusError(answer(503), "Service Unavailable").transient);
    EXPECT_TRUE(HttpStatusError(answer(400), "Upstream Timeout").transient);
    EXPECT_FALSE(HttpStatusError(answer(413), "Payload too large").transient);
    // A marker counts wherever it stands in the message, here in a folder's name, and for a
    // failure of kind "file" as well.
    EXPECT_TRUE(TransferFailure(FailureKind::file, "/photos/timeout/a.jpg: read error").transient);
    EXPECT_FALSE(TransferFailure(FailureKind::file, "Not a JPEG file").transient);
    EXPECT_FALSE(TransferFailure(FailureKind::cancelled, "Cancelled").transient);
    // The kind outranks the words: "ssl" is a marker elsewhere, but an untrusted connection is not
    // tried again.
    EXPECT_FALSE(TransferFailure(FailureKind::untrusted, "ssl: expired").transient);
}
