// The stand-in's own behaviour: what client tests rely on when they script a fault or read the
// request log. The client under test is not involved; requests are made with plain libcurl.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "support/event_service.h"
#include "support/service_settings.h"
#include "support/temp_dir.h"

using namespace kestrova::testing;
using nlohmann::json;

namespace {

// The validate test accepts eight digits as a well-formed code and rejects four. The same digits
// are also typed out in a few raw request bodies below, so a change here must be made there too.
const std::string CODE = "12345678";
const std::string EMAIL = "ana@example.com";

// Transport result and HTTP answer side by side. When no response arrives, status stays 0 and code
// and error tell why.
struct Reply {
    CURLcode code = CURLE_OK;
    std::string error;
    long status = 0;
    std::string content_type;
    std::string location;
    std::string body;
};

struct FilePart {
    std::string filename;
    std::string content;
    std::string content_type = "image/jpeg";
};

// What perform() sends. Any mime field or file makes the request multipart, and then method, body
// and content_type are ignored. Otherwise "POST" sends the raw body, and another method, such as
// "GET", falls through to curl's default GET.
struct Call {
    std::string method = "POST";
    std::string url;
    std::string body;
    std::string content_type;                               // for a raw body
    std::vector<std::pair<std::string, std::string>> mime;  // multipart text fields
    std::optional<FilePart> file;
    long timeout_ms = 10000;
    std::string ca_file;
};

// libcurl may deliver one body in several pieces, so each is appended. Returning anything other
// than the byte count received would abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Uses a new handle for each call, so no connection is carried over between calls. Redirects are
// not followed, which lets tests see a 307 itself.
Reply perform(const Call& call) {
    CURL* curl = curl_easy_init();
    Reply reply;
    // Zeroed so that error reads as an empty string when curl writes nothing into it.
    char error[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    curl_mime* mime = nullptr;
    curl_easy_setopt(curl, CURLOPT_URL, call.url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    // The limit covers the whole transfer, connecting included, so a stalled answer ends with
    // CURLE_OPERATION_TIMEDOUT.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, call.timeout_ms);
    if (!call.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, call.ca_file.c_str());
    if (!call.mime.empty() || call.file) {
        mime = curl_mime_init(curl);
        for (const auto& [name, value] : call.mime) {
            curl_mimepart* part = curl_mime_addpart(mime);
            curl_mime_name(part, name.c_str());
            // The explicit length keeps zero bytes in a value, and curl copies the data into the
            // part.
            curl_mime_data(part, value.c_str(), value.size());
        }
        // The file part is added last. The log test relies on this order: event_code, email, file.
        if (call.file) {
            curl_mimepart* part = curl_mime_addpart(mime);
            curl_mime_name(part, "file");
            curl_mime_filename(part, call.file->filename.c_str());
            curl_mime_type(part, call.file->content_type.c_str());
            curl_mime_data(part, call.file->content.data(), call.file->content.size());
        }
        // Setting a mime body makes the request a POST and lets curl write the Content-Type header
        // with a boundary of its own.
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    } else if (call.method == "POST") {
        // Replaces the form type curl would otherwise put on a POST, which JSON bodies need.
        headers = curl_slist_append(headers, ("Content-Type: " + call.content_type).c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        // curl keeps this pointer without copying the body, so call must outlive the transfer, as
        // it does here. The size set next spares curl from looking for a terminating zero.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(call.body.size()));
    }
    reply.code = curl_easy_perform(curl);
    reply.error = error;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // curl owns this string and frees it with the handle, so it is copied before the cleanup. It
    // stays null when the answer has no Content-Type, and reply.content_type is then empty.
    char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    if (type) reply.content_type = type;
    char* location = nullptr;
    // curl reports the absolute address it would have gone to: a Location of "/moved" comes back
    // as the base URL plus "/moved". It is null when the answer is no redirect.
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    if (location) reply.location = location;
    // The mime parts and the header list must last until the transfer is over. Both free functions
    // accept null, so the unused one needs no check.
    curl_mime_free(mime);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

Call post(const EventServiceStandIn& service, const std::string& path, const std::string& body,
          const std::string& content_type) {
    Call call;
    call.url = service.base_url() + path;
    call.body = body;
    call.content_type = content_type;
    return call;
}

Call form_post(const EventServiceStandIn& service, const std::string& path,
               const std::string& body) {
    return post(service, path, body, "application/x-www-form-urlencoded");
}

Call json_post(const EventServiceStandIn& service, const std::string& path, const json& body) {
    return post(service, path, body.dump(), "application/json");
}

// The request the seeded event answers with 200. The address is written already form-encoded, with
// %40 for @, so it must be kept in step with EMAIL.
Call validate(const EventServiceStandIn& service) {
    return form_post(service, VALIDATE_PATH, "event_code=" + CODE + "&email=ana%40example.com");
}

// Leaves the part's type at FilePart's default, image/jpeg, which the upload and log tests check
// on the stored file and the logged part.
Call upload(const EventServiceStandIn& service, const std::string& filename,
            const std::string& content) {
    Call call;
    call.url = service.base_url() + UPLOAD_PATH;
    call.mime = {{"event_code", CODE}, {"email", EMAIL}};
    call.file = FilePart{filename, content};
    return call;
}

class StandInTest : public ::testing::Test {
  protected:
    void SetUp() override {
        service.seed_event(CODE, "Spring Gala", "2mb", {{EMAIL, "Ana Novak"}});
    }
    EventServiceStandIn service;
};

TEST_F(StandInTest, AnswersTheAssignmentAndItsErrorsLikeTheRealService) {
    auto ok = perform(validate(service));
    ASSERT_EQ(ok.status, 200) << ok.body;
    auto record = json::parse(ok.body);
    EXPECT_EQ(record["event_name"], "Spring Gala");
    EXPECT_EQ(record["photographer_name"], "Ana Novak");
    EXPECT_EQ(record["photo_quality"], "2mb");
    EXPECT_EQ(record["uploaded_filenames"], json::array());

    // list_detail tells the two error shapes apart: a malformed or missing field gives a list of
    // objects with a msg, while an unknown code or an address not on the event gives a plain
    // string.
    struct Case {
        std::string body;
        long status;
        bool list_detail;
    };
    for (const auto& c : std::vector<Case>{
             {"event_code=1234&email=ana%40example.com", 400, true},
             {"event_code=87654321&email=ana%40example.com", 404, false},
             {"event_code=12345678&email=bob%40example.com", 403, false},
             {"email=ana%40example.com", 422, true},
         }) {
        auto reply = perform(form_post(service, VALIDATE_PATH, c.body));
        EXPECT_EQ(reply.status, c.status) << c.body;
        auto detail = json::parse(reply.body).at("detail");
        if (c.list_detail) {
            // ASSERT rather than EXPECT, because at(0) on a string would throw.
            ASSERT_TRUE(detail.is_array()) << reply.body;
            EXPECT_TRUE(detail.at(0).at("msg").is_string());
        } else {
            EXPECT_TRUE(detail.is_string()) << reply.body;
        }
    }
}

TEST_F(StandInTest, StoresUploadsUnderTheirBaseNameAndListsThemAsDelivered) {
    // A seeded name counts as delivered but not as a stored upload, so uploads() returns two
    // entries below while the names answer lists three.
    service.seed_uploaded(CODE, EMAIL, {"seeded.jpg"});
    EXPECT_EQ(perform(upload(service, "IMG_1.jpg", "jpeg bytes")).status, 200);
    EXPECT_EQ(perform(upload(service, "../../escape.jpg", "more bytes")).status, 200);
    // None of these leaves a usable file name: the first two have ".." as their last component,
    // and the third holds a control character. "../../escape.jpg" above passes because its last
    // component is an ordinary name.
    for (const std::string bad : {"..", "sub/..", "a\x01.jpg"}) {
        EXPECT_EQ(perform(upload(service, bad, "x")).status, 400) << bad;
    }

    auto stored = service.uploads(CODE, EMAIL);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].name, "IMG_1.jpg");
    EXPECT_EQ(stored[0].size, 10u);
    EXPECT_EQ(stored[0].content_type, "image/jpeg");
    EXPECT_EQ(stored[1].name, "escape.jpg");
    // Looks one directory above the data directory to show that the "../" parts of the name did
    // not steer the write there.
    EXPECT_FALSE(std::filesystem::exists(service.data_dir().parent_path() / "escape.jpg"));

    auto names = perform(form_post(service, NAMES_PATH, "event_code=" + CODE + "&email=" + EMAIL));
    EXPECT_EQ(json::parse(names.body)["filenames"],
              json({"IMG_1.jpg", "escape.jpg", "seeded.jpg"}));
}

// Each request to the path uses up one scripted answer. Six are queued, so requests one to six get
// them in order and the seventh gets the normal 200.
TEST_F(StandInTest, ScriptedAnswersComeInOrderThenNormalBehaviourResumes) {
    service.script(VALIDATE_PATH,
                   {ScriptedAnswer::detail(503, "Busy, try later"),
                    ScriptedAnswer::detail(400, json::array({{{"msg", "a"}}, {{"msg", "b"}}})),
                    ScriptedAnswer::html(502, "<html>Bad gateway</html>"),
                    ScriptedAnswer::empty(500), ScriptedAnswer::raw(200, "not json", "text/plain"),
                    ScriptedAnswer::redirect(307, "/moved")});
    struct Expected {
        long status;
        std::string content_type;
        std::string body;
    };
    // Covers the first five answers. The redirect is checked after the loop, since its address
    // contains the base URL. The empty 500 has no Content-Type header, which Reply shows as an
    // empty string.
    for (const auto& e : std::vector<Expected>{
             {503, "application/json", R"({"detail":"Busy, try later"})"},
             {400, "application/json", R"({"detail":[{"msg":"a"},{"msg":"b"}]})"},
             {502, "text/html; charset=utf-8", "<html>Bad gateway</html>"},
             {500, "", ""},
             {200, "text/plain", "not json"},
         }) {
        auto reply = perform(validate(service));
        EXPECT_EQ(reply.status, e.status);
        EXPECT_EQ(reply.content_type, e.content_type) << e.status;
        EXPECT_EQ(reply.body, e.body);
    }
    auto redirect = perform(validate(service));
    EXPECT_EQ(redirect.status, 307);
    EXPECT_EQ(redirect.location, service.base_url() + "/moved");
    EXPECT_EQ(perform(validate(service)).status, 200);

    std::vector<std::string> answers;
    // The log labels how each request was answered, so a test can tell a scripted 200 from a
    // normal one.
    for (const auto& r : service.requests(VALIDATE_PATH)) answers.push_back(r.answer);
    EXPECT_EQ(answers, std::vector<std::string>({"scripted", "scripted", "scripted", "scripted",
                                                 "scripted", "scripted", "normal"}));
}

TEST_F(StandInTest, ConnectionFaultsFailAtTheClientAsTheyWouldOnTheWire) {
    TempDir drive;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the folder is mapped and scanned.
    std::ofstream(drive.path() / "a.jpg", std::ios::binary) << std::string(200000, 'x');
    // Ties the URL to a local directory. The scan below must send the same folder_url to reach
    // these files.
    service.map_drive_folder("https://drive.example/f", drive.path());
    auto scan = perform(json_post(
        service, SCAN_PATH,
        {{"event_code", CODE}, {"email", EMAIL}, {"folder_url", "https://drive.example/f"}}));
    ASSERT_EQ(scan.status, 200) << scan.body;
    // The download request needs the id that the scan handed out, so the scan has to come first.
    auto file_id = json::parse(scan.body)["images"][0]["file_id"].get<std::string>();
    Call download = json_post(
        service, DRIVE_FILE_PATH,
        {{"event_code", CODE}, {"email", EMAIL}, {"file_id", file_id}, {"relative_path", "a.jpg"}});

    // One fault for each of the next three requests, in this order. The fourth request finds the
    // queue empty and must get the whole file.
    service.script(DRIVE_FILE_PATH,
                   {ScriptedAnswer::close(), ScriptedAnswer::reset(), ScriptedAnswer::stall(3000)});
    auto closed = perform(download);
    // The connection closed before a single byte of the answer came.
    EXPECT_EQ(closed.code, CURLE_GOT_NOTHING) << closed.error;

    auto reset = perform(download);
    // The error text and the cut-short body are checked instead of one exact curl code: the reset
    // has to be visible to the client, and fewer than the file's 200000 bytes may have arrived.
    EXPECT_NE(reset.code, CURLE_OK);
    EXPECT_NE(reset.error.find("reset"), std::string::npos) << reset.error;
    EXPECT_LT(reset.body.size(), 200000u);

    Call impatient = download;
    // Well below the 3000 passed to stall(), so the client gives up first.
    impatient.timeout_ms = 300;
    auto stalled = perform(impatient);
    EXPECT_EQ(stalled.code, CURLE_OPERATION_TIMEDOUT) << stalled.error;

    auto normal = perform(download);
    EXPECT_EQ(normal.status, 200);
    EXPECT_EQ(normal.content_type, "application/octet-stream");
    EXPECT_EQ(normal.body, std::string(200000, 'x'));
}

// Outages play a venue network that drops and comes back, and a login page that goes away once
// the photographer signs in. Each waits for the stand-in to come back with a bound, never a guess.
TEST_F(StandInTest, AnOutageRefusesConnectionsThenTheSameAddressAnswersAgain) {
    service.drop_off_network(1.0);
    // The listening socket closes before the control call's answer goes out.
    auto refused = perform(validate(service));
    EXPECT_EQ(refused.code, CURLE_COULDNT_CONNECT) << refused.error;

    Reply back;
    // status starts at 0, so at least one request is made, and a refused connection leaves it at
    // 0. With 300 tries and 100 ms between them, the pauses add up to at most 30 seconds.
    for (int i = 0; i < 300 && back.status != 200; ++i) {
        back = perform(validate(service));
        // poll() with no descriptors is simply a sleep in milliseconds.
        if (back.status != 200) poll(nullptr, 0, 100);
    }
    EXPECT_EQ(back.status, 200) << back.error;
}

TEST_F(StandInTest, ALoginPageWithADurationGoesAwayByItself) {
    service.set_login_page(1, false, 0.3);
    auto page = perform(validate(service));
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<html>"), std::string::npos);

    // Starting from the login page makes the loop condition true at first. The body is tested
    // because the login page is also a 200. A failed request has an empty body, which ends the
    // loop and then fails the status check. The pauses total at most 15 seconds.
    Reply answer = page;
    for (int i = 0; i < 300 && answer.body.find("<html>") != std::string::npos; ++i) {
        poll(nullptr, 0, 50);
        answer = perform(validate(service));
    }
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.content_type, "application/json");
}

// Written on a bare socket so that the request can promise more bytes than it sends and then end.
TEST_F(StandInTest, ATruncatedUploadLosesItsConnectionInsteadOfAnAnswer) {
    const std::string& base = service.base_url();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The last colon is the one before the port; the first belongs to the scheme.
    address.sin_port =
        htons(static_cast<std::uint16_t>(std::stoi(base.substr(base.rfind(':') + 1))));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // A body promised at 100000 bytes that ends after a few: the client went away mid-upload.
    const std::string request = "POST " + UPLOAD_PATH +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Content-Type: multipart/form-data; boundary=b\r\n"
                                "Content-Length: 100000\r\n\r\n--b\r\n";
    // The whole request must go out in this one call. The SHUT_WR that follows ends only the
    // sending side, so the server sees the body stop while an answer, if it sent one, could still
    // be read.
    ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[4096];
    // recv() gives 0 when the peer closes and -1 on a reset. Either ends the loop, so both count
    // as a lost connection as long as no bytes came first.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
    ::close(fd);
    EXPECT_EQ(answer, "");
    EXPECT_TRUE(service.uploads(CODE, EMAIL).empty());
}

// A missing endpoint is a lasting state, unlike a scripted answer, so it is asked twice and must
// give 404 both times.
TEST_F(StandInTest, MissingEndpointsAnswer404UntilResetAndResetClearsEveryFault) {
    service.set_missing(VALIDATE_PATH);
    // Neither answer is used before the reset. If the queue survived reset_faults(), the upload at
    // the end would get a 503 instead of 200.
    service.script(UPLOAD_PATH,
                   {ScriptedAnswer::detail(503, "x"), ScriptedAnswer::detail(503, "y")});
    service.set_delay_ms(1);
    service.set_bandwidth(1 << 30);
    EXPECT_EQ(perform(validate(service)).status, 404);
    EXPECT_EQ(perform(validate(service)).status, 404);

    service.reset_faults();
    EXPECT_EQ(perform(validate(service)).status, 200);
    EXPECT_EQ(perform(upload(service, "a.jpg", "bytes")).status, 200);
}

TEST_F(StandInTest, LogKeepsTheRequestAsSentFieldOrderIncluded) {
    // The fields are in the opposite order to validate(), so the check on log[0].form fails if the
    // log sorts them or puts them in a fixed order.
    perform(form_post(service, VALIDATE_PATH, "email=ana%40example.com&event_code=" + CODE));
    // The JSON is a literal because json_post() would build it with nlohmann::json, whose objects
    // sort their keys: email would then come before event_code. Only the logged request matters
    // here, so the answer is not checked.
    perform(post(service, SCAN_PATH,
                 R"({"event_code":"12345678","email":"ana@example.com","folder_url":"u"})",
                 "application/json"));
    perform(upload(service, "Ša ni.jpg", "photo"));

    auto log = service.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].form, (std::vector<std::pair<std::string, std::string>>{
                               {"email", EMAIL}, {"event_code", CODE}}));
    EXPECT_EQ(log[0].content_type, "application/x-www-form-urlencoded");

