// The run's network hold on its own: a scripted probe, a clock that only the recorded pauses move,
// and workers on real threads where the hold is shared.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "upload_fixture.h"
#include "uploader/run/folder_upload.h"
#include "uploader/transfer/network_hold.h"
#include "uploader/transfer/run_pause.h"

namespace kestrova::uploader {
namespace {

using Outcome = NetworkHold::Outcome;
using Probe = NetworkHold::Probe;

const Probe DOWN{std::nullopt, FailureKind::no_network};
const Probe LOGIN{std::nullopt, FailureKind::login_page};
const Probe BACK{std::set<std::string>{"a.jpg"}, FailureKind::other};

// A hold whose probes answer from a script (the last answer repeats) and whose clock moves only
// by the pauses it sleeps.
struct ScriptedHold {
    explicit ScriptedHold(std::deque<Probe> script, double cancel_after = -1)
        : answers(std::move(script)), cancel_at(cancel_after) {}

    std::deque<Probe> answers;
    std::vector<double> pauses;
    std::atomic<bool> cancel{false};
    std::chrono::steady_clock::time_point now{};
    std::mutex mutex;
    int probes = 0;
    double cancel_at;  // the photographer presses Cancel once this much was slept
    double total = 0;

    NetworkHold make(double max_wait_seconds) {
        return NetworkHold({.max_wait_seconds = max_wait_seconds,
                            .probe =
                                [this] {
                                    std::lock_guard lock(mutex);
                                    ++probes;
                                    Probe answer = answers.front();
                                    if (answers.size() > 1) answers.pop_front();
                                    return answer;
                                },
                            .sleeper =
                                [this](double seconds) {
                                    std::lock_guard lock(mutex);
                                    pauses.push_back(seconds);
                                    total += seconds;
                                    if (cancel_at >= 0 && total >= cancel_at) cancel = true;
                                    now += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::duration<double>(seconds));
                                },
                            .clock =
                                [this] {
                                    std::lock_guard lock(mutex);
                                    return now;
                                },
                            .cancel_check = [this] { return cancel.load(); }});
    }
    double slept() { return std::accumulate(pauses.begin(), pauses.end(), 0.0); }
};

TEST(NetworkHold, HoldsUntilTheServiceAnswersWithGrowingPausesAndKeepsWhatItLists) {
    ScriptedHold script({DOWN, DOWN, DOWN, LOGIN, BACK});
    NetworkHold hold = script.make(1800);
    EXPECT_EQ(hold.wait_out(FailureKind::no_network), Outcome::resume);
    // The confirming probe, then a probe a second for the first ten seconds.
    EXPECT_EQ(script.probes, 5);
    EXPECT_DOUBLE_EQ(script.slept(), 4);
    EXPECT_LE(*std::max_element(script.pauses.begin(), script.pauses.end()), 0.25);
    const auto state = hold.state();
    EXPECT_FALSE(state.holding);
    EXPECT_EQ(state.holds_ended, 1);
    EXPECT_DOUBLE_EQ(state.seconds, 4);
    EXPECT_TRUE(hold.listed("a.jpg"));
    EXPECT_FALSE(hold.listed("b.jpg"));
}

// Once a run has reached the service with a trusted certificate, a refused one is a venue's
// login page answering https with its own: the hold waits it out in the login page's words, and
// the attempt is made again without spending a retry.
TEST(NetworkHold, ARefusedCertificateMidRunIsHeldAsTheLoginPage) {
    const Probe UNTRUSTED{std::nullopt, FailureKind::untrusted};
    ScriptedHold script({UNTRUSTED, UNTRUSTED, BACK});
    NetworkHold hold = script.make(1800);
    int attempts = 0;
    run_with_retries(
        [&] {
            if (++attempts == 1) {
                throw TransferFailure(FailureKind::untrusted,
                                      "The connection is not trusted: SSL certificate problem: "
                                      "self-signed certificate");
            }
        },
        0, [](double) {}, {},
        {.hold = &hold, .on_retry = [](double, const std::string&) { ADD_FAILURE(); }});
    EXPECT_EQ(hold.state().holds_ended, 1);
    EXPECT_EQ(hold.state().why, FailureKind::login_page);
    EXPECT_EQ(attempts, 2);  // with no retries at all: the hold's attempt spends none
}

TEST(NetworkHold, FailuresThatAreNotTheNetworksAreJudgedAsUsual) {
    struct Case {
        const char* what;
        double max_wait;
        FailureKind kind;
        Probe first;
    } cases[] = {
        {"the service answers the probe", 1800, FailureKind::no_network, BACK},
        {"a hold bound of 0 keeps the old behaviour", 0, FailureKind::no_network, DOWN},
        {"the service said no", 1800, FailureKind::service_answer, DOWN},
        {"the photo itself", 1800, FailureKind::file, DOWN},
    };
    for (const auto& c : cases) {
        ScriptedHold script({c.first});
        NetworkHold hold = script.make(c.max_wait);
        EXPECT_EQ(hold.wait_out(c.kind), Outcome::not_held) << c.what;
        EXPECT_TRUE(script.pauses.empty()) << c.what;
        EXPECT_FALSE(hold.state().holding) << c.what;
    }
}

TEST(NetworkHold, GivesUpAtItsBoundAndHoldsNoMoreInThatRun) {
    ScriptedHold script({LOGIN});
    NetworkHold hold = script.make(60);
    EXPECT_EQ(hold.wait_out(FailureKind::login_page), Outcome::gave_up);
    EXPECT_NEAR(script.slept(), 60, 1e-6);
    const auto state = hold.state();
    EXPECT_TRUE(state.gave_up);
    EXPECT_EQ(state.why, FailureKind::login_page);
    EXPECT_EQ(hold.wait_out(FailureKind::no_network), Outcome::not_held);
}

TEST(NetworkHold, CancelEndsAHoldWithinASlice) {
    ScriptedHold script({DOWN}, 10);
    NetworkHold hold = script.make(1800);
    EXPECT_EQ(hold.wait_out(FailureKind::no_network), Outcome::gave_up);
    EXPECT_DOUBLE_EQ(script.slept(), 10);
    EXPECT_FALSE(hold.state().holding);
}

TEST(NetworkHold, OtherWorkersWaitForTheProbingOneAndResumeWithIt) {
    ScriptedHold script({DOWN});
    // No bound the racing clock could reach before the main thread brings the network back.
    NetworkHold hold = script.make(1e12);
    std::atomic<bool> released{false};
    std::thread prober([&] { EXPECT_EQ(hold.wait_out(FailureKind::no_network), Outcome::resume); });
    while (!hold.state().holding) std::this_thread::yield();

    std::thread waiter([&] {
        hold.wait_while_holding();
        EXPECT_TRUE(released.load());
    });
    std::thread second([&] {
        const Outcome outcome = hold.wait_out(FailureKind::no_network);
        EXPECT_TRUE(released.load());
        // It either waited for the prober or came after and found the service answering.
        EXPECT_NE(outcome, Outcome::gave_up);
    });
    {
        std::lock_guard lock(script.mutex);
        released = true;
        script.answers = {BACK};
    }
    prober.join();
    waiter.join();
    second.join();
    EXPECT_EQ(hold.state().holds_ended, 1);
}

TEST(NetworkHold, StatusLinesSayWhatIsHappeningInPlainWords) {
    EXPECT_EQ(hold_message(FailureKind::no_network, 18),
              "Waiting for the network — 18 photos still to send. Delivery goes on by itself.");
    EXPECT_EQ(hold_message(FailureKind::no_network, 1),
              "Waiting for the network — 1 photo still to send. Delivery goes on by itself.");
    EXPECT_EQ(hold_message(FailureKind::login_page, 5),
              "The Wi-Fi shows a login page. Open a browser and sign in; delivery goes on by "
              "itself.");
    EXPECT_EQ(hold_probe_pause(0), 1);
    EXPECT_EQ(hold_probe_pause(5), 1);
    EXPECT_DOUBLE_EQ(hold_probe_pause(45), 4.5);
    EXPECT_EQ(hold_probe_pause(300), 30);
    EXPECT_EQ(hold_probe_pause(5000), 30);
}

}  // namespace
}  // namespace kestrova::uploader

