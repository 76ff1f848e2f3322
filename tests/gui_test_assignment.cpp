// Assignment validation against the stand-in: on demand and automatic, only the newest outcome
// applied, and the remembered pair written and put back.
#include <gtest/gtest.h>

#include <fstream>

#include <QElapsedTimer>
#include <QFocusEvent>
#include <QKeyEvent>

#include "settings/config.h"
#include "support/event_service.h"
#include "support/gui/window_harness.h"
#include "support/service_settings.h"
#include "support/temp_dir.h"

#include <QLabel>

namespace kestrova::testing {
namespace {

// Both texts depend on data elsewhere: the event and photographer names come from the fixture's
// seeded event, and the refusal is the answer to an address that event does not list. Change the
// seed and these must follow.
const QString ASSIGNED = "Assigned to \"Spring Gala\" as Ana Lima";
const QString REFUSED = "This email is not assigned as a photographer for this event";

// Each test gets a fresh fixture, so request counts start at zero and no preferences file exists.
// A test opens a window on the fixture's preferences path, drives the card, and compares what the
// window shows with what reached the service. The window is a local of the test body, so it is
// gone before the service and the directory it uses.
class Assignment : public ::testing::Test {
  protected:
    Assignment() {
        service.seed_event("12345678", "Spring Gala", "original",
                           {{"ana@example.com", "Ana Lima"}});
        settings.point_at(service.base_url());
    }

    // Empty content writes no file at all, which is a first start. Otherwise the temporary stream
    // is closed at the end of its statement, so the file is complete before the window is built
    // and can read it.
    std::unique_ptr<WindowHarness> open(const std::string& prefs_content = "") {
        if (!prefs_content.empty()) std::ofstream(prefs(), std::ios::binary) << prefs_content;
        auto h = std::make_unique<WindowHarness>(prefs());
        h->settle_connection_check();
        return h;
    }
    std::filesystem::path prefs() const { return dir.path() / "upload_prefs.json"; }
    std::size_t requests() { return service.requests(VALIDATE_PATH).size(); }
    // setText emits textChanged but sends no key or focus event, so this reaches the change
    // handling without committing the field. Setting the text a field already holds emits nothing.
    static void type(QLineEdit* entry, const QString& text) { entry->setText(text); }
    // For checks that something did not happen: while a request thread still runs, its outcome
    // could yet arrive and change the window.
    static bool all_threads_done(const WindowHarness& h) {
        return wait_until([&] { return !h.app->threads_alive(); });
    }

    // Members are destroyed in reverse order, so the settings that point at the service outlive
    // it.
    SettingsScope settings;
    EventServiceStandIn service;
    TempDir dir;
};

TEST_F(Assignment, ValidatesOnDemandAndRemembersTheTrimmedPair) {
    auto h = open();
    type(h->card().event_code_entry(), " 12345678 ");
    EXPECT_EQ(h->label(), "Enter 8-digit event code and full email");
    type(h->card().email_entry(), "  ana@example.com ");
    EXPECT_EQ(h->label(), "Tab out of email or click Validate assignment");
    // Each edit raises the counter by one, so two edits give 2 although no request has been sent.
    // The number marks which input an outcome belongs to.
    EXPECT_EQ(h->card().state()._validation_request_id, 2);
    h->log().clear();

    h->click("validate_btn");
    EXPECT_EQ(h->status(), "Validating assignment…");
    EXPECT_EQ(h->label(), "Checking assignment…");
    ASSERT_TRUE(wait_until([&] { return h->label() == ASSIGNED; }));
    // Read without another wait, so status, log and stored record must already be in place when
    // the label changes.
    EXPECT_EQ(h->status(), "Assignment validated. Choose photos and start upload.");
    EXPECT_EQ(h->log_lines().back(), ASSIGNED);
    EXPECT_EQ(h->card().state().validation["event_name"], "Spring Gala");
    EXPECT_TRUE(h->dialogs->shown.empty());
    EXPECT_FALSE(h->upload().upload_btn()->isEnabled());  // no photo source yet

    // The fields still hold their spaces; the form values and the saved file hold the trimmed
    // pair.
    const auto sent = service.requests(VALIDATE_PATH);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].form_value("event_code"), "12345678");
    EXPECT_EQ(sent[0].form_value("email"), "ana@example.com");
    std::ifstream in(prefs(), std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), {});
    // Compared byte for byte: two-space indent, the code before the email, and no newline at the
    // end.
    EXPECT_EQ(saved, "{\n  \"event_code\": \"12345678\",\n  \"email\": \"ana@example.com\"\n}");

    // Editing a field clears the assignment at once, and the status line stops claiming it.
    type(h->card().email_entry(), "ana@example.co");
    EXPECT_TRUE(h->card().state().validation.is_null());
    EXPECT_EQ(h->label(), "Tab out of email or click Validate assignment");
    EXPECT_EQ(h->status(), "Tab out of email or click Validate assignment");
    type(h->card().email_entry(), "ana@");
    EXPECT_EQ(h->status(), "Enter 8-digit event code and full email");
}

