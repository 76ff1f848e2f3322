#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/file_io.h"
#include "settings/config.h"
#include "settings/trust.h"
#include "support/event_service.h"
#include "support/service_settings.h"
#include "support/temp_dir.h"
#include "uploader/service/event_service.h"
#include "uploader/service/wire_names.h"
#include "uploader/transfer/failure.h"
#include "uploader/transfer/http_client.h"
#include "uploader/transfer/thread_client.h"
#include "uploader/transfer/transfer_policy.h"

using namespace kestrova::uploader;
using namespace kestrova::testing;
using nlohmann::json;

namespace {

const std::string CODE = "12345678";
const std::string EMAIL = "ana@example.com";
// These texts are compared whole, so a change of wording in the uploader has to be repeated here.
const std::string SCAN_MISSING =
    "This Kestrova server does not support Google Drive import yet. The live API still needs the "
    "Drive "
    "update (scan endpoint is missing).";
const std::string FILE_MISSING =
    "This Kestrova server does not support Google Drive file download yet. Deploy the latest API "
    "and "
    "try again.";

// The message of whatever `call` throws; empty when it returns.
template <typename Call>
std::string failure_of(Call&& call) {
    // An exception that does not derive from std::exception passes through and fails the test.
    // Callers read an empty result as success, so an exception with an empty message would look
    // like a return.
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// What `call` throws: its message, and its kind when it is a TransferFailure.
struct Failure {
    std::string message;
    // This is empty both after a plain return and after an exception of another type; the message
    // tells the two apart.
    std::optional<FailureKind> kind;
};

template <typename Call>
Failure failure_with_kind(Call&& call) {
    // The handler for TransferFailure has to stand before the general one. In the other order the
    // general handler would take these failures too, and their kind would be lost.
    try {
        call();
    } catch (const TransferFailure& error) {
        return {error.what(), error.kind};
    } catch (const std::exception& error) {
        return {error.what(), std::nullopt};
    }
    return {};
}

// Kinds are compared as text so that a failed expectation prints a readable word, and so that a
// missing kind has a value that differs from the real ones.
std::string kind_name(const std::optional<FailureKind>& kind) {
    return kind ? failure_kind_name(*kind) : "no kind";
}

// Sets an environment variable for the length of a scope, or removes it when the value is null,
// and puts the earlier state back at the end. The environment belongs to the whole process, so two
// scopes for one name must end in the reverse order of their start.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        // The old value is copied before the change, because the pointer from getenv may no longer
        // be valid once setenv or unsetenv has run.
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // The optional keeps "was not set" apart from "was set to nothing", so each state is restored
    // as it was.
    ~ScopedVariable() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

  private:
    // Only the pointer is kept, and the destructor uses it again, so the name must outlive the
    // object; the callers here pass string literals.
    const char* name_;
    std::optional<std::string> old_;
};

// A stand-in with one assignment that has two photos delivered, and settings pointing at it
// through a base URL with trailing slashes.
class Requests : public ::testing::Test {
  protected:
    explicit Requests(StandInOptions options = {}) : service_(options) {}

    // The two seeded names are what validation and the name list report as delivered. They do not
    // show up in service_.uploads(), which is why tests below can expect exactly one entry there
    // after a single upload.
    void SetUp() override {
        service_.seed_event(CODE, "Spring Gala", "2mb", {{EMAIL, "Ana Novak"}});
        service_.seed_uploaded(CODE, EMAIL, {"IMG_1.JPG", "IMG_2.JPG"});
        point_at(service_.base_url() + "//");
    }
    void point_at(const std::string& base) { settings_.point_at(base); }

    // One photo, IMG_9.jpg holding "jpeg bytes", in a shared Drive folder; returns its scan entry.
    json share_one_drive_photo() {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the folder is mapped and scanned.
        std::ofstream(drive_folder_.path() / "IMG_9.jpg", std::ios::binary) << "jpeg bytes";
        service_.map_drive_folder("https://drive.example/f", drive_folder_.path());
        // The scan is a logged request like any other. A test that counts requests over all paths
        // must clear the log after calling this.
        return scan_drive_folder(CODE, EMAIL, "https://drive.example/f").at("images")[0];
    }

    // Members are destroyed in reverse order, so the service outlives both the settings that point
    // at it and the folder it serves.
    EventServiceStandIn service_;
    SettingsScope settings_;
    kestrova::testing::TempDir drive_folder_;
};

// The parameter is an ordered_json because that type keeps the order in which keys were parsed. A
// plain nlohmann::json sorts them, and a check of the order on the wire would then prove nothing.
std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

}  // namespace

TEST_F(Requests, HealthCheck) {
    EXPECT_EQ(check_api_health().at("status"), "ok");
    const auto logged = service_.requests(HEALTH_PATH);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].method, "GET");
    EXPECT_EQ(logged[0].header("Expect"), "");

    // Only 2xx with a JSON body counts; a redirect is not followed.
    service_.script(HEALTH_PATH, {ScriptedAnswer::raw(200, "", "application/json"),
                                  ScriptedAnswer::redirect(302, "/api/health"),
                                  ScriptedAnswer::detail(503, "down")});
    EXPECT_NE(failure_of([] { check_api_health(); }).find("parse_error"), std::string::npos);
    EXPECT_NE(failure_of([] { check_api_health(); }).find("302"), std::string::npos);
    EXPECT_NE(failure_of([] { check_api_health(); }).find("503"), std::string::npos);
    EXPECT_EQ(service_.requests(HEALTH_PATH).size(), 4u);
}

TEST_F(Requests, BaseUrlKeepsItsPath) {
    point_at(service_.base_url() + "/prefix///");
    EXPECT_FALSE(failure_of([] { check_api_health(); }).empty());
    const auto logged = service_.requests();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].path, "/prefix/api/health");
}

// The email starts with the UTF-8 bytes of a no-break space, so trimming must know more than ASCII
// white space. Its literal is split because the "a" of "ana" is a hex digit and would be drawn
// into the \xA0 escape.
TEST_F(Requests, ValidateUploadSendsATrimmedForm) {
    const json record = validate_upload("  12345678\t",
                                        "\xC2\xA0"
                                        "ana@example.com \n");
    EXPECT_EQ(record.at("event_name"), "Spring Gala");
    EXPECT_EQ(record.at("photographer_name"), "Ana Novak");
    EXPECT_EQ(record.at("uploaded_filenames"), json({"IMG_1.JPG", "IMG_2.JPG"}));

    const auto logged = service_.requests(VALIDATE_PATH);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].method, "POST");
    EXPECT_EQ(logged[0].content_type, "application/x-www-form-urlencoded");
    // A vector of pairs, unlike a map, also checks the order of the fields and that none is sent
    // twice.
    const std::vector<std::pair<std::string, std::string>> fields = {{"event_code", CODE},
                                                                     {"email", EMAIL}};
    EXPECT_EQ(logged[0].form, fields);
}

