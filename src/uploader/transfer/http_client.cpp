#include "uploader/transfer/http_client.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <utility>

#include <curl/curl.h>

#include "platform/network.h"
#include "platform/system.h"
#include "settings/trust.h"
#include "text/ascii_text.h"
#include "text/utf8_path.h"
#include "uploader/transfer/transfer_meter.h"
#include "uploader/transfer/transfer_policy.h"

namespace kestrova::uploader {

namespace {

constexpr long TRANSFER_CONNECT_TIMEOUT_SECONDS = 30;
constexpr long MAX_REDIRECTS = 10;

// What each failure of libcurl is, decided here once: its kind, and whether it is transient
// whatever its words say. These are the failures the transient markers name (a time-out, a reset
// or aborted connection, a server that disconnects without answering, a protocol error of the
// remote side, a TLS failure), some of whose libcurl wordings hold no marker. A failure not
// marked transient here (no address, a refused connection) is still transient when its message
// holds a marker; a refused certificate (untrusted) never is: no repeat changes it, and the
// photographer must hear it in words, not as a TLS code.
struct CurlFailure {
    CURLcode code;
    FailureKind kind;
    bool transient;
};
constexpr CurlFailure CURL_FAILURES[] = {
    {CURLE_COULDNT_RESOLVE_HOST, FailureKind::no_network, false},
    {CURLE_COULDNT_RESOLVE_PROXY, FailureKind::no_network, false},
    {CURLE_COULDNT_CONNECT, FailureKind::no_network, false},
    {CURLE_OPERATION_TIMEDOUT, FailureKind::no_network, true},
    {CURLE_GOT_NOTHING, FailureKind::no_network, true},
    {CURLE_PARTIAL_FILE, FailureKind::no_network, true},
    {CURLE_SEND_ERROR, FailureKind::no_network, true},
    {CURLE_RECV_ERROR, FailureKind::no_network, true},
    {CURLE_WEIRD_SERVER_REPLY, FailureKind::other, true},
    {CURLE_BAD_CONTENT_ENCODING, FailureKind::other, true},
    {CURLE_SSL_CONNECT_ERROR, FailureKind::no_network, true},
    {CURLE_SSL_CERTPROBLEM, FailureKind::no_network, true},
    {CURLE_SSL_CIPHER, FailureKind::no_network, true},
    {CURLE_SSL_SHUTDOWN_FAILED, FailureKind::no_network, true},
    {CURLE_SSL_CRL_BADFILE, FailureKind::no_network, true},
    {CURLE_SSL_CLIENTCERT, FailureKind::no_network, true},
    {CURLE_USE_SSL_FAILED, FailureKind::no_network, true},
    {CURLE_PEER_FAILED_VERIFICATION, FailureKind::untrusted, false},
    {CURLE_SSL_ISSUER_ERROR, FailureKind::untrusted, false},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, FailureKind::untrusted, false},
    {CURLE_SSL_INVALIDCERTSTATUS, FailureKind::untrusted, false},
    {CURLE_SSL_CACERT_BADFILE, FailureKind::untrusted, false},
};

// libcurl's short text for the code plus the detail it wrote, each once.
std::string curl_message(CURLcode code, const std::string& detail) {
    const std::string summary = curl_easy_strerror(code);
    if (detail.empty() || detail == summary) return summary;
    if (detail.find(summary) != std::string::npos) return detail;
    return summary + ": " + detail;
}

std::string size_text(std::size_t bytes) {
    constexpr double MIB = 1048576.0;
    char text[64];
    if (bytes % (1 << 20) == 0) {
        std::snprintf(text, sizeof text, "%zu MiB", bytes >> 20);
    } else if (bytes >= (1 << 20)) {
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / MIB);
    } else {
        std::snprintf(text, sizeof text, "%zu bytes", bytes);
    }
    return text;
}

std::atomic<unsigned long long> next_client_id{1};

void ensure_curl_initialised() {
    static const bool initialised = [] {
        return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    }();
    if (!initialised) throw std::runtime_error("The HTTP client could not be initialised");
}

