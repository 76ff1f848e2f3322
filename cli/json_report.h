#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "compress/folder_compress.h"
#include "uploader/run/summary.h"

namespace kestrova::cli {

// Every field of the summary, failures included, under the summary's own field names; the text
// report's network and delivery-check lines as "network" and "delivery_check", and why the
// receipt could not be written as "receipt_problem" (each null when there is nothing to say).
nlohmann::ordered_json summary_json(const uploader::UploadSummary& summary);

nlohmann::ordered_json compress_summary_json(const folder_compress::CompressSummary& summary,
                                             const std::string& quality_key,
                                             const std::string& target_root, bool cancelled);

// One line of JSON text; bytes that are not UTF-8 (a file name) come out as U+FFFD.
std::string json_line(const nlohmann::ordered_json& value);

}  // namespace kestrova::cli
