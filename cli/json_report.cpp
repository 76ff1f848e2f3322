/*
 * Turns the outcome of an upload or compress run into an ordered JSON object, and such an object
 * into one line of text. The two builders copy every value out of the summary they get, and the
 * keys come out in the order written here, since ordered_json does not sort them. A caller passes
 * the result to json_line, which main also uses for its error objects.
 */
#include "json_report.h"

#include "text/utf8_path.h"

namespace kestrova::cli {

using nlohmann::ordered_json;

namespace {

// A fact of the text report that most runs do not have: null when there is nothing to say.
ordered_json text_or_null(const std::string& text) {
    // A default-constructed ordered_json is null, so a reader can test for null instead of
    // comparing with "".
    return text.empty() ? ordered_json() : ordered_json(text);
}

}  // namespace

ordered_json summary_json(const uploader::UploadSummary& summary) {
    // Made an array up front: a run without failures then gives [], where a plain ordered_json
    // would give null.
    ordered_json failures = ordered_json::array();
    for (const auto& failure : summary.failures) {
        // Each inner pair starts with a string, so the library builds an object from the list, not
        // an array of arrays.
        failures.push_back({{"filename", failure.filename},
                            {"error", failure.error},
                            {"state", photo_state_name(failure.state)},
                            {"kind", failure_kind_name(failure.kind)}});
    }
    return {{"event_name", summary.event_name},
            {"photographer_name", summary.photographer_name},
            {"folder", summary.folder},
            {"total_files", summary.total_files},
            {"uploaded", summary.uploaded},
            {"failed", summary.failed},
            {"skipped", summary.skipped},
            {"elapsed_seconds", summary.elapsed_seconds},
            {"failures", failures},
            {"cancelled", summary.cancelled},
            {"not_sent", summary.not_sent},
            {"network", text_or_null(summary.network_note)},
            {"delivery_check", text_or_null(summary.delivery_note)},
            {"receipt",
             summary.receipt.empty() ? ordered_json() : ordered_json(utf8_of(summary.receipt))},
            {"receipt_problem", text_or_null(summary.receipt_problem)}};
}

ordered_json compress_summary_json(const folder_compress::CompressSummary& summary,
                                   const std::string& quality_key, const std::string& target_root,
                                   bool cancelled) {
    return {{"total_files", summary.total_files},
            {"processed", summary.processed},
            {"errors", summary.errors},
            {"elapsed_seconds", summary.elapsed_seconds},
            {"quality_key", quality_key},
            {"target_root", target_root},
            {"cancelled", cancelled}};
}

std::string json_line(const ordered_json& value) {
    // Indent -1 keeps everything on one line, and false leaves non-ASCII letters as they are. The
    // library's default error handler would throw on a byte that is not UTF-8, and the whole
    // report would be lost over one file name.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kestrova::cli
