#include "uploader/service/event_service.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "settings/config.h"
#include "text/ascii_text.h"
#include "text/json_input.h"
#include "text/unicode_text.h"
#include "uploader/service/service_records.h"
#include "uploader/service/wire_names.h"
#include "uploader/transfer/http_client.h"

namespace kestrova::uploader {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr double HEALTH_TIMEOUT_SECONDS = 15;
constexpr double VALIDATION_TIMEOUT_SECONDS = 60;
constexpr double UPLOADED_NAMES_TIMEOUT_SECONDS = 60;
constexpr double DRIVE_SCAN_TIMEOUT_SECONDS = 240;
constexpr std::size_t ERROR_TEXT_CHARACTERS = 200;

constexpr const char* DRIVE_SCAN_MISSING =
    "This Kestrova server does not support Google Drive import yet. The live API still needs the "
    "Drive update (scan endpoint is missing).";
constexpr const char* DRIVE_FILE_MISSING =
    "This Kestrova server does not support Google Drive file download yet. Deploy the latest API "
    "and try again.";
constexpr const char* DRIVE_FILE_EMPTY = "Downloaded an empty file from Google Drive";

// Hotel and venue Wi-Fi answers every request with its login page once a session expires. Such
// an answer is never the service's: a transfer must not count it as delivered nor store it as a
// photo, and its pauses give the photographer time to log in.
constexpr const char* NETWORK_PAGE =
    "The network answered with a web page instead of the Kestrova service. If this Wi-Fi needs a "
    "login, open a browser, log in, and the upload will go on.";

constexpr std::size_t DRIVE_FILE_UNKNOWN_SIZE_LIMIT = std::size_t{256} << 20;
constexpr std::size_t DRIVE_FILE_LIMIT_CEILING = std::size_t{2} << 30;
constexpr std::size_t DRIVE_FILE_MIN_MARGIN = std::size_t{1} << 20;

// A whole HTML document: after white space and a byte order mark, "<!doctype html" or "<html"
// in any letter case. Only such a body is taken for the network's page: a short text/html "OK",
// the plain reply of many web frameworks, is the service's acceptance, and refusing it would send
// a photo the service has already stored again and again.
bool is_html_document(const std::string& body) {
    std::size_t start = body.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (start < body.size() && std::isspace(static_cast<unsigned char>(body[start]))) ++start;
    const std::string head = ascii_lower(body.substr(start, 14));
    return head.starts_with("<!doctype html") || head.starts_with("<html");
}

// The network's own page: an HTML document, or a transfer's redirect to another scheme, host or
// port (a venue's login portal), which is never followed.
bool is_network_page(const HttpResponse& response) {
    return !response.redirected_elsewhere.empty() || is_html_document(response.body);
}

// Failures of the JSON reader travel with its own message, as std::runtime_error like every
// other failure of a request; a web page in the service's place is named first.
json parse_json(const HttpResponse& response) {
    // A redirect the one-off calls do not follow says more than the reader's "unexpected end".
    if (response.status >= 300 && response.status < 400 && !is_network_page(response)) {
        throw std::runtime_error("HTTP " + std::to_string(response.status) +
                                 " (a redirect) instead of the service's answer");
    }
    try {
        return parse_json_input_or_throw(response.body);
    } catch (const std::runtime_error& error) {
        if (is_network_page(response)) {
            throw TransferFailure(FailureKind::login_page,
                                  std::string(NETWORK_PAGE) + " " + error.what());
        }
        throw;
    }
}

void refuse_network_page(const HttpResponse& response) {
    if (is_network_page(response)) {
        // Transient: the page goes once the photographer has logged in.
        throw TransferFailure(FailureKind::login_page, NETWORK_PAGE, true);
    }
}

std::string to_json_text(const ordered_json& body) {
    try {
        return body.dump();
    } catch (const json::exception& error) {
        throw std::runtime_error(error.what());
    }
}

// The message in the body's "detail", or nothing when the body carries no usable one.
std::optional<std::string> detail_message(const std::string& body) {
    const json data = parse_json_input(body);
    if (data.is_discarded() || !data.is_object()) return std::nullopt;
    const auto detail = data.find("detail");
    if (detail == data.end()) return std::nullopt;
    if (detail->is_array()) {
        std::string joined;
        for (std::size_t i = 0; i < detail->size(); ++i) {
            const json& item = (*detail)[i];
            if (!item.is_object()) return std::nullopt;
            const auto msg = item.find("msg");
            if (i > 0) joined += "; ";
            joined += msg != item.end() ? json_as_text(*msg) : json_as_text(item);
        }
        return joined;
    }
    if (json_is_present(*detail)) return json_as_text(*detail);
    return std::nullopt;
}

std::set<std::string> uploaded_names_of_assignment(const ServiceTarget& service) {
    const json record = validate_upload(service);
    if (!record.is_object()) throw std::runtime_error("The assignment record is not a JSON object");
    return read_assignment(record).uploaded_filenames;
}

std::set<std::string> query_uploaded_names(const ServiceTarget& service) {
    const HttpResponse response =
        send_one_off(form_request(service.api_base + "/api/photographer/uploaded-filenames",
                                  {{"event_code", trim_white_space(service.event_code)},
                                   {"email", trim_white_space(service.email)}}),
                     UPLOADED_NAMES_TIMEOUT_SECONDS);
    if (response.status >= 400) return uploaded_names_of_assignment(service);
    return read_uploaded_names(parse_json(response));
}

}  // namespace

