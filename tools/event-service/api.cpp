/*
 * Answers the photographer endpoints: handle picks one by method and exact path, and the endpoint
 * reads its fields, checks them and turns what the Store returns into JSON or file bytes. Apart
 * from the health check, each endpoint goes through check_assignment before it lists, reads or
 * saves anything, so the event code and email must first name a photographer of a stored event.
 * The helpers report failure by value, as an empty optional or a filled-in error, and the endpoint
 * returns the matching answer at once. The Store is the only state that outlasts a request here.
 */
#include "api.h"

#include <algorithm>
#include <cctype>

#include "util.h"

namespace stand_in {

using nlohmann::ordered_json;

namespace {

// Both are held by value, so an endpoint can go on using them after the local lookup results of
// check_assignment are gone.
struct Assignment {
    Event event;
    Photographer photographer;
};

// Either the assignment or the error answer the real service would give.
struct Checked {
    // Test this before using either member: on success the error is just a default-constructed
    // Answer and means nothing.
    std::optional<Assignment> assignment;
    Answer error;
};

// The fields of a form or a JSON object, looked up by name; nullopt when absent.
struct RequestFields {
    // Only a reference, so a RequestFields must not outlive the request it reads.
    const IncomingRequest& request;
    // The body kinds are tried in the order JSON, multipart, urlencoded form, and the first one
    // present decides alone: a name absent from the JSON is not looked for in the form.
    std::optional<std::string> get(const std::string& name) const {
        if (request.json) {
            // A JSON array or number has no fields, so every name counts as absent. The contains
            // test must come first because the const operator[] below may not be given an unknown
            // key.
            if (!request.json->is_object() || !request.json->contains(name)) return std::nullopt;
            const auto& value = (*request.json)[name];
            // Values that are not strings come back as their JSON text: the number 20260614
            // becomes "20260614" and passes as an event code, while null becomes the text "null"
            // rather than an absent field.
            return value.is_string() ? value.get<std::string>() : value.dump();
        }
        if (!request.parts.empty()) {
            const Part* part = find_part(request.parts, name);
            if (!part) return std::nullopt;
            return part->content;
        }
        const std::string* value = find_field(request.form, name);
        if (!value) return std::nullopt;
        return *value;
    }
};

// The first failed check decides the answer, in this order: missing field 422, malformed field
// 400, unknown event 404, unassigned email 403. With both fields missing, only event_code is
// reported.
Checked check_assignment(const Store& store, const RequestFields& fields) {
    auto code = fields.get("event_code");
    auto email = fields.get("email");
    if (!code)
        return {std::nullopt,
                Answer::field_error(422, "event_code", "field required", "value_error.missing")};
    if (!email)
        return {std::nullopt,
                Answer::field_error(422, "email", "field required", "value_error.missing")};
    auto code_text = trim(*code);
    // The size test also keeps out an empty code, for which all_of alone would be true. The lambda
    // takes unsigned char because isdigit is undefined for negative values.
    bool eight_digits =
        code_text.size() == 8 && std::all_of(code_text.begin(), code_text.end(),
                                             [](unsigned char c) { return std::isdigit(c) != 0; });
    if (!eight_digits) {
        return {std::nullopt,
                Answer::field_error(400, "event_code", "Event code must be exactly 8 digits",
                                    "value_error")};
    }
    auto email_text = trim(*email);
    // Only the presence of an @ is required, so "a@" gets past this point and is then refused with
    // 403 unless the event lists it.
    if (email_text.find('@') == std::string::npos) {
        return {std::nullopt,
                Answer::field_error(400, "email", "Enter a valid email address", "value_error")};
    }
    auto event = store.find_event(code_text);
    if (!event) return {std::nullopt, Answer::detail(404, "Event not found")};
    const Photographer* photographer = event->find_photographer(email_text);
    if (!photographer) {
        return {std::nullopt,
                Answer::detail(403, "This email is not assigned as a photographer for this event")};
    }
    // Copies the photographer out of the pointer while event is still in scope.
    return {Assignment{*event, *photographer}, {}};
}

// A recorded body_error takes precedence over the general text. Without one, a body of the wrong
// kind gives "Could not read the request body: expected a JSON object".
Answer unreadable_body(const IncomingRequest& request, const std::string& expected) {
    std::string why = request.body_error.empty() ? "expected " + expected : request.body_error;
    return Answer::field_error(422, "body", "Could not read the request body: " + why,
                               "value_error");
}

// Only the last component of a client's file name is used, and only if it names a plain file.
std::optional<std::string> safe_file_name(const std::string& client_name) {
    // Both separators count on any platform: "C:\photos\IMG_1.jpg" gives "IMG_1.jpg", and
    // "photos/" gives an empty name, which is refused below.
    auto slash = client_name.find_last_of("/\\");
    std::string name = slash == std::string::npos ? client_name : client_name.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    // Refuses control characters. With a signed char, the bytes of a UTF-8 name from 0x80 up would
    // be negative, fall below 0x20 and be refused too.
    if (std::any_of(name.begin(), name.end(),
                    [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
        return std::nullopt;
    }
    return name;
}

}  // namespace

// A known path with the wrong method also gives nullopt, for example POST on /api/health, and so
// does a path with a trailing slash.
std::optional<Answer> Api::handle(const IncomingRequest& request) {
    const auto& path = request.path;
    if (request.method == "GET" && path == "/api/health") return health();
    if (request.method != "POST") return std::nullopt;
    if (path == "/api/photographer/validate-upload") return validate_upload(request);
    if (path == "/api/photographer/uploaded-filenames") return uploaded_filenames(request);
    if (path == "/api/photographer/drive/scan") return drive_scan(request);
    if (path == "/api/photographer/drive/file") return drive_file(request);
    if (path == "/api/photographer/upload-file-fast") return upload_file(request);
    return std::nullopt;
}

Answer Api::health() {
    return Answer::json(200, {{"status", "ok"}, {"service", "kestrova-event-service-stand-in"}});
}

Answer Api::validate_upload(const IncomingRequest& request) {
    auto checked = check_assignment(store_, RequestFields{request});
    if (!checked.assignment) return checked.error;
    // The two names refer into checked, which must therefore stay alive until the answer is built.
    const auto& [event, photographer] = *checked.assignment;
    // The answer and the lookup use the code and email held in the Store, not the text the client
    // typed.
    return Answer::json(
        200, {{"event_code", event.code},
              {"event_name", event.name},
              {"photographer_name", photographer.name},
              {"photographer_email", photographer.email},
              {"uploaded_filenames", store_.uploaded_names(event.code, photographer.email)},
              {"photo_quality", event.photo_quality}});
}

Answer Api::uploaded_filenames(const IncomingRequest& request) {
    auto checked = check_assignment(store_, RequestFields{request});
    if (!checked.assignment) return checked.error;
    const auto& [event, photographer] = *checked.assignment;
    return Answer::json(200,
                        {{"filenames", store_.uploaded_names(event.code, photographer.email)}});
}

Answer Api::drive_scan(const IncomingRequest& request) {
    // Only a JSON object will do here. A form with the right fields is refused as an unreadable
    // body, although check_assignment could have read it.
    if (!request.json || !request.json->is_object())
        return unreadable_body(request, "a JSON object");
    RequestFields fields{request};
    auto checked = check_assignment(store_, fields);
    if (!checked.assignment) return checked.error;
    auto url = fields.get("folder_url");
    if (!url)
        return Answer::field_error(422, "folder_url", "field required", "value_error.missing");
    auto folder = store_.find_drive_folder(trim(*url));
    if (!folder) {
        // Names the default account because there is no folder entry to take one from.
        return Answer::detail(400, "Could not open that Google Drive folder. Share it with " +
                                       DEFAULT_SERVICE_ACCOUNT + " and try again.");
    }
    auto service_account = folder->service_account_email.empty() ? DEFAULT_SERVICE_ACCOUNT
                                                                 : folder->service_account_email;
    // Created explicitly as an array so that a folder without images answers [] and not null.
    ordered_json images = ordered_json::array();
    for (const auto& file : store_.scan_drive_folder(*folder)) {
        images.push_back({{"file_id", file.file_id},
                          {"relative_path", file.relative_path},
                          {"name", file.name},
                          {"size", file.size},
                          {"mime_type", file.mime_type}});
    }
    // Without a configured name, the last component of the local directory stands in:
    // "/data/drive-demo" gives "drive-demo".
    auto name =
        folder->folder_name.empty() ? folder->local_dir.filename().string() : folder->folder_name;
    return Answer::json(
        200,
        {{"folder_name", name}, {"images", images}, {"service_account_email", service_account}});
}

Answer Api::drive_file(const IncomingRequest& request) {
    if (!request.json || !request.json->is_object())
        return unreadable_body(request, "a JSON object");
    RequestFields fields{request};
    auto checked = check_assignment(store_, fields);
    if (!checked.assignment) return checked.error;
    auto file_id = fields.get("file_id");
    if (!file_id)
        return Answer::field_error(422, "file_id", "field required", "value_error.missing");
    auto path = store_.drive_file_path(*file_id);
    if (!path) return Answer::detail(404, "Drive file not found");
    // The whole file is read into memory and sent as plain bytes, whatever kind of image it is.
    return {200, "application/octet-stream", read_file(*path), {}};
}

Answer Api::upload_file(const IncomingRequest& request) {
    if (request.parts.empty()) return unreadable_body(request, "multipart/form-data");
    auto checked = check_assignment(store_, RequestFields{request});
    if (!checked.assignment) return checked.error;
    const auto& [event, photographer] = *checked.assignment;
    const Part* file = find_part(request.parts, "file");
    // A part called "file" that has no filename is an ordinary text field, so it counts as
    // missing.
    if (!file || !file->filename) {
        return Answer::field_error(422, "file", "field required", "value_error.missing");
    }
    auto name = safe_file_name(*file->filename);
    if (!name) return Answer::detail(400, "Invalid file name");
    if (file->content.empty()) return Answer::detail(400, "Empty file");
    // The hash is the one carried by the part and is not computed here. The answer then reports
    // the name, size and hash that the Store returned, not those of the request.
    auto stored = store_.save_upload(event.code, photographer.email, *name, file->content,
                                     file->sha256, file->content_type);
    return Answer::json(200, {{"ok", true},
                              {"filename", stored.name},
                              {"size", stored.size},
                              {"sha256", stored.sha256}});
}

}  // namespace stand_in
