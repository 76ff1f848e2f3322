#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "files/image_files.h"
#include "run/progress.h"

namespace kestrova::folder_compress {

using kestrova::collect_image_files;
using kestrova::IMAGE_EXTENSIONS;

extern const std::map<std::string, long long> QUALITY_LIMIT_BYTES;
// (label, key) in the order the size selector offers them.
extern const std::vector<std::pair<std::string, std::string>> QUALITY_CHOICES;

struct CompressSummary {
    long long total_files = 0;
    long long processed = 0;
    long long errors = 0;
    double elapsed_seconds = 0.0;
    bool cancelled = false;      // stopped before every file had its turn
    long long bytes_before = 0;  // the sources of the files written
    long long bytes_after = 0;   // what was written for them
};

std::string _resize_to_limit(const std::string& data, const std::string& quality_key);
std::string _normalize_jpeg(const std::string& data, const std::string& quality_key);

// A path for the output that does not exist yet; the file is created exclusively so that no
// existing file is ever replaced, even by a concurrent writer.
std::filesystem::path unique_output_path(const std::filesystem::path& target_root,
                                         const std::filesystem::path& relative_path);

CompressSummary compress_folder(const std::filesystem::path& source_root,
                                const std::filesystem::path& target_root,
                                const std::string& quality_key, const ProgressSink& on_event,
                                const CancelCheck& cancel_check);

std::string format_compress_summary(const CompressSummary& summary, const std::string& quality_key,
                                    const std::string& target_root);

// One line on the sizes of the files written: before, after and the space saved, e.g.
// "Sizes: 412.5 MB before, 96.2 MB after, 316.3 MB saved (77%)".
std::string format_compress_sizes(const CompressSummary& summary);

}  // namespace kestrova::folder_compress
