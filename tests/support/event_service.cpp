/*
 * Starts the event-service executable as a child process and steers it over HTTP on behalf of
 * tests. The constructor passes the options as arguments and learns the address from the child's
 * first output line, so nothing can be sent before it has returned. After that the data, fault and
 * log methods post to or read from /_control paths through control or control_raw. ScriptedAnswer
 * only assembles JSON for script() to send, while logged_request_from turns the service's request
 * log back into structs. Temporary directories hold the service's data and, with https, its
 * certificates.
 */
#include "support/event_service.h"

#include <curl/curl.h>

#include <fstream>
#include <stdexcept>

#include "support/platform/child_process.h"
#include "text/utf8_path.h"

#ifndef EVENT_SERVICE_BIN
#error "EVENT_SERVICE_BIN must name the event-service executable"
#endif

namespace kestrova::testing {

using nlohmann::json;

namespace {

// A CA and a server certificate for 127.0.0.1 signed by it, made with the openssl command.
void make_certificates(const std::filesystem::path& dir) {
    auto p = [&](const char* name) { return utf8_of(dir / name); };
    // A self-signed CA with its own key. -nodes leaves the key unencrypted, so openssl does not
    // stop to ask for a passphrase. CA:TRUE and keyCertSign mark the certificate as one that may
    // sign others.
    run_quietly({"openssl",
                 "req",
                 "-x509",
                 "-newkey",
                 "ec",
                 "-pkeyopt",
                 "ec_paramgen_curve:prime256v1",
                 "-nodes",
                 "-keyout",
                 p("ca.key"),
                 "-out",
                 p("ca.pem"),
                 "-days",
                 "2",
                 "-subj",
                 "/CN=Kestrova Test CA",
                 "-addext",
                 "basicConstraints=critical,CA:TRUE",
                 "-addext",
                 "keyUsage=critical,keyCertSign,cRLSign"});
    // This makes only the server's key and a signing request; the certificate itself comes from
    // the CA in the last step.
    run_quietly({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", p("server.key"), "-out", p("server.csr"), "-subj",
                 "/CN=127.0.0.1"});
    {
        // A client that connects by IP address looks for it in subjectAltName, so the common name
        // alone would not do. The block closes the file before openssl reads it.
        std::ofstream ext(dir / "server.ext", std::ios::binary);
        ext << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
               "keyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n";
        // An ofstream does not throw by default; a failed open or write shows up here at the
        // latest.
        if (!ext.flush()) throw std::runtime_error("Cannot write the certificate extensions");
    }
    // -CAcreateserial makes the serial number file that signing needs, as the new directory has
    // none yet.
    run_quietly({"openssl", "x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey",
                 p("ca.key"), "-CAcreateserial", "-out", p("server.pem"), "-days", "2", "-extfile",
                 p("server.ext")});
}

// Returns what follows the prefix, which must stand at the very start: "demo event code 12345678"
// gives "12345678". Anything else throws with the whole line, so a change in the start-up output
// is noticed at once.
std::string after(const std::string& line, const std::string& prefix) {
    if (line.rfind(prefix, 0) != 0) {
        throw std::runtime_error("Unexpected line from the event service stand-in: " + line);
    }
    return line.substr(prefix.size());
}

// libcurl may deliver one body in several pieces, hence the append. Returning a number other than
// the bytes received would make it abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Makes text fit for a query value: "a+b" becomes "a%2Bb". The result belongs to libcurl and must
// be released with curl_free; a failed escape yields an empty string.
std::string url_escape(const std::string& text) {
    char* escaped = curl_easy_escape(nullptr, text.c_str(), static_cast<int>(text.size()));
    std::string out = escaped ? escaped : "";
    curl_free(escaped);
    return out;
}

// A list of pairs, not a map, keeps the order and any repeated names, as headers and form fields
// may have both.
std::vector<std::pair<std::string, std::string>> pairs(const nlohmann::ordered_json& list) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& pair : list) out.emplace_back(pair.at(0), pair.at(1));
    return out;
}