std::string api_base_of(const config::Settings& settings) {
    std::string base = settings.api_base_url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::string _api_base() {
    return api_base_of(config::settings());
}

ServiceTarget service_now(std::string event_code, std::string email) {
    return {_api_base(), std::move(event_code), std::move(email)};
}

std::string _format_error(const HttpResponse* response, const std::string* error) {
    if (response) {
        if (auto message = detail_message(response->body)) return *message;
        const std::string text = decode_body_text(response->body, response->content_type);
        if (!text.empty()) return first_characters(text, ERROR_TEXT_CHARACTERS);
        return "HTTP " + std::to_string(response->status);
    }
    if (error) return *error;
    return "Unknown error";
}

json check_api_health() {
    const std::string url = _api_base() + "/api/health";
    const HttpResponse response = send_one_off(get_request(url), HEALTH_TIMEOUT_SECONDS);
    if (response.status < 200 || response.status > 299) {
        throw TransferFailure(
            response.status >= 400 ? FailureKind::service_answer : FailureKind::other,
            "The requested URL returned error: " + std::to_string(response.status) + " (" + url +
                ")");
    }
    return parse_json(response);
}

json validate_upload(const ServiceTarget& service) {
    const HttpResponse response =
        send_one_off(form_request(service.api_base + "/api/photographer/validate-upload",
                                  {{"event_code", trim_white_space(service.event_code)},
                                   {"email", trim_white_space(service.email)}}),
                     VALIDATION_TIMEOUT_SECONDS);
    if (response.status >= 400) throw HttpStatusError(response, _format_error(&response));
    return parse_json(response);
}

json validate_upload(const std::string& event_code, const std::string& email) {
    return validate_upload(service_now(event_code, email));
}

std::set<std::string> fetch_uploaded_filenames_or_fail(const ServiceTarget& service) {
    // The service may lack the query or fail it; the assignment record carries the same names,
    // so it is asked (once more) before giving up.
    try {
        return query_uploaded_names(service);
    } catch (...) {
    }
    return uploaded_names_of_assignment(service);
}

std::set<std::string> fetch_uploaded_filenames(const ServiceTarget& service) {
    try {
        return fetch_uploaded_filenames_or_fail(service);
    } catch (...) {
    }
    return {};
}

std::set<std::string> fetch_uploaded_filenames(const std::string& event_code,
                                               const std::string& email) {
    return fetch_uploaded_filenames(service_now(event_code, email));
}

json scan_drive_folder(const std::string& event_code, const std::string& email,
                       const std::string& folder_url) {
    ordered_json body;
    body["event_code"] = trim_white_space(event_code);
    body["email"] = trim_white_space(email);
    body["folder_url"] = trim_white_space(folder_url);
    const HttpResponse response =
        send_one_off(json_request(_api_base() + "/api/photographer/drive/scan", to_json_text(body)),
                     DRIVE_SCAN_TIMEOUT_SECONDS);
    if (response.status == 404)
        throw TransferFailure(FailureKind::service_answer, DRIVE_SCAN_MISSING);
    if (response.status >= 400) throw HttpStatusError(response, _format_error(&response));
    return parse_json(response);
}

namespace {

void send_upload(TransferClient& client, const ServiceTarget& service, FilePart file,
                 TransferShare* share) {
    HttpRequest request = multipart_request(
        service.api_base + "/api/photographer/upload-file-fast",
        {{"event_code", service.event_code}, {"email", service.email}}, std::move(file));
    // Only the status counts, and the start of the body tells a login page from the service.
    request.answer_limit = UPLOAD_ANSWER_LIMIT;
    request.only_start_matters = true;
    request.share = share;
    const HttpResponse response = client.send(request);
    if (response.status >= 400) throw HttpStatusError(response, _format_error(&response));
    refuse_network_page(response);
}

}  // namespace

void send_upload_request(TransferClient& client, const std::string& event_code,
                         const std::string& email, const std::string& file_name,
                         const std::string& bytes, const std::string& content_type,
                         TransferShare* share) {
    send_upload_request(client, service_now(event_code, email), file_name, bytes, content_type,
                        share);
}

void send_upload_request(TransferClient& client, const ServiceTarget& service,
                         const std::string& file_name, const std::string& bytes,
                         const std::string& content_type, TransferShare* share) {
    send_upload(client, service, FilePart{"file", sent_file_name(file_name), content_type, &bytes},
                share);
}

void send_upload_file(TransferClient& client, const std::string& event_code,
                      const std::string& email, const std::string& file_name,
                      const std::filesystem::path& path, long long size,
                      const std::string& content_type, TransferShare* share) {
    send_upload_file(client, service_now(event_code, email), file_name, path, size, content_type,
                     share);
}

void send_upload_file(TransferClient& client, const ServiceTarget& service,
                      const std::string& file_name, const std::filesystem::path& path,
                      long long size, const std::string& content_type, TransferShare* share) {
    send_upload(client, service,
                FilePart{"file", sent_file_name(file_name), content_type, nullptr, &path, size},
                share);
}

std::size_t drive_file_answer_limit(long long declared_size) {
    if (declared_size <= 0) return DRIVE_FILE_UNKNOWN_SIZE_LIMIT;
    const auto size = static_cast<std::size_t>(
        std::min<long long>(declared_size, static_cast<long long>(DRIVE_FILE_LIMIT_CEILING)));
    return std::min(DRIVE_FILE_LIMIT_CEILING, size + std::max(DRIVE_FILE_MIN_MARGIN, size / 8));
}

std::string send_drive_file_request(TransferClient& client, const std::string& event_code,
                                    const std::string& email, const json& file_id,
                                    const std::string& relative_path, std::size_t answer_limit,
                                    TransferShare* share) {
    return send_drive_file_request(client, service_now(event_code, email), file_id, relative_path,
                                   answer_limit, share);
}

std::string send_drive_file_request(TransferClient& client, const ServiceTarget& service,
                                    const json& file_id, const std::string& relative_path,
                                    std::size_t answer_limit, TransferShare* share) {
    ordered_json body;
    body["event_code"] = service.event_code;
    body["email"] = service.email;
    body["file_id"] = file_id;
    body["relative_path"] = relative_path;
    HttpRequest request =
        json_request(service.api_base + "/api/photographer/drive/file", to_json_text(body));
    request.answer_limit = answer_limit;
    request.share = share;
    HttpResponse response = client.send(request);
    // The two fixed messages carry no answer: they are judged by their text, which holds no
    // transient marker, so the retry loop ends the download at once.
    if (response.status == 404)
        throw TransferFailure(FailureKind::service_answer, DRIVE_FILE_MISSING);
    if (response.status >= 400) throw HttpStatusError(response, _format_error(&response));
    // A redirect elsewhere has an empty body of its own; it is the network's page, not an empty
    // file.
    refuse_network_page(response);
    if (response.body.empty()) throw TransferFailure(FailureKind::other, DRIVE_FILE_EMPTY);
    return std::move(response.body);
}

}  // namespace kestrova::uploader