CURL* new_handle() {
    ensure_curl_initialised();
    CURL* handle = curl_easy_init();
    if (!handle) throw std::runtime_error("The HTTP client could not be initialised");
    return handle;
}

struct Connection {
    long connect_timeout_ms;
    long step_timeout_seconds;
    const std::optional<std::string>& ca_file;  // UTF-8, as libcurl takes it
    bool system_store;
    const std::string* congestion_control = nullptr;  // asked for on each new connection
};

// Called by libcurl for each socket it opens, before it connects.
int choose_socket_options(void* arg, curl_socket_t socket, curlsocktype purpose) noexcept {
    if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKOPT_OK;
    try {
        platform::choose_congestion_control(static_cast<std::intptr_t>(socket),
                                            *static_cast<const std::string*>(arg));
    } catch (...) {
        // Only a preference: the connection goes on with the system's default.
    }
    return CURL_SOCKOPT_OK;
}

// An answer, and where it redirects to when it is a redirect (libcurl's resolved address).
struct Exchange {
    HttpResponse response;
    std::string redirect_url;
};

// Scheme, host and port of an address as libcurl reads it (the port filled in from the scheme
// when the address names none); nothing for an address it cannot read.
std::optional<std::string> origin_of(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    std::string origin;
    for (const CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
        char* text = nullptr;
        if (curl_url_get(parsed.get(), part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK || !text) {
            return std::nullopt;
        }
        origin += ascii_lower(text) + '\n';
        curl_free(text);
    }
    return origin;
}

bool same_origin(const std::string& from, const std::string& to) {
    const auto origin = origin_of(from);
    return origin && origin == origin_of(to);
}

// Collects the answer's body within its limit. Nothing may throw through libcurl (a handle
// unwound that way stays attached inside libcurl and fails every later request), so a failure is
// kept here and raised after curl_easy_perform has returned.
struct BodySink {
    CURL* handle;
    std::size_t limit;
    std::string body;
    bool over_limit = false;
    std::exception_ptr error;
};

size_t write_body(char* data, size_t size, size_t count, void* arg) noexcept {
    auto* sink = static_cast<BodySink*>(arg);
    const size_t length = size * count;
    try {
        long status = 0;
        curl_easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &status);
        const std::size_t limit = status >= 400 ? ERROR_ANSWER_LIMIT : sink->limit;
        const std::size_t room = limit - std::min(limit, sink->body.size());
        if (length > room) {
            sink->body.append(data, room);
            sink->over_limit = true;
            return 0;  // stops the transfer: the rest is never read
        }
        sink->body.append(data, length);
        return length;
    } catch (...) {
        sink->error = std::current_exception();
        return 0;
    }
}

// The file part's bytes, from memory or from the file as libcurl asks for them.
struct PartReader {
    const std::string* bytes;
    size_t position = 0;
    std::ifstream* file = nullptr;
    size_t size = 0;
    bool cut_short = false;  // the file ended before its size
};

size_t read_part(char* buffer, size_t size, size_t count, void* arg) noexcept {
    auto* reader = static_cast<PartReader*>(arg);
    if (reader->file == nullptr) {
        const size_t length = std::min(size * count, reader->bytes->size() - reader->position);
        std::memcpy(buffer, reader->bytes->data() + reader->position, length);
        reader->position += length;
        return length;
    }
    const size_t wanted = std::min(size * count, reader->size - reader->position);
    reader->file->read(buffer, static_cast<std::streamsize>(wanted));
    const auto got = static_cast<size_t>(std::max<std::streamsize>(0, reader->file->gcount()));
    reader->position += got;
    if (got < wanted) {
        // Sending less than the declared length would leave the service a torn photo.
        reader->cut_short = true;
        return CURL_READFUNC_ABORT;
    }
    return got;
}

