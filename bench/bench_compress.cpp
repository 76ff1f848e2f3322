// The compression tool on a photo tree at "2mb", ours against a Pillow program doing the same
// tree. Run through bench/run compress, which builds the tree.
//
//   bench_compress PEER_SCRIPT SOURCE OUTPUT_ROOT    measure and report
//   bench_compress --worker SOURCE TARGET KEY        one measured process

#include <cstdio>
#include <filesystem>
#include <map>

#include "child_process.h"
#include "folder_compress.h"
#include "image/image.h"

#include <vips/vips8>

namespace fs = std::filesystem;

namespace {

const char* KEY = "2mb";

int worker(const fs::path& source, const fs::path& target, const std::string& key) {
    kestrova::image::configure_allocator();  // as the program's start-up does
    const auto summary = kestrova::folder_compress::compress_folder(
        source, target, key, [](const std::string&) {}, [] { return false; });
    return summary.errors == 0 && summary.processed == summary.total_files ? 0 : 1;
}

// Output dimensions and size by relative path.
std::map<std::string, std::pair<std::string, long long>> outputs(const fs::path& root) {
    std::map<std::string, std::pair<std::string, long long>> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const vips::VImage image = vips::VImage::new_from_file(entry.path().c_str());
        found[entry.path().lexically_relative(root).generic_string()] = {
            std::to_string(image.width()) + "x" + std::to_string(image.height()),
            static_cast<long long>(entry.file_size())};
    }
    return found;
}

int report(const std::string& self, const std::string& peer, const fs::path& source,
           const fs::path& out_root) {
    if (!kestrova::image::start_library()) return 1;
    const fs::path ours_out = out_root / "ours", peer_out = out_root / "peer";
    fs::remove_all(ours_out);
    fs::remove_all(peer_out);
    const long long count =
        static_cast<long long>(kestrova::folder_compress::collect_image_files(source).size());
    const bench::ChildRun ours = bench::run_child({self, "--worker", source, ours_out, KEY});
    const bench::ChildRun theirs =
        bench::run_child({"/usr/bin/python3", peer, source, peer_out, KEY});

    const auto a = outputs(ours_out), p = outputs(peer_out);
    int differ = 0, over_cap = 0;
    for (const auto& [name, info] : a) {
        if (info.second > 2097152) ++over_cap;
        const auto it = p.find(name);
        if (it == p.end() || it->second.first != info.first) {
            ++differ;
            std::printf("  differs from peer: %s %s vs %s\n", name.c_str(), info.first.c_str(),
                        it == p.end() ? "missing" : it->second.first.c_str());
        }
    }
    std::printf(
        "compress-outputs: %zu files (peer %zu), %d with other dimensions than the peer's, "
        "%d over the cap\n",
        a.size(), p.size(), differ, over_cap);
    bench::print_cost("compress", ours.cpu_seconds / count, theirs.cpu_seconds / count, "s",
                      "Pillow compressor");
    bench::print_cost("compress-wall", ours.wall_seconds / count, theirs.wall_seconds / count, "s",
                      "Pillow compressor");
    bench::print_cost("compress-rss", ours.peak_rss_mib, theirs.peak_rss_mib, "MiB",
                      "Pillow compressor", 0);
    return a.size() == static_cast<size_t>(count) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--worker") return worker(argv[2], argv[3], argv[4]);
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_compress PEER_SCRIPT SOURCE OUTPUT_ROOT\n");
        return 2;
    }
    try {
        return report(argv[0], argv[1], argv[2], argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_compress: %s\n", e.what());
        return 1;
    }
}