    // Stops the test if no JSON was logged, before the next lines dereference it.
    ASSERT_TRUE(log[1].json);
    std::vector<std::string> keys;
    for (const auto& item : log[1].json->items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"event_code", "email", "folder_url"}));

    const auto& parts = log[2].parts;
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].name, "event_code");
    EXPECT_EQ(parts[0].value, CODE);
    EXPECT_EQ(parts[1].name, "email");
    EXPECT_EQ(parts[2].name, "file");
    EXPECT_EQ(parts[2].filename, "Ša ni.jpg");
    // Checks the part header as it was sent, with the space and the non-ASCII letter unchanged,
    // and not just the parsed filename.
    EXPECT_NE(parts[2].headers_raw.find("filename=\"Ša ni.jpg\""), std::string::npos)
        << parts[2].headers_raw;
    EXPECT_EQ(parts[2].content_type, "image/jpeg");
    EXPECT_EQ(parts[2].size, 5u);
    // curl makes up the boundary for each request, so only the text before it can be compared.
    EXPECT_TRUE(log[2].content_type.starts_with("multipart/form-data; boundary="));

    EXPECT_EQ(service.requests(UPLOAD_PATH).size(), 1u);
    service.clear_log();
    EXPECT_TRUE(service.requests().empty());
}

TEST(EventServiceStandInHttps, VerifiesOnlyAgainstTheGeneratedCa) {
    EventServiceStandIn service({.https = true});
    // rfind() with position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(service.base_url().rfind("https://127.0.0.1:", 0), 0u);
    Call health;
    health.method = "GET";
    health.url = service.base_url() + HEALTH_PATH;

    // The system bundle does not contain the generated CA, so the handshake must fail on
    // verification. The file has to exist at this path: curl reports an unreadable CA file with a
    // different code.
    health.ca_file = "/etc/ssl/certs/ca-certificates.crt";
    EXPECT_EQ(perform(health).code, CURLE_PEER_FAILED_VERIFICATION);
    health.ca_file = service.ca_file().string();
    auto trusted = perform(health);
    EXPECT_EQ(trusted.code, CURLE_OK) << trusted.error;
    EXPECT_EQ(trusted.status, 200);
}