namespace kestrova::uploader {
namespace {

TEST(RunPause, AttemptsWaitWhilePausedAndGoOnAtResumeOrCancel) {
    RunPause pause;
    pause.wait_while_paused({});  // not paused: returns at once
    pause.pause();
    std::atomic<bool> resumed{false};
    std::thread worker([&] {
        pause.wait_while_paused({});
        EXPECT_TRUE(resumed.load());
    });
    resumed = true;
    pause.resume();
    worker.join();

    pause.pause();
    std::atomic<bool> cancel{false};
    std::thread cancelled([&] { pause.wait_while_paused([&] { return cancel.load(); }); });
    cancel = true;
    cancelled.join();
    EXPECT_TRUE(pause.paused());
}

}  // namespace
}  // namespace kestrova::uploader

// A whole run against the stand-in while it drops off the network.
namespace kestrova::testing {
namespace {

class HeldRun : public UploadServiceTest {
  protected:
    void SetUp() override {
        UploadServiceTest::SetUp();
        auto value = config::settings();
        value.upload_workers = 2;
        value.offline_wait_minutes = 30;
        config::set_settings(value);
        for (int i = 1; i <= 6; ++i) {
            make_photo(folder.path() / ("IMG_" + std::to_string(i) + ".jpg"), i);
        }
    }