// at() throws on a missing key, so a log entry of another shape fails the test instead of leaving
// fields silently empty. Only json and a part's filename may be null.
LoggedRequest logged_request_from(const nlohmann::ordered_json& j) {
    LoggedRequest r;
    r.seq = j.at("seq");
    r.method = j.at("method");
    r.path = j.at("path");
    r.query = j.at("query");
    r.headers = pairs(j.at("headers"));
    r.content_type = j.at("content_type");
    r.body_size = j.at("body_size");
    r.body_sha256 = j.at("body_sha256");
    r.body = j.at("body");
    r.form = pairs(j.at("form"));
    if (!j.at("json").is_null()) r.json = j.at("json");
    for (const auto& p : j.at("parts")) {
        LoggedPart part;
        part.name = p.at("name");
        part.headers_raw = p.at("headers_raw");
        // A null filename leaves the field untouched, which keeps a part without a filename apart
        // from one whose filename is empty.
        if (!p.at("filename").is_null()) part.filename = p.at("filename").get<std::string>();
        part.content_type = p.at("content_type");
        part.size = p.at("size");
        part.sha256 = p.at("sha256");
        part.value = p.at("value");
        r.parts.push_back(part);
    }
    r.answer = j.at("answer");
    r.connection = j.at("connection");
    return r;
}

}  // namespace

std::string event_service_program() {
    return EVENT_SERVICE_BIN;
}

// ---- scripted answers ----

ScriptedAnswer ScriptedAnswer::detail(int status, json detail) {
    // Like the factories below, this sends nothing. It fills wire with the JSON object that
    // script() later passes on: the outermost braces build the ScriptedAnswer, the next ones the
    // object.
    return {{{"action", "answer"}, {"status", status}, {"detail", std::move(detail)}}};
}
ScriptedAnswer ScriptedAnswer::html(int status, const std::string& html) {
    return {{{"action", "answer"}, {"status", status}, {"html", html}}};
}
ScriptedAnswer ScriptedAnswer::empty(int status) {
    return {{{"action", "answer"}, {"status", status}}};
}
ScriptedAnswer ScriptedAnswer::raw(int status, const std::string& body,
                                   const std::string& content_type) {
    return {
        {{"action", "answer"}, {"status", status}, {"body", body}, {"content_type", content_type}}};
}
ScriptedAnswer ScriptedAnswer::redirect(int status, const std::string& location) {
    return {{{"action", "answer"}, {"status", status}, {"location", location}}};
}
ScriptedAnswer ScriptedAnswer::normal() {
    return {{{"action", "normal"}}};
}
ScriptedAnswer ScriptedAnswer::close() {
    return {{{"action", "close"}}};
}
ScriptedAnswer ScriptedAnswer::reset() {
    return {{{"action", "reset"}}};
}
ScriptedAnswer ScriptedAnswer::stall(int ms) {
    return {{{"action", "stall"}, {"delay_ms", ms}}};
}
// gate is a freely chosen name; release() has to be called with the same one.
ScriptedAnswer ScriptedAnswer::held(const std::string& gate) {
    return {{{"action", "normal"}, {"hold", gate}}};
}
ScriptedAnswer ScriptedAnswer::delayed(int ms) {
    return {{{"action", "normal"}, {"delay_ms", ms}}};
}
// Only the byte count travels in the script, so a test can ask for a huge body without building
// it. gzip_bomb works the same way.
ScriptedAnswer ScriptedAnswer::filler(int status, std::uint64_t bytes) {
    return {{{"action", "answer"},
             {"status", status},
             {"content_type", "application/octet-stream"},
             {"filler_bytes", bytes}}};
}
ScriptedAnswer ScriptedAnswer::gzip_bomb(int status, std::uint64_t bytes) {
    return {{{"action", "answer"},
             {"status", status},
             {"content_type", "application/octet-stream"},
             {"gzip_zeros", bytes}}};
}
ScriptedAnswer ScriptedAnswer::normal_gzipped() {
    return {{{"action", "normal"}, {"content_encoding", "gzip"}}};
}
// Changes a copy, so one answer can be reused with several delays. A delay already set is
// replaced: delayed(100).after(500) carries 500.
ScriptedAnswer ScriptedAnswer::after(int delay_ms) const {
    ScriptedAnswer copy = *this;
    copy.wire["delay_ms"] = delay_ms;
    return copy;
}

// ---- logged requests ----