// Connection reuse is counted from this number, so it must tell a kept connection from a new one
// over TLS as well as plain.
TEST(EventServiceStandInLog, NumbersTheConnectionEachRequestCameOn) {
    for (const bool https : {false, true}) {
        SCOPED_TRACE(https ? "https" : "http");
        EventServiceStandIn service({.https = https});
        const std::string url = service.base_url() + HEALTH_PATH;
        const std::string ca_file = https ? service.ca_file().string() : "";
        // Takes the handle from the caller because perform() makes a new one each time and could
        // never reuse a connection. body lives only for one call, so the write target is set again
        // on every call.
        auto get_on = [&](CURL* curl) {
            std::string body;
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
            if (https) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
            EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
        };
        // An easy handle keeps its connection open after a transfer, so the second request on this
        // handle travels over the first one's connection.
        CURL* kept = curl_easy_init();
        get_on(kept);
        get_on(kept);
        // A separate handle has its own connection pool and must connect anew. kept is still open
        // at that point, so the two connections exist at the same time.
        CURL* other = curl_easy_init();
        get_on(other);
        curl_easy_cleanup(other);
        curl_easy_cleanup(kept);

        const auto log = service.requests(HEALTH_PATH);
        ASSERT_EQ(log.size(), 3u);
        EXPECT_GE(log[0].connection, 1);
        EXPECT_EQ(log[1].connection, log[0].connection);
        EXPECT_NE(log[2].connection, log[0].connection);
    }
}