// The message comes from the best source the answer offers. A list of details is joined with "; ",
// a body that is not JSON is quoted as text, and an empty body leaves only the status. A 200 that
// does not parse is a failure too, although its status says success.
TEST_F(Requests, ValidateUploadFailures) {
    EXPECT_EQ(failure_of([] { validate_upload("87654321", EMAIL); }), "Event not found");
    service_.script(VALIDATE_PATH,
                    {ScriptedAnswer::detail(422, json::array({{{"msg", "a"}}, {{"msg", "b"}}})),
                     ScriptedAnswer::html(502, "<h1>Bad gateway</h1>"), ScriptedAnswer::empty(500),
                     ScriptedAnswer::raw(200, "not json", "text/plain")});
    EXPECT_EQ(failure_of([] { validate_upload(CODE, EMAIL); }), "a; b");
    EXPECT_EQ(failure_of([] { validate_upload(CODE, EMAIL); }), "<h1>Bad gateway</h1>");
    EXPECT_EQ(failure_of([] { validate_upload(CODE, EMAIL); }), "HTTP 500");
    EXPECT_NE(failure_of([] { validate_upload(CODE, EMAIL); }).find("parse_error"),
              std::string::npos);

    // An error page of megabytes still gives its first 200 characters.
    service_.script(VALIDATE_PATH, {ScriptedAnswer::html(500, std::string(3 << 20, 'x'))});
    EXPECT_EQ(failure_of([] { validate_upload(CODE, EMAIL); }), std::string(200, 'x'));

    // A redirect is read as the answer: nothing follows it, and it is named for what it is.
    service_.clear_log();
    service_.script(VALIDATE_PATH, {ScriptedAnswer::redirect(307, VALIDATE_PATH)});
    EXPECT_EQ(failure_of([] { validate_upload(CODE, EMAIL); }),
              "HTTP 307 (a redirect) instead of the service's answer");
    EXPECT_EQ(service_.requests().size(), 1u);
}

// The name list has its own endpoint, with validation as the fallback. Any JSON object counts as
// an answer, even without a list, and then validation is not asked. A 404, a body that is no JSON
// object or a dropped connection leads to validation, which gets a second try. With validation
// answering 503 once, the second request delivers both names; with 503 twice, the result is an
// empty set after two requests.
TEST_F(Requests, UploadedNamesAndTheirFallbacks) {
    const std::set<std::string> delivered = {"IMG_1.JPG", "IMG_2.JPG"};
    struct Case {
        const char* label;
        std::vector<ScriptedAnswer> names_answers;
        std::vector<ScriptedAnswer> validate_answers;
        std::set<std::string> expected;
        // The number of validation requests expected, with the repeated one counted.
        std::size_t validations;
    };
    const std::vector<Case> cases = {
        {"answered", {}, {}, delivered, 0},
        {"empty object", {ScriptedAnswer::raw(200, "{}", "application/json")}, {}, {}, 0},
        {"null list",
         {ScriptedAnswer::raw(200, R"({"filenames":null})", "application/json")},
         {},
         {},
         0},
        {"names turned into text",
         {ScriptedAnswer::raw(200, R"({"filenames":["a.jpg",7]})", "application/json")},
         {},
         {"a.jpg", "7"},
         0},
        {"404", {ScriptedAnswer::detail(404, "Not Found")}, {}, delivered, 1},
        {"404 and validation failing twice",
         {ScriptedAnswer::detail(404, "Not Found")},
         {ScriptedAnswer::detail(503, "busy"), ScriptedAnswer::detail(503, "busy")},
         {},
         2},
        {"404, validation failing once",
         {ScriptedAnswer::detail(404, "Not Found")},
         {ScriptedAnswer::detail(503, "busy")},
         delivered,
         2},
        {"not JSON", {ScriptedAnswer::raw(200, "<html>", "text/html")}, {}, delivered, 1},
        {"JSON but no object",
         {ScriptedAnswer::raw(200, "[1]", "application/json")},
         {},
         delivered,
         1},
        {"closed without answer", {ScriptedAnswer::close()}, {}, delivered, 1},
    };
    for (const Case& c : cases) {
        service_.reset_faults();
        // Clearing the log for each row makes the counts below belong to that row alone.
        service_.clear_log();
        if (!c.names_answers.empty()) service_.script(NAMES_PATH, c.names_answers);
        if (!c.validate_answers.empty()) service_.script(VALIDATE_PATH, c.validate_answers);
        EXPECT_EQ(fetch_uploaded_filenames(" " + CODE, EMAIL), c.expected) << c.label;
        EXPECT_EQ(service_.requests(NAMES_PATH).size(), 1u) << c.label;
        EXPECT_EQ(service_.requests(VALIDATE_PATH).size(), c.validations) << c.label;
    }
    // The log still holds the request of the last row. It was made with a space before the code,
    // so equal fields show that this call trims its input as validation does.
    const auto query = service_.requests(NAMES_PATH);
    const std::vector<std::pair<std::string, std::string>> fields = {{"event_code", CODE},
                                                                     {"email", EMAIL}};
    EXPECT_EQ(query[0].form, fields);

    // Nothing is expected to listen on port 1, so the name list and its fallback both fail. The
    // caller gets an empty set and no exception, which means an empty result alone does not prove
    // that nothing was delivered.
    point_at("http://127.0.0.1:1");
    EXPECT_EQ(fetch_uploaded_filenames(CODE, EMAIL), std::set<std::string>{});
}