TEST_F(Assignment, AnUnreachableServiceIsSaidInPlainWordsFirst) {
    auto h = open();
    settings.point_at("http://127.0.0.1:1");  // nothing listens there: refused at once
    type(h->card().event_code_entry(), "12345678");
    type(h->card().email_entry(), "ana@example.com");
    h->click("validate_btn");
    ASSERT_TRUE(wait_until([&] { return h->status() == "Validation failed"; }));
    // The text ends in an opening bracket because the client's own message follows in brackets.
    // That message varies, so only its presence is tested, by length.
    const QString plain = "Cannot reach the Kestrova server. Check the internet connection. (";
    EXPECT_TRUE(h->label().startsWith(plain)) << h->label().toStdString();
    EXPECT_GT(h->label().size(), plain.size() + 5);  // the HTTP client's own text follows
    EXPECT_EQ(h->log_lines().back(), "Validation failed: " + h->label());
    EXPECT_EQ(h->dialogs->shown,
              std::vector<ShownDialog>({{"error", "Validation failed", h->label()}}));
}

TEST_F(Assignment, RefusalShowsTheServiceTextWithADialogOnlyWhenAsked) {
    auto h = open();
    type(h->card().event_code_entry(), "12345678");
    type(h->card().email_entry(), "bob@example.com");
    h->click("validate_btn");
    ASSERT_TRUE(wait_until([&] { return h->status() == "Validation failed"; }));
    EXPECT_EQ(h->label(), REFUSED);
    EXPECT_EQ(h->log_lines().back(), "Validation failed: " + REFUSED);
    EXPECT_EQ(h->dialogs->shown,
              std::vector<ShownDialog>({{"error", "Validation failed", REFUSED}}));
    // A refused pair is not remembered; only an accepted one is written.
    EXPECT_FALSE(std::filesystem::exists(prefs()));

    // The same refusal from a silent request (focus leaving the field) shows no dialog.
    h->dialogs->shown.clear();
    type(h->card().email_entry(), "bob@example.org");
    // Sending the event directly runs the focus-out handling at once, without the window having to
    // be active or the focus really moving.
    QFocusEvent focus_out(QEvent::FocusOut);
    QApplication::sendEvent(h->card().email_entry(), &focus_out);
    ASSERT_TRUE(wait_until([&] { return requests() == 2 && h->status() == "Validation failed"; }));
    EXPECT_EQ(h->label(), REFUSED);
    EXPECT_TRUE(h->dialogs->shown.empty());
}

TEST_F(Assignment, LocalRefusalsChangeNothingElse) {
    auto h = open();
    // Each case breaks one field only: six digits with a full address, then eight digits with an
    // address whose domain has no dot. The message therefore shows which check refused.
    const struct {
        const char* code;
        const char* email;
        const char* dialog;
        const char* silent_label;
    } cases[] = {
        {"123456", "ana@example.com", "Enter the 8-digit event code from your event admin.",
         "Enter the 8-digit event code"},
        {"12345678", "ana@example", "Enter your registered email address.",
         "Enter your full email address"},
    };
    for (const auto& c : cases) {
        type(h->card().event_code_entry(), c.code);
        type(h->card().email_entry(), c.email);
        // Taken after typing, since the edits themselves change the label and the counter. What
        // follows then measures the press alone.
        const QString label = h->label();
        const QString status = h->status();
        const long long id = h->card().state()._validation_request_id;
        h->dialogs->shown.clear();
        h->click("validate_btn");
        EXPECT_EQ(h->dialogs->shown,
                  std::vector<ShownDialog>({{"error", "Validation", QString::fromUtf8(c.dialog)}}));
        EXPECT_EQ(h->label(), label);
        EXPECT_EQ(h->status(), status);
        EXPECT_EQ(h->card().state()._validation_request_id, id);

        // The silent form of the same refusal: the reason goes into the label instead of a dialog,
        // and the counter still does not move.
        h->card().validate_assignment(true);
        EXPECT_EQ(h->label(), QString::fromUtf8(c.silent_label));
        EXPECT_EQ(h->status(), status);
        EXPECT_EQ(h->card().state()._validation_request_id, id);
    }
    // Gives a request started by mistake time to reach the service; counting at once could pass
    // too early.
    pump_for(200);
    EXPECT_EQ(requests(), 0u);
}

