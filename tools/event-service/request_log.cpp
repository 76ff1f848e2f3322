#include "request_log.h"

#include "util.h"

namespace stand_in {

using nlohmann::ordered_json;

namespace {

// Large bodies are uploads; their digest is what tests compare, and keeping them would make a
// long benchmark run hold every photo in memory.
constexpr std::size_t MAX_LOGGED_BODY = 64 * 1024;

std::string printable(const std::string& text) {
    return to_valid_utf8(text);
}

}  // namespace

void RequestLog::add(const IncomingRequest& request, const std::string& answer) {
    ordered_json entry;
    entry["method"] = request.method;
    entry["path"] = request.path;
    entry["query"] = request.query;
    ordered_json headers = ordered_json::array();
    for (const auto& [name, value] : request.headers) headers.push_back({name, printable(value)});
    entry["headers"] = headers;
    entry["content_type"] = request.content_type;
    entry["body_size"] = request.body.size();
    // A multipart body's parts carry their own digests; hashing the whole body as well would
    // cost the stand-in a second pass over every photo it receives.
    entry["body_sha256"] = request.parts.empty() ? sha256_hex(request.body) : "";
    bool keep_body = request.parts.empty() && request.body.size() <= MAX_LOGGED_BODY &&
                     is_valid_utf8(request.body);
    entry["body"] = keep_body ? request.body : "";
    ordered_json form = ordered_json::array();
    for (const auto& [name, value] : request.form)
        form.push_back({printable(name), printable(value)});
    entry["form"] = form;
    entry["json"] = request.json ? *request.json : ordered_json(nullptr);
    ordered_json parts = ordered_json::array();
    for (const auto& part : request.parts) {
        ordered_json p;
        p["name"] = printable(part.name);
        p["headers_raw"] = printable(part.headers_raw);
        p["filename"] =
            part.filename ? ordered_json(printable(*part.filename)) : ordered_json(nullptr);
        p["content_type"] = part.content_type;
        p["size"] = part.content.size();
        p["sha256"] = part.sha256;
        p["value"] = part.filename ? "" : printable(part.content);
        parts.push_back(p);
    }
    entry["parts"] = parts;
    entry["body_error"] = request.body_error;
    entry["answer"] = answer;
    entry["connection"] = request.connection;

    std::lock_guard lock(mutex_);
    entry["seq"] = next_seq_++;
    entries_.push_back(std::move(entry));
}

ordered_json RequestLog::list(const std::string& path_filter) const {
    std::lock_guard lock(mutex_);
    ordered_json out = ordered_json::array();
    for (const auto& entry : entries_) {
        if (path_filter.empty() || entry["path"] == path_filter) out.push_back(entry);
    }
    return out;
}

void RequestLog::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace stand_in