TEST_F(Requests, DriveScan) {
    kestrova::testing::TempDir folder;
    std::ofstream(folder.path() / "IMG_9.jpg", std::ios::binary) << "jpeg bytes";
    service_.map_drive_folder("https://drive.example/folders/abc", folder.path(), "svc@example.com",
                              "Gala");

    // Each of the three arguments carries white space at one end or both, and the logged body must
    // show them without it.
    const json result =
        scan_drive_folder(CODE + " ", " " + EMAIL, "\thttps://drive.example/folders/abc  ");
    EXPECT_EQ(result.at("folder_name"), "Gala");
    EXPECT_EQ(result.at("service_account_email"), "svc@example.com");
    ASSERT_EQ(result.at("images").size(), 1u);
    EXPECT_EQ(result.at("images")[0].at("name"), "IMG_9.jpg");

    const auto logged = service_.requests(SCAN_PATH);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].content_type, "application/json");
    ASSERT_TRUE(logged[0].json);
    // The keys are compared in the order in which they were sent, not only by presence.
    EXPECT_EQ(keys_of(*logged[0].json),
              (std::vector<std::string>{"event_code", "email", "folder_url"}));
    EXPECT_EQ(logged[0].json->at("folder_url"), "https://drive.example/folders/abc");
    EXPECT_EQ(logged[0].json->at("email"), EMAIL);

    // Four calls below use these up in order. A 404 is read as a missing endpoint whatever its
    // detail says, while a 400 passes its detail on. The last answer is valid JSON that nests
    // 100,002 levels deep, counting the object and the images list, so it must be refused for its
    // depth before anything walks it.
    service_.script(SCAN_PATH, {ScriptedAnswer::detail(404, "whatever the body holds"),
                                ScriptedAnswer::detail(400, "Share the folder first"),
                                ScriptedAnswer::raw(200, "oops", "text/plain"),
                                ScriptedAnswer::raw(200,
                                                    R"({"images": [)" + std::string(100000, '[') +
                                                        std::string(100000, ']') + "]}",
                                                    "application/json")});
    EXPECT_EQ(failure_of([] { scan_drive_folder(CODE, EMAIL, "x"); }), SCAN_MISSING);
    EXPECT_EQ(failure_of([] { scan_drive_folder(CODE, EMAIL, "x"); }), "Share the folder first");
    EXPECT_NE(failure_of([] { scan_drive_folder(CODE, EMAIL, "x"); }).find("parse_error"),
              std::string::npos);
    // Deep enough to overflow the stack of whoever prints or walks it.
    EXPECT_EQ(failure_of([] { scan_drive_folder(CODE, EMAIL, "x"); }),
              "The JSON text nests deeper than 64 levels");
    // After the scripted answers are used up, the path itself is taken away, and the message must
    // be the same as for the scripted 404.
    service_.set_missing(SCAN_PATH);
    EXPECT_EQ(failure_of([] { scan_drive_folder(CODE, EMAIL, "x"); }), SCAN_MISSING);
}

TEST_F(Requests, UploadRequestIsAMultipartForm) {
    const std::string bytes(300000, '\x5A');
    TransferClient client(300, {});
    send_upload_request(client, CODE, EMAIL, "IMG_7.JPG", bytes, "image/jpeg");

    const auto logged = service_.requests(UPLOAD_PATH);
    ASSERT_EQ(logged.size(), 1u);
    // libcurl can add Expect: 100-continue to a larger POST by itself and then hold the body back
    // while it waits for an interim answer, which is why this header is looked at.
    EXPECT_EQ(logged[0].header("Expect"), "");
    // Calling rfind with position 0 tests for a prefix. The whole value cannot be compared because
    // a multipart type ends with a boundary made for the request.
    EXPECT_EQ(logged[0].content_type.rfind("multipart/form-data", 0), 0u);
    ASSERT_EQ(logged[0].parts.size(), 3u);
    EXPECT_EQ(logged[0].parts[0].name, "event_code");
    EXPECT_EQ(logged[0].parts[0].value, CODE);
    EXPECT_EQ(logged[0].parts[1].name, "email");
    EXPECT_EQ(logged[0].parts[2].name, "file");
    EXPECT_EQ(logged[0].parts[2].filename, "IMG_7.JPG");
    EXPECT_EQ(logged[0].parts[2].content_type, "image/jpeg");
    EXPECT_EQ(logged[0].parts[2].size, bytes.size());
    const auto stored = service_.uploads(CODE, EMAIL);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, "IMG_7.JPG");
    EXPECT_EQ(stored[0].sha256, logged[0].parts[2].sha256);

    service_.script(UPLOAD_PATH, {ScriptedAnswer::detail(413, "Too large")});
    try {
        send_upload_request(client, CODE, EMAIL, "IMG_8.JPG", bytes, "image/jpeg");
        // ADD_FAILURE records the failure without throwing, so the handler below cannot swallow
        // it.
        ADD_FAILURE() << "a 413 answer was taken as success";
    } catch (const HttpStatusError& error) {
        EXPECT_EQ(error.response.status, 413);
        EXPECT_STREQ(error.what(), "Too large");
    }
}

// Unlike validation and the scan, a transfer does not trim: the space before the code arrives at
// the service. Callers have to pass values that are clean already.
TEST_F(Requests, TransferFieldsAreSentAsGiven) {
    TransferClient client(300, {});
    send_upload_request(client, " " + CODE, EMAIL, "a.jpg", "x", "image/jpeg");
    const auto logged = service_.requests(UPLOAD_PATH);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].parts[0].value, " " + CODE);
}

TEST_F(Requests, UploadFileNamesNeverAddAHeader) {
    TransferClient client(300, {});
    struct Case {
        std::string name;
        std::string disposition;
        bool stand_in_reads_the_wire_name = true;
    };
    // Quotes and line breaks are the characters that could end the quoted name or the header line,
    // and they become %22, %0D and %0A. The name with "X-Injected" therefore stays inside one
    // header. A percent sign is not escaped, so "100%22 sure.jpg" goes out unchanged, and a name
    // with a real quote in that place would look the same at the service.
    const Case cases[] = {
        {"say \"cheese\".jpg", R"(form-data; name="file"; filename="say %22cheese%22.jpg")"},
        // The stand-in reads a backslash in a quoted name as an escape, as some servers do.
        {"back\\slash.jpg", R"(form-data; name="file"; filename="back\slash.jpg")", false},
        {"evil.jpg\r\nX-Injected: 1",
         R"(form-data; name="file"; filename="evil.jpg%0D%0AX-Injected: 1")"},
        {"line\nbreak.jpg", R"(form-data; name="file"; filename="line%0Abreak.jpg")"},
        {"Čebelica ☀.jpg", "form-data; name=\"file\"; filename=\"Čebelica ☀.jpg\""},
        // Not UTF-8: sent as the Latin-1 text it most likely is, which a JSON list can give back.
        {"Caf\xE9 Gr\xFCnau.jpg", "form-data; name=\"file\"; filename=\"Café Grünau.jpg\""},
        {"100%22 sure.jpg", R"(form-data; name="file"; filename="100%22 sure.jpg")"},
    };
    for (const Case& c : cases) {
        service_.clear_log();
        try {
            send_upload_request(client, CODE, EMAIL, c.name, "photo", "image/jpeg");
        } catch (const HttpStatusError&) {
            // The stand-in may refuse a name it cannot store; what was sent is what counts.
        }
        const auto logged = service_.requests(UPLOAD_PATH);
        ASSERT_EQ(logged.size(), 1u) << c.name;
        ASSERT_EQ(logged[0].parts.size(), 3u) << c.name;
        // The raw header block of the part is compared as a whole, so one additional line would
        // fail the test even if the name were parsed correctly.
        EXPECT_EQ(logged[0].parts[2].headers_raw,
                  "Content-Disposition: " + c.disposition + "\r\nContent-Type: image/jpeg")
            << c.name;
        // The name the service receives, and so stores and lists, is the wire name.
        if (c.stand_in_reads_the_wire_name) {
            EXPECT_EQ(logged[0].parts[2].filename, wire_name(c.name)) << c.name;
        }
    }
}