TEST_F(Assignment, OnlyTheNewestOfTwoQuickPressesApplies) {
    // The first request is refused, but only after the second one has been answered.
    service.script(VALIDATE_PATH, {ScriptedAnswer::detail(403, "stale refusal").after(800)});
    auto h = open();
    type(h->card().event_code_entry(), "12345678");
    type(h->card().email_entry(), "ana@example.com");
    h->click("validate_btn");
    // The second press waits until the first request has arrived, so the scripted slow refusal is
    // surely given to the first and the second gets the ordinary answer.
    ASSERT_TRUE(wait_until([&] { return requests() == 1; }));
    h->click("validate_btn");
    ASSERT_TRUE(wait_until([&] { return h->label() == ASSIGNED; }));
    // The new answer shows long before the 800 ms refusal is due. Only after both threads have
    // ended do the checks below prove that the late one changed nothing.
    ASSERT_TRUE(all_threads_done(*h));
    EXPECT_EQ(requests(), 2u);
    EXPECT_EQ(h->label(), ASSIGNED);
    EXPECT_EQ(h->status(), "Assignment validated. Choose photos and start upload.");
    EXPECT_TRUE(h->dialogs->shown.empty());
    EXPECT_FALSE(h->log().contains("stale refusal"));
}

TEST_F(Assignment, TypingDuringARequestDropsItsOutcome) {
    service.script(VALIDATE_PATH, {ScriptedAnswer::delayed(600)});
    auto h = open();
    type(h->card().event_code_entry(), "12345678");
    type(h->card().email_entry(), "ana@example.com");
    h->click("validate_btn");
    ASSERT_TRUE(wait_until([&] { return requests() == 1; }));
    // The new text still looks like a full address, so the label asks for validation again rather
    // than for a complete email.
    type(h->card().email_entry(), "ana@example.comx");
    EXPECT_EQ(h->label(), "Tab out of email or click Validate assignment");
    ASSERT_TRUE(all_threads_done(*h));
    // The thread's end is not yet the delivery of its outcome; the event loop needs a turn to hand
    // over anything the thread posted.
    pump_for(50);
    // The dropped outcome writes no status either, so the line set by the click stands, while the
    // label is the edit's.
    EXPECT_EQ(h->status(), "Validating assignment…");
    EXPECT_EQ(h->label(), "Tab out of email or click Validate assignment");
    EXPECT_TRUE(h->card().state().validation.is_null());
    EXPECT_FALSE(h->upload().upload_btn()->isEnabled());
    EXPECT_FALSE(h->log().contains("Assigned"));
    EXPECT_FALSE(std::filesystem::exists(prefs()));
}

TEST_F(Assignment, CommitKeysValidateOnceIdleAndKeepTheirEffect) {
    auto h = open();
    h->root->show();
    h->root->activateWindow();
    // Keyboard focus needs an active window; without this the hasFocus checks could not hold.
    QApplication::setActiveWindow(h->root.get());
    type(h->card().email_entry(), "ana@example.com");
    type(h->card().event_code_entry(), "12345678");
    h->card().event_code_entry()->setFocus();
    ASSERT_TRUE(wait_until([&] { return h->card().event_code_entry()->hasFocus(); }));

    // Tab: the focus moves on as usual, and a silent validation starts.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(h->card().event_code_entry(), &tab);
    EXPECT_TRUE(h->card().email_entry()->hasFocus());
    ASSERT_TRUE(wait_until([&] { return h->label() == ASSIGNED; }));
    ASSERT_TRUE(all_threads_done(*h));
    const std::size_t after_tab = requests();
    // Tab is a key press and also takes the focus out of the field, so the exact number is left
    // open here. Later checks count from this value.
    EXPECT_GE(after_tab, 1u);

    // With an assignment held, neither Return nor focus-out asks again.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(h->card().email_entry(), &enter);
    QFocusEvent focus_out(QEvent::FocusOut);
    QApplication::sendEvent(h->card().email_entry(), &focus_out);
    pump_for(300);
    EXPECT_EQ(requests(), after_tab);

    // After an edit, Return asks again.
    type(h->card().email_entry(), " ana@example.com");
    QApplication::sendEvent(h->card().email_entry(), &enter);
    ASSERT_TRUE(wait_until([&] { return requests() == after_tab + 1 && h->label() == ASSIGNED; }));
    EXPECT_TRUE(h->dialogs->shown.empty());
}