std::string LoggedRequest::header(const std::string& name) const {
    // Header names are case-insensitive in HTTP, so both sides are lowered. The cast to unsigned
    // char is needed because tolower is undefined for negative values.
    auto lower = [](std::string s) {
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    for (const auto& [key, value] : headers) {
        // The first match wins. A missing header and an empty one both give "".
        if (lower(key) == lower(name)) return value;
    }
    return "";
}

// Unlike header names, form names must match in case. Of repeated fields the first is returned.
std::string LoggedRequest::form_value(const std::string& name) const {
    for (const auto& [key, value] : form) {
        if (key == name) return value;
    }
    return "";
}

// ---- the process ----

EventServiceStandIn::EventServiceStandIn(StandInOptions options) : data_dir_("kestrova-service-") {
    std::vector<std::string> args = {
        EVENT_SERVICE_BIN,        "--host", "127.0.0.1", "--port", "0", "--data",
        utf8_of(data_dir_.path())};
    if (options.demo) args.push_back("--demo");
    // The certificates have to exist before the process starts, as their paths are among its
    // arguments.
    if (options.https) {
        cert_dir_ = std::make_unique<TempDir>("kestrova-certs-");
        make_certificates(cert_dir_->path());
        args.insert(args.end(), {"--https", "--cert", utf8_of(cert_dir_->path() / "server.pem"),
                                 "--key", utf8_of(cert_dir_->path() / "server.key")});
    }

    process_ = std::make_unique<ChildProcess>(std::move(args));
    // Replaces whatever went wrong while reading with one message that names the likely cause, a
    // child that ended early.
    const auto read_line = [this] {
        try {
            return process_->read_line();
        } catch (const std::exception&) {
            throw std::runtime_error("The event service stand-in did not start");
        }
    };
    // The lines must be read in the order they are printed: the address first, then, with demo
    // only, the event code and the folder URL.
    base_url_ = after(read_line(), "listening on ");
    if (options.demo) {
        auto demo = after(read_line(), "demo event code ");
        auto comma = demo.find(", email ");
        demo_event_code_ = demo.substr(0, comma);
        // The separator ", email " is 8 characters long. In "12345678, email x@y" it is found at
        // 8, so the email starts at 16.
        demo_email_ = demo.substr(comma + 8);
        demo_drive_folder_url_ = after(read_line(), "demo drive folder URL ");
    }
    // The stand-in prints nothing more after start-up.
    process_->close_output();
}

// Defined here, where ChildProcess is a complete type, as unique_ptr needs in order to delete it.
EventServiceStandIn::~EventServiceStandIn() = default;

// cert_dir_ is set only with https, so it also tells whether there is a CA at all.
std::filesystem::path EventServiceStandIn::ca_file() const {
    if (!cert_dir_) throw std::runtime_error("The stand-in was started without https");
    return cert_dir_->path() / "ca.pem";
}

// The answer must be JSON even where the caller ignores it, or parse throws. This type sorts
// object keys; requests() therefore parses the raw text itself.
json EventServiceStandIn::control(const std::string& method, const std::string& path,
                                  const json& body) {
    return json::parse(control_raw(method, path, body));
}

std::string EventServiceStandIn::control_raw(const std::string& method, const std::string& path,
                                             const json& body) {
    // A new handle for each call, so no option carries over from an earlier one.
    CURL* curl = curl_easy_init();
    if (!curl) throw std::runtime_error("curl_easy_init failed");
    std::string url = base_url_ + path;
    // A null body is sent as no content; dump() would turn it into the text "null".
    std::string payload = body.is_null() ? "" : body.dump();
    std::string answer;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    // A service that hangs fails the test after 30 seconds instead of blocking the run.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    // libcurl copies string options such as this path, so the temporary may go at the end of the
    // line.
    if (cert_dir_) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file().c_str());
    // Any method other than "POST" goes out as a GET, and its body is not sent.
    if (method == "POST") {
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        // POSTFIELDS is the exception to the copying: libcurl keeps the pointer, so payload has to
        // live until the transfer is done.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
    }
    CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Everything is released before the checks below, so that their exceptions leak nothing. The
    // status must be read before the handle is gone.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK) {
        throw std::runtime_error("Control call " + path + " failed: " + curl_easy_strerror(result));
    }
    // Only 200 counts as success, so a refused control call stops the test where it happened, with
    // the service's own words.
    if (status != 200) throw std::runtime_error("Control call " + path + " answered: " + answer);
    return answer;
}

// ---- data ----