// libcurl rewinds a part when it must send the body again within one exchange, e.g. when a kept
// connection turns out to have been closed by the server.
int seek_part(void* arg, curl_off_t offset, int origin) noexcept {
    auto* reader = static_cast<PartReader*>(arg);
    const size_t total = reader->file != nullptr ? reader->size : reader->bytes->size();
    if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > total) {
        return CURL_SEEKFUNC_FAIL;
    }
    if (reader->file != nullptr) {
        reader->file->clear();
        reader->file->seekg(static_cast<std::streamoff>(offset));
        if (!*reader->file) return CURL_SEEKFUNC_FAIL;
    }
    reader->position = static_cast<size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

std::string escape(CURL* handle, const std::string& text) {
    std::unique_ptr<char, decltype(&curl_free)> escaped(
        curl_easy_escape(handle, text.data(), static_cast<int>(text.size())), curl_free);
    if (!escaped) throw std::runtime_error("Cannot encode a form field");
    return escaped.get();
}

std::string encode_form(CURL* handle, const std::vector<FormField>& fields) {
    std::string encoded;
    for (const FormField& field : fields) {
        if (!encoded.empty()) encoded += '&';
        encoded += escape(handle, field.name) + '=' + escape(handle, field.value);
    }
    return encoded;
}

void check(CURLcode code) {
    if (code != CURLE_OK) throw std::runtime_error(curl_easy_strerror(code));
}

curl_mime* build_multipart(CURL* handle, const HttpRequest& request, PartReader& reader) {
    curl_mime* mime = curl_mime_init(handle);
    if (!mime) throw std::runtime_error("Cannot build a multipart body");
    try {
        for (const FormField& field : request.fields) {
            curl_mimepart* part = curl_mime_addpart(mime);
            check(curl_mime_name(part, field.name.c_str()));
            check(curl_mime_data(part, field.value.data(), field.value.size()));
        }
        curl_mimepart* part = curl_mime_addpart(mime);
        check(curl_mime_name(part, request.file.field_name.c_str()));
        // libcurl's default encodes quotes, CR and LF in the file name as browsers do, so a name
        // can never end the header or add one.
        check(curl_mime_filename(part, request.file.file_name.c_str()));
        if (!request.file.content_type.empty())
            check(curl_mime_type(part, request.file.content_type.c_str()));
        const size_t size = reader.file != nullptr ? reader.size : reader.bytes->size();
        check(curl_mime_data_cb(part, static_cast<curl_off_t>(size), read_part, seek_part, nullptr,
                                &reader));
    } catch (...) {
        curl_mime_free(mime);
        throw;
    }
    return mime;
}

// Hands libcurl's progress to the request's share: the bytes moved since the last call, and how
// far the larger direction (the photo going up, or the file coming down) has come.
struct ProgressRelay {
    TransferShare* share;
    curl_off_t moved = 0;
};

int relay_progress(void* arg, curl_off_t dl_total, curl_off_t dl_now, curl_off_t ul_total,
                   curl_off_t ul_now) noexcept {
    auto* relay = static_cast<ProgressRelay*>(arg);
    const curl_off_t moved = dl_now + ul_now;
    const bool sending = ul_total > dl_total || ul_now > dl_now;
    relay->share->report(moved - relay->moved, sending ? ul_now : dl_now,
                         sending ? ul_total : dl_total);
    relay->moved = moved;
    return 0;  // never stops the transfer
}