TEST_F(Assignment, UnusablePrefsAreIgnored) {
    // In turn: no file, valid JSON that is an array instead of an object, a good object behind a
    // byte order mark, and an object cut off in the middle.
    for (const std::string& content :
         {std::string(), std::string("[\"12345678\", \"ana@example.com\"]"),
          std::string("\xEF\xBB\xBF{\"event_code\": \"12345678\", \"email\": \"ana@example.com\"}"),
          std::string("{\"event_code\": \"1234")}) {
        // Needed because open() leaves the path alone for empty content, so a file already there
        // would be read instead.
        std::filesystem::remove(prefs());
        auto h = open(content);
        EXPECT_EQ(h->card().event_code_entry()->text(), "");
        EXPECT_EQ(h->card().email_entry()->text(), "");
        EXPECT_EQ(h->label(), "Not validated yet");
        // Zero shows that the fields were never filled, not merely filled and emptied again.
        EXPECT_EQ(h->card().state()._validation_request_id, 0);
        pump_for(50);
        EXPECT_TRUE(all_threads_done(*h));
    }
    EXPECT_EQ(requests(), 0u);
}

TEST_F(Assignment, OnlyAnEventCodeIsPutBackWithoutValidating) {
    auto h = open(R"({"event_code": "12345678"})");
    EXPECT_EQ(h->card().event_code_entry()->text(), "12345678");
    EXPECT_EQ(h->card().email_entry()->text(), "");
    EXPECT_EQ(h->label(), "Enter 8-digit event code and full email");
    // The counter reaches 2 here although only one field got text, the same value as for a full
    // remembered pair.
    EXPECT_EQ(h->card().state()._validation_request_id, 2);
    pump_for(50);
    EXPECT_TRUE(all_threads_done(*h));
    EXPECT_EQ(requests(), 0u);
}

TEST_F(Assignment, RememberedPairValidatesSilently800msAfterStart) {
    std::ofstream(prefs(), std::ios::binary)
        << R"({"event_code": "12345678", "email": "ana@example.com"})";
    // Started before the window is built, so the measured time includes construction and cannot
    // come out shorter than the delay itself.
    QElapsedTimer clock;
    clock.start();
    WindowHarness h(prefs(), current_platform(), WindowHarness::START_DELAY);
    EXPECT_EQ(h.label(), "Tab out of email or click Validate assignment");
    // With the code remembered, typing at once goes into the email field.
    EXPECT_EQ(h.root->focusWidget(), h.card().email_entry());
    EXPECT_EQ(h.card().state()._validation_request_id, 2);
    ASSERT_TRUE(wait_until([&] { return requests() == 1; }));
    // The 20 ms below the nominal 800 allow for a timer that fires slightly early. There is no
    // upper bound, so a slow machine does not fail the test.
    EXPECT_GE(clock.elapsed(), 780);
    ASSERT_TRUE(wait_until([&] { return h.label() == ASSIGNED; }));
    EXPECT_TRUE(h.dialogs->shown.empty());
}

TEST_F(Assignment, EditWithinTheStartDelayRefusesLocally) {
    std::ofstream(prefs(), std::ios::binary)
        << R"({"event_code": "12345678", "email": "ana@example.com"})";
    WindowHarness h(prefs());
    // The delayed validation reads the fields when it runs, not the pair loaded at the start, so
    // it meets the unfinished address and refuses it silently.
    type(h.card().email_entry(), "ana@");  // before the event loop runs the delayed validation
    ASSERT_TRUE(wait_until([&] { return h.label() == "Enter your full email address"; }));
    EXPECT_TRUE(all_threads_done(h));
    EXPECT_EQ(requests(), 0u);
    EXPECT_TRUE(h.dialogs->shown.empty());
}