TEST(EventServiceStandInDemo, ServesADemoEventWithDeliveredPhotosAndADriveFolder) {
    EventServiceStandIn service({.demo = true});
    ASSERT_EQ(service.demo_event_code().size(), 8u);
    // The address goes in with a bare @, which form decoding leaves as it is.
    auto body = "event_code=" + service.demo_event_code() + "&email=" + service.demo_email();
    auto record = json::parse(perform(form_post(service, VALIDATE_PATH, body)).body);
    EXPECT_FALSE(record["uploaded_filenames"].empty());

    auto scan = perform(json_post(service, SCAN_PATH,
                                  {{"event_code", service.demo_event_code()},
                                   {"email", service.demo_email()},
                                   {"folder_url", service.demo_drive_folder_url()}}));
    ASSERT_EQ(scan.status, 200) << scan.body;
    auto images = json::parse(scan.body)["images"];
    ASSERT_GE(images.size(), 3u);
    // One image with a slash in its relative path is enough to show that the scan went below the
    // top folder.
    bool in_subfolder = false;
    for (const auto& image : images) {
        in_subfolder |= image["relative_path"].get<std::string>().find('/') != std::string::npos;
        EXPECT_GT(image["size"].get<int>(), 0);
    }
    EXPECT_TRUE(in_subfolder);
}

