// The compression tool, ours against a Pillow program doing the same, photo by photo over a photo
// corpus at the caps 1, 2 and 3 MB, with figures per rung group as well as the medians. Run
// through bench/run compress, which builds the corpus.
//
//   bench_compress PEER_SCRIPT WORK_DIR PHOTO...   measure and report
//   bench_compress --worker SOURCE TARGET KEY      one measured process
//
// Each photo/cap pair runs in a process of its own for each side, on a folder holding only that
// photo, so each has its own peak RSS. Both sides print "TIME cpu_s wall_s" for the run itself
// (start-up and imports left out).

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "child_process.h"
#include "compress/folder_compress.h"
#include "files/file_io.h"
#include "image/image.h"
#include "image/jpeg_header.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::pair<std::string, long long>> CAPS = {
    {"1mb", 1048576}, {"2mb", 2097152}, {"3mb", 3145728}};

int worker(const fs::path& source, const fs::path& target, const std::string& key) {
    kestrova::image::configure_allocator();  // as the program's start-up does
    const double cpu0 = bench::self_cpu_seconds();
    const auto wall0 = std::chrono::steady_clock::now();
    const auto summary =
        kestrova::folder_compress::compress_folder(source, target, key, {}, [] { return false; });
    std::printf("TIME %.4f %.4f\n", bench::self_cpu_seconds() - cpu0,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count());
    return summary.errors == 0 && summary.processed == summary.total_files ? 0 : 1;
}

struct Item {
    double cpu = 0, rss = 0;
};

Item run_item(const std::vector<std::string>& argv) {
    const bench::ChildRun run = bench::run_child(argv);
    std::istringstream in(run.out);
    std::string tag;
    Item item;
    double wall = 0;
    if (!(in >> tag >> item.cpu >> wall) || tag != "TIME") {
        throw std::runtime_error("no result from " + argv[0] + ": " + run.out);
    }
    item.rss = run.peak_rss_mib;
    return item;
}

// The first value of the first quantisation table: 8 at quality 75, 13 at 60 (libjpeg's scaling
// of the standard luminance table), so the sixth downscale tells its rung from the last resort.
int first_quantiser(const std::string& jpeg) {
    for (std::size_t i = 2; i + 5 < jpeg.size();) {
        if (static_cast<unsigned char>(jpeg[i]) != 0xFF) return 0;
        const unsigned char marker = static_cast<unsigned char>(jpeg[i + 1]);
        const std::size_t length = (static_cast<unsigned char>(jpeg[i + 2]) << 8) |
                                   static_cast<unsigned char>(jpeg[i + 3]);
        if (marker == 0xDB) return static_cast<unsigned char>(jpeg[i + 5]);
        i += 2 + length;
    }
    return 0;
}

struct Output {
    int width = 0, height = 0;
    std::string group;
};

Output inspect(const fs::path& folder, int source_width, int source_height) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string bytes = kestrova::read_whole_file(entry.path());
        const auto header = kestrova::image::read_jpeg_header(bytes);
        if (!header) break;
        Output out{header->width, header->height, "downscale-rungs"};
        const auto smallest = kestrova::image::downscale_sizes(source_width, source_height).back();
        if (out.width == source_width && out.height == source_height) {
            out.group = "quality-rungs";
        } else if (std::pair(out.width, out.height) == smallest && first_quantiser(bytes) == 13) {
            out.group = "last-resort";
        }
        return out;
    }
    throw std::runtime_error("no JPEG output in " + folder.string());
}

int report(const std::string& self, const std::string& peer, const fs::path& work,
           const std::vector<fs::path>& photos) {
    bench::PeerFigures all;
    std::map<std::string, bench::PeerFigures> groups;
    int differ = 0, pairs = 0;
    for (const auto& photo : photos) {
        const auto header = kestrova::image::read_jpeg_header(kestrova::read_whole_file(photo));
        if (!header) throw std::runtime_error("not a JPEG: " + photo.string());
        // The photo alone in a source folder.
        const fs::path source = work / "source";
        fs::remove_all(source);
        fs::create_directories(source);
        fs::copy_file(photo, source / photo.filename());
        for (const auto& [key, cap] : CAPS) {
            const fs::path ours_out = work / "ours", peer_out = work / "peer";
            fs::remove_all(ours_out);
            fs::remove_all(peer_out);
            const Item a = run_item({self, "--worker", source, ours_out, key});
            const Item p = run_item({"/usr/bin/python3", peer, source, peer_out, key});
            const Output ours = inspect(ours_out, header->width, header->height);
            const Output theirs = inspect(peer_out, header->width, header->height);
            ++pairs;
            std::printf(
                "  %-44s %s %-15s %5dx%-5d cpu %.2f s (peer %.2f)  rss %.0f MiB (peer %.0f)\n",
                photo.filename().c_str(), key.c_str(), ours.group.c_str(), ours.width, ours.height,
                a.cpu, p.cpu, a.rss, p.rss);
            if (ours.width != theirs.width || ours.height != theirs.height ||
                ours.group != theirs.group) {
                ++differ;
                std::printf("  differs from peer: %dx%d %s vs %dx%d %s\n", ours.width, ours.height,
                            ours.group.c_str(), theirs.width, theirs.height, theirs.group.c_str());
            }
            all.add(a.cpu, p.cpu, a.rss, p.rss);
            groups[theirs.group].add(a.cpu, p.cpu, a.rss, p.rss);
            std::fflush(stdout);
        }
    }
    std::printf("compress-outputs: %d photo/cap pairs, %d differ from the peer's rung\n", pairs,
                differ);
    all.print("compress", "Pillow compressor");
    for (const auto& [group, figures] : groups) {
        std::printf("%s: %zu pairs\n", group.c_str(), figures.pairs());
        figures.print("compress-" + group, "Pillow compressor");
    }
    fs::remove_all(work);
    return differ == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--worker") return worker(argv[2], argv[3], argv[4]);
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_compress PEER_SCRIPT WORK_DIR PHOTO...\n");
        return 2;
    }
    try {
        return report(argv[0], argv[1], argv[2], std::vector<fs::path>(argv + 3, argv + argc));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_compress: %s\n", e.what());
        return 1;
    }
}