// One exchange with url, redirects not followed.
Exchange perform(CURL* handle, const HttpRequest& request, const std::string& url,
                 const Connection& connection) {
    char error_buffer[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, connection.connect_timeout_ms);
    // "No progress for N seconds" bounds each write and each read rather than the whole exchange.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, connection.step_timeout_seconds);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // Offer every encoding libcurl can undo and have it undone, so a compressed answer is never
    // taken for the file itself; the body limit counts the decoded bytes.
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    if (connection.ca_file) curl_easy_setopt(handle, CURLOPT_CAINFO, connection.ca_file->c_str());
    if (connection.congestion_control && !connection.congestion_control->empty()) {
        curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, choose_socket_options);
        curl_easy_setopt(handle, CURLOPT_SOCKOPTDATA, connection.congestion_control);
    }
    // Schannel trusts the system's store when given no CA file; a libcurl built on another TLS
    // library needs to be asked for it.
    if (connection.system_store) {
        curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    }

    // libcurl would add "Expect: 100-continue" to large bodies and then wait for an answer that
    // many servers never send; the empty header removes it.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr,
                                                                        curl_slist_free_all);
    auto add_header = [&](const char* header) {
        curl_slist* list = curl_slist_append(headers.get(), header);
        if (!list) throw std::runtime_error("Cannot build the request headers");
        headers.release();
        headers.reset(list);
    };
    add_header("Expect:");

    std::string encoded;
    PartReader reader{request.file.bytes ? request.file.bytes : &encoded};
    std::ifstream file;
    if (request.body == HttpRequest::Body::multipart && request.file.file != nullptr) {
        file.open(*request.file.file, std::ios::binary);
        if (!file) {
            throw TransferFailure(FailureKind::file,
                                  "Cannot open the file: '" + utf8_of(*request.file.file) + "'");
        }
        reader.file = &file;
        reader.size = static_cast<size_t>(std::max(0LL, request.file.size));
    }
    std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(nullptr, curl_mime_free);
    switch (request.body) {
        case HttpRequest::Body::none:
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
            break;
        case HttpRequest::Body::form:
        case HttpRequest::Body::json:
            encoded = request.body == HttpRequest::Body::form ? encode_form(handle, request.fields)
                                                              : request.json_text;
            if (request.body == HttpRequest::Body::json)
                add_header("Content-Type: application/json");
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(encoded.size()));
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, encoded.c_str());
            break;
        case HttpRequest::Body::multipart:
            mime.reset(build_multipart(handle, request, reader));
            curl_easy_setopt(handle, CURLOPT_MIMEPOST, mime.get());
            break;
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

    ProgressRelay relay{request.share};
    if (request.share != nullptr) {
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, relay_progress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &relay);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    } else {
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
    }

    BodySink sink{handle, request.answer_limit, {}, false, nullptr};
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);

    const CURLcode code = curl_easy_perform(handle);

    // Nothing of this request may stay referenced by a handle that lives on.
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_MIMEPOST, nullptr);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);

    if (sink.error) std::rethrow_exception(sink.error);
    HttpResponse response;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    if (sink.over_limit && response.status < 400 && !request.only_start_matters) {
        throw std::runtime_error("The server's answer is larger than " +
                                 size_text(request.answer_limit));
    }
    if (reader.cut_short) throw TransferFailure(FailureKind::file, FILE_CHANGED_WHILE_SENT);
    if (code != CURLE_OK && !sink.over_limit) {
        throw transport_error(code, error_buffer);
    }

    Exchange exchange;
    const char* content_type = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK &&
        content_type) {
        response.content_type = content_type;
    }
    const char* redirect_url = nullptr;
    if (response.status >= 300 && response.status < 400 &&
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &redirect_url) == CURLE_OK &&
        redirect_url) {
        exchange.redirect_url = redirect_url;
    }
    response.body = std::move(sink.body);
    exchange.response = std::move(response);
    return exchange;
}

long whole_seconds(double seconds) {
    return std::max(1L, static_cast<long>(std::ceil(seconds)));
}

long milliseconds(double seconds) {
    return std::max(1L, static_cast<long>(std::ceil(seconds * 1000.0)));
}

}  // namespace

