/*
 * Runs the control calls: the request body is parsed as JSON, then one chain of comparisons on
 * method plus path picks the branch that changes the store or the fault book, reads back uploads
 * or the log, or starts an outage. Calls that only change state share one fixed answer, while the
 * two GET calls build theirs from what they read. Exceptions thrown along the way become a 400
 * carrying their text, so a branch can throw instead of building an error answer.
 */
#include "control.h"

#include <stdexcept>

#include "forms.h"

namespace stand_in {

using nlohmann::json;

namespace {

const Answer OK = Answer::json(200, {{"ok", true}});

// The first matching pair wins. An absent name gives "", which callers cannot tell from a name
// sent with an empty value.
std::string query_value(const std::string& query, const std::string& name) {
    for (const auto& [key, value] : parse_urlencoded(query)) {
        if (key == name) return value;
    }
    return "";
}

}  // namespace

Answer Control::handle(const IncomingRequest& request) {
    try {
        // An empty body counts as {}, so GET calls and bare POSTs such as reset_faults get past
        // the parser. A call that needs a field still fails, at its at().
        json body = request.body.empty() ? json::object() : json::parse(request.body);
        return dispatch(request, body);
    } catch (const std::exception& error) {
        return Answer::detail(400, error.what());
    }
}

// Fields read with at() are required and throw when absent; value() supplies a default for an
// absent field but still throws on one of the wrong type.
Answer Control::dispatch(const IncomingRequest& request, const json& body) {
    const auto what = request.method + " " + request.path;

    if (what == "POST /_control/events") {
        Event event;
        event.code = body.at("code").get<std::string>();
        event.name = body.value("name", "");
        event.photo_quality = body.value("photo_quality", "original");
        for (const auto& p : body.value("photographers", json::array())) {
            event.photographers.push_back({p.at("email").get<std::string>(), p.value("name", "")});
        }
        // The event is built afresh from the body, so posting a known code again would lose its
        // seeded uploads if they were not copied over before put_event.
        if (auto existing = store_.find_event(event.code))
            event.seeded_uploads = existing->seeded_uploads;
        store_.put_event(event);
        return OK;
    }
    if (what == "POST /_control/uploaded") {
        store_.add_seeded_uploads(body.at("event_code").get<std::string>(),
                                  body.at("email").get<std::string>(),
                                  body.at("names").get<std::vector<std::string>>());
        return OK;
    }
    if (what == "POST /_control/unlisted") {
        store_.set_unlisted(body.value("names", std::set<std::string>{}), body.value("all", false));
        return OK;
    }
    if (what == "POST /_control/login_page") {
        faults_.set_login_page(body.at("from_request").get<int>(), body.value("redirect", false),
                               body.value("seconds", 0.0), body.value("elsewhere", ""));
        return OK;
    }
    if (what == "POST /_control/outage") {
        const double seconds = body.at("seconds").get<double>();
        // Calling an empty std::function throws, so a missing hook is caught here and gets the
        // same 400 as zero or negative seconds.
        if (!outage_ || seconds <= 0) return Answer::detail(400, "An outage needs seconds > 0");
        outage_(seconds);
        return OK;
    }
    if (what == "POST /_control/drive_folders") {
        DriveFolder folder{body.at("folder_url").get<std::string>(),
                           std::filesystem::path(body.at("local_dir").get<std::string>()),
                           body.value("folder_name", ""), body.value("service_account_email", "")};
        // Checked before the mapping is stored, so a bad local_dir leaves the store as it was.
        if (!std::filesystem::is_directory(folder.local_dir)) {
            throw std::runtime_error("Not a folder: " + folder.local_dir.string());
        }
        store_.map_drive_folder(folder);
        return OK;
    }
    if (what == "GET /_control/uploads") {
        // ordered_json keeps the fields in the order written here; plain json would sort them by
        // key.
        nlohmann::ordered_json uploads = nlohmann::ordered_json::array();
        for (const auto& u : store_.list_uploads(query_value(request.query, "event_code"),
                                                 query_value(request.query, "email"))) {
            uploads.push_back({{"name", u.name},
                               {"size", u.size},
                               {"sha256", u.sha256},
                               {"content_type", u.content_type}});
        }
        return Answer::json(200, {{"uploads", uploads}});
    }
    if (what == "POST /_control/faults") {
        std::vector<Fault> answers;
        // The whole list is parsed before add(), so if the third of three answers throws, the
        // first two are not queued either.
        for (const auto& wire : body.at("answers")) answers.push_back(Fault::from_json(wire));
        faults_.add(body.at("path").get<std::string>(), answers);
        return OK;
    }
    if (what == "POST /_control/missing") {
        faults_.set_missing(body.at("path").get<std::string>(), body.value("missing", true));
        return OK;
    }
    if (what == "POST /_control/bandwidth") {
        // The default's type decides what value() returns: a bare 0 would make it int and cut off
        // large rates.
        faults_.set_bandwidth(body.at("bytes_per_second").get<std::uint64_t>(),
                              body.value("link_bytes_per_second", std::uint64_t{0}));
        return OK;
    }
    if (what == "POST /_control/delay") {
        faults_.set_delay_ms(body.at("ms").get<int>());
        return OK;
    }
    if (what == "POST /_control/release") {
        faults_.open_gate(body.at("gate").get<std::string>());
        return OK;
    }
    if (what == "POST /_control/reset_faults") {
        faults_.reset();
        return OK;
    }
    if (what == "GET /_control/requests") {
        return Answer::json(200, {{"requests", log_.list(query_value(request.query, "path"))}});
    }
    if (what == "POST /_control/clear_log") {
        log_.clear();
        return OK;
    }
    // The method is part of the match, so GET /_control/events also ends here.
    return Answer::detail(404, "Unknown control call: " + what);
}

}  // namespace stand_in