TEST(EventServiceStandInUsage, HelpPrintsTheUsageAndAnUnknownOptionPointsToIt) {
    struct Case {
        const char* arguments;
        int status;
        std::string output_start;
    };
    const Case cases[] = {
        {"--help", 0, "usage: event-service --data DIR"},
        {"-h", 0, "usage: event-service --data DIR"},
        {"--bogus", 2, "event-service: Unknown option: --bogus (see --help)"},
    };
    for (const Case& c : cases) {
        // The quotes keep a program path with spaces in one piece for the shell, and 2>&1 brings
        // the error message into the same pipe as the usage text.
        const std::string command = "'" + event_service_program() + "' " + c.arguments + " 2>&1";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[4096];
        // Reads until the program closes its output, so it cannot be held up by a full pipe when
        // pclose() waits for it.
        while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe)) {
            output.append(buffer, read);
        }
        const int status = ::pclose(pipe);
        // pclose() returns a wait status, and WEXITSTATUS means something only if the program
        // exited by itself and not through a signal.
        ASSERT_TRUE(WIFEXITED(status)) << c.arguments;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.arguments;
        EXPECT_EQ(output.rfind(c.output_start, 0), 0u) << c.arguments << ": " << output;
    }
}

// A test process that dies (a crash, an abort) takes the stand-in with it: left running, the
// stand-in would hold ctest's output pipe open until the test's time-out.
TEST(EventServiceStandInLifetime, DiesWithTheTestProcessThatStartedIt) {
    // The pipe serves as a life sign: its read end reports end of file only once every copy of the
    // write end is closed, so both this process and the forked one must let go of theirs.
    int held[2];
    ASSERT_EQ(pipe(held), 0);
    pid_t test_process = fork();
    ASSERT_GE(test_process, 0);
    if (test_process == 0) {
        // The program inherits the write end, as the stand-in inherits ctest's pipe.
        ::close(held[0]);
        // Allocated and never deleted, so no ChildProcess destructor can end the program. Its
        // death has to follow from the death of the process that started it.
        new ChildProcess({"/bin/sleep", "300"});
        // Sent once the constructor has returned. The parent waits for this byte, so a child that
        // dies before starting the program fails the test instead of looking like success.
        char started = 1;
        (void)!write(held[1], &started, 1);
        _exit(0);  // no destructors: the program is never killed by us
    }
    ::close(held[1]);
    char started = 0;
    ASSERT_EQ(read(held[0], &started, 1), 1);
    // Only the program still holds the write end: the pipe ends when it dies. The bound only
    // turns a regression into a failure instead of a 300 s wait.
    pollfd until_closed{held[0], POLLIN, 0};
    // A hang-up is reported even though only POLLIN is requested. The 60 second limit is far below
    // the program's 300 second sleep, so a program that merely finished cannot pass.
    ASSERT_EQ(poll(&until_closed, 1, 60'000), 1) << "the program outlived its test process";
    // Zero bytes means end of file, which confirms that poll() woke for the closed pipe and not
    // for more data.
    EXPECT_EQ(read(held[0], &started, 1), 0);
    ::close(held[0]);
    // Collects the forked process so that it does not remain as a zombie.
    waitpid(test_process, nullptr, 0);
}

}  // namespace