void EventServiceStandIn::seed_event(const std::string& code, const std::string& name,
                                     const std::string& photo_quality,
                                     const std::vector<Photographer>& photographers) {
    // json::array() makes an empty list go out as [], where a default json would be null.
    json list = json::array();
    for (const auto& p : photographers) list.push_back({{"email", p.email}, {"name", p.name}});
    control("POST", "/_control/events",
            {{"code", code},
             {"name", name},
             {"photo_quality", photo_quality},
             {"photographers", list}});
}

void EventServiceStandIn::seed_uploaded(const std::string& code, const std::string& email,
                                        const std::vector<std::string>& names) {
    control("POST", "/_control/uploaded",
            {{"event_code", code}, {"email", email}, {"names", names}});
}

// The path is made absolute because the service would resolve a relative one against its own
// working directory.
void EventServiceStandIn::map_drive_folder(const std::string& folder_url,
                                           const std::filesystem::path& local_dir,
                                           const std::string& service_account_email,
                                           const std::string& folder_name) {
    control("POST", "/_control/drive_folders",
            {{"folder_url", folder_url},
             {"local_dir", utf8_of(std::filesystem::absolute(local_dir))},
             {"service_account_email", service_account_email},
             {"folder_name", folder_name}});
}

std::vector<StoredUpload> EventServiceStandIn::uploads(const std::string& code,
                                                       const std::string& email) {
    // Both values are escaped, since an "&" or "+" in an email would otherwise change the query.
    auto answer = control(
        "GET", "/_control/uploads?event_code=" + url_escape(code) + "&email=" + url_escape(email));
    std::vector<StoredUpload> out;
    for (const auto& u : answer.at("uploads")) {
        // Filled by position: this order must match the member order of StoredUpload.
        out.push_back({u.at("name"), u.at("size"), u.at("sha256"), u.at("content_type")});
    }
    return out;
}

// ---- faults ----

void EventServiceStandIn::script(const std::string& path,
                                 const std::vector<ScriptedAnswer>& answers) {
    // Keeps the order in which the test gave the answers. An empty vector is sent as [], not null.
    json list = json::array();
    for (const auto& answer : answers) list.push_back(answer.wire);
    control("POST", "/_control/faults", {{"path", path}, {"answers", list}});
}

void EventServiceStandIn::set_missing(const std::string& path, bool missing) {
    control("POST", "/_control/missing", {{"path", path}, {"missing", missing}});
}

void EventServiceStandIn::set_bandwidth(std::uint64_t bytes_per_second,
                                        std::uint64_t link_bytes_per_second) {
    control(
        "POST", "/_control/bandwidth",
        {{"bytes_per_second", bytes_per_second}, {"link_bytes_per_second", link_bytes_per_second}});
}

void EventServiceStandIn::set_delay_ms(int ms) {
    control("POST", "/_control/delay", {{"ms", ms}});
}

void EventServiceStandIn::set_login_page(int from_request, bool redirect, double seconds,
                                         const std::string& elsewhere) {
    control("POST", "/_control/login_page",
            {{"from_request", from_request},
             {"redirect", redirect},
             {"seconds", seconds},
             {"elsewhere", elsewhere}});
}

void EventServiceStandIn::drop_off_network(double seconds) {
    control("POST", "/_control/outage", {{"seconds", seconds}});
}

void EventServiceStandIn::set_unlisted(const std::vector<std::string>& names, bool all) {
    control("POST", "/_control/unlisted", {{"names", names}, {"all", all}});
}

// The counterpart of ScriptedAnswer::held(): gate is the name given there.
void EventServiceStandIn::release(const std::string& gate) {
    control("POST", "/_control/release", {{"gate", gate}});
}

void EventServiceStandIn::reset_faults() {
    control("POST", "/_control/reset_faults");
}

// ---- request log ----

std::vector<LoggedRequest> EventServiceStandIn::requests(const std::string& path) {
    // ordered, so that the logged JSON bodies keep the client's key order
    auto answer = nlohmann::ordered_json::parse(
        control_raw("GET", "/_control/requests?path=" + url_escape(path)));
    // The entries keep the order in which the service lists them.
    std::vector<LoggedRequest> out;
    for (const auto& entry : answer.at("requests")) out.push_back(logged_request_from(entry));
    return out;
}

void EventServiceStandIn::clear_log() {
    control("POST", "/_control/clear_log");
}

}  // namespace kestrova::testing