HttpRequest get_request(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

HttpRequest form_request(std::string url, std::vector<FormField> fields) {
    HttpRequest request = get_request(std::move(url));
    request.body = HttpRequest::Body::form;
    request.fields = std::move(fields);
    return request;
}

HttpRequest json_request(std::string url, std::string json_text) {
    HttpRequest request = get_request(std::move(url));
    request.body = HttpRequest::Body::json;
    request.json_text = std::move(json_text);
    return request;
}

HttpRequest multipart_request(std::string url, std::vector<FormField> fields, FilePart file) {
    if (!file.bytes && !file.file) {
        throw std::invalid_argument("A multipart file part needs its bytes or its file");
    }
    HttpRequest request = get_request(std::move(url));
    request.body = HttpRequest::Body::multipart;
    request.fields = std::move(fields);
    request.file = std::move(file);
    return request;
}

HttpResponse send_one_off(const HttpRequest& request, double timeout_seconds) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(new_handle(), curl_easy_cleanup);
    const bootstrap::Trust trust = bootstrap::request_trust();
    std::optional<std::string> ca_file;
    if (trust.ca_file) ca_file = utf8_of(*trust.ca_file);
    Exchange exchange =
        perform(handle.get(), request, request.url,
                Connection{milliseconds(timeout_seconds), whole_seconds(timeout_seconds), ca_file,
                           trust.system_store});
    // The service's one-off calls never redirect; a redirect to another scheme, host or port is
    // the network's login portal, marked as a transfer's is.
    if (!exchange.redirect_url.empty() && !same_origin(request.url, exchange.redirect_url)) {
        exchange.response.redirected_elsewhere = std::move(exchange.redirect_url);
    }
    return std::move(exchange.response);
}

TransferClient::TransferClient(double timeout_seconds, const bootstrap::Trust& trust,
                               std::string congestion_control)
    : handle_(new_handle()),
      timeout_seconds_(timeout_seconds),
      system_store_(trust.system_store),
      congestion_control_(std::move(congestion_control)),
      id_(next_client_id++) {
    if (trust.ca_file) ca_file_ = utf8_of(*trust.ca_file);
}

TransferClient::~TransferClient() {
    curl_easy_cleanup(handle_);
}

// Redirects are followed here rather than by libcurl, which would follow one to any host and
// from https down to http: a photo with the event code and the email would then go, unencrypted,
// to whoever a venue's network or a hostile server names. Within the service's own scheme, host
// and port the request is sent again as it was (method and body kept on every kind of redirect,
// since turning a POST into a GET would lose the photo while the answer still looked like
// success); a redirect anywhere else is not followed and comes back marked.
HttpResponse TransferClient::send(const HttpRequest& request) {
    const Connection connection{TRANSFER_CONNECT_TIMEOUT_SECONDS * 1000,
                                whole_seconds(timeout_seconds_), ca_file_, system_store_,
                                &congestion_control_};
    std::string url = request.url;
    for (long followed = 0;; ++followed) {
        // A reset clears the previous request's options but keeps the open connections.
        curl_easy_reset(handle_);
        Exchange exchange = perform(handle_, request, url, connection);
        if (exchange.redirect_url.empty()) return std::move(exchange.response);
        if (!same_origin(request.url, exchange.redirect_url)) {
            exchange.response.redirected_elsewhere = std::move(exchange.redirect_url);
            return std::move(exchange.response);
        }
        if (followed == MAX_REDIRECTS) {
            throw transport_error(
                CURLE_TOO_MANY_REDIRECTS,
                "Maximum (" + std::to_string(MAX_REDIRECTS) + ") redirects followed");
        }
        url = std::move(exchange.redirect_url);
    }
}

TransportError transport_error(int curl_code, const std::string& detail) {
    const auto code = static_cast<CURLcode>(curl_code);
    const auto* known =
        std::find_if(std::begin(CURL_FAILURES), std::end(CURL_FAILURES),
                     [&](const CurlFailure& failure) { return failure.code == code; });
    const bool listed = known != std::end(CURL_FAILURES);
    const FailureKind kind = listed ? known->kind : FailureKind::other;
    if (kind == FailureKind::untrusted) {
        // The TLS library's own words say what was wrong with the certificate; libcurl's summary
        // before them only repeats that it was refused.
        return TransportError(kind,
                              "The connection is not trusted: " +
                                  (detail.empty() ? std::string(curl_easy_strerror(code)) : detail),
                              false);
    }
    std::string message = curl_message(code, detail);
    const bool transient = (listed && known->transient) || _is_retryable(nullptr, message);
    return TransportError(kind, std::move(message), transient);
}

}  // namespace kestrova::uploader