// Photos above 12 MiB each ask for a time-out of their own; a worker still sends them all on one
// connection, and each worker has its own.
TEST_F(Requests, TransfersKeepTheirConnectionAcrossTimeouts) {
    // The two sizes lie on either side of the point where the time-out starts to grow. With 325 s
    // for 13 MiB the rate is 25 s a MiB, which puts the default 300 s at 12 MiB.
    const std::string small(1000, 's');
    const std::string large(13 << 20, 'l');  // 325 s instead of the default 300 s
    // Without this check the test could pass while all transfers used one time-out, and the change
    // between them would go untested.
    ASSERT_GT(_timeout_for_size(static_cast<long long>(large.size()), 300), 300.0);
    auto send = [&](const std::string& name, const std::string& bytes) {
        send_upload_request(_client(_timeout_for_size(static_cast<long long>(bytes.size()), 300)),
                            CODE, EMAIL, name, bytes, "image/jpeg");
    };
    // The threads run one after the other, each joined before the next step, so the log order is
    // fixed: entries 0 to 2 come from the first thread and entry 3 from the second. The sequence
    // small, large, small changes the time-out and changes it back, and both steps must keep the
    // connection.
    std::thread([&] {
        send("IMG_10.jpg", small);
        send("IMG_11.jpg", large);
        send("IMG_12.jpg", small);
    }).join();
    std::thread([&] { send("IMG_13.jpg", small); }).join();

    const auto log = service_.requests("/api/photographer/upload-file-fast");
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1].connection, log[0].connection);
    EXPECT_EQ(log[2].connection, log[0].connection);
    EXPECT_NE(log[3].connection, log[0].connection);
}

// An original goes from the file as it is read; a file that ends before the size it was sent
// with (cut short or rewritten meanwhile) is a failure of the file, and the service keeps nothing.
TEST_F(Requests, UploadsStreamAFileAndRefuseOneThatEndsEarly) {
    kestrova::testing::TempDir dir;
    const auto path = dir.path() / "DSC_1.jpg";
    const std::string bytes(3 << 20, 'p');
    std::ofstream(path, std::ios::binary) << bytes;
    send_upload_file(_client(), CODE, EMAIL, "DSC_1.jpg", path,
                     static_cast<long long>(bytes.size()), "image/jpeg");
    // The file is unchanged, but the size passed is 1000 bytes more than it holds. The read
    // therefore ends early, just as it would if the file had been cut short after its size was
    // taken.
    const auto cut = failure_with_kind([&] {
        send_upload_file(_client(), CODE, EMAIL, "DSC_2.jpg", path,
                         static_cast<long long>(bytes.size()) + 1000, "image/jpeg");
    });
    EXPECT_EQ(cut.message, FILE_CHANGED_WHILE_SENT);
    EXPECT_EQ(kind_name(cut.kind), failure_kind_name(FailureKind::file));

    const auto stored = service_.uploads(CODE, EMAIL);
    std::vector<std::string> names;
    for (const auto& upload : stored) {
        if (upload.name.starts_with("DSC_")) names.push_back(upload.name);
    }
    // DSC_2.jpg must be absent: the service got most of its bytes, but an incomplete body must not
    // count as a photo.
    ASSERT_EQ(names, std::vector<std::string>{"DSC_1.jpg"});
    for (const auto& upload : stored) {
        if (upload.name == "DSC_1.jpg") EXPECT_EQ(upload.size, bytes.size());
    }
}

TEST_F(Requests, DriveFileRequest) {
    const json image = share_one_drive_photo();

    TransferClient client(300, {});
    EXPECT_EQ(send_drive_file_request(client, CODE, EMAIL, image.at("file_id"), "Day 1/IMG_9.jpg"),
              "jpeg bytes");
    const auto logged = service_.requests(DRIVE_FILE_PATH);
    ASSERT_EQ(logged.size(), 1u);
    ASSERT_TRUE(logged[0].json);
    EXPECT_EQ(keys_of(*logged[0].json),
              (std::vector<std::string>{"event_code", "email", "file_id", "relative_path"}));
    // Comparing the dumped text also compares the type, as a string is dumped with quotes and a
    // number without.
    EXPECT_EQ(logged[0].json->at("file_id").dump(), image.at("file_id").dump());
    EXPECT_EQ(logged[0].json->at("relative_path"), "Day 1/IMG_9.jpg");

    // A file id that is no text is sent back as the same JSON value.
    service_.clear_log();
    EXPECT_THROW(send_drive_file_request(client, CODE, EMAIL, 42, "a.jpg"), std::runtime_error);
    EXPECT_EQ(service_.requests(DRIVE_FILE_PATH).at(0).json->at("file_id"), 42);

    // The three fetches below take these in order. An empty 200 is a failure because no photo can
    // have zero bytes, the 404 becomes a fixed message without a status, and the 500 keeps both
    // its status and its detail.
    service_.script(DRIVE_FILE_PATH, {ScriptedAnswer::raw(200, "", "application/octet-stream"),
                                      ScriptedAnswer::detail(404, "Drive file not found"),
                                      ScriptedAnswer::detail(500, "storage down")});
    auto fetch = [&] {
        send_drive_file_request(client, CODE, EMAIL, image.at("file_id"), "a.jpg");
    };
    EXPECT_EQ(failure_of(fetch), "Downloaded an empty file from Google Drive");
    try {
        fetch();
        ADD_FAILURE() << "a 404 answer was taken as success";
    } catch (const HttpStatusError&) {
        ADD_FAILURE() << "the 404 message must be judged by its text alone";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), FILE_MISSING);
    }
    try {
        fetch();
        ADD_FAILURE() << "a 500 answer was taken as success";
    } catch (const HttpStatusError& error) {
        EXPECT_EQ(error.response.status, 500);
        EXPECT_STREQ(error.what(), "storage down");
    }
}

TEST_F(Requests, TransferClientFollowsBoundedRedirects) {
    const json file_id = share_one_drive_photo().at("file_id");
    TransferClient client(300, {});

    service_.clear_log();
    // One scripted redirect is used up by the first request, and the repeated request then reaches
    // the real file. That makes two logged requests for a single call.
    service_.script(DRIVE_FILE_PATH, {ScriptedAnswer::redirect(307, DRIVE_FILE_PATH)});
    EXPECT_EQ(send_drive_file_request(client, CODE, EMAIL, file_id, "a.jpg"), "jpeg bytes");
    EXPECT_EQ(service_.requests(DRIVE_FILE_PATH).size(), 2u);

    // Twelve redirects in a row are more than the client follows, so the call ends with an error
    // that speaks of redirects and does not go round without end.
    service_.script(DRIVE_FILE_PATH, std::vector<ScriptedAnswer>(
                                         12, ScriptedAnswer::redirect(307, DRIVE_FILE_PATH)));
    const std::string message =
        failure_of([&] { send_drive_file_request(client, CODE, EMAIL, file_id, "a.jpg"); });
    EXPECT_NE(message.find("redirect"), std::string::npos) << message;
}

