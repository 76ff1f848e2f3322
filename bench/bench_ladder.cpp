// Photo preparation under a size cap, ours against a Pillow ladder, over a photo corpus and the
// caps 1, 2 and 3 MB. Run through bench/run ladder, which builds the corpus.
//
//   bench_ladder PEER_SCRIPT PHOTO... [--portraits PHOTO...]   measure and report
//   bench_ladder --worker ORDER CAP_KEY PHOTO    one measured process (ORDER: fast or sequential)
//   bench_ladder --turn WAY PHOTO                one measured turn upright (WAY: original, that
//                                                is lossless with metadata, or reencode at q95)
//
// Every photo/cap pair runs in processes of its own (ours, the plain order, the peer), so each
// pair has its own peak RSS. A worker prints "ITEM photo cap rung width height cpu_s wall_s";
// rung is -1 when the photo already fit and was not laddered.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

#include "child_process.h"
#include "files/file_io.h"
#include "image/image.h"
#include "uploader/prepare/photo_preparation.h"

namespace {

const std::vector<std::pair<std::string, long long>> CAPS = {
    {"1mb", 1048576}, {"2mb", 2097152}, {"3mb", 3145728}};

int worker(const std::string& order_name, const std::string& key, const std::string& path) {
    using namespace kestrova;
    if (!image::library_available()) return 1;
    image::configure_allocator();  // as the program's start-up does
    const auto order =
        order_name == "sequential" ? image::LadderOrder::sequential : image::LadderOrder::fast;
    const long long cap = *image::cap_for_key(uploader::QUALITY_LIMIT_BYTES, key);
    const double cpu0 = bench::self_cpu_seconds();
    const auto wall0 = std::chrono::steady_clock::now();
    // The same two steps as the upload's preparation, with the ladder's choice kept.
    std::string data = read_whole_file(path);
    // A photo over its cap turns by the plain encoding, as the upload's preparation does.
    const bool over_cap = static_cast<long long>(data.size()) > cap;
    if (auto upright =
            over_cap ? image::upright_jpeg(data, 95) : uploader::_apply_exif_orientation(data))
        data = std::move(*upright);
    int rung = -1, width = 0, height = 0;
    if (static_cast<long long>(data.size()) > cap) {
        const image::LadderResult r =
            image::fit_under_cap(data, cap, image::KeepMetadata::icc_profile, order);
        rung = r.rung;
        width = r.width;
        height = r.height;
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    std::printf("ITEM %s %s %d %d %d %.4f %.4f\n", path.c_str(), key.c_str(), rung, width, height,
                bench::self_cpu_seconds() - cpu0, wall);
    return 0;
}

int turn_worker(const std::string& way, const std::string& path) {
    using namespace kestrova;
    if (!image::library_available()) return 1;
    image::configure_allocator();
    const std::string data = read_whole_file(path);
    const double cpu0 = bench::self_cpu_seconds();
    const auto wall0 = std::chrono::steady_clock::now();
    bool lossless = false;
    std::size_t size = 0;
    if (way == "original") {
        const auto turned = image::upright_keeping_metadata(data, 95);
        if (!turned) return 1;
        lossless = turned->lossless;
        size = turned->bytes.size();
    } else {
        const auto turned = image::upright_jpeg(data, 95);
        if (!turned) return 1;
        size = turned->size();
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    // In the ladder workers' form: rung 1 for lossless, width the output's size in KiB.
    std::printf("ITEM %s %s %d %zu 0 %.4f %.4f\n", path.c_str(), way.c_str(), lossless ? 1 : 0,
                size / 1024, bench::self_cpu_seconds() - cpu0, wall);
    return 0;
}

struct Item {
    int rung = 0, width = 0, height = 0;
    double cpu = 0, wall = 0, rss = 0;
};

Item run_item(const std::vector<std::string>& argv) {
    const bench::ChildRun run = bench::run_child(argv);
    std::istringstream in(run.out);
    std::string tag, photo, cap;
    Item item;
    if (!(in >> tag >> photo >> cap >> item.rung >> item.width >> item.height >> item.cpu >>
          item.wall) ||
        tag != "ITEM") {
        throw std::runtime_error("no result from " + argv[0]);
    }
    item.rss = run.peak_rss_mib;
    return item;
}

const char* group_of(int rung) {
    if (rung < 0) return "within-cap";
    if (rung < kestrova::image::QUALITY_RUNG_COUNT) return "quality-rungs";
    if (rung < kestrova::image::LAST_RESORT_RUNG) return "downscale-rungs";
    return "last-resort";
}

// Turning portraits upright as originals (lossless, metadata kept) against the plain re-encode.
void report_turns(const std::string& self, const std::vector<std::string>& portraits) {
    bench::PeerFigures turns;
    for (const auto& photo : portraits) {
        const Item ours = run_item({self, "--turn", "original", photo});
        const Item peer = run_item({self, "--turn", "reencode", photo});
        const std::string name = photo.substr(photo.find_last_of('/') + 1);
        std::printf(
            "  %-44s %s cpu %.2f s (re-encode %.2f)  %d KiB (re-encode %d KiB)  "
            "rss %.0f MiB (re-encode %.0f)\n",
            name.c_str(), ours.rung == 1 ? "lossless" : "encoded ", ours.cpu, peer.cpu, ours.width,
            peer.width, ours.rss, peer.rss);
        turns.add(ours.cpu, peer.cpu, ours.rss, peer.rss);
        std::fflush(stdout);
    }
    turns.print("turn-24mp-portrait", "re-encode at quality 95");
}

int report(const std::string& self, const std::string& peer,
           const std::vector<std::string>& photos) {
    bench::PeerFigures all;
    std::map<std::string, bench::PeerFigures> groups;
    std::vector<double> plain_cpu;
    int plain_differs = 0, peer_differs = 0, pairs = 0;
    for (const auto& photo : photos) {
        for (const auto& [key, cap] : CAPS) {
            const Item a = run_item({self, "--worker", "fast", key, photo});
            const Item s = run_item({self, "--worker", "sequential", key, photo});
            const Item p = run_item({"/usr/bin/python3", peer, "--cap", key, photo});
            ++pairs;
            const std::string name = photo.substr(photo.find_last_of('/') + 1);
            std::printf(
                "  %-44s %s rung %2d %5dx%-5d cpu %.2f s (plain %.2f, peer %.2f)  "
                "rss %.0f MiB (peer %.0f)\n",
                name.c_str(), key.c_str(), a.rung, a.width, a.height, a.cpu, s.cpu, p.cpu, a.rss,
                p.rss);
            if (s.rung != a.rung || s.width != a.width || s.height != a.height) {
                ++plain_differs;
                std::printf("  DIFFERS from plain order: rung %d vs %d\n", a.rung, s.rung);
            }
            if (p.rung != a.rung) {
                ++peer_differs;
                std::printf("  differs from peer: rung %d (%dx%d) vs peer %d (%dx%d)\n", a.rung,
                            a.width, a.height, p.rung, p.width, p.height);
            }
            all.add(a.cpu, p.cpu, a.rss, p.rss);
            groups[group_of(p.rung)].add(a.cpu, p.cpu, a.rss, p.rss);
            plain_cpu.push_back(s.cpu);
            std::fflush(stdout);
        }
    }
    std::printf(
        "ladder-rungs: %d photo/cap pairs, %d differ from the plain order, %d from the peer\n",
        pairs, plain_differs, peer_differs);
    all.print("ladder", "Pillow ladder");
    bench::print_cost("ladder-plain-order", bench::median(all.ours_cpu), bench::median(plain_cpu),
                      "s", "same ladder, every rung in order");
    for (const auto& [group, figures] : groups) {
        std::printf("%s: %zu pairs\n", group.c_str(), figures.pairs());
        figures.print("ladder-" + group, "Pillow ladder");
    }
    return plain_differs == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--worker") return worker(argv[2], argv[3], argv[4]);
    if (argc == 4 && std::string(argv[1]) == "--turn") return turn_worker(argv[2], argv[3]);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_ladder PEER_SCRIPT PHOTO... [--portraits PHOTO...]\n");
        return 2;
    }
    try {
        std::vector<std::string> photos(argv + 2, argv + argc), portraits;
        const auto split = std::find(photos.begin(), photos.end(), "--portraits");
        if (split != photos.end()) {
            portraits.assign(split + 1, photos.end());
            photos.erase(split, photos.end());
        }
        const int status = report(argv[0], argv[1], photos);
        if (!portraits.empty()) report_turns(argv[0], portraits);
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_ladder: %s\n", e.what());
        return 1;
    }
}
