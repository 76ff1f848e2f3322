#pragma once

// Starts the local event service stand-in (tools/event-service) for one test and drives its
// control API: seeding events, scripting faults, reading what the client sent.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/platform/child_process.h"
#include "support/temp_dir.h"

namespace kestrova::testing {

// One scripted answer for an endpoint path; consumed by exactly one request.
struct ScriptedAnswer {
    nlohmann::json wire;  // the form the stand-in reads by the stand-in

    // status + JSON {"detail": detail}; detail may be text or a list of {"msg": ...}
    static ScriptedAnswer detail(int status, nlohmann::json detail);
    static ScriptedAnswer html(int status, const std::string& html);
    static ScriptedAnswer empty(int status);
    static ScriptedAnswer raw(int status, const std::string& body, const std::string& content_type);
    static ScriptedAnswer redirect(int status, const std::string& location);
    static ScriptedAnswer normal();  // answer as if nothing were scripted
    static ScriptedAnswer close();   // read the request, do nothing, close without answering
    // do the endpoint's normal work (an upload is stored), send the headers and half the
    // body, then a TCP reset
    static ScriptedAnswer reset();
    static ScriptedAnswer stall(int ms);                            // never answer; close after ms
    static ScriptedAnswer delayed(int ms);                          // normal answer after ms
    static ScriptedAnswer filler(int status, std::uint64_t bytes);  // a body of bytes "x"
    // a gzip-encoded body that inflates to `bytes` zero bytes
    static ScriptedAnswer gzip_bomb(int status, std::uint64_t bytes);
    static ScriptedAnswer normal_gzipped();    // the normal answer, its body gzip-encoded
    ScriptedAnswer after(int delay_ms) const;  // this answer, preceded by a pause
    // the normal answer once the test opens gate (EventServiceStandIn::release)
    static ScriptedAnswer held(const std::string& gate);
};

struct Photographer {
    std::string email;
    std::string name;
};

struct LoggedPart {
    std::string name;
    std::string headers_raw;  // the part's header lines exactly as received, "\r\n" separated
    std::optional<std::string> filename;
    std::string content_type;
    std::size_t size = 0;
    std::string sha256;  // hex, of the part's content
    std::string value;   // the content of a part without a file name
};

struct LoggedRequest {
    int seq = 0;
    std::string method;
    std::string path;
    std::string query;
    std::vector<std::pair<std::string, std::string>> headers;  // sorted by name, not as sent
    std::string content_type;
    std::size_t body_size = 0;
    std::string body_sha256;  // hex; empty for a multipart body, whose parts carry their own
    std::string body;         // raw body text; empty for multipart and for large bodies
    std::vector<std::pair<std::string, std::string>> form;  // URL-encoded fields, in order
    std::optional<nlohmann::ordered_json> json;             // a JSON body, key order kept
    std::vector<LoggedPart> parts;                          // multipart parts, in order
    std::string answer;                                     // "normal", "scripted", "close", ...
    long connection = 0;  // the connection it came on, numbered from 1 in the order accepted

    std::string header(const std::string& name) const;  // first match, any letter case; "" if none
    std::string form_value(const std::string& name) const;
};

struct StoredUpload {
    std::string name;
    std::uintmax_t size = 0;
    std::string sha256;
    std::string content_type;  // as received in the file part
};

// The stand-in's executable, for tests of its own command line.
std::string event_service_program();

struct StandInOptions {
    bool demo = false;
    bool https = false;  // serve TLS with a certificate from a CA generated for this run
};

class EventServiceStandIn {
  public:
    explicit EventServiceStandIn(StandInOptions options = {});
    ~EventServiceStandIn();
    EventServiceStandIn(const EventServiceStandIn&) = delete;
    EventServiceStandIn& operator=(const EventServiceStandIn&) = delete;

    const std::string& base_url() const { return base_url_; }  // no trailing "/"
    const std::filesystem::path& data_dir() const { return data_dir_.path(); }
    std::filesystem::path ca_file() const;  // the generated CA (https only)

    // Filled from the stand-in's start-up lines with options.demo.
    const std::string& demo_event_code() const { return demo_event_code_; }
    const std::string& demo_email() const { return demo_email_; }
    const std::string& demo_drive_folder_url() const { return demo_drive_folder_url_; }

    // Data
    void seed_event(const std::string& code, const std::string& name,
                    const std::string& photo_quality,
                    const std::vector<Photographer>& photographers);
    void seed_uploaded(const std::string& code, const std::string& email,
                       const std::vector<std::string>& names);
    void map_drive_folder(const std::string& folder_url, const std::filesystem::path& local_dir,
                          const std::string& service_account_email = "",
                          const std::string& folder_name = "");
    std::vector<StoredUpload> uploads(const std::string& code, const std::string& email);

    // Faults
    void script(const std::string& path, const std::vector<ScriptedAnswer>& answers);
    void set_missing(const std::string& path, bool missing = true);
    // Caps each request body and each answer body on its own (not the sum over connections), and
    // with link every request body together (0 = unlimited).
    void set_bandwidth(std::uint64_t bytes_per_second, std::uint64_t link_bytes_per_second = 0);
    void set_delay_ms(int ms);  // before every answer; 0 = none
    // A Wi-Fi login page in front of the service from the from_request-th request on (1 = the
    // next; 0 = off): 200 with an HTML page, or with redirect a 302 to a page that answers so.
    // With seconds > 0 the page goes away that long after it first showed. With elsewhere (an
    // absolute address of another host) every request is redirected there instead.
    void set_login_page(int from_request, bool redirect = false, double seconds = 0,
                        const std::string& elsewhere = "");
    // Off the network for this long: new connections are refused (the listening socket is
    // closed), then the same address answers again with everything it held.
    void drop_off_network(double seconds);
    // Uploads under these names are stored but left out of every list of uploaded names.
    void set_unlisted(const std::vector<std::string>& names, bool all = false);
    // Lets every answer held at gate go on, and those held there later.
    void release(const std::string& gate);
    void reset_faults();

    // Request log (control calls are never logged)
    std::vector<LoggedRequest> requests(const std::string& path = "");
    void clear_log();

  private:
    nlohmann::json control(const std::string& method, const std::string& path,
                           const nlohmann::json& body = nullptr);
    std::string control_raw(const std::string& method, const std::string& path,
                            const nlohmann::json& body = nullptr);

    TempDir data_dir_;
    std::unique_ptr<TempDir> cert_dir_;
    std::unique_ptr<ChildProcess> process_;
    std::string base_url_;
    std::string demo_event_code_;
    std::string demo_email_;
    std::string demo_drive_folder_url_;
};

}  // namespace kestrova::testing
