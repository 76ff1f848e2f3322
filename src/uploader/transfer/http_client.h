#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "settings/trust.h"
#include "uploader/transfer/http.h"

typedef void CURL;  // the same declaration as libcurl's own, so callers need not include it

namespace kestrova::uploader {

class TransferShare;

struct FormField {
    std::string name;
    std::string value;
};

// The file part of a multipart body: bytes read in place, not copied, so they must outlive the
// request; or, without bytes, the first `size` bytes of a file, read as they are sent, so that a
// large original never sits whole in memory.
struct FilePart {
    std::string field_name;
    std::string file_name;
    std::string content_type;
    const std::string* bytes = nullptr;
    const std::filesystem::path* file = nullptr;
    long long size = 0;
};

// The words of a sent file that ended before its size: it was cut short or rewritten while it
// went, so what the service got is not the photo.
inline constexpr const char* FILE_CHANGED_WHILE_SENT = "The file changed while it was being sent";

// How much of an answer's body is kept, counted after any content encoding has been undone.
// No answer may grow without bound: an endless or decompressing answer must end in a clear
// failure, not in exhausted memory.
inline constexpr std::size_t JSON_ANSWER_LIMIT = std::size_t{64} << 20;  // a scan of many thousands
inline constexpr std::size_t ERROR_ANSWER_LIMIT = std::size_t{8}
                                                  << 20;  // parsed whole for "detail"
inline constexpr std::size_t UPLOAD_ANSWER_LIMIT = std::size_t{64} << 10;  // only its start is read

// A GET without a body, or a POST with exactly one kind of body.
struct HttpRequest {
    enum class Body { none, form, json, multipart };
    std::string url;
    Body body = Body::none;
    std::vector<FormField> fields;  // the form's fields, or the multipart text fields
    std::string json_text;          // a serialised JSON body
    FilePart file;                  // the multipart file part, sent after the text fields

    // An answer below 400 with a longer body fails with "The server's answer is larger than …",
    // which is not retried; with only_start_matters the rest is left unread instead. Error
    // answers keep their first ERROR_ANSWER_LIMIT bytes whatever these say.
    std::size_t answer_limit = JSON_ANSWER_LIMIT;
    bool only_start_matters = false;

    // Told of the request's progress while it runs (bytes sent for a body, received for an
    // answer), when given.
    TransferShare* share = nullptr;
};

HttpRequest get_request(std::string url);
HttpRequest form_request(std::string url, std::vector<FormField> fields);
HttpRequest json_request(std::string url, std::string json_text);
HttpRequest multipart_request(std::string url, std::vector<FormField> fields, FilePart file);

// A one-off call on a connection of its own, closed afterwards: every step (connect, each write,
// each read) bounded by timeout_seconds, redirects not followed (one to another scheme, host or
// port comes back with HttpResponse::redirected_elsewhere set), TLS verified as every request is
// (bootstrap::request_trust). Any answer is returned; a transport failure throws TransportError
// with libcurl's message (see transport_error).
HttpResponse send_one_off(const HttpRequest& request, double timeout_seconds);

// A reusable client that keeps its connections open between requests: connect time-out 30 s,
// every other step bounded by its time-out, TLS verified against trust. The time-out belongs to
// each request, so changing it keeps the open connection. Each new connection asks for
// congestion_control where the system lets a program choose (empty: the system's default).
// Redirects within the request's own scheme, host and port are followed (at most 10) with the
// method and body kept on every kind of redirect; a redirect anywhere else is never followed but
// returned, with HttpResponse::redirected_elsewhere set. Used by one thread at a time.
class TransferClient {
  public:
    TransferClient(double timeout_seconds, const bootstrap::Trust& trust,
                   std::string congestion_control = {});
    ~TransferClient();
    TransferClient(const TransferClient&) = delete;
    TransferClient& operator=(const TransferClient&) = delete;

    // Throws TransportError on a transport failure, as send_one_off does.
    HttpResponse send(const HttpRequest& request);

    double timeout_seconds() const { return timeout_seconds_; }
    // For the requests that follow; the open connection stays.
    void set_timeout_seconds(double seconds) { timeout_seconds_ = seconds; }
    // Unique per client made in this process, so callers can tell a replacement from a reuse.
    unsigned long long id() const { return id_; }

  private:
    CURL* handle_;
    double timeout_seconds_;
    std::optional<std::string> ca_file_;
    bool system_store_;
    std::string congestion_control_;
    unsigned long long id_;
};

// A failed transfer as the program's failure, classified once: libcurl's short text for the code
// plus the detail it wrote (a refused certificate: "The connection is not trusted: " and the TLS
// library's words), its kind, and whether it is transient (by the code for the kinds of failure
// the transient markers name, whatever their wording; otherwise by the message's words).
TransportError transport_error(int curl_code, const std::string& detail);

}  // namespace kestrova::uploader
