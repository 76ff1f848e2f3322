#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "settings/config.h"
#include "uploader/transfer/http.h"

namespace kestrova::uploader {

class TransferClient;
class TransferShare;

// The service a run talks to and as whom, fixed when the run starts: nothing a run sends reads a
// process-wide setting (Delivery::service()).
struct ServiceTarget {
    std::string api_base;  // api_base_url without trailing "/"
    std::string event_code;
    std::string email;
};

// api_base_url of these settings without trailing "/".
std::string api_base_of(const config::Settings& settings);

// The service of the settings as they are now, for a call outside a run.
ServiceTarget service_now(std::string event_code, std::string email);

// api_base_url without trailing "/", read at each request: the one-off calls outside a run (the
// connection check, validation, the Drive scan) and the forms below that take no ServiceTarget.
std::string _api_base();

// The message of a failed answer or error: detail text or msgs, else the body's first 200
// characters, else "HTTP {status}"; else the error's message; else "Unknown error".
std::string _format_error(const HttpResponse* response, const std::string* error = nullptr);

// One-off calls, each on a fresh connection. All throw std::runtime_error with one message:
// TransportError when no answer came, HttpStatusError (validation, Drive scan) for an answer of
// 400 or more, a TransferFailure of kind login_page when an HTML document stood where JSON
// belonged.
nlohmann::json check_api_health();
nlohmann::json validate_upload(const ServiceTarget& service);
nlohmann::json validate_upload(const std::string& event_code, const std::string& email);
std::set<std::string> fetch_uploaded_filenames(const ServiceTarget& service);  // never throws
std::set<std::string> fetch_uploaded_filenames(const std::string& event_code,
                                               const std::string& email);  // never throws
// The same requests and fall-backs, but when the service cannot tell, throws the last message
// instead of answering with no names: checking what arrived needs to know the difference.
std::set<std::string> fetch_uploaded_filenames_or_fail(const ServiceTarget& service);
nlohmann::json scan_drive_folder(const std::string& event_code, const std::string& email,
                                 const std::string& folder_url);

// Transfer requests: one attempt each, on the calling thread's transfer client. An answer below
// 400 returns; 400 or more throws HttpStatusError carrying the answer and _format_error's text;
// a transport failure throws TransportError, classified (transient or not) by the client. The
// network's page (an HTML document below 400, or a redirect
// to another scheme, host or port, which is not followed) is never the service's acceptance nor
// a file: it throws a transient TransferFailure of kind login_page. A share, when given, is told
// how far the request has come.
void send_upload_request(TransferClient& client, const std::string& event_code,
                         const std::string& email, const std::string& file_name,
                         const std::string& bytes, const std::string& content_type,
                         TransferShare* share = nullptr);
void send_upload_request(TransferClient& client, const ServiceTarget& service,
                         const std::string& file_name, const std::string& bytes,
                         const std::string& content_type, TransferShare* share = nullptr);
// The same with the file's first size bytes, read as they are sent; a file that ends sooner
// fails with FILE_CHANGED_WHILE_SENT (kind file) before the service has the whole body.
void send_upload_file(TransferClient& client, const std::string& event_code,
                      const std::string& email, const std::string& file_name,
                      const std::filesystem::path& path, long long size,
                      const std::string& content_type, TransferShare* share = nullptr);
void send_upload_file(TransferClient& client, const ServiceTarget& service,
                      const std::string& file_name, const std::filesystem::path& path,
                      long long size, const std::string& content_type,
                      TransferShare* share = nullptr);

// The most bytes a Drive file may have: its declared size plus a margin, or a fixed cap that
// still passes 200 MB photos when the size is unknown (0).
std::size_t drive_file_answer_limit(long long declared_size);

// Returns the body (the file's bytes). Throws "Downloaded an empty file from Google Drive" for
// an empty body and the fixed unsupported-download message for 404.
std::string send_drive_file_request(TransferClient& client, const std::string& event_code,
                                    const std::string& email, const nlohmann::json& file_id,
                                    const std::string& relative_path,
                                    std::size_t answer_limit = drive_file_answer_limit(0),
                                    TransferShare* share = nullptr);
std::string send_drive_file_request(TransferClient& client, const ServiceTarget& service,
                                    const nlohmann::json& file_id, const std::string& relative_path,
                                    std::size_t answer_limit = drive_file_answer_limit(0),
                                    TransferShare* share = nullptr);

}  // namespace kestrova::uploader