// A failure without an answer comes classified from the client: transient for what the transient
// markers name, whatever libcurl's words, and not for a refused connection.
TEST_F(Requests, TransportFailuresAreTransientByWhatHappened) {
    TransferClient client(1, {});
    auto upload = [&] {
        send_upload_request(client, CODE, EMAIL, "a.jpg", std::string(200000, 'x'), "image/jpeg");
    };
    // Copies the error out so that its fields can be checked after the handler has ended. An
    // exception of another type is not caught and fails the test, and a request that succeeds
    // gives nullopt.
    const auto failure = [](const std::function<void()>& request) -> std::optional<TransportError> {
        try {
            request();
        } catch (const TransportError& error) {
            return error;
        }
        return std::nullopt;
    };
    struct Case {
        const char* label;
        ScriptedAnswer answer;
    };
    const Case cases[] = {
        {"closed without answer", ScriptedAnswer::close()},
        {"reset mid-body", ScriptedAnswer::reset()},
        {"stalled past the time-out", ScriptedAnswer::stall(20000)},
    };
    for (const Case& c : cases) {
        service_.script(UPLOAD_PATH, {c.answer});
        const auto error = failure(upload);
        ASSERT_TRUE(error) << c.label;
        EXPECT_FALSE(std::string(error->what()).empty()) << c.label;
        EXPECT_TRUE(error->transient) << c.label << ": " << error->what();
        EXPECT_EQ(error->kind, FailureKind::no_network) << c.label;
    }
    // A refused connection has the same kind as the cases above but is not transient. The flag
    // therefore has to be read on its own and cannot be derived from the kind.
    point_at("http://127.0.0.1:1");
    const auto refused = failure(upload);
    ASSERT_TRUE(refused);
    EXPECT_NE(std::string(refused->what()).find("Couldn't connect to server"), std::string::npos)
        << refused->what();
    EXPECT_FALSE(refused->transient) << refused->what();
    // The one-off calls must classify a refused connection in the same way as the transfer client
    // does.
    const auto validation = failure([] { validate_upload(CODE, EMAIL); });
    ASSERT_TRUE(validation);
    EXPECT_FALSE(validation->transient);
}

namespace {

class TlsRequests : public Requests {
  protected:
    TlsRequests() : Requests(StandInOptions{false, true}) {}
};

}  // namespace

// A test CA named by SSL_CERT_FILE, as a company's inspecting proxy would be: validation, the
// names, an upload and a Drive download all trust it alike, and none of them without it.
TEST_F(TlsRequests, EveryRequestTrustsSslCertFile) {
    kestrova::testing::TempDir folder;
    std::ofstream(folder.path() / "IMG_1.jpg", std::ios::binary) << "jpeg bytes";
    service_.map_drive_folder("https://drive.example/f", folder.path());
    {
        // The null value removes the variable for this block. The closing brace restores it before
        // the second half of the test sets it, so the two changes do not overlap.
        ScopedVariable unset("SSL_CERT_FILE", nullptr);
        const Failure health = failure_with_kind([] { check_api_health(); });
        EXPECT_EQ(kind_name(health.kind), "untrusted") << health.message;
        EXPECT_TRUE(health.message.starts_with("The connection is not trusted: SSL certificate"))
            << health.message;
        // A client is given its trust when it is built, so one made here does not pick up a later
        // change of the variable. The second half builds a new client for that reason.
        TransferClient client(60, kestrova::bootstrap::request_trust());
        const Failure upload = failure_with_kind(
            [&] { send_upload_request(client, CODE, EMAIL, "a.jpg", "x", "image/jpeg"); });
        EXPECT_EQ(kind_name(upload.kind), "untrusted") << upload.message;
        // Refused once, not four times more.
        int attempts = 0;
        EXPECT_THROW(run_with_retries(
                         [&] {
                             ++attempts;
                             send_upload_request(client, CODE, EMAIL, "a.jpg", "x", "image/jpeg");
                         },
                         4, [](double) {}),
                     TransferFailure);
        EXPECT_EQ(attempts, 1);
    }
    // setenv copies the value, so the pointer from c_str() is needed only while the constructor
    // runs.
    ScopedVariable named("SSL_CERT_FILE", service_.ca_file().c_str());
    EXPECT_EQ(check_api_health().at("status"), "ok");
    EXPECT_EQ(validate_upload(CODE, EMAIL).at("event_name"), "Spring Gala");
    const json file_id =
        scan_drive_folder(CODE, EMAIL, "https://drive.example/f").at("images")[0].at("file_id");
    TransferClient client(60, kestrova::bootstrap::request_trust());
    send_upload_request(client, CODE, EMAIL, "b.jpg", "x", "image/jpeg");
    // Only b.jpg is there. The refused attempts to send a.jpg left nothing at the service.
    EXPECT_EQ(service_.uploads(CODE, EMAIL).size(), 1u);
    EXPECT_EQ(send_drive_file_request(client, CODE, EMAIL, file_id, "IMG_1.jpg"), "jpeg bytes");
}