TEST_F(Assignment, AnswerThatCannotBeKeptCountsAsFailure) {
    // A record without the event's name, and a preferences file that cannot be written.
    service.script(VALIDATE_PATH, {ScriptedAnswer::raw(200, R"({"photographer_name": "Ana"})",
                                                       "application/json")});
    auto h = open();
    type(h->card().event_code_entry(), "12345678");
    type(h->card().email_entry(), "ana@example.com");
    h->click("validate_btn");
    ASSERT_TRUE(wait_until([&] { return h->status() == "Validation failed"; }));
    EXPECT_EQ(h->label(), "The server's answer does not name the event and the photographer.");
    EXPECT_TRUE(h->card().state().validation.is_null());
    ASSERT_EQ(h->dialogs->shown.size(), 1u);

    // Makes the preferences path a directory with something in it, so it can neither be opened as
    // a file nor simply replaced by one. The scripted answer is used up, so this time the service
    // accepts the pair and only the saving fails.
    std::filesystem::create_directories(prefs() / "in the way");
    h->dialogs->shown.clear();
    // Called directly because the texts stay the same, and setting an equal text would not trigger
    // the handler.
    h->on_assignment_fields_changed();
    h->click("validate_btn");
    ASSERT_TRUE(wait_until([&] { return h->dialogs->shown.size() == 1; }));
    EXPECT_EQ(h->status(), "Validation failed");
    // Saving is part of accepting: when it fails, the assignment is not held and no upload can
    // start, although the service said yes.
    EXPECT_TRUE(h->card().state().validation.is_null());
    EXPECT_FALSE(h->upload().upload_btn()->isEnabled());
    EXPECT_TRUE(h->label().contains("upload_prefs.json")) << h->label().toStdString();
}

}  // namespace
}  // namespace kestrova::testing

namespace kestrova::testing {
namespace {

// The event at a glance: the banner's three states, the window title, and the start
// confirmation's line for an event with a size rule.
TEST_F(Assignment, TheBannerShowsTheEventItsRuleOrTheReason) {
    service.seed_event("87654321", "Harbour Run", "2mb", {{"ana@example.com", "Ana Lima"}});
    // Declared before the window, so the folder still exists while the window is being destroyed.
    // The file's bytes are no real image; the test needs only one file that counts as a photo.
    TempDir photos;
    std::ofstream(photos.path() / "a.jpg", std::ios::binary) << "a photo's bytes";
    auto h = open();
    QLabel* banner = h->card().banner();
    EXPECT_TRUE(banner->isHidden());
    const QString plain_title = "Kestrova — Photographer Upload";

    struct Case {
        const char* code;
        const char* email;
        const char* kind;
        QString text;
        QString title;
    };
    // Neighbouring cases differ in at least one field, so typing the next one always causes an
    // edit. The last uses an address the second event does not list.
    for (const Case& c : std::vector<Case>{
             {"12345678", "ana@example.com", "valid",
              "Spring Gala — photographer: Ana Lima\nPhotos are sent as they are",
              plain_title + " — Spring Gala"},
             {"87654321", "ana@example.com", "valid",
              "Harbour Run — photographer: Ana Lima\nPhotos larger than 2 MB are reduced to fit",
              plain_title + " — Harbour Run"},
             {"87654321", "bo@example.com", "invalid", "Not validated: " + REFUSED, plain_title},
         }) {
        type(h->card().event_code_entry(), c.code);
        type(h->card().email_entry(), c.email);
        // Also guards the wait below: with the previous banner gone, a visible one can only be
        // this case's result.
        EXPECT_TRUE(banner->isHidden()) << c.code << " " << c.email;
        h->click("validate_btn");
        ASSERT_TRUE(wait_until([&] { return !banner->isHidden(); }));
        EXPECT_EQ(banner->property("banner").toString(), c.kind);
        EXPECT_EQ(banner->text(), c.text);
        EXPECT_EQ(h->root->windowTitle(), c.title);
    }
    // The refused last case left its error dialog in the list.
    h->dialogs->shown.clear();

    // An edit hides the banner and takes the event out of the title.
    type(h->card().email_entry(), "ana@example.com");
    EXPECT_TRUE(banner->isHidden());
    EXPECT_EQ(h->root->windowTitle(), plain_title);

    // The confirmation names the event's size rule.
    h->click("validate_btn");
    // The last result was invalid, so this value has to come from the new press.
    ASSERT_TRUE(wait_until([&] { return banner->property("banner") == "valid"; }));
    h->dialogs->folders = {QString::fromStdString(photos.path().string())};
    h->click("choose_folder_btn");
    // Declines the question, so the confirmation is shown but no upload begins.
    h->dialogs->answers = {false};
    h->press_start();
    // Must be fatal: back() on an empty list is undefined.
    ASSERT_FALSE(h->dialogs->shown.empty());
    EXPECT_EQ(h->dialogs->shown.back(),
              (ShownDialog{"question", "Start upload",
                           "Upload 1 photo to \"Harbour Run\"?\n\nThis event's rule: photos "
                           "larger than 2 MB are reduced to fit.\n\nOnly originals are uploaded. "
                           "The event admin will generate thumbnails and run search indexing "
                           "later."}));
}

}  // namespace
}  // namespace kestrova::testing