    bool logged(const std::string& start) {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    }
};

// The Wi-Fi's login page stands in front of the service until the run says it is waiting for the
// photographer to sign in; only then does the test "sign in". So the hold is sure to happen and
// to end, whatever the machine's speed. The page comes in both of its usual forms: a 200 HTML page
// in the service's place, and a 302 of every request to the portal's own host.
TEST_F(HeldRun, ALoginPageIsWaitedOutAndEveryPhotoArrivesOnce) {
    struct Case {
        const char* label;
        std::string elsewhere;  // the portal's address, for the redirecting form
        std::string prefix;     // each case's own photos
    };
    const Case cases[] = {
        {"html page", "", "IMG_"},
        {"redirect to another host", "http://portal.venue.example/login?continue=x", "RED_"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir photos;
        for (int i = 1; i <= 6; ++i) {
            make_photo(photos.path() / (c.prefix + std::to_string(i) + ".jpg"), i);
        }
        messages.clear();
        service.set_login_page(1, false, 0, c.elsewhere);
        bool signed_in = false;
        const auto summary = uploader::upload_folder(
            photos.path(), delivery(validation(), nullptr, [&](const ProgressEvent& event) {
                if (!signed_in && event.text.rfind("The Wi-Fi shows a login page.", 0) == 0) {
                    signed_in = true;
                    service.set_login_page(0);
                }
            }));
        EXPECT_TRUE(signed_in) << ::testing::PrintToString(messages);
        EXPECT_EQ(summary.uploaded, 6) << uploader::format_summary(summary);
        EXPECT_EQ(summary.failed, 0) << uploader::format_summary(summary);
        EXPECT_TRUE(summary.network_note.empty());
        EXPECT_TRUE(logged("Network back after ")) << ::testing::PrintToString(messages);
        std::size_t arrived = 0;
        for (const auto& [name, upload] : stored()) arrived += name.starts_with(c.prefix) ? 1 : 0;
        EXPECT_EQ(arrived, 6u);
        expect_every_photo_accounted_for(summary);
    }
    EXPECT_EQ(service.uploads(CODE, EMAIL).size(), 12u);  // each photo once
}

// The stand-in refuses connections when the run starts and listens again two seconds later:
// every photo arrives once, and none fails for the outage.
TEST_F(HeldRun, RefusedConnectionsAreWaitedOut) {
    service.drop_off_network(2.0);
    const auto summary = uploader::upload_folder(folder.path(), delivery());
    EXPECT_EQ(summary.uploaded, 6) << uploader::format_summary(summary);
    EXPECT_EQ(summary.failed, 0) << uploader::format_summary(summary);
    EXPECT_EQ(stored().size(), 6u);
    expect_every_photo_accounted_for(summary);
}

// Where the platform says the Wi-Fi shows a login page, a network that does not answer is that
// page: the photographer is told to sign in.
TEST_F(HeldRun, ThePlatformsWordOnALoginPageNamesTheHold) {
    service.drop_off_network(2.0);
    uploader::Delivery run = delivery();
    run.behind_login_page = [] { return true; };
    const auto summary = uploader::upload_folder(folder.path(), run);
    EXPECT_EQ(summary.uploaded, 6) << uploader::format_summary(summary);
    EXPECT_TRUE(logged("The Wi-Fi shows a login page.")) << ::testing::PrintToString(messages);
    EXPECT_FALSE(logged("Waiting for the network")) << ::testing::PrintToString(messages);
}

TEST_F(HeldRun, WhenTheBoundRunsOutThePhotosFailAsTheyWouldWithoutAHold) {
    auto value = config::settings();
    value.offline_wait_minutes = 1;
    config::set_settings(value);
    // The hold's clock moves only by its pauses, so a minute passes at once; the stand-in stays
    // away for longer than the test lasts.
    auto now = std::make_shared<std::atomic<double>>(0);
    uploader::Delivery run = delivery();
    run.sleeper = [now](double seconds) { now->fetch_add(seconds); };
    run.clock = [now] {
        return std::chrono::steady_clock::time_point{} +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                   std::chrono::duration<double>(now->load()));
    };
    service.drop_off_network(30.0);
    const auto summary = uploader::upload_folder(folder.path(), run);
    EXPECT_EQ(summary.uploaded, 0);
    EXPECT_EQ(summary.failed, 6);
    for (const auto& failure : summary.failures) {
        EXPECT_TRUE(failure.error.starts_with("The network did not come back: ")) << failure.error;
        EXPECT_NE(failure.error.find("Couldn't connect"), std::string::npos) << failure.error;
    }
    EXPECT_EQ(summary.network_note,
              "the network did not come back within 1 min; run the upload again once it is back.");
    EXPECT_NE(uploader::format_summary(summary).find("  Network: the network did not come back"),
              std::string::npos);
}

}  // namespace
}  // namespace kestrova::testing