TEST(Trust, SslCertFileFirstThenTheSystemStoreOnWindowsElseTheBundle) {
    using kestrova::Platform;
    using kestrova::bootstrap::choose_trust;
    using kestrova::bootstrap::Trust;
    const std::filesystem::path bundle = "/app/cacert.pem";
    struct Case {
        Platform platform;
        std::optional<std::string> ssl_cert_file;
        std::optional<std::filesystem::path> bundle;
        Trust expected;
    };
    // The expected pair is the certificate file to use and whether the system store is used. A
    // file named by the variable wins on both platforms tried with one. Without it, Windows takes
    // the system store even when a bundle is at hand, and the others take the bundle. With neither
    // variable nor bundle, both parts stay unset.
    const Case cases[] = {
        {Platform::other, "/proxy-ca.pem", bundle, {"/proxy-ca.pem", false}},
        {Platform::other, std::nullopt, bundle, {bundle, false}},
        {Platform::other, "", bundle, {bundle, false}},
        {Platform::other, std::nullopt, std::nullopt, {std::nullopt, false}},
        {Platform::macos, std::nullopt, bundle, {bundle, false}},
        {Platform::windows, "C:/proxy-ca.pem", bundle, {"C:/proxy-ca.pem", false}},
        {Platform::windows, std::nullopt, bundle, {std::nullopt, true}},
        {Platform::windows, "", std::nullopt, {std::nullopt, true}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(choose_trust(c.platform, c.ssl_cert_file, c.bundle) == c.expected)
            << static_cast<int>(c.platform) << " " << c.ssl_cert_file.value_or("(unset)");
    }
}

namespace {

// Transfers report exactly this text, while calls that expect JSON add the parse error after it.
// That is why some checks below compare the whole message and others only its start.
const std::string NETWORK_PAGE =
    "The network answered with a web page instead of the Kestrova service. If this Wi-Fi needs a "
    "login, open a browser, log in, and the upload will go on.";
const std::string LOGIN_HTML = "<!DOCTYPE html><html><body>Log in to the hotel Wi-Fi</body></html>";

}  // namespace

TEST_F(Requests, AnswersAreCappedByWhatTheRequestNeeds) {
    kestrova::testing::TempDir folder;
    const std::string photo(40000, 'p');
    std::ofstream(folder.path() / "IMG_9.jpg", std::ios::binary) << photo;
    service_.map_drive_folder("https://drive.example/f", folder.path());
    const json file_id =
        scan_drive_folder(CODE, EMAIL, "https://drive.example/f").at("images")[0].at("file_id");
    TransferClient client(300, {});
    // The limit follows from the size of the photo, 40,000 bytes, so a download is held to what
    // was announced for it and not to one fixed maximum.
    const std::size_t declared_limit = drive_file_answer_limit(40000);
    auto fetch = [&] {
        return send_drive_file_request(client, CODE, EMAIL, file_id, "a.jpg", declared_limit);
    };

    // A JSON answer past its cap, a Drive file past its size's, and a gzip bomb past it once
    // inflated: each a clear failure that is not retried.
    service_.script(VALIDATE_PATH, {ScriptedAnswer::filler(200, JSON_ANSWER_LIMIT + 1)});
    const std::string too_long = failure_of([] { validate_upload(CODE, EMAIL); });
    EXPECT_EQ(too_long, "The server's answer is larger than 64 MiB");
    // No exception is passed, so the decision rests on the message alone. Changing the wording
    // could therefore change whether the failure is retried.
    EXPECT_FALSE(_is_retryable(nullptr, too_long));
    service_.script(DRIVE_FILE_PATH, {ScriptedAnswer::filler(200, declared_limit + 1)});
    EXPECT_EQ(failure_of(fetch).rfind("The server's answer is larger than", 0), 0u);
    // The body inflates to 64 MiB from far fewer bytes on the wire. It can be stopped only if the
    // limit counts the bytes after decoding.
    service_.script(DRIVE_FILE_PATH, {ScriptedAnswer::gzip_bomb(200, 64 << 20)});
    EXPECT_EQ(failure_of(fetch).rfind("The server's answer is larger than", 0), 0u);

    // The same client goes on working after an aborted answer; an encoded file is undone.
    service_.script(DRIVE_FILE_PATH, {ScriptedAnswer::normal_gzipped()});
    // The photo comes back as its original 40,000 bytes, so the encoding is undone before the
    // caller sees the data.
    EXPECT_EQ(fetch(), photo);
    EXPECT_EQ(service_.requests(DRIVE_FILE_PATH).back().header("Accept-Encoding").empty(), false);

    // An upload's long success answer is not read, and not a failure.
    service_.script(UPLOAD_PATH, {ScriptedAnswer::filler(200, 8 << 20)});
    EXPECT_EQ(
        failure_of([&] { send_upload_request(client, CODE, EMAIL, "a.jpg", photo, "image/jpeg"); }),
        "");

    // An error body longer than the old 1 MiB cut still gives its detail, not raw JSON.
    const std::string detail(2 << 20, 'd');
    service_.script(UPLOAD_PATH, {ScriptedAnswer::detail(413, detail)});
    try {
        send_upload_request(client, CODE, EMAIL, "a.jpg", photo, "image/jpeg");
        ADD_FAILURE() << "a 413 answer was taken as success";
    } catch (const HttpStatusError& error) {
        EXPECT_EQ(error.what(), detail);
    }
}

// HTTP clients commonly turn a POST into a GET without a body after a 301, 302 or 303, and a photo
// would be lost that way. Here all four statuses must repeat the POST with the same bytes.
TEST_F(Requests, RedirectsKeepTheMethodAndThePhoto) {
    TransferClient client(300, {});
    const std::string photo(200000, '\x42');
    for (const int status : {301, 302, 303, 307}) {
        SCOPED_TRACE(status);
        const std::string name = "IMG_" + std::to_string(status) + ".JPG";
        // With an empty log, entry 0 is the request that was redirected and entry 1 the one that
        // followed it.
        service_.clear_log();
        service_.script(UPLOAD_PATH, {ScriptedAnswer::redirect(status, UPLOAD_PATH)});
        send_upload_request(client, CODE, EMAIL, name, photo, "image/jpeg");
        const auto logged = service_.requests(UPLOAD_PATH);
        ASSERT_EQ(logged.size(), 2u);
        EXPECT_EQ(logged[1].method, "POST");
        ASSERT_EQ(logged[1].parts.size(), 3u);
        EXPECT_EQ(logged[1].parts[2].sha256, logged[0].parts[2].sha256);
        EXPECT_EQ(logged[1].parts[2].size, photo.size());
    }
    std::set<std::string> stored;
    for (const auto& upload : service_.uploads(CODE, EMAIL)) stored.insert(upload.name);
    EXPECT_EQ(stored,
              (std::set<std::string>{"IMG_301.JPG", "IMG_302.JPG", "IMG_303.JPG", "IMG_307.JPG"}));
}

TEST_F(Requests, OnlyAnHtmlDocumentIsTheNetworksPage) {
    const json file_id = share_one_drive_photo().at("file_id");
    TransferClient client(300, {});
    const auto upload = [&] {
        send_upload_request(client, CODE, EMAIL, "a.jpg", "jpeg bytes", "image/jpeg");
    };
    const auto fetch = [&] { send_drive_file_request(client, CODE, EMAIL, file_id, "a.jpg"); };
    const std::string login_page = NETWORK_PAGE;

    struct Case {
        const char* label;
        std::string path;
        ScriptedAnswer answer;
        std::function<void()> call;
        bool network_page;
    };
    // The start of the body decides, not the declared type. A document is recognised after a byte
    // order mark and white space, and in either letter case, even when it is typed as plain text
    // or bytes. A short "OK" or a fragment typed as HTML is still a success, and so are photo
    // bytes with that type.
    const Case cases[] = {
        {"upload, a plain OK typed as HTML", UPLOAD_PATH,
         ScriptedAnswer::raw(200, "OK", "text/html; charset=utf-8"), upload, false},
        {"upload, an HTML fragment", UPLOAD_PATH, ScriptedAnswer::html(200, "<p>Stored</p>"),
         upload, false},
        {"upload, an HTML document", UPLOAD_PATH, ScriptedAnswer::html(200, LOGIN_HTML), upload,
         true},
        {"upload, a document typed as text after a BOM and white space", UPLOAD_PATH,
         ScriptedAnswer::raw(200, "\xEF\xBB\xBF\n <HTML lang=\"en\">", "text/plain"), upload, true},
        {"file, an HTML document", DRIVE_FILE_PATH, ScriptedAnswer::html(200, LOGIN_HTML), fetch,
         true},
        {"file, a document typed as bytes", DRIVE_FILE_PATH,
         ScriptedAnswer::raw(200, "<!doctype HTML><title>Wi-Fi</title>",
                             "application/octet-stream"),
         fetch, true},
        {"file, bytes typed as HTML", DRIVE_FILE_PATH,
         ScriptedAnswer::raw(200, "JFIF photo bytes", "text/html"), fetch, false},
    };
    for (const Case& c : cases) {
        service_.clear_log();
        service_.script(c.path, {c.answer});
        const Failure failure = failure_with_kind(c.call);
        if (c.network_page) {
            EXPECT_EQ(failure.message, login_page) << c.label;
            EXPECT_EQ(kind_name(failure.kind), "login_page") << c.label;
        } else {
            EXPECT_EQ(failure.message, "") << c.label;
        }
        EXPECT_EQ(service_.requests(c.path).size(), 1u) << c.label;
    }

    // A short "OK" page accepts the photo once: the retry loop sends nothing more.
    service_.clear_log();
    // If this answer counted as a failure, the loop would send a photo again that the service had
    // already accepted. The recorded pauses would show a retry as well, since the loop waits
    // through this function.
    service_.script(UPLOAD_PATH, {ScriptedAnswer::raw(200, "OK", "text/html")});
    std::vector<double> pauses;
    run_with_retries(
        [&] { send_upload_request(client, CODE, EMAIL, "once.jpg", "jpeg bytes", "image/jpeg"); },
        kestrova::config::settings().upload_retries,
        [&](double seconds) { pauses.push_back(seconds); });
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(service_.requests(UPLOAD_PATH).size(), 1u);
}

TEST_F(Requests, BehindALoginPageNothingIsTakenForTheService) {
    const json file_id = share_one_drive_photo().at("file_id");
    TransferClient client(300, {});
    const auto upload = [&] {
        send_upload_request(client, CODE, EMAIL, "a.jpg", "jpeg bytes", "image/jpeg");
    };
    const auto fetch = [&] { send_drive_file_request(client, CODE, EMAIL, file_id, "a.jpg"); };
    const std::string transfer_message = NETWORK_PAGE;

    // A login page that takes every request, also through a redirect on the same host.
    for (const bool redirect : {false, true}) {
        // Transfers follow the redirect and so meet the page in both rounds with the same message.
        // The one-off calls stop at the redirect and see its empty body, so only the round without
        // a redirect can name the login page for them.
        SCOPED_TRACE(redirect);
        service_.set_login_page(1, redirect);
        EXPECT_EQ(failure_of(upload), transfer_message);
        EXPECT_EQ(failure_of(fetch), transfer_message);
        for (const auto& call : std::vector<std::function<void()>>{
                 [] { validate_upload(CODE, EMAIL); }, [] { check_api_health(); },
                 [] { scan_drive_folder(CODE, EMAIL, "https://drive.example/f"); }}) {
            const Failure failure = failure_with_kind(call);
            if (redirect) {
                // A one-off call does not follow the redirect: its empty answer is not JSON.
                EXPECT_FALSE(failure.message.empty());
            } else {
                EXPECT_EQ(failure.message.rfind(NETWORK_PAGE + " [json.exception.parse_error", 0),
                          0u)
                    << failure.message;
                EXPECT_EQ(kind_name(failure.kind), "login_page");
            }
        }
        // This variant throws where fetch_uploaded_filenames returns an empty set. A caller can
        // thus tell "nothing delivered yet" from "the service could not be asked".
        EXPECT_THROW(fetch_uploaded_filenames_or_fail(service_now(CODE, EMAIL)),
                     std::runtime_error);
        // The page has to go before the final upload, which shows that the same client works again
        // once the login is done.
        service_.set_login_page(0);
    }
    // The page answered each upload, but none of them may have reached the store.
    EXPECT_TRUE(service_.uploads(CODE, EMAIL).empty());
    upload();
    EXPECT_EQ(service_.uploads(CODE, EMAIL).size(), 1u);
}

TEST_F(Requests, FailuresCarryTheirKindAndKeepTheirMessage) {
    kestrova::testing::TempDir folder;
    const std::filesystem::path missing = folder.path() / "gone.jpg";
    TransferClient client(300, {});
    const auto upload = [&] {
        send_upload_request(client, CODE, EMAIL, "a.jpg", "jpeg bytes", "image/jpeg");
    };
    // Some cases point the settings at another address, so the original base is kept here and
    // restored before each run.
    const std::string base = service_.base_url();
    struct Case {
        const char* label;
        // The faults are set up by a function because each case runs twice, and the first run uses
        // up the scripted answers.
        std::function<void()> prepare;
        std::function<void()> attempt;
        FailureKind kind;
        std::string message_start;
        int attempts;  // through the retry loop, with the default retries
    };
    // The default retries allow five attempts in all, so the 503 is scripted five times to meet
    // each of them. A login page is retried for an upload but not for a validation, though both
    // have the same kind. Names under .invalid are reserved and do not resolve, which makes that
    // case independent of the network.
    const Case cases[] = {
        {"refused connection", [&] { point_at("http://127.0.0.1:1"); }, upload,
         FailureKind::no_network, "Failed to connect to 127.0.0.1 port 1", 1},
        {"unknown host", [&] { point_at("http://nothing-here.invalid"); }, upload,
         FailureKind::no_network, "Couldn't resolve host name", 1},
        {"503",
         [&] {
             service_.script(UPLOAD_PATH,
                             std::vector<ScriptedAnswer>(5, ScriptedAnswer::detail(503, "Busy")));
         },
         upload, FailureKind::service_answer, "Busy", 5},
        {"400", [&] { service_.script(UPLOAD_PATH, {ScriptedAnswer::detail(400, "Bad photo")}); },
         upload, FailureKind::service_answer, "Bad photo", 1},
        {"upload behind a login page", [&] { service_.set_login_page(1); }, upload,
         FailureKind::login_page, NETWORK_PAGE, 5},
        {"validation behind a login page", [&] { service_.set_login_page(1); },
         [] { validate_upload(CODE, EMAIL); }, FailureKind::login_page,
         NETWORK_PAGE + " [json.exception.parse_error", 1},
        {"refused validation", [&] { point_at("http://127.0.0.1:1"); },
         [] { validate_upload(CODE, EMAIL); }, FailureKind::no_network,
         "Failed to connect to 127.0.0.1 port 1", 1},
        {"file that cannot be read", [] {},
         [&] { run_file_step([&] { return kestrova::read_whole_file(missing); }); },
         FailureKind::file, "No such file or directory: '", 1},
    };
    for (const Case& c : cases) {
        // The reset must come before prepare, or it would wipe the fault that prepare has just
        // set.
        service_.reset_faults();
        point_at(base);
        c.prepare();
        const Failure direct = failure_with_kind(c.attempt);
        // Only the start is compared, because the rest can depend on the run, such as the path of
        // the temporary folder.
        EXPECT_EQ(direct.message.rfind(c.message_start, 0), 0u)
            << c.label << ": " << direct.message;
        EXPECT_EQ(kind_name(direct.kind), failure_kind_name(c.kind)) << c.label;

        // The retry loop ends with the same failure: the message as it was, the kind kept.
        service_.reset_faults();
        point_at(base);
        c.prepare();
        int attempts = 0;
        const Failure looped = failure_with_kind([&] {
            // The pause function does nothing, so five attempts take no waiting time.
            run_with_retries(
                [&] {
                    ++attempts;
                    c.attempt();
                },
                kestrova::config::settings().upload_retries, [](double) {});
        });
        EXPECT_EQ(looped.message, direct.message) << c.label;
        EXPECT_EQ(kind_name(looped.kind), failure_kind_name(c.kind)) << c.label;
        // The count is checked apart from the message, because the message is the same whether the
        // loop gave up at once or after the last retry.
        EXPECT_EQ(attempts, c.attempts) << c.label;
    }
}

TEST_F(Requests, TransfersAreNeverRedirectedToAnotherHost) {
    // Another port is another host as far as a redirect goes; it would store what reached it.
    EventServiceStandIn elsewhere;
    elsewhere.seed_event(CODE, "Spring Gala", "2mb", {{EMAIL, "Ana Novak"}});
    const json file_id = share_one_drive_photo().at("file_id");
    TransferClient client(300, {});
    const std::string photo(100000, '\x42');
    const auto upload = [&] {
        send_upload_request(client, CODE, EMAIL, "a.jpg", photo, "image/jpeg");
    };
    const auto fetch = [&] { send_drive_file_request(client, CODE, EMAIL, file_id, "a.jpg"); };
    const std::string port = service_.base_url().substr(service_.base_url().rfind(':'));

    struct Case {
        const char* label;
        std::string path;
        ScriptedAnswer answer;
        std::function<void()> call;
    };
    // Each case changes one part of the address: the port, the host name or the scheme. The
    // localhost case shows that the names are compared as written, although it can lead to the
    // same machine.
    const Case cases[] = {
        {"upload, 302 to another port", UPLOAD_PATH,
         ScriptedAnswer::redirect(302, elsewhere.base_url() + UPLOAD_PATH), upload},
        {"upload, 307 to another port", UPLOAD_PATH,
         ScriptedAnswer::redirect(307, elsewhere.base_url() + UPLOAD_PATH), upload},
        {"upload, 308 to another host name", UPLOAD_PATH,
         ScriptedAnswer::redirect(308, "http://localhost" + port + UPLOAD_PATH), upload},
        {"upload, 303 to https", UPLOAD_PATH,
         ScriptedAnswer::redirect(303, "https://127.0.0.1" + port + UPLOAD_PATH), upload},
        {"file, 307 to another port", DRIVE_FILE_PATH,
         ScriptedAnswer::redirect(307, elsewhere.base_url() + DRIVE_FILE_PATH), fetch},
    };
    for (const Case& c : cases) {
        service_.clear_log();
        service_.script(c.path, {c.answer});
        const Failure failure = failure_with_kind(c.call);
        // A redirect to elsewhere is reported as a login page, because a network that wants a
        // login typically answers that way. The single logged request shows that the client
        // stopped there.
        EXPECT_EQ(failure.message, NETWORK_PAGE) << c.label;
        EXPECT_EQ(kind_name(failure.kind), "login_page") << c.label;
        EXPECT_EQ(service_.requests().size(), 1u) << c.label;
    }
    EXPECT_TRUE(elsewhere.requests().empty());
    EXPECT_TRUE(elsewhere.uploads(CODE, EMAIL).empty());

    // The same scheme, host and port written out in full is the service itself.
    service_.clear_log();
    service_.script(UPLOAD_PATH,
                    {ScriptedAnswer::redirect(307, service_.base_url() + UPLOAD_PATH)});
    // An absolute address with the same scheme, host and port is followed like a relative one, so
    // the upload takes two requests and does not throw.
    upload();
    EXPECT_EQ(service_.requests(UPLOAD_PATH).size(), 2u);
}

TEST_F(TlsRequests, TransfersNeverGoFromHttpsDownToHttp) {
    EventServiceStandIn plain;
    plain.seed_event(CODE, "Spring Gala", "2mb", {{EMAIL, "Ana Novak"}});
    // The certificate file is passed directly and the system store is left off, so this test does
    // not depend on SSL_CERT_FILE.
    TransferClient client(60, {service_.ca_file(), false});
    const auto upload = [&] {
        send_upload_request(client, CODE, EMAIL, "a.jpg", "jpeg bytes", "image/jpeg");
    };
    // The photo must not go out unencrypted, whichever redirect status asks for it. The plain
    // service knows the same event, so an upload that did reach it could be stored and would show
    // up below.
    for (const int status : {302, 307}) {
        SCOPED_TRACE(status);
        service_.script(UPLOAD_PATH,
                        {ScriptedAnswer::redirect(status, plain.base_url() + UPLOAD_PATH)});
        const Failure failure = failure_with_kind(upload);
        EXPECT_EQ(failure.message, NETWORK_PAGE);
        EXPECT_EQ(kind_name(failure.kind), "login_page");
    }
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_TRUE(service_.uploads(CODE, EMAIL).empty());

    // A redirect within the https service is followed, photo and all.
    service_.clear_log();
    service_.script(UPLOAD_PATH, {ScriptedAnswer::redirect(307, UPLOAD_PATH)});
    upload();
    // The first request got the redirect and the second carried the photo again, and the single
    // stored upload shows that it was kept once.
    EXPECT_EQ(service_.requests(UPLOAD_PATH).size(), 2u);
    EXPECT_EQ(service_.uploads(CODE, EMAIL).size(), 1u);
}
